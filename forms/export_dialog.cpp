/*
 * Collects an export's file, its scope (the selected rows or the whole base) and a passphrase, and
 * keeps the dialog open until they agree. The constructor labels both scope choices with the
 * counts it is given. The browse button fills the file field through the prompt and remembers the
 * returned name, so that accept asks about replacing only a name that was typed or edited. Accept
 * runs three checks in order (a known format, matching passphrases, then the replace question),
 * and any failure returns without closing.
 */
#include "export_dialog.h"

#include "object_transfer.h"
#include "prompt.h"
#include "ui_export_dialog.h"

#include <QFileInfo>
#include <QPushButton>

TExportDialog::TExportDialog(uoo7::Prompt& prompt, int selected, int all, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TExportDialog>()), prompt_(prompt) {
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Экспорт"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    ui->selectedRadio->setText(QStringLiteral("Выделенные строки (объектов: %1)").arg(selected));
    ui->allRadio->setText(QStringLiteral("Все объекты базы (%1)").arg(all));
    // The selection can be picked only when something is selected, but it is chosen first only for
    // two or more rows; with 1 row the whole base is checked.
    ui->selectedRadio->setEnabled(selected > 0);
    (selected > 1 ? ui->selectedRadio : ui->allRadio)->setChecked(true);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &TExportDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->browseBtn, &QPushButton::clicked, this, [this] {
        const QString name = prompt_.saveFileName(QStringLiteral("Экспорт объектов"),
                                                  QStringLiteral("Объекты целиком (*.json);;Настройки для таблицы (*.csv)"),
                                                  ui->fileEdit->text());
        if (!name.isEmpty()) {
            ui->fileEdit->setText(name);
            confirmed_ = name; // the file dialog asked already
        }
    });
}

TExportDialog::~TExportDialog() = default;

// Trimmed, so the checks in accept and the caller see the same name.
QString TExportDialog::fileName() const { return ui->fileEdit->text().trimmed(); }
void TExportDialog::setFileName(const QString& name) { ui->fileEdit->setText(name); }
bool TExportDialog::selectedOnly() const { return ui->selectedRadio->isChecked(); }
QString TExportDialog::passphrase() const { return ui->passEdit->text(); }

void TExportDialog::accept() {
    if (!uoo7::formatOfFile(fileName())) {
        prompt_.message(QStringLiteral("Укажите файл с расширением .json (объекты целиком) или .csv (настройки для "
                                       "таблицы)."),
                        QStringLiteral("Внимание!"));
        ui->fileEdit->setFocus();
        return;
    }
    // An exact comparison: two empty fields match, and so does a passphrase with spaces.
    if (ui->passEdit->text() != ui->pass2Edit->text()) {
        prompt_.message(QStringLiteral("Пароли не совпадают."), QStringLiteral("Внимание!"));
        ui->pass2Edit->setFocus();
        ui->pass2Edit->selectAll();
        return;
    }
    // A name taken from the browse dialog and left as it is is not asked about again; answering no
    // keeps the dialog open.
    if (QFileInfo::exists(fileName()) && fileName() != confirmed_ &&
        !prompt_.ask(QStringLiteral("Файл \"%1\" уже есть. Заменить его?").arg(fileName()), QStringLiteral("Внимание"),
                     uoo7::Prompt::Default::No))
        return;
    QDialog::accept();
}
