/*
 * Puts the Prompt calls on screen as Qt dialogs parented to the active window, with Russian button
 * texts, through one shared MessageBoxPrompt. saveDatabaseReporting takes a database save through
 * its checks in order: a read-only refusal, a confirmation when the file changed on disk since
 * loading, the save, a second confirmation and save when the backup fails, and then notices for
 * files set aside or a failed write. journalReporting shows the reason a journal operation gives,
 * when it gives one.
 */
#include "prompt.h"

#include <QApplication>
#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace uoo7 {
namespace {
// A modal box; `system` keeps it above other windows. A default is set only when one is given,
// otherwise the message box picks its own.
QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString& text, const QString& caption,
                                 QMessageBox::StandardButtons buttons, bool system,
                                 QMessageBox::StandardButton byDefault = QMessageBox::NoButton) {
    QMessageBox box(icon, caption, text, buttons, QApplication::activeWindow());
    if (system)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The operator's language whatever the desktop's.
    if (QAbstractButton* yes = box.button(QMessageBox::Yes))
        yes->setText(QStringLiteral("Да"));
    if (QAbstractButton* no = box.button(QMessageBox::No))
        no->setText(QStringLiteral("Нет"));
    if (byDefault != QMessageBox::NoButton)
        box.setDefaultButton(byDefault);
    // exec returns the pressed standard button's value.
    return QMessageBox::StandardButton(box.exec());
}
} // namespace

void MessageBoxPrompt::message(const QString& text, const QString& caption) {
    show(QMessageBox::Warning, text, caption, QMessageBox::Ok, false);
}

// True only for Yes; `byDefault` decides which button Enter presses.
bool MessageBoxPrompt::ask(const QString& text, const QString& caption, Default byDefault) {
    return show(QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No, false,
                byDefault == Default::No ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

void MessageBoxPrompt::systemMessage(const QString& text, const QString& caption) {
    show(QMessageBox::Warning, text, caption, QMessageBox::Ok, true);
}

// The first button is both the default and the Escape button, so Escape and Enter both return 0.
// With {"A", "B", "C"}, pressing C returns 2.
int MessageBoxPrompt::choose(const QString& text, const QString& caption, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    QList<QAbstractButton*> added;
    for (int i = 0; i < buttons.size(); ++i)
        added << box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
        box.setEscapeButton(added.first());
    }
    box.exec();
    // No button clicked gives -1, which is reported as 0, the first choice.
    const int pressed = int(added.indexOf(box.clickedButton()));
    return pressed < 0 ? 0 : pressed;
}

QString MessageBoxPrompt::openFileName(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(), filter);
}

QString MessageBoxPrompt::saveFileName(const QString& caption, const QString& filter, const QString& suggested) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, suggested, filter);
}

std::optional<QString> MessageBoxPrompt::password(const QString& text, const QString& caption) {
    QInputDialog d(QApplication::activeWindow());
    d.setWindowTitle(caption);
    d.setLabelText(text);
    d.setTextEchoMode(QLineEdit::Password);
    d.setOkButtonText(QStringLiteral("ОК"));
    d.setCancelButtonText(QStringLiteral("Отмена"));
    // Cancel or closing gives no value, unlike an empty password, which is a value.
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return d.textValue();
}

// Made on the first call and kept for the life of the program.
MessageBoxPrompt& MessageBoxPrompt::instance() {
    static MessageBoxPrompt p;
    return p;
}

} // namespace uoo7

#include "workspace.h"

#include <QDir>
#include <QFileInfo>

namespace uoo7 {
// Returns true only when the database was written.
bool saveDatabaseReporting(Workspace& ws, const QDateTime& now, Prompt& prompt, KeptBackup* kept) {
    if (ws.readOnly) {
        prompt.message(QStringLiteral("База данных открыта другой копией программы и здесь доступна только для "
                                      "просмотра. Изменения не сохранены."),
                       QStringLiteral("Ошибка"));
        return false;
    }
    // Someone else saved the file since this program loaded it: overwriting would drop their changes.
    if (ws.loaded.outcome == LoadOutcome::Loaded && changedOnDisk(ws) &&
        !prompt.ask(QStringLiteral("Файл базы данных был изменен другой программой после загрузки. Перезаписать "
                                   "его? Изменения, сделанные другой программой, будут потеряны."),
                    QStringLiteral("Внимание"), Prompt::Default::No))
        return false;
    // Kept from before the save, so the notice describes the file as it was loaded, whatever the
    // save does to ws.loaded.
    const LoadReport before = ws.loaded;
    WorkspaceSave r = saveWorkspaceDatabase(ws, now);
    if (r.backupFailed) {
        if (!prompt.ask(QStringLiteral("Не удалось сохранить резервную копию базы данных:\n%1\n\nСохранить изменения "
                                       "без резервной копии?")
                            .arg(r.backup.error),
                        QStringLiteral("Внимание"), Prompt::Default::No))
            return false;
        // Saved again with the last argument false, only after the operator accepts saving without
        // a backup.
        r = saveWorkspaceDatabase(ws, now, false);
    }
    // Runs after whichever save attempt was the last.
    settleBackupInBackground(ws.databasePath, r.backup.folder, now);
    if (kept)
        *kept = r.backup;
    // The set-aside notice comes even when the save failed; the write error then follows as a
    // second message.
    if (!r.setAside.isEmpty())
        prompt.message(setAsideNotice(loadFailureText(QFileInfo(ws.databasePath).fileName(), before), r.setAside,
                                      r.saved ? QStringLiteral("Новая база записана в \"%1\".").arg(QFileInfo(ws.databasePath).fileName())
                                              : QString()),
                       QStringLiteral("Внимание!"));
    if (r.saved)
        return true;
    // The reason goes on its own line, and only when there is one.
    prompt.message(QStringLiteral("Ошибка записи на диск") +
                       (r.reason.isEmpty() ? QString() : QStringLiteral("\n") + r.reason),
                   QStringLiteral("Ошибка"));
    return false;
}
} // namespace uoo7

namespace uoo7 {
// Nothing is shown when journalOperation returns an empty reason.
void journalReporting(Workspace& ws, Prompt& prompt, const JournalEntry& e) {
    if (const QString why = journalOperation(ws, e); !why.isEmpty())
        prompt.message(why, QStringLiteral("Внимание!"));
}
} // namespace uoo7
