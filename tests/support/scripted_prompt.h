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
    enum Kind { Message, Question, System, Choice } kind;
    QString text;
    QString caption;
    Prompt::Default byDefault = Prompt::Default::Yes; // questions only
    QStringList buttons;                              // choices only
};

class ScriptedPrompt final : public Prompt {
public:
    std::vector<Box> shown;
    std::deque<bool> answers;
    std::deque<int> choices; // the button pressed in each choice; none left presses the first

    void message(const QString& text, const QString& caption) override {
        shown.push_back({Box::Message, text, caption, Default::Yes, {}});
    }
    bool ask(const QString& text, const QString& caption, Default byDefault = Default::Yes) override {
        shown.push_back({Box::Question, text, caption, byDefault, {}});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void systemMessage(const QString& text, const QString& caption) override {
        shown.push_back({Box::System, text, caption, Default::Yes, {}});
    }
    int choose(const QString& text, const QString& caption, const QStringList& buttons) override {
        shown.push_back({Box::Choice, text, caption, Default::Yes, buttons});
        if (choices.empty())
            return 0;
        const int c = choices.front();
        choices.pop_front();
        return c;
    }
    std::deque<QString> files;                    // the files picked in the file dialogs; none left cancels
    std::deque<std::optional<QString>> passwords; // the passwords typed; none left cancels
    QString openFileName(const QString& caption, const QString&) override {
        shown.push_back({Box::Choice, caption, caption, Default::Yes, {}});
        return take(files, QString());
    }
    QString saveFileName(const QString& caption, const QString&, const QString&) override {
        shown.push_back({Box::Choice, caption, caption, Default::Yes, {}});
        return take(files, QString());
    }
    std::optional<QString> password(const QString& text, const QString& caption) override {
        shown.push_back({Box::Question, text, caption, Default::Yes, {}});
        return take(passwords, std::optional<QString>());
    }
    template <typename T> static T take(std::deque<T>& q, T none) {
        if (q.empty())
            return none;
        T v = q.front();
        q.pop_front();
        return v;
    }
    QStringList texts() const {
        QStringList t;
        for (const Box& b : shown)
            t << b.text;
        return t;
    }
};

} // namespace uoo7::test
