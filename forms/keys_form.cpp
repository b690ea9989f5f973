#include "keys_form.h"

#include "ui_keys_form.h"

TkeysForm::TkeysForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TkeysForm>()) {
    ui->setupUi(this);
}

TkeysForm::~TkeysForm() = default;
