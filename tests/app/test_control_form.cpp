// The control window against the simulated running device, its channel stepped on the virtual clock
// and its timers called as they would fire: the state shown, the outputs and the SIM switched, the code
// highlight, the modem's log and the faults, all without a message box.
#include "control_form.h"
#include "desktop.h"
#include "form_fixture.h"
#include "ui_control_form.h"

#include <QAction>
#include <QTimer>

using namespace uoo7;
using namespace uoo7::test;

namespace {
// One device on cable "FT1", a database with one record for device code 1234, the main window
// open, and a control window whose channel runs only when step() is called, given to the main
// window as the last of its six secondary windows.
class ControlWindow : public FormFixture {
protected:
    sim::SimDevice device{clock};
    std::unique_ptr<TForm4> control;

    void SetUp() override {
        FormFixture::SetUp();
        cables.attach(QStringLiteral("FT1"), &device);
        writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"))}});
        open();
        control = std::make_unique<TForm4>(clock, cables, nullptr, FTDI_VardenCtrl::Threading::Stepped);
        form->setSecondaryWindows({nullptr, nullptr, nullptr, nullptr, nullptr, control.get()});
    }
    void TearDown() override {
        // The control window goes before FormFixture::TearDown resets the main window.
        control.reset();
        FormFixture::TearDown();
    }
    Ui::TForm4* cf() { return control->form(); }
    // The channel's thread, the 10 ms drain and the 500 ms state poll, on virtual time.
    void pump(int ticks, bool drain = true) {
        for (int i = 0; i < ticks; ++i) {
            control->channel().step();
            clock.advance(10);
            if (drain)
                control->Timer1Timer();
            // With 10 ms steps this fires the state poll at most once per 500 ms of virtual time.
            if (clock.tick() % 500 < 10)
                control->Timer2Timer();
        }
    }
    QString zone(int n) { return cf()->cordsGrid->item(n, 0)->text(); }
};
} // namespace

TEST(ZoneText, SixtyKiloOhmsAndAbove) {
    EXPECT_EQ(zoneValueText(59999), QStringLiteral("59999 Ом"));
    // From 60000 ohms up the text becomes ">60 КОм"; below it the ohms are shown as they are.
    EXPECT_EQ(zoneValueText(60000), QStringLiteral(">60 КОм"));
    EXPECT_EQ(zoneValueText(65535), QStringLiteral(">60 КОм"));
    EXPECT_EQ(zoneValueText(0), QStringLiteral("0 Ом"));
}

