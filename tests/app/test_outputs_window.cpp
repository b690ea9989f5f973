// The output settings window of the zone extender: loading by the blink byte, the enabling rule on the
// page shown, the 10 ms check, and the 48 bytes that land in the record, the file and the image.
#include "desktop.h"
#include "ext_outputs.h"
#include "form_fixture.h"
#include "image.h"
#include "outs_settings_form.h"
#include "spin_edit.h"
#include "ui_outs_settings_form.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace uoo7;
using namespace uoo7::test;

namespace {
// Slot 0 holds an object with the extender option and layout 1, written before open(). The outputs
// window is built on the opened workspace.
class OutputsWindow : public FormFixture {
protected:
    std::unique_ptr<TOutsSettings> outs;
    void SetUp() override {
        FormFixture::SetUp();
        ObjectRecord r = usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"));
        r.setOptions(1u << opt::Extender);
        r.setLayout(1);
        writeDatabase({{0, r}});
        open();
        outs = std::make_unique<TOutsSettings>(*ws, prompt, clock);
    }
    void TearDown() override {
        // The outputs window is destroyed before the base fixture tears down the workspace it was
        // built on.
        outs.reset();
        FormFixture::TearDown();
    }
    QComboBox* box(const char* prefix, int n) { return outs->control<QComboBox>(prefix, n); }
    QSpinBox* spin(const char* prefix, int n) { return outs->control<QSpinBox>(prefix, n); }
    void page(int n) { outs->form()->PageControl2->setCurrentIndex(n - 1); }
    // The 48-byte block at offset 333 is six arrays of eight outputs. byte(array, n) is 333 +
    // array·8 + n − 1; for example, byte(3, 2) is 358. The tests use array 0 for the function, 1
    // for the event, 2 for the partition, 3 for the blink byte, and 4 and 5 for the on and off
    // times in tens of ms. The reference points into the live record that the window loads and
    // saves.
    std::uint8_t& byte(int array, int n) { return ws->db.slot(0).bytes[std::size_t(333 + array * 8 + n - 1)]; }
    QByteArray block() const {
        return QByteArray(reinterpret_cast<const char*>(ws->db.slot(0).bytes.data() + 333), 48);
    }
    // Output n made a user profile blinking with these times.
    void userOutput(int n, int onMs, int offMs) {
        // The page is shown first because the enabling rule is applied only to the page shown.
        // Endless blinking is chosen so that both times are enabled and checked.
        page(n);
        choose(box("ExitComboBox", n), kExtUser);
        choose(box("ModeComboBox", n), kBlinkEndless);
        spin("OnTimeEdit", n)->setValue(onMs);
        spin("OffTimeEdit", n)->setValue(offMs);
    }
};
} // namespace

// The blink byte chooses the mode. 0 is steady with repeat 1 and times 0, whatever bytes 4 and 5
// hold. 255 is endless. 1 to 244 count that many repeats, and 245 to 254 are shown as 244. The
// time bytes 7 and 9 appear as 70 and 90 ms.
TEST_F(OutputsWindow, EachOutputLoadsByItsBlinkByte) {
    const struct {
        int blink, mode, repeat, on, off;
    } cases[] = {{0, kBlinkSteady, 1, 0, 0},     {255, kBlinkEndless, 1, 70, 90}, {1, kBlinkCount, 1, 70, 90},
                 {17, kBlinkCount, 17, 70, 90}, {244, kBlinkCount, 244, 70, 90}, {245, kBlinkCount, 244, 70, 90},
                 {254, kBlinkCount, 244, 70, 90}};
    int n = 1;
    for (const auto& c : cases) {
        byte(3, n) = std::uint8_t(c.blink);
        byte(4, n) = 7;
        byte(5, n) = 9;
        ++n;
    }
    outs->show();
    n = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(box("ModeComboBox", n)->currentIndex(), c.mode) << "blink " << c.blink;
        EXPECT_EQ(spin("RepeatEdit", n)->value(), c.repeat) << "blink " << c.blink;
        EXPECT_EQ(spin("OnTimeEdit", n)->value(), c.on) << "blink " << c.blink;
        EXPECT_EQ(spin("OffTimeEdit", n)->value(), c.off) << "blink " << c.blink;
        ++n;
    }
    // Only output 7's event list has a sixth entry.
    EXPECT_EQ(box("EventComboBox", 7)->count(), 6) << "page 7's sixth, empty event";
    EXPECT_EQ(box("EventComboBox", 6)->count(), 5);
    EXPECT_EQ(box("ExitComboBox", 4)->itemText(1), QStringLiteral("Тревога Свет (раздел 3)"));
    EXPECT_EQ(box("ExitComboBox", 4)->itemText(2), QStringLiteral("КТС Свет (раздел 3)"));
}

