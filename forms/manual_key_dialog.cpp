#include "manual_key_dialog.h"

#include "ui_manual_key_dialog.h"

TmanualKeyDlg::TmanualKeyDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TmanualKeyDlg>()) {
    ui->setupUi(this);
}

TmanualKeyDlg::~TmanualKeyDlg() = default;
