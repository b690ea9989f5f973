#pragma once
// Manual key entry: the key code typed as the monitoring station's card shows it (12 hexadecimal
// digits), bound to a subscriber; the dialog's result is the key slot to store.
#include <QDialog>

#include <array>
#include <memory>

namespace Ui {
class TmanualKeyDlg;
}
namespace uoo7 {
class Clock;
class Prompt;
} // namespace uoo7

class TmanualKeyDlg : public QDialog {
    Q_OBJECT
public:
    TmanualKeyDlg(uoo7::Clock& clock, uoo7::Prompt& prompt, QWidget* parent = nullptr);
    ~TmanualKeyDlg() override;

    int RunForPartition(const std::uint8_t* partitionSlots);
    const std::array<std::uint8_t, 16>& keySlot() const { return slot_; }
    Ui::TmanualKeyDlg* form() { return ui.get(); }

public slots:
    void FormActivate();
    void okButtonClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::TmanualKeyDlg> ui;
    uoo7::Clock& clock_;
    uoo7::Prompt& prompt_;
    std::array<std::uint8_t, 16> slot_{};
};