TEST_F(OutputsWindow, TheEnablingRuleActsOnThePageShownOnly) {
    outs->show();
    page(3);
    // Page 3's function is still off, so its mode list is disabled.
    EXPECT_FALSE(box("ModeComboBox", 3)->isEnabled());
    EXPECT_EQ(outs->form()->Label40->text(), QStringLiteral("Выход всегда находится в режиме «Выключен»"));
    choose(box("ExitComboBox", 3), kExtUser);
    for (const char* c : {"ModeComboBox", "EventComboBox", "PartComboBox"})
        EXPECT_TRUE(box(c, 3)->isEnabled()) << c;
    // Steady mode disables the repetitions and the times, even for a user profile.
    EXPECT_FALSE(spin("RepeatEdit", 3)->isEnabled()) << "steady: no repetitions";
    EXPECT_FALSE(spin("OnTimeEdit", 3)->isEnabled());
    EXPECT_EQ(spin("OnTimeEdit", 3)->palette().color(QPalette::Disabled, QPalette::Base), QColor(192, 192, 192));
    // A ratio of 4.5 is the usual minimum contrast for normal text.
    EXPECT_GE(contrastRatio(spin("OnTimeEdit", 3)->palette().color(QPalette::Disabled, QPalette::Text),
                            QColor(192, 192, 192)),
              4.5)
        << "an unused value stays readable on silver";
    choose(box("ModeComboBox", 3), kBlinkCount);
    EXPECT_TRUE(spin("RepeatEdit", 3)->isEnabled());
    EXPECT_TRUE(spin("OnTimeEdit", 3)->isEnabled());
    EXPECT_EQ(spin("OnTimeEdit", 3)->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    choose(box("ModeComboBox", 3), kBlinkEndless);
    EXPECT_FALSE(spin("RepeatEdit", 3)->isEnabled());
    EXPECT_TRUE(spin("OffTimeEdit", 3)->isEnabled());
    EXPECT_TRUE(outs->form()->Label40->text().startsWith(QStringLiteral("Выход активизируется по событию")));

    // Another page keeps its own state until it is shown.
    const bool before = box("ModeComboBox", 5)->isEnabled();
    choose(box("EventComboBox", 3), 2);
    choose(box("PartComboBox", 3), 3);
    // Changes on page 3 leave page 5's enabled state as it was. Page 5 gets its rule only when
    // shown, and page 3 keeps what it had.
    EXPECT_EQ(box("ModeComboBox", 5)->isEnabled(), before);
    page(5);
    EXPECT_FALSE(box("ModeComboBox", 5)->isEnabled());
    EXPECT_TRUE(box("ModeComboBox", 3)->isEnabled());
}

TEST_F(OutputsWindow, TimesMustBeWholeTensAndOnlyTheFirstFailingPageIsTold) {
    outs->show();
    const struct {
        int ms;
        bool accepted;
    } cases[] = {{5, false}, {15, false}, {9, false}, {0, true}, {20, true}, {2550, true}};
    for (const auto& c : cases) {
        prompt.shown.clear();
        const QByteArray before = block();
        // Shown again each round because an accepted save hides the window.
        outs->show();
        userOutput(2, c.ms, 20);
        // Page 6 gets 5 / 5 ms, which fails too. In accepted rounds it is set to 10 / 10 ms so
        // that only page 2's time decides. In refused rounds the single message shows that only
        // the first failing page is reported.
        userOutput(6, 5, 5); // fails too, but is not the first
        if (c.accepted)
            spin("OnTimeEdit", 6)->setValue(10);
        if (c.accepted)
            spin("OffTimeEdit", 6)->setValue(10);
        outs->Button1Click();
        if (c.accepted) {
            EXPECT_TRUE(prompt.shown.empty()) << c.ms;
            // An accepted time is stored in tens of ms, for example 2550 ms as 255.
            EXPECT_EQ(byte(4, 2), c.ms / 10) << c.ms;
            EXPECT_FALSE(outs->isVisible());
        } else {
            ASSERT_EQ(prompt.shown.size(), 1u) << c.ms;
            EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Время в состоянии ВКЛ/ВЫКЛ должно быть кратно 10мс!"));
            EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание!"));
            EXPECT_EQ(block(), before) << "nothing stored";
            EXPECT_TRUE(outs->isVisible()) << "the window stays open";
        }
    }
}

TEST_F(OutputsWindow, SavingStoresEveryPageAndTheBlockTravelsInTheImage) {
    outs->show();
    // Output 3: user profile, alarm in partition 2, endless blinking, 500 / 250 ms.
    page(3);
    choose(box("ExitComboBox", 3), kExtUser);
    choose(box("EventComboBox", 3), 2);
    choose(box("PartComboBox", 3), 3);
    choose(box("ModeComboBox", 3), kBlinkEndless);
    spin("OnTimeEdit", 3)->setValue(500);
    spin("OffTimeEdit", 3)->setValue(250);
    // Output 5: the panic-call light of its partition; its disabled controls still store what they show.
    page(5);
    choose(box("ExitComboBox", 5), kExtPanicLight);
    box("EventComboBox", 5)->setCurrentIndex(4);
    box("ModeComboBox", 5)->setCurrentIndex(kBlinkCount);
    spin("RepeatEdit", 5)->setValue(12);
    spin("OnTimeEdit", 5)->setValue(30);
    // Output 1: a user profile left steady stores blink 0, on 1, off 0 whatever the times hold.
    page(1);
    choose(box("ExitComboBox", 1), kExtUser);
    spin("OnTimeEdit", 1)->setValue(700);
    outs->Button1Click();
    ASSERT_TRUE(prompt.shown.empty());

    // Output 3 stores the list positions 3, 2 and 3, blink 255 for endless, and 500 / 250 ms as 50
    // / 25. Output 5 stores function 2, event 4, blink 12 for twelve repeats, and 30 ms as 3.
    // Output 1, a steady user output, stores 0 / 1 / 0 despite its 700 ms.
    QByteArray expected(48, 0);
    auto set = [&](int array, int n, int v) { expected[array * 8 + n - 1] = char(v); };
    set(0, 3, 3), set(1, 3, 2), set(2, 3, 3), set(3, 3, 255), set(4, 3, 50), set(5, 3, 25);
    set(0, 5, 2), set(1, 5, 4), set(3, 5, 12), set(4, 5, 3);
    set(0, 1, 3), set(3, 1, 0), set(4, 1, 1), set(5, 1, 0);
    // Outputs left untouched are steady, and a steady output stores on time 1 even with its
    // function off.
    for (int n : {2, 4, 6, 7, 8})
        set(4, n, 1); // steady outputs: on 1
    EXPECT_EQ(block().toHex(' '), expected.toHex(' '));

    ObjectDatabase back;
    ASSERT_TRUE(LoadDatabase(ws->databasePath, back));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.slot(0).bytes.data() + 333), 48), expected);
    std::uint8_t image[kImageExtendedSize];
    SeededRandomBytes random(1);
    // The device image carries the block at the same offset, 333, as the record.
    ASSERT_EQ(BuildDeviceImage(&ws->db.slot(0), image, nullptr, 1, clock, random), kImageExtendedSize);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image + 333), 48), expected);

    // Reopened: the same, the steady output reloading as 1 / 0 / 0.
    outs->show();
    EXPECT_EQ(box("ModeComboBox", 3)->currentIndex(), kBlinkEndless);
    EXPECT_EQ(spin("OnTimeEdit", 3)->value(), 500);
    EXPECT_EQ(spin("RepeatEdit", 3)->value(), 1);
    EXPECT_EQ(box("ExitComboBox", 5)->currentIndex(), kExtPanicLight);
    EXPECT_EQ(spin("RepeatEdit", 1)->value(), 1);
    EXPECT_EQ(spin("OnTimeEdit", 1)->value(), 0);

    // Cancel stores nothing.
    choose(box("ExitComboBox", 3), kExtOff);
    outs->Button2Click();
    EXPECT_EQ(block(), expected);
}

