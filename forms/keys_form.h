#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TkeysForm;
}

class TkeysForm : public QDialog {
    Q_OBJECT
public:
    explicit TkeysForm(QWidget* parent = nullptr);
    ~TkeysForm() override;

private:
    std::unique_ptr<Ui::TkeysForm> ui;
};
