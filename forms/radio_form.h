#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TRadioForm;
}

class TRadioForm : public QDialog {
    Q_OBJECT
public:
    explicit TRadioForm(QWidget* parent = nullptr);
    ~TRadioForm() override;

private:
    std::unique_ptr<Ui::TRadioForm> ui;
};
