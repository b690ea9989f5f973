#pragma once
// Message boxes that nobody answers: every question is declined, every choice the first.
#include "prompt.h"

namespace uoo7::bench {

class SilentPrompt final : public Prompt {
public:
    void message(const QString&, const QString&) override {}
    bool ask(const QString&, const QString&, Default) override { return false; }
    void systemMessage(const QString&, const QString&) override {}
    int choose(const QString&, const QString&, const QStringList&) override { return 0; }
};

} // namespace uoo7::bench
