#pragma once
// Chooses one of several attached FTDI cables by its serial number.
#include <QDialog>
#include <memory>

class QComboBox;

namespace Ui {
class TftdiDialog;
}

class TftdiDialog : public QDialog {
    Q_OBJECT
public:
    explicit TftdiDialog(QWidget* parent = nullptr);
    ~TftdiDialog() override;
    Ui::TftdiDialog* form() { return ui.get(); }
    QComboBox* devCombo() const;

private:
    std::unique_ptr<Ui::TftdiDialog> ui;
};
