#pragma once
// The operator's modal message boxes. Windows talk to the operator only through this, so tests can
// script the answers and see every box that was shown.
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace uoo7 {

class Prompt {
public:
    virtual ~Prompt() = default;
    // A box with an OK button only.
    virtual void message(const QString& text, const QString& caption) = 0;
    // The button Enter presses. A question whose Yes discards, deletes or overwrites takes No, so a
    // stray Enter never destroys anything.
    enum class Default { Yes, No };
    // A question with Yes and No buttons ("Да", "Нет"); true for Yes.
    virtual bool ask(const QString& text, const QString& caption, Default byDefault = Default::Yes) = 0;
    // An OK box that stays above every window of the workstation.
    virtual void systemMessage(const QString& text, const QString& caption) = 0;
    // A notice with buttons of its own ("ОК" first); the index of the one pressed. Enter presses the
    // first, Esc and the close box the first too.
    virtual int choose(const QString& text, const QString& caption, const QStringList& buttons) = 0;
    // The desktop's file dialogs: a file to open, or a name to save under (`suggested` filled in); empty
    // when cancelled. `filter` as Qt's file dialogs take it.
    virtual QString openFileName(const QString&, const QString&) { return {}; }
    virtual QString saveFileName(const QString&, const QString&, const QString&) { return {}; }
    // A password typed into a box that hides it; nullopt when cancelled.
    virtual std::optional<QString> password(const QString&, const QString&) { return std::nullopt; }
};

// QMessageBox over the active window.
class MessageBoxPrompt final : public Prompt {
public:
    void message(const QString& text, const QString& caption) override;
    bool ask(const QString& text, const QString& caption, Default byDefault = Default::Yes) override;
    void systemMessage(const QString& text, const QString& caption) override;
    int choose(const QString& text, const QString& caption, const QStringList& buttons) override;
    QString openFileName(const QString& caption, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& filter, const QString& suggested) override;
    std::optional<QString> password(const QString& text, const QString& caption) override;
    static MessageBoxPrompt& instance();
};

} // namespace uoo7

class QDateTime;

namespace uoo7 {
struct Workspace;
struct KeptBackup;
// Saves the whole database file; a failure is told to the operator as "Ошибка записи на диск". A file
// that was there at start but could not be loaded is first renamed aside, and the operator is told once
// where it went. The pair the save replaces is kept as a backup first (compressed afterwards off the user
// interface thread); when it cannot be, the save goes ahead only if the operator agrees. `kept` gets
// the backup made.
bool saveDatabaseReporting(Workspace& ws, const QDateTime& now, Prompt& prompt, KeptBackup* kept = nullptr);
struct JournalEntry;
// Journals an operation; the first time the journal cannot be written the operator is told, once.
void journalReporting(Workspace& ws, Prompt& prompt, const JournalEntry& e);

} // namespace uoo7
