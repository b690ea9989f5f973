#include "enter_key_dialog.h"

#include "ui_enter_key_dialog.h"

TenterKeyDialog::TenterKeyDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TenterKeyDialog>()) {
    ui->setupUi(this);
}

TenterKeyDialog::~TenterKeyDialog() = default;
