#include "ftdi_dialog.h"

#include "ui_ftdi_dialog.h"

TftdiDialog::TftdiDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TftdiDialog>()) {
    ui->setupUi(this);
}

TftdiDialog::~TftdiDialog() = default;