TEST_F(ControlWindow, TheStateIsShownTwiceASecond) {
    control->show();
    // 120 ticks are 1.2 s of virtual time, enough for at least two state polls.
    pump(120);
    EXPECT_GE(device.commandsSeen(0x0C), 2);
    EXPECT_TRUE(cf()->powerCheck->isChecked());
    EXPECT_TRUE(cf()->batCheck->isChecked());
    const int battery = cf()->batPower->text().toInt();
    EXPECT_GE(battery, 12600);
    EXPECT_GE(cf()->extPower->text().toInt(), 13700);
    EXPECT_EQ(cf()->simNumEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(zone(0), QString()) << "row 0 stays empty";
    EXPECT_EQ(zone(1), QStringLiteral("Шлейф 1: 0 Ом"));
    EXPECT_EQ(zone(2), QStringLiteral("Шлейф 2: %1 Ом").arg(battery)) << "zone 2 coincides with the battery";
    EXPECT_EQ(zone(8), QStringLiteral("Шлейф 8: 0 Ом")) << "past the end of the body";
    EXPECT_FALSE(cf()->Panel3->isEnabled());
    EXPECT_TRUE(cf()->ismLog->toPlainText().isEmpty()) << "packets are never logged here";
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ControlWindow, ASwitchedOutputIsNotMovedBackByAStateWhileItIsPending) {
    control->show();
    pump(120);
    const struct {
        QPushButton* button;
        std::uint8_t bit;
    } outputs[] = {{cf()->zoomerBtn, 0x01}, {cf()->ktcLedBtn, 0x02}};
    for (const auto& o : outputs) {
        ASSERT_FALSE(o.button->isChecked());
        // A state request is queued when the operator switches the output on: the state that comes
        // back first still has the bit clear, and must not move the button while the switch is pending.
        pump(60);
        // A state request is queued just before the click, so the state that answers first still
        // carries the old bits.
        control->Timer2Timer();
        o.button->click();
        // One step sends only the state request; the switch stays queued behind it.
        control->channel().step();
        ASSERT_GT(control->channel().PendingCount(), 0) << "the switch is still queued";
        // Five drain turns take in the stale state without moving the button.
        for (int i = 0; i < 5; ++i)
            control->Timer1Timer();
        EXPECT_EQ(control->channel().GetOutputMask() & o.bit, 0) << "the stale state was taken in";
        EXPECT_TRUE(o.button->isChecked()) << "and did not move the button";
        pump(120);
        EXPECT_EQ(device.outputs() & o.bit, o.bit);
        EXPECT_TRUE(o.button->isChecked()) << "the device confirms it";
    }
    // The first switch, the buzzer's bit alone, is logged as mask 01.
    EXPECT_TRUE(cf()->ismLog->toPlainText().contains(QStringLiteral("Установлено значение выходов: 01 ")));
    EXPECT_EQ(device.outputs(), 0x03);
    // Switching the buzzer off again clears bit 0x01 and leaves 0x02.
    cf()->zoomerBtn->click();
    pump(120);
    EXPECT_EQ(device.outputs(), 0x02);
    EXPECT_FALSE(cf()->zoomerBtn->isChecked());
}

TEST_F(ControlWindow, AWaitingCodeIsAskedForOnceAndHighlightedForOnePeriod) {
    control->show();
    pump(60);
    // With a code waiting, the simulated device's state reports it, and over 1.2 s the window must
    // ask for it exactly once.
    device.waitingCode = 0x04030201;
    pump(120);
    EXPECT_EQ(device.commandsSeen(0x03), 1);
    // The code's bytes are shown lowest first: 0x04030201 becomes "01 02 03 04 ".
    EXPECT_EQ(cf()->keyTMEdit->text(), QStringLiteral("01 02 03 04 "));
    EXPECT_TRUE(control->highlightTimer()->isActive());
    EXPECT_EQ(cf()->keyTMEdit->palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::yellow));
    // One firing of the highlight timer ends the yellow highlight and stops the timer.
    control->keyTMTimerTimer(); // one 500 ms period later
    EXPECT_FALSE(control->highlightTimer()->isActive());
    EXPECT_EQ(cf()->keyTMEdit->palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(cf()->ismLog->toPlainText().contains(QStringLiteral("Получен код радиоустройства")));
}

TEST_F(ControlWindow, TheModemsLogIsShownOnlyWhileAskedFor) {
    device.modemLog = true;
    control->show();
    // 3 s of modem lines while CheckBox1 is off: none of them may show.
    pump(300);
    EXPECT_TRUE(cf()->gsmLog->toPlainText().isEmpty());
    cf()->CheckBox1->setChecked(true);
    pump(150);
    const QString log = cf()->gsmLog->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral(" > TX: AT+CSQ")));
    EXPECT_TRUE(log.contains(QStringLiteral(" > RX: +CSQ: 17,0")));
    // At most two lines: only those that arrive after the box is checked.
    EXPECT_LE(log.count(QStringLiteral("TX: AT+CSQ")), 2) << "later lines only";
    EXPECT_FALSE(cf()->ismLog->toPlainText().contains(QStringLiteral("CSQ")));
}

TEST_F(ControlWindow, SimTwoSetsBitSevenRepeatsTheHandshakeAndShowsTwo) {
    control->show();
    pump(120);
    const int handshakes = device.handshakes;
    // SIM 2 sets output bit 0x80 and makes the channel do one more handshake.
    cf()->sim2Btn->click();
    pump(120);
    EXPECT_EQ(device.outputs() & 0x80, 0x80);
    EXPECT_EQ(device.handshakes, handshakes + 1);
    EXPECT_EQ(cf()->simNumEdit->text(), QStringLiteral("2"));
    cf()->sim1Btn->click();
    pump(120);
    EXPECT_EQ(cf()->simNumEdit->text(), QStringLiteral("1"));
}

