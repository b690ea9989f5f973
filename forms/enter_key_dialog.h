#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TenterKeyDialog;
}

class TenterKeyDialog : public QDialog {
    Q_OBJECT
public:
    explicit TenterKeyDialog(QWidget* parent = nullptr);
    ~TenterKeyDialog() override;

private:
    std::unique_ptr<Ui::TenterKeyDialog> ui;
};
