#include "manual_key_dialog.h"

#include "clock.h"
#include "dates.h"
#include "enter_key_dialog.h"
#include "key_slots.h"
#include "prompt.h"
#include "ui_manual_key_dialog.h"

#include <QShowEvent>

using namespace uoo7;

TmanualKeyDlg::TmanualKeyDlg(Clock& clock, Prompt& prompt, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TmanualKeyDlg>()), clock_(clock), prompt_(prompt) {
    ui->setupUi(this);
    connect(ui->okButton, &QPushButton::clicked, this, &TmanualKeyDlg::okButtonClick);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Any change, even back to nothing, lets the operator try OK.
    connect(ui->keyEdit, &QLineEdit::textChanged, this, [this] { ui->okButton->setEnabled(true); });
}

TmanualKeyDlg::~TmanualKeyDlg() = default;

int TmanualKeyDlg::RunForPartition(const std::uint8_t* partitionSlots) {
    slot_.fill(0);
    offerSubscribers(ui->subsCombo, partitionSlots);
    return exec();
}

void TmanualKeyDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) // a restore from the task bar keeps what the operator did
        FormActivate();
}

void TmanualKeyDlg::FormActivate() {
    ui->keyEdit->clear();
    ui->okButton->setEnabled(false);
    ui->keyEdit->setFocus();
}

void TmanualKeyDlg::okButtonClick() {
    std::uint8_t code[6];
    if (!parseStationKeyText(ui->keyEdit->text(), code)) {
        prompt_.message(QStringLiteral("Введен неверный код ключа!"), QStringLiteral("Внимание"));
        return; // the dialog stays open with what was typed
    }
    setKeySlot(slot_.data(), subscriberNumber(ui->subsCombo->currentText()), code, toDayCount(clock_.now()));
    accept();
}