TEST_F(OutputsWindow, EveryOpeningShowsPageOneAndTheRecordAsItIsNow) {
    const QString off = QStringLiteral("Выход всегда находится в режиме «Выключен»");
    // Event and partition bytes land on their list positions, page 7's sixth (empty) event included.
    const struct {
        int n, event, partition;
    } bound[] = {{2, 4, 8}, {7, 5, 0}, {8, 0, 1}};
    for (const auto& b : bound)
        byte(0, b.n) = kExtUser, byte(1, b.n) = std::uint8_t(b.event), byte(2, b.n) = std::uint8_t(b.partition);
    outs->show();
    for (const auto& b : bound) {
        EXPECT_EQ(box("EventComboBox", b.n)->currentIndex(), b.event) << b.n;
        EXPECT_EQ(box("PartComboBox", b.n)->currentIndex(), b.partition) << b.n;
    }
    EXPECT_EQ(box("PartComboBox", 2)->currentText(), QStringLiteral("Раздел 7"));
    EXPECT_EQ(box("EventComboBox", 7)->currentText(), QString());

    // Edits left by Cancel are gone at the next opening, which starts on page 1 with its own rule.
    page(4);
    choose(box("ExitComboBox", 4), kExtUser);
    outs->Button2Click();
    outs->show();
    // After Cancel, the next opening is on page 1 with the record's function off, and page 1's
    // rule applies.
    EXPECT_EQ(outs->form()->PageControl2->currentIndex(), 0);
    EXPECT_EQ(box("ExitComboBox", 4)->currentIndex(), kExtOff);
    EXPECT_FALSE(box("ModeComboBox", 1)->isEnabled());
    EXPECT_EQ(outs->form()->Label40->text(), off);

    // The record changed between openings (another slot, or the CLI): the window shows it as it is now.
    outs->close();
    // Written straight into the record while the window is closed; show() reloads from the record.
    byte(0, 1) = kExtPanicLight;
    outs->show();
    EXPECT_EQ(box("ExitComboBox", 1)->currentIndex(), kExtPanicLight);
    EXPECT_EQ(outs->form()->Label40->text(),
              QStringLiteral("При отсутствии состояния раздела «Вызов КТС» выход находится в режиме «Выключен». "
                             "В состоянии раздела «Вызов КТС» выход находится в режиме «Долгое мигание»."));
}

