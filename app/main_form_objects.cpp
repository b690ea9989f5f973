/*
 * Moves objects between the database and files, backups and an undo bar. Export writes the
 * selected used slots, or all of them, as JSON or CSV, sealed with a passphrase when one is given.
 * Import unseals and parses a file, then lets TImportDialog build a plan through planImport. The
 * plan is applied only if the radio tables on disk load whole and the database save succeeds.
 * Restoring a backup first keeps a backup of the current files, and undoing a delete reads the
 * backup that the deleting save kept. A successful import or restore calls forgetUndo.
 */
#include "main_form.h"

#include "backups_form.h"
#include "dates.h"
#include "export_dialog.h"
#include "import_dialog.h"
#include "object_grid_model.h"
#include "object_transfer.h"
#include "sealed_file.h"
#include "ui_main_form.h"

#include <QAction>
#include <QToolButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSettings>

using namespace uoo7;

// Objects beyond this workstation: export and import through files, the backups a save keeps, and
// the undoing of a deletion.

namespace {
const QString kAttention = QStringLiteral("Внимание!");
const QString kError = QStringLiteral("Ошибка");
} // namespace

// Every action hangs on the grid. The text after the tab only displays the shortcut; pressing it
// does not go through these actions.
void TForm1::wireObjectActions() {
    const auto add = [this](const char* name, const QString& text, void (TForm1::*slot)()) {
        auto* a = new QAction(text, ui->SetsGrid);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        ui->SetsGrid->addAction(a);
        return a;
    };
    add("exportAction", QStringLiteral("Экспорт…"), &TForm1::exportObjects);
    add("importAction", QStringLiteral("Импорт…"), &TForm1::importObjects);
    add("backupsAction", QStringLiteral("Резервные копии…"), &TForm1::showBackups);
    // The shortcuts work in the whole window; the menu only shows them.
    add("journalAction", QStringLiteral("Журнал операций…\tCtrl+J"), &TForm1::openJournal);
    add("cardAction", QStringLiteral("Карточка объекта…\tCtrl+P"), &TForm1::showCard);
    add("settingsAction", QStringLiteral("Настройки…"), &TForm1::openSettings);
    connect(ui->SettingsBtn, &QToolButton::clicked, this, &TForm1::openSettings);
    // Checkable. Toggling it runs showOnlyNeedingProgramming, and selectObjectRow unchecks it to
    // bring back a row the filter hides.
    needsAction_ = new QAction(QStringLiteral("Только требующие программирования"), ui->SetsGrid);
    needsAction_->setObjectName(QStringLiteral("needsProgrammingAction"));
    needsAction_->setCheckable(true);
    connect(needsAction_, &QAction::toggled, this, &TForm1::showOnlyNeedingProgramming);
    ui->SetsGrid->addAction(needsAction_);
    // The bar stays hidden until offerUndo shows it.
    ui->UndoBar->hide();
    connect(ui->UndoBtn, &QPushButton::clicked, this, &TForm1::undoDelete);
}

