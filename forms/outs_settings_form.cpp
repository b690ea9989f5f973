#include "outs_settings_form.h"

#include "ui_outs_settings_form.h"

TOutsSettings::TOutsSettings(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TOutsSettings>()) {
    ui->setupUi(this);
}

TOutsSettings::~TOutsSettings() = default;
