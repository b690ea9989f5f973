/*
 * Previews an object's card and saves it as PDF or prints it. `setObject` stores the record, its
 * row and an optional copy of the radio table, then renders. `render` rebuilds the HTML from
 * these, the secrets box and the clock's current time. Saving and printing use the stored `html_`,
 * so they output exactly the last preview.
 */
#include "card_dialog.h"

#include "clock.h"
#include "object_card.h"
#include "prompt.h"
#include "ui_card_dialog.h"

#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

TCardDialog::TCardDialog(uoo7::Prompt& prompt, uoo7::Clock& clock, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TCardDialog>()), prompt_(prompt), clock_(clock) {
    ui->setupUi(this);
    ui->CardPreview->setFont(uoo7::cardFont()); // as the card is printed
    connect(ui->SecretsCheck, &QCheckBox::toggled, this, &TCardDialog::render);
    connect(ui->SavePdfBtn, &QPushButton::clicked, this, &TCardDialog::SavePdfBtnClick);
    connect(ui->PrintBtn, &QPushButton::clicked, this, &TCardDialog::PrintBtnClick);
    connect(ui->CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TCardDialog::~TCardDialog() = default;

void TCardDialog::setObject(const uoo7::ObjectRecord& rec, int row, const std::uint8_t* radioTable) {
    rec_ = rec;
    row_ = row;
    // A null table gives a card without the radio part. A non-null one must hold at least
    // `radio_.size()` bytes; they are copied, so the caller's buffer need not outlive the call.
    hasRadio_ = radioTable != nullptr;
    if (radioTable)
        std::copy_n(radioTable, radio_.size(), radio_.begin());
    // Each object's card starts without the secrets; the operator ticks them in for the one that needs them.
    const QSignalBlocker quiet(ui->SecretsCheck);
    // Blocking `toggled` stops a second render when the box was ticked; the next line renders
    // once.
    ui->SecretsCheck->setChecked(false);
    render();
}

void TCardDialog::render() {
    uoo7::CardOptions options;
    options.withSecrets = ui->SecretsCheck->isChecked();
    // The time is taken on every render, so ticking the secrets box also refreshes it.
    options.madeAt = clock_.now();
    html_ = uoo7::objectCardHtml(rec_, row_, hasRadio_ ? radio_.data() : nullptr, options);
    ui->CardPreview->setHtml(html_);
}

void TCardDialog::SavePdfBtnClick() {
    QString name = prompt_.saveFileName(QStringLiteral("Сохранить карточку объекта"),
                                        QStringLiteral("Документ PDF (*.pdf)"),
                                        QStringLiteral("Карточка объекта %1.pdf").arg(row_));
    if (name.isEmpty())
        return;
    // A name typed without an extension gets the PDF one; the file dialog did not ask about that file.
    if (QFileInfo(name).suffix().isEmpty()) {
        // For example, "card" becomes "card.pdf", which is then checked for an existing file.
        name += QStringLiteral(".pdf");
        if (QFileInfo::exists(name) &&
            !prompt_.ask(QStringLiteral("Файл \"%1\" уже есть. Заменить его?").arg(name), QStringLiteral("Внимание"),
                         uoo7::Prompt::Default::No))
            return;
    }
    QString error;
    if (!uoo7::writeCardPdf(html_, name, &error))
        prompt_.message(error, QStringLiteral("Ошибка"));
}

void TCardDialog::PrintBtnClick() {
    // The printer is set to A4 before the dialog opens. If the dialog is cancelled, nothing is
    // printed.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Печать карточки объекта"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    uoo7::printCard(html_, printer);
}
