#pragma once
// The radio devices window: the table of up to 16 radio devices (buttons, key fobs, fire and intrusion
// sensors) that the connected object device keeps for itself. It reads the table, pairs a new device
// into a free cell, deletes one or all, and keeps each object's table in the radio file. It talks to
// the device only through its own live channel, always on behalf of the main window's current record.
#include "varden.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class TRadioForm;
}

namespace uoo7 {
class Clock;
class FtdiDriver;
class LiveDrain;
class Prompt;
struct Workspace;
} // namespace uoo7

class TRadioForm : public QDialog {
    Q_OBJECT
public:
    TRadioForm(uoo7::Workspace& ws, uoo7::Prompt& prompt, uoo7::Clock& clock, uoo7::FtdiDriver& driver,
               QWidget* parent = nullptr,
               uoo7::FTDI_VardenCtrl::Threading threading = uoo7::FTDI_VardenCtrl::Threading::Own);
    ~TRadioForm() override;

    // The main window's cable choice, run before the channel first opens the cable.
    void setChooseCable(std::function<void()> choose) { chooseCable_ = std::move(choose); }
    uoo7::FTDI_VardenCtrl& channel() { return *channel_; }
    // The channel has the cable open (or is still closing it).
    bool holdsCable() const { return channel_->IsRunning() || channel_->holdsCable(); }
    Ui::TRadioForm* form() { return ui.get(); }
    const std::array<std::uint8_t, 96>& workingTable() const { return working_; }

public slots:
    void FormShow();
    void FormActivate();
    void FormClose();
    void Button1Click();
    void readTableBtnClick();
    void startLinkBtnClick();
    void delSensorBtnClick();
    void delAllBtnClick();
    void cancelBtnClick();
    void Timer1Timer();
    void refreshGrid();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int selectedRow() const; // 1..16, 0 when none
    bool selectedInUse() const;
    std::uint32_t deviceCode() const;
    void appendLog(const QString& text);
    void updateButtons();
    void tell(const QString& text, const QString& caption);

    std::unique_ptr<Ui::TRadioForm> ui;
    uoo7::Workspace& ws_;
    uoo7::Prompt& prompt_;
    uoo7::Clock& clock_;
    std::unique_ptr<uoo7::FTDI_VardenCtrl> channel_;
    std::function<void()> chooseCable_;
    uoo7::LiveDrain* Timer1 = nullptr;
    std::array<std::uint8_t, 96> working_{};
    const std::array<std::uint8_t, 96> zero_{};
    std::array<std::uint8_t, 96> scratch_{};
    bool inMessage_ = false;
    // The radio table change awaiting the device's answer, for the journal.
    QString pendingOp_;
    void journalRadio(int result, const QString& message);
};