// Selection order follows the operator's clicks, so the rows are sorted and empty slots dropped.
// Selecting rows 7, 2 and an empty 4 gives {2, 7}.
QList<int> TForm1::selectedSlots() const {
    QList<int> chosen;
    for (const QModelIndex& i : ui->SetsGrid->selectionModel()->selectedRows())
        if (ws_.db.slot(i.row()).isUsed())
            chosen << i.row();
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

void TForm1::exportObjects() {
    if (ws_.editMode)
        return;
    const QList<int> chosen = selectedSlots();
    if (usedCount(ws_.db) == 0) {
        prompt_.message(QStringLiteral("В базе нет объектов для выгрузки."), kAttention);
        return;
    }
    // The dialog gets both the selected count and the total of used objects.
    TExportDialog d(prompt_, int(chosen.size()), usedCount(ws_.db), this);
    // The default name sits in the home folder and carries today's date as yyyyMMdd.
    d.setFileName(QDir::home().filePath(QStringLiteral("uoo7-objects-%1.json").arg(clock_.now().toString(QStringLiteral("yyyyMMdd")))));
    if (d.exec() != QDialog::Accepted)
        return;
    // An empty list is passed when not only the selection is wanted, and the message then reports
    // every used object.
    if (writeExport(d.fileName(), d.selectedOnly() ? chosen : QList<int>{}, d.passphrase()))
        prompt_.message(QStringLiteral("Выгружено объектов: %1\nФайл: %2")
                            .arg(d.selectedOnly() ? chosen.size() : usedCount(ws_.db))
                            .arg(QDir::toNativeSeparators(QFileInfo(d.fileName()).absoluteFilePath())),
                        QStringLiteral("Экспорт объектов"));
}

bool TForm1::writeExport(const QString& fileName, const QList<int>& chosen, const QString& passphrase) {
    // A name with no known format returns false here without any message.
    const auto format = formatOfFile(fileName);
    if (!format)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QByteArray data = *format == TransferFormat::Json ? exportJson(ws_.db, ws_.radio, chosen, clock_.now())
                                                      : exportCsv(ws_.db, chosen);
    // The data is sealed only when a passphrase is given; otherwise plain JSON or CSV is written.
    if (!passphrase.isEmpty())
        data = sealWithPassphrase(data, passphrase);
    QString why;
    const bool ok = replaceFileWhole(fileName, {QByteArrayView(data)}, &why);
    // The wait cursor is restored before any message box appears.
    QApplication::restoreOverrideCursor();
    if (!ok)
        prompt_.message(QStringLiteral("Ошибка записи на диск\n") + why, kError);
    return ok;
}

void TForm1::importObjects() {
    if (ws_.editMode)
        return;
    if (ws_.readOnly) {
        prompt_.message(QStringLiteral("База данных открыта только для просмотра: загрузить в неё объекты нельзя."),
                        kAttention);
        return;
    }
    const QString fileName = prompt_.openFileName(QStringLiteral("Импорт объектов"),
                                                  QStringLiteral("Выгрузки объектов (*.json *.csv)"));
    if (!fileName.isEmpty())
        importFile(fileName);
}

void TForm1::importFile(const QString& fileName) {
    const auto format = formatOfFile(fileName);
    if (!format) {
        prompt_.message(QStringLiteral("Загрузить можно файл .json или .csv."), kAttention);
        return;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        prompt_.message(QStringLiteral("Не удалось прочитать файл \"%1\":\n%2").arg(fileName, f.errorString()), kError);
        return;
    }
    QByteArray data = f.readAll();
    // A wrong password shows the reason and asks again. Cancelling ends the import, and an
    // unsealed file skips the loop entirely.
    while (isSealed(data)) {
        const auto pass = prompt_.password(QStringLiteral("Файл выгрузки зашифрован. Пароль:"), QStringLiteral("Импорт объектов"));
        if (!pass)
            return;
        QString why;
        if (const auto opened = openWithPassphrase(data, *pass, &why)) {
            data = *opened;
            break;
        }
        prompt_.message(why, kAttention);
    }
    const IncomingFile incoming = readTransferFile(data, *format);
    if (!incoming.error.isEmpty()) {
        prompt_.message(incoming.error, kAttention);
        return;
    }
    const QString host = defaultUpdateHost(QSettings());
    // The dialog calls the lambda to plan for the conflict mode and checks it picks. The lambda
    // captures incoming and host by reference, and both live until exec returns.
    TImportDialog d(
        fileName,
        [&](OnConflict mode, bool checks) { return planImport(ws_.db, ws_.radio, incoming, mode, checks, clock_.now(), host); },
        this);
    // Nothing is applied when the dialog is cancelled or the plan writes nothing.
    if (d.exec() != QDialog::Accepted || !d.plan().writes())
        return;
    applyImport(d.plan());
}

void TForm1::applyImport(const ImportPlan& plan) {
    // Radio tables that cannot be read whole are never written over.
    if (plan.radioChanged) {
        // A fresh load from disk shows whether the stored radio file is whole before the plan
        // replaces it.
        RadioStore onDisk;
        if (const LoadReport r = onDisk.load(ws_.radioPath()); r.unloadedContent()) {
            prompt_.message(radioLoadFailureText(ws_.radioPath(), r), kError);
            return;
        }
    }
    // This copy lets the list return to what the file holds if the save fails.
    const ObjectDatabase before = ws_.db;
    ws_.db = plan.db;
    if (!saveDatabaseReporting(ws_, clock_.now(), prompt_)) {
        ws_.db = before; // nothing was written: the list stays what the file holds
        return;
    }
    ws_.modified = true;
    // The radio tables are written only after the database save succeeds. A failure here is
    // reported, but the saved database stays.
    if (plan.radioChanged) {
        ws_.radio = plan.radio;
        if (!ws_.radio.save(ws_.radioPath()))
            prompt_.message(QStringLiteral("База данных сохранена, но таблицы радио-устройств не записаны.\nОшибка "
                                           "записи на диск\n") +
                                ws_.radioPath(),
                            kError);
    }
    // The kept backup predates the import, so it no longer describes the deleted slot.
    forgetUndo();
    model_->refreshAll();
    // The first object that came in is shown.
    for (const ImportOutcome& o : plan.outcomes)
        if (o.kind == ImportOutcome::Added || o.kind == ImportOutcome::Replaced) {
            // o.row counts from 1, so row 5 is model index 4.
            ui->SetsGrid->setCurrentIndex(model_->index(o.row - 1, 0));
            ui->SetsGrid->scrollTo(model_->index(o.row - 1, 0));
            break;
        }
    ws_.currentSlot = -1; // shown anew even where the current row stays: its object may have changed
    SetsGridClick();
    prompt_.message(QStringLiteral("Импорт выполнен: ") + plan.summary() + QLatin1Char('.'), QStringLiteral("Импорт объектов"));
}

void TForm1::showBackups() {
    // The form gets a restore callback and is told whether restoring is allowed at all.
    TBackupsForm d(ws_.databasePath, ws_.db, prompt_, [this](const BackupInfo& b) { return restoreFromBackup(b); },
                   !ws_.readOnly && !ws_.editMode, this);
    d.exec();
}

bool TForm1::restoreFromBackup(const BackupInfo& b) {
    if (ws_.readOnly || ws_.editMode)
        return false;
    const QDateTime now = clock_.now();
    // The current files are kept before being overwritten. If that fails, the operator may go on
    // without a copy; No is the default.
    KeptBackup kept = keepBackup(ws_.databasePath, now);
    if (kept.failed() &&
        !prompt_.ask(QStringLiteral("Не удалось сохранить резервную копию текущей базы:\n%1\n\nВосстановить без неё?")
                         .arg(kept.error),
                     QStringLiteral("Внимание"), Prompt::Default::No))
        return false;
    QString why;
    const bool restored = restoreBackupFiles(ws_.databasePath, b, &why);
    // The kept copy is settled whether or not the restore succeeded.
    settleBackupInBackground(ws_.databasePath, kept.folder, now);
    if (!restored) {
        prompt_.message(QStringLiteral("Ошибка записи на диск\n") + why, kError);
        return false;
    }
    // The workspace is read anew from the restored files, radio tables included.
    loadWorkspaceDatabase(ws_);
    loadWorkspaceRadio(ws_);
    forgetUndo();
    model_->refreshAll();
    ShowRecord();
    prompt_.message(QStringLiteral("База восстановлена из резервной копии от %1.").arg(formatDateTime(b.time)),
                    QStringLiteral("Резервные копии базы"));
    return true;
}

void TForm1::offerUndo(int slot, const KeptBackup& kept) {
    // Without a kept folder there is nothing to undo from, so the bar is hidden.
    if (kept.folder.isEmpty()) {
        forgetUndo();
        return;
    }
    // The label shows the 1-based row: slot 4 reads as row 5.
    undo_ = {slot, kept.folder, kept.id};
    ui->UndoLabel->setText(QStringLiteral("Объект в строке %1 удалён.").arg(slot + 1));
    ui->UndoBar->show();
}

void TForm1::forgetUndo() {
    undo_ = {};
    ui->UndoBar->hide();
}

void TForm1::undoDelete() {
    // Undo is refused while editing or in a read-only workspace, and when no deletion is
    // remembered.
    if (undo_.slot < 0 || ws_.editMode || ws_.readOnly)
        return;
    const int slot = undo_.slot;
    ObjectDatabase then;
    RadioStore radio;
    QString why;
    // The whole kept database and radio store are loaded, but only this slot is taken from them.
    if (!loadBackup({undo_.id, undo_.folder, {}}, then, &radio, &why)) {
        prompt_.message(why, kError);
        return;
    }
    if (ws_.db.slot(slot).isUsed()) { // taken since: never overwritten
        forgetUndo();
        return;
    }
    ws_.db.slot(slot) = then.slot(slot);
    // The radio table is compared byte by byte and written back only when it differs.
    const bool radioBack = std::memcmp(ws_.radio.table(slot), radio.table(slot), RadioStore::TableSize) != 0;
    if (!saveDatabaseReporting(ws_, clock_.now(), prompt_)) {
        // The slot was empty before the undo, as checked above, so clearing it restores that
        // state.
        ws_.db.slot(slot).clear();
        return;
    }
    if (radioBack) {
        ws_.radio.setTable(slot, radio.table(slot));
        if (!ws_.radio.save(ws_.radioPath()))
            prompt_.message(QStringLiteral("Ошибка записи на диск\n") + ws_.radioPath(), kError);
    }
    forgetUndo();
    model_->refreshSlot(slot);
    // The restored row becomes current and is shown.
    ui->SetsGrid->setCurrentIndex(model_->index(slot, 0));
    ws_.currentSlot = slot;
    ShowRecord();
}
