#include "ftdi_dialog.h"

#include "ui_ftdi_dialog.h"

TftdiDialog::TftdiDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TftdiDialog>()) {
    ui->setupUi(this);
    // No system menu and so no close button: the operator leaves with a choice.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(ui->OKBtn, &QPushButton::clicked, this, [this] { done(1); });
}

TftdiDialog::~TftdiDialog() = default;

QComboBox* TftdiDialog::devCombo() const { return ui->devCombo; }
