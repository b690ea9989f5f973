/*
 * Shows the database's backups in a table and restores one on request. `reload` reads every backup
 * in full, compares it with the current database and fills one row per backup: time, used objects,
 * then added, removed and changed counts. A backup that cannot be read still gets a row, so each
 * row keeps its place. The restore button works only when restoring is allowed and a row is
 * chosen. `restoreClick` asks first, with No as the default, and reads the list again only if the
 * `restore` callback reports success.
 */
#include "backups_form.h"

#include "dates.h"
#include "prompt.h"
#include "ui_backups_form.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>

using namespace uoo7;

TBackupsForm::TBackupsForm(const QString& databasePath, const ObjectDatabase& current, Prompt& prompt, Restore restore,
                           bool canRestore, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TBackupsForm>()), databasePath_(databasePath), current_(current),
      prompt_(prompt), restore_(std::move(restore)), canRestore_(canRestore) {
    ui->setupUi(this);
    ui->backupsView->verticalHeader()->hide();
    ui->backupsView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->backupsView->horizontalHeader()->setStretchLastSection(true);
    if (!canRestore_)
        ui->restoreBtn->setToolTip(QStringLiteral("База открыта только для просмотра"));
    connect(ui->closeBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->restoreBtn, &QPushButton::clicked, this, &TBackupsForm::restoreClick);
    // The button follows the selection, but only when restoring is allowed. `reload` clears the
    // selection and disables the button, so after every reload a row must be chosen again.
    connect(ui->backupsView, &QTableWidget::itemSelectionChanged, this,
            [this] { ui->restoreBtn->setEnabled(canRestore_ && ui->backupsView->currentRow() >= 0); });
    reload();
}

TBackupsForm::~TBackupsForm() = default;

void TBackupsForm::reload() {
    // The wait cursor covers reading every backup in full. `reload` has no early return, so the
    // restore at the end always runs.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    backups_ = listBackups(databasePath_);
    ui->folderLabel->setText(
        backups_.isEmpty()
            ? QStringLiteral("Резервных копий пока нет. Они появятся в папке %1 при сохранении базы.")
                  .arg(QDir::toNativeSeparators(backupFolderOf(databasePath_)))
            : QStringLiteral("Копии базы и таблиц радио-устройств, сделанные перед сохранениями, в папке %1:")
                  .arg(QDir::toNativeSeparators(backupFolderOf(databasePath_))));
    ui->backupsView->setRowCount(int(backups_.size()));
    for (int row = 0; row < backups_.size(); ++row) {
        const BackupInfo& b = backups_[row];
        ObjectDatabase db;
        QString why;
        QStringList cells{formatDateTime(b.time)};
        // A backup that fails to load shows "не читается" in the count column and leaves the three
        // difference cells empty, so every row still has five cells.
        if (loadBackup(b, db, nullptr, &why)) {
            const BackupDifference d = compareWithBackup(db, current_);
            cells << QString::number(usedCount(db)) << QString::number(d.added) << QString::number(d.removed)
                  << QString::number(d.changed);
        } else {
            cells << QStringLiteral("не читается") << QString() << QString() << QString();
        }
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Column 0 holds the time; the number columns are right-aligned.
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ui->backupsView->setItem(row, c, item);
        }
    }
    ui->backupsView->clearSelection();
    ui->restoreBtn->setEnabled(false);
    QApplication::restoreOverrideCursor();
}

void TBackupsForm::restoreClick() {
    const int row = ui->backupsView->currentRow();
    // `restoreClick` is public and may be called with no current row or a row past the list.
    if (!canRestore_ || row < 0 || row >= backups_.size())
        return;
    // The copy keeps the chosen backup valid, because `reload` replaces `backups_` after a
    // successful restore.
    const BackupInfo b = backups_[row];
    if (!prompt_.ask(QStringLiteral("Восстановить базу и таблицы радио-устройств из резервной копии от %1?\n\nТекущая "
                                    "база будет сохранена как новая резервная копия.")
                         .arg(formatDateTime(b.time)),
                     QStringLiteral("Внимание"), Prompt::Default::No))
        return;
    // When the restore fails, the list is not read again and keeps its old rows.
    if (restore_(b))
        reload();
}
