#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TftdiDialog;
}

class TftdiDialog : public QDialog {
    Q_OBJECT
public:
    explicit TftdiDialog(QWidget* parent = nullptr);
    ~TftdiDialog() override;

private:
    std::unique_ptr<Ui::TftdiDialog> ui;
};
