#pragma once
// The control window: the live state of a connected object device (supplies, zone values, SIM in use,
// a device code when one waits), its outputs and SIM card switched by the operator, the exchange and
// the modem's log. It owns a live channel, started while the window is shown.
#include "varden.h"

#include <QDialog>

#include <array>
#include <memory>

class QTimer;

namespace Ui {
class TForm4;
}
namespace uoo7 {
class Clock;
class FtdiDriver;
class LiveDrain;
} // namespace uoo7

class TForm4 : public QDialog {
    Q_OBJECT
public:
    TForm4(uoo7::Clock& clock, uoo7::FtdiDriver& driver, QWidget* parent = nullptr,
           uoo7::FTDI_VardenCtrl::Threading threading = uoo7::FTDI_VardenCtrl::Threading::Own);
    ~TForm4() override;

    uoo7::FTDI_VardenCtrl& channel() { return *channel_; }
    bool holdsCable() const { return channel_->IsRunning() || channel_->holdsCable(); }
    Ui::TForm4* form() { return ui.get(); }
    QTimer* stateTimer() const { return Timer2; }
    QTimer* highlightTimer() const { return keyTMTimer; }
    // No state has come for two polling periods: the values shown are the last ones, not the device's.
    bool showsStale() const { return stale_; }
    static constexpr std::uint32_t kStaleAfterMs = 1000;

public slots:
    void FormShow();
    void FormClose();
    void Timer1Timer();
    void Timer2Timer();
    void keyTMTimerTimer();
    void Button1Click();
    void Button2Click();
    void zoomerBtnClick();
    void relay1BtnClick();
    void relay2BtnClick();
    void ktcLedBtnClick();
    void guardLedBtnClick();
    void redLedbtnClick();
    void greenLedBtnClick();
    void sim1BtnClick();
    void sim2BtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Takes one reply or record from the channel and shows it.
    void drainOne();
    void switchSim(int sim);
    void highlight(bool on);
    void setStale(bool stale);
    void appendLog(class QPlainTextEdit* log, const QString& text);

    std::unique_ptr<Ui::TForm4> ui;
    uoo7::Clock& clock_;
    std::unique_ptr<uoo7::FTDI_VardenCtrl> channel_;
    uoo7::LiveDrain* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* keyTMTimer = nullptr;
    std::array<std::uint16_t, 8> zones_{};
    int highlightCount_ = 0;
    std::uint32_t lastState_ = 0; // tick of the last state, or of the showing
    bool stale_ = false;
};