TEST_F(ControlWindow, FaultsAreLinesInTheExchangeLogNeverBoxes) {
    // A driver with no cable at all: the window's polls must end in a logged line, not a box.
    sim::SimFtdiDriver none(clock);
    TForm4 lonely(clock, none, nullptr, FTDI_VardenCtrl::Threading::Stepped);
    lonely.show();
    for (int i = 0; i < 20; ++i) {
        lonely.Timer2Timer();
        lonely.channel().step();
        lonely.Timer1Timer();
    }
    EXPECT_TRUE(lonely.form()->ismLog->toPlainText().contains(QStringLiteral(" > Кабель FTDI не найден.")));

    // The device goes away in the middle: the lines of a missing cable, then the state comes back
    // once a device is there again.
    control->show();
    pump(60);
    cables.unplug(QStringLiteral("FT1"));
    // 2 s after the cable is pulled, the missing cable must be in the exchange log.
    pump(200);
    EXPECT_TRUE(cf()->ismLog->toPlainText().contains(QStringLiteral(" > Кабель FTDI не найден.")));
    sim::SimDevice again(clock);
    // A new device on another serial: within 5 s the polls find it and states reach it again.
    cables.attach(QStringLiteral("FT2"), &again);
    const int before = again.commandsSeen(0x0C);
    pump(500);
    EXPECT_GT(again.commandsSeen(0x0C), before) << "the state comes back";
    EXPECT_TRUE(prompt.shown.empty());
}

// The drain rests while nothing is awaited: a few turns per state, not one every 10 ms. Each state is
// still shown within its polling period, and a pulled cable is still told.
TEST_F(ControlWindow, TheDrainRestsBetweenStatesYetShowsEachOne) {
    const auto poll = [&] {
        if (clock.tick() % 500 < 10)
            control->Timer2Timer();
    };
    control->show();
    // One second to settle before the drain's turns are counted.
    runAsTheProgram(*control, clock, 100, poll);
    QStringList supplies;
    int turns = 0;
    const int states = device.commandsSeen(0x0C);
    for (int period = 0; period < 6; ++period) {
        turns += runAsTheProgram(*control, clock, 50, poll);
        EXPECT_FALSE(control->showsStale());
        supplies << cf()->batPower->text();
    }
    EXPECT_GE(device.commandsSeen(0x0C) - states, 5) << "about one state a period";
    // At most six drain turns in each 500 ms period over the six periods.
    EXPECT_LE(turns, 6 * 6) << "the drain rests between states";
    EXPECT_FALSE(control->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
    EXPECT_GT(supplies.removeDuplicates(), 0) << "the drifting supply is followed: " << supplies.join(' ').toStdString();

    cables.unplug(QStringLiteral("FT1"));
    // Four seconds after the cable is pulled: the missing cable is logged and the values look
    // stale.
    runAsTheProgram(*control, clock, 400, poll);
    EXPECT_TRUE(cf()->ismLog->toPlainText().contains(QStringLiteral(" > Кабель FTDI не найден.")));
    EXPECT_TRUE(control->showsStale());
}

// A cable pulled or a device off: the last values stay, but after two polling periods without a state
// they look stale (still readable) until a fresh state comes.
TEST_F(ControlWindow, ValuesWithoutAFreshStateLookStale) {
    control->show();
    pump(120);
    ASSERT_FALSE(control->showsStale());
    const QColor live = cf()->batPower->palette().color(QPalette::Disabled, QPalette::Text);
    const QString battery = cf()->batPower->text(), zone2 = zone(2);
    cables.unplug(QStringLiteral("FT1"));
    // 300 ms without a state is not yet stale; 1.2 s more passes two periods.
    pump(30);
    EXPECT_FALSE(control->showsStale()) << "not before two periods";
    pump(120);
    ASSERT_TRUE(control->showsStale());
    EXPECT_EQ(cf()->batPower->text(), battery) << "the values stay";
    EXPECT_EQ(zone(2), zone2);
    EXPECT_EQ(control->windowTitle(), QStringLiteral("Контроль"));
    // Each value widget changes its text colour, turns italic and keeps a contrast of at least 4.5
    // against its background.
    for (QWidget* w : std::initializer_list<QWidget*>{cf()->batPower, cf()->extPower, cf()->simNumEdit, cf()->cordsGrid}) {
        const QPalette p = w->palette();
        EXPECT_NE(p.color(QPalette::Disabled, QPalette::Text), live) << w->objectName().toStdString();
        EXPECT_TRUE(w->font().italic()) << w->objectName().toStdString();
        EXPECT_GE(contrastRatio(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)), 4.5)
            << w->objectName().toStdString();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{cf()->powerCheck, cf()->batCheck}) {
        const QPalette p = w->palette();
        EXPECT_GE(contrastRatio(p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Disabled, QPalette::Window)), 4.5)
            << w->objectName().toStdString();
    }

    sim::SimDevice again(clock);
    cables.attach(QStringLiteral("FT2"), &again);
    // Once a fresh state arrives, the live colour and the upright font come back.
    pump(500);
    EXPECT_FALSE(control->showsStale()) << "fresh state, live look";
    EXPECT_EQ(cf()->batPower->palette().color(QPalette::Disabled, QPalette::Text), live);
    EXPECT_FALSE(cf()->batPower->font().italic());
}

