/*
 * Shows what an import would do before anything is written. Each plan comes from the planner
 * passed in, called again whenever the conflict mode or the no-checks box changes. replan keeps
 * that plan, writes its summary and lists every outcome that carries a message. Import is enabled
 * only when the plan writes something. After accept, the caller gets the plan that was shown from
 * plan().
 */
#include "import_dialog.h"

#include "ui_import_dialog.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>

using namespace uoo7;

TImportDialog::TImportDialog(const QString& fileName, Planner planner, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TImportDialog>()), planner_(std::move(planner)) {
    ui->setupUi(this);
    ui->fileLabel->setText(QStringLiteral("Файл: %1").arg(QDir::toNativeSeparators(fileName)));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Импортировать"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    ui->reasonsView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->reasonsView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->reasonsView->horizontalHeader()->setStretchLastSection(true);
    ui->reasonsView->verticalHeader()->hide();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->conflictCombo, &QComboBox::currentIndexChanged, this, &TImportDialog::replan);
    connect(ui->noChecksCheck, &QCheckBox::toggled, this, &TImportDialog::replan);
    // The dialog opens with a plan already made for the options as they start.
    replan();
}

TImportDialog::~TImportDialog() = default;

void TImportDialog::replan() {
    // Combo index 0 is Skip, 1 Replace and 2 FreeRow, in that order. An empty combo gives -1,
    // which is clamped to Skip. Checks stay on unless the box is ticked.
    const OnConflict modes[] = {OnConflict::Skip, OnConflict::Replace, OnConflict::FreeRow};
    plan_ = planner_(modes[std::max(0, ui->conflictCombo->currentIndex())], !ui->noChecksCheck->isChecked());
    QString summary = QStringLiteral("Будет: ") + plan_.summary() + QLatin1Char('.');
    if (!plan_.writes())
        summary += QStringLiteral(" Записывать нечего.");
    ui->summaryLabel->setText(summary);
    // Emptied first, so a replan lists only the new plan's reasons.
    ui->reasonsView->setRowCount(0);
    for (const ImportOutcome& o : plan_.outcomes) {
        if (o.message.isEmpty())
            continue;
        const int row = ui->reasonsView->rowCount();
        ui->reasonsView->insertRow(row);
        // Any kind other than refused or skipped is shown as loading without checks.
        const QString kind = o.kind == ImportOutcome::Refused   ? QStringLiteral("отклонён")
                             : o.kind == ImportOutcome::Skipped ? QStringLiteral("пропущен")
                                                                : QStringLiteral("загрузится без проверки");
        ui->reasonsView->setItem(row, 0, new QTableWidgetItem(o.where));
        ui->reasonsView->setItem(row, 1, new QTableWidgetItem(kind));
        // A message of several lines is shown on one line in the table.
        ui->reasonsView->setItem(row, 2, new QTableWidgetItem(QString(o.message).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified()));
    }
    // With nothing to write, only cancel can close the dialog.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(plan_.writes());
}
