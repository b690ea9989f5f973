#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TOutsSettings;
}

class TOutsSettings : public QDialog {
    Q_OBJECT
public:
    explicit TOutsSettings(QWidget* parent = nullptr);
    ~TOutsSettings() override;

private:
    std::unique_ptr<Ui::TOutsSettings> ui;
};