TEST_F(OutputsWindow, TheDescriptionFollowsTheFunctionOfThePageShown) {
    const QString texts[] = {
        QStringLiteral("Выход всегда находится в режиме «Выключен»"),
        QStringLiteral("Когда раздел без охраны выход находится в режиме «Выключен». Выход находится в режиме "
                       "«Включен», когда раздел на охране без состояния тревоги. В состоянии раздела «Тревога» "
                       "выход находится в режиме «Долгое мигание»."),
        QStringLiteral("При отсутствии состояния раздела «Вызов КТС» выход находится в режиме «Выключен». В "
                       "состоянии раздела «Вызов КТС» выход находится в режиме «Долгое мигание»."),
        QStringLiteral("Выход активизируется по событию и выключается по истечении времени включения, либо при "
                       "наступлении противоположного события (например Постановка - Снятие). При этом событие можно "
                       "привязать к разделу, либо отслеживать события в любых разделах."),
    };
    for (int f = 0; f < 4; ++f)
        byte(0, f + 5) = std::uint8_t(f); // pages 5..8 hold functions 0..3
    outs->show();
    for (int f = 0; f < 4; ++f) {
        page(f + 5);
        EXPECT_EQ(outs->form()->Label40->text(), texts[f]) << "page " << f + 5;
    }
    page(2);
    // On page 2, choosing a function updates the description at once, without a page change.
    for (int f = 3; f >= 0; --f) {
        choose(box("ExitComboBox", 2), f);
        EXPECT_EQ(outs->form()->Label40->text(), texts[f]) << "chosen " << f;
    }
}

// Only a user-defined output that blinks uses its times, so only such an output's times are checked.
TEST_F(OutputsWindow, OnlyBlinkingUserOutputsHaveTheirTimesChecked) {
    const struct {
        int function, mode, onMs;
        bool accepted;
    } cases[] = {{kExtUser, kBlinkSteady, 5, true},   {kExtPanicLight, kBlinkCount, 5, true},
                 {kExtOff, kBlinkEndless, 7, true},   {kExtAlarmLight, kBlinkEndless, 15, true},
                 {kExtUser, kBlinkCount, 7, false},   {kExtUser, kBlinkEndless, 15, false}};
    for (const auto& c : cases) {
        prompt.shown.clear();
        outs->show();
        page(4);
        box("ExitComboBox", 4)->setCurrentIndex(c.function);
        box("ModeComboBox", 4)->setCurrentIndex(c.mode);
        spin("OnTimeEdit", 4)->setValue(c.onMs);
        outs->Button1Click();
        EXPECT_EQ(prompt.shown.empty(), c.accepted) << c.function << "/" << c.mode << "/" << c.onMs;
        EXPECT_EQ(outs->isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(byte(0, 4), c.function);
            EXPECT_EQ(byte(4, 4), c.mode == kBlinkSteady ? 1 : c.onMs / 10) << "steady stores on 1";
        } else {
            // A refused save leaves the window open on page 4, index 3.
            EXPECT_EQ(outs->form()->PageControl2->currentIndex(), 3) << "the window stays on its page";
        }
        // Closed between cases so each show() reloads the record as the last round left it.
        outs->close();
    }
}

