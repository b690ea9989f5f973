#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TmanualKeyDlg;
}

class TmanualKeyDlg : public QDialog {
    Q_OBJECT
public:
    explicit TmanualKeyDlg(QWidget* parent = nullptr);
    ~TmanualKeyDlg() override;

private:
    std::unique_ptr<Ui::TmanualKeyDlg> ui;
};
