#include "prompt.h"

#include <QApplication>
#include <QMessageBox>

namespace uoo7 {
namespace {
QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString& text, const QString& caption,
                                 QMessageBox::StandardButtons buttons, bool system) {
    QMessageBox box(icon, caption, text, buttons, QApplication::activeWindow());
    if (system)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}
} // namespace

void MessageBoxPrompt::message(const QString& text, const QString& caption) {
    show(QMessageBox::Warning, text, caption, QMessageBox::Ok, false);
}

bool MessageBoxPrompt::ask(const QString& text, const QString& caption) {
    return show(QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No, false) ==
           QMessageBox::Yes;
}

void MessageBoxPrompt::systemMessage(const QString& text, const QString& caption) {
    show(QMessageBox::Warning, text, caption, QMessageBox::Ok, true);
}

MessageBoxPrompt& MessageBoxPrompt::instance() {
    static MessageBoxPrompt p;
    return p;
}

} // namespace uoo7

#include "object_database.h"

namespace uoo7 {
bool saveDatabaseReporting(const QString& path, const ObjectDatabase& db, Prompt& prompt) {
    if (SaveDatabase(path, db))
        return true;
    prompt.message(QStringLiteral("Ошибка записи на диск"), QStringLiteral("Ошибка"));
    return false;
}
} // namespace uoo7
