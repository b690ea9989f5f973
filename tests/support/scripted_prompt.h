#pragma once
// A Prompt that records every box and answers questions from a script. A question with no answer left
// in the script fails the test.
#include "prompt.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <vector>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uoo7::test {

struct Box {
    enum Kind { Message, Question, System } kind;
    QString text;
    QString caption;
    Prompt::Default byDefault = Prompt::Default::Yes; // questions only
};

class ScriptedPrompt final : public Prompt {
public:
    std::vector<Box> shown;
    std::deque<bool> answers;

    void message(const QString& text, const QString& caption) override { shown.push_back({Box::Message, text, caption}); }
    bool ask(const QString& text, const QString& caption, Default byDefault = Default::Yes) override {
        shown.push_back({Box::Question, text, caption, byDefault});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void systemMessage(const QString& text, const QString& caption) override {
        shown.push_back({Box::System, text, caption});
    }
    QStringList texts() const {
        QStringList t;
        for (const Box& b : shown)
            t << b.text;
        return t;
    }
};

} // namespace uoo7::test
