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

protected:
    // Esc (or a close offered by the window manager all the same) does not leave: the exchange goes on
    // with whatever the list shows, so the operator leaves only by choosing with "OK".
    void reject() override {}

private:
    std::unique_ptr<Ui::TftdiDialog> ui;
};
