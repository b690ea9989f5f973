#include "radio_form.h"

#include "ui_radio_form.h"

TRadioForm::TRadioForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TRadioForm>()) {
    ui->setupUi(this);
}

TRadioForm::~TRadioForm() = default;