// A number typed past a bound is brought to the nearer bound, also when Save is pressed while the
// number is still being typed.
TEST_F(OutputsWindow, TypedNumbersAreBroughtToTheNearerBound) {
    const struct {
        const char* spin;
        const char* typed;
        int shown;
        // Repeats are held between 1 and 244 and times between 0 and 2550 ms. So 3000 repeats
        // become 244, and 99999 or 2560 ms become 2550, stored as 255.
        int array, stored; // the byte of output 2 that keeps it
    } cases[] = {{"RepeatEdit", "0", 1, 3, 1},       {"RepeatEdit", "3000", 244, 3, 244},
                 {"RepeatEdit", "17", 17, 3, 17},    {"OnTimeEdit", "99999", 2550, 4, 255},
                 {"OnTimeEdit", "2560", 2550, 4, 255}, {"OffTimeEdit", "120", 120, 5, 12}};
    for (const auto& c : cases) {
        prompt.shown.clear();
        outs->show();
        page(2);
        choose(box("ExitComboBox", 2), kExtUser);
        choose(box("ModeComboBox", 2), kBlinkCount);
        SpinEdit* s = static_cast<SpinEdit*>(spin(c.spin, 2));
        QLineEdit* line = s->findChild<QLineEdit*>();
        // Selecting all makes the typed digits replace the value already shown.
        line->selectAll();
        QTest::keyClicks(s, QLatin1String(c.typed));
        // No bound is applied while typing; Save takes the unfinished text and brings it to the
        // nearer bound.
        EXPECT_EQ(line->text(), QLatin1String(c.typed)) << "every digit is taken while typing";
        outs->Button1Click();
        ASSERT_TRUE(prompt.shown.empty()) << c.spin << " " << c.typed;
        EXPECT_EQ(s->value(), c.shown) << c.spin << " " << c.typed;
        EXPECT_EQ(s->text(), QString::number(c.shown));
        EXPECT_EQ(byte(c.array, 2), c.stored) << c.spin << " " << c.typed;
    }
}

// A byte the lists cannot show (written by a newer utility, or by hand) is kept by a save, not lost.
TEST_F(OutputsWindow, BytesOutsideTheListsSurviveASave) {
    // Values no list holds leave the lists without a selection. Saving then keeps the stored bytes
    // as they were.
    byte(0, 2) = 9;               // a function past "Пользовательский"
    byte(0, 3) = kExtUser;
    byte(1, 3) = 5;               // the sixth event, which only output 7 lists
    byte(2, 3) = 12;              // a partition past 7
    outs->show();
    EXPECT_EQ(box("ExitComboBox", 2)->currentIndex(), -1) << "no selection";
    EXPECT_EQ(box("EventComboBox", 3)->currentIndex(), -1);
    EXPECT_EQ(box("PartComboBox", 3)->currentIndex(), -1);
    outs->Button1Click();
    ASSERT_TRUE(prompt.shown.empty());
    EXPECT_EQ(byte(0, 2), 9);
    EXPECT_EQ(byte(1, 3), 5);
    EXPECT_EQ(byte(2, 3), 12);
}

TEST_F(OutputsWindow, TheMainWindowOpensIt) {
    form->setSecondaryWindows({nullptr, nullptr, nullptr, nullptr, outs.get()});
    // The record has the extender option, so refreshing the row enables the outputs button.
    form->RefreshGridRow();
    EXPECT_TRUE(ui->ExtOutsBtn->isEnabled());
    // Queued before the click, so Cancel runs from the event loop once the window is up, and the
    // window ends hidden.
    QTimer::singleShot(0, outs.get(), [this] { outs->Button2Click(); });
    form->ExtOutsBtnClick();
    EXPECT_FALSE(outs->isVisible());
}
