#include "control_form.h"

#include "ui_control_form.h"

TForm4::TForm4(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm4>()) {
    ui->setupUi(this);
}

TForm4::~TForm4() = default;