TEST_F(ControlWindow, ATimeoutIsALineAndShowingAgainStartsAFreshRun) {
    // With state requests unanswered the log shows a timeout; 0x0C is printed as cmd = 12.
    device.faults.silentCommands = {0x0C};
    device.modemLog = true;
    cf()->CheckBox1->setChecked(true);
    control->show();
    pump(400);
    EXPECT_TRUE(cf()->ismLog->toPlainText().contains(QStringLiteral(" > Таймаут ожидания ответа, cmd = 12")));
    EXPECT_FALSE(cf()->gsmLog->toPlainText().isEmpty());
    EXPECT_TRUE(prompt.shown.empty()) << "no message box";

    // Closed and shown again: the exchange log starts empty, the modem's log keeps its lines until
    // asked to clear, and the channel starts with nothing queued.
    device.faults.silentCommands.clear();
    device.modemLog = false;
    control->hide();
    // Two ticks after hiding let the channel finish before the window is shown again.
    pump(2);
    const QString modem = cf()->gsmLog->toPlainText();
    control->show();
    EXPECT_TRUE(cf()->ismLog->toPlainText().isEmpty());
    EXPECT_EQ(cf()->gsmLog->toPlainText(), modem);
    EXPECT_EQ(control->channel().PendingCount(), 0);
    const int states = device.commandsSeen(0x0C);
    pump(120);
    EXPECT_GT(device.commandsSeen(0x0C), states);
    EXPECT_FALSE(cf()->ismLog->toPlainText().contains(QStringLiteral("Таймаут")));
    // After both buttons are clicked, both logs are empty.
    cf()->Button2->click();
    cf()->Button1->click();
    EXPECT_TRUE(cf()->gsmLog->toPlainText().isEmpty());
    EXPECT_TRUE(cf()->ismLog->toPlainText().isEmpty());
}

TEST_F(ControlWindow, TheMainWindowOpensItAndItHoldsTheCable) {
    form->show();
    // While the control window is open and holds the cable, programming and the other button each
    // show a box, the first saying the cable is busy.
    form->openControlWindow();
    EXPECT_TRUE(control->isVisible());
    pump(10);
    form->ProgBtnClick();
    form->SpeedButton1Click();
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("Кабель FTDI занят")));
    EXPECT_FALSE(form->programming());
    control->hide();
    // Two ticks after hiding, the cable is released and the state poll has stopped.
    pump(2);
    EXPECT_FALSE(control->holdsCable());
    EXPECT_FALSE(control->stateTimer()->isActive()) << "hidden, it costs nothing";
    // The context menu of the list leads there too.
    auto* action = ui->SetsGrid->findChild<QAction*>(QStringLiteral("controlAction"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Контроль УО..."));
    action->trigger();
    EXPECT_TRUE(control->isVisible());
}
