// The main window and the viewer as an installer works in them: readable values outside edit mode,
// Russian questions whose destructive answers are never the default, the keyboard, and windows that
// stay on the screen.
#include "control_form.h"
#include "desktop.h"
#include "form_fixture.h"
#include "keys_form.h"
#include "kept_text_delegate.h"
#include "outs_settings_form.h"
#include "radio_form.h"
#include "read_form.h"
#include "ui_outs_settings_form.h"
#include "ui_read_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

using namespace uoo7;
using namespace uoo7::test;

namespace {
// The text of a disabled control against its own background, from the palette in effect.
double disabledContrast(const QWidget* w) {
    const QPalette& p = w->palette();
    // Line edits paint their value as Text on Base, so those two disabled colours are compared.
    if (qobject_cast<const QLineEdit*>(w))
        return contrastRatio(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base));
    // A combo box is measured against its button colours, since its closed face is drawn like a
    // button.
    if (qobject_cast<const QComboBox*>(w))
        return contrastRatio(p.color(QPalette::Disabled, QPalette::ButtonText),
                             p.color(QPalette::Disabled, QPalette::Button));
    // Everything else, such as labels and check boxes, draws WindowText on the window background.
    return contrastRatio(p.color(QPalette::Disabled, QPalette::WindowText),
                         p.color(QPalette::Disabled, QPalette::Window));
}
} // namespace

TEST(Contrast, FollowsTheGuidelinesFormula) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.02);
}

// With a stored record shown and edit mode off, every listed field must be disabled yet keep a
// contrast of at least 4.5. The viewer TForm2 is held to the same rule.
TEST_F(FormFixture, ValuesOutsideEditModeAndInTheViewerAreReadable) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Объект"))}});
    open();
    // If the form had opened in edit mode the fields would be enabled, and the disabled-palette
    // checks would prove nothing.
    ASSERT_FALSE(ws->editMode);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->NCardEdit, ui->CodeUoo, ui->Edit1, ui->ProgID1, ui->indicCheck,
                                                      ui->Pin1Edit, ui->Cord1, ui->RelayComboBox1, ui->label_12}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // The object name is streamed into each failure so that the failing widget can be told
        // apart.
        EXPECT_GE(disabledContrast(w), 4.5) << w->objectName().toStdString();
    }
    TForm2 viewer;
    for (QWidget* w : std::initializer_list<QWidget*>{viewer.form()->NCardEdit, viewer.form()->Ip1GsmEdit,
                                                      viewer.form()->Cord1, viewer.form()->indicCheck}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_GE(disabledContrast(w), 4.5) << w->objectName().toStdString();
    }
}

// An empty row shows the template's settings for a new object: said above them, and drawn lighter but
// readable, so the form never looks like a stored object.
TEST_F(FormFixture, AnEmptyRowSaysItShowsTheTemplate) {
    // The template carries a card number of its own, which lets the test see that it is shown on
    // the empty row.
    ObjectRecord templ = usedRecord(0, QStringLiteral("К-старая"), QStringLiteral("Удалённый объект"));
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Объект"))}}, templ);
    open();
    const std::initializer_list<QWidget*> values{ui->NCardEdit, ui->CodeUoo, ui->Edit1, ui->indicCheck, ui->Cord1, ui->label_12};
    // These are the disabled Text colours of the stored object. They are kept to prove that the
    // empty row changes them and that returning to a stored object restores them.
    QList<QColor> stored;
    for (QWidget* w : values)
        stored << w->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_FALSE(ui->EmptyRowNotice->isVisible());

    // Row 2 is the empty slot 1, since only slot 0 holds a record.
    selectRow(2);
    // isVisibleTo is used because the form is never shown in this test, so plain isVisible stays
    // false.
    EXPECT_TRUE(ui->EmptyRowNotice->isVisibleTo(form.get()));
    EXPECT_EQ(ui->EmptyRowNotice->text(), QStringLiteral("Пустая запись: показаны настройки-шаблон для нового объекта"));
    EXPECT_EQ(ui->NCardEdit->text(), QStringLiteral("К-старая")) << "the template is still shown";
    int i = 0;
    for (QWidget* w : values) {
        // The values must be lighter yet readable: each colour must differ from the stored one
        // while the contrast still reaches 4.5.
        EXPECT_NE(w->palette().color(QPalette::Disabled, QPalette::Text), stored[i++]) << w->objectName().toStdString();
        EXPECT_GE(disabledContrast(w), 4.5) << w->objectName().toStdString();
    }

    form->BitBtn1Click(); // a new object is typed over the template: no notice while editing
    EXPECT_FALSE(ui->EmptyRowNotice->isVisibleTo(form.get()));
    // The second click asks whether to drop the edits. Answering yes leaves edit mode, and the
    // still-empty row brings the notice back.
    prompt.answers = {true};
    form->BitBtn1Click();
    EXPECT_TRUE(ui->EmptyRowNotice->isVisibleTo(form.get()));

    // Back on the stored object the notice goes away, and every colour returns to exactly what it
    // was.
    selectRow(1);
    EXPECT_FALSE(ui->EmptyRowNotice->isVisibleTo(form.get()));
    i = 0;
    for (QWidget* w : values)
        EXPECT_EQ(w->palette().color(QPalette::Disabled, QPalette::Text), stored[i++]) << w->objectName().toStdString();
}

TEST_F(FormFixture, QuestionsThatDiscardOrDeleteDefaultToNo) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Объект"))}});
    open();
    form->BitBtn1Click();
    // Each question is answered no, which keeps edit mode on, so the delete and the close that
    // follow still find an edit to ask about. Exactly three boxes must be seen, each with No as
    // its default.
    prompt.answers = {false, false, false};
    form->BitBtn1Click();  // cancel the edit
    form->BitBtn3Click();  // delete
    form->FormCloseQuery(); // close while editing
    ASSERT_EQ(prompt.shown.size(), 3u);
    for (const Box& b : prompt.shown)
        EXPECT_EQ(b.byDefault, Prompt::Default::No) << b.text.toStdString();
}

TEST(MessageBoxes, SayDaAndNetAndEnterTakesTheDefault) {
    QString yes, no, pressed;
    // The zero-delay timer fires once the box's own event loop is running, which is when the modal
    // box exists to be inspected.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        pressed = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Clicking the default button is what Enter would do, so the returned answer shows what
        // Enter chooses.
        box->defaultButton()->click(); // what Enter does
    });
    const bool answer = MessageBoxPrompt::instance().ask(QStringLiteral("Удалить?"), QStringLiteral("Внимание"),
                                                         Prompt::Default::No);
    EXPECT_EQ(yes, QStringLiteral("Да"));
    EXPECT_EQ(no, QStringLiteral("Нет"));
    EXPECT_EQ(pressed, QStringLiteral("Нет"));
    // No was the default, so the answer is false.
    EXPECT_FALSE(answer);
}

TEST(MessageBoxes, QtsOwnTextsAreRussian) {
    // The Russian Qt catalogue must load for Qt's built-in texts, such as a line edit's context
    // menu, to be translated.
    QTranslator* t = installRussianTranslation(*qApp);
    ASSERT_NE(t, nullptr) << "qtbase_ru.qm is missing: the set-up installs qt6-translations-l10n";
    QLineEdit edit(QStringLiteral("текст"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Separators are skipped because they carry no text.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    // The translator is removed and freed before the check, so later tests run without it.
    QCoreApplication::removeTranslator(t);
    delete t;
    // Копировать is the Russian Copy entry.
    EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("Копировать"))) << texts.join(' ').toStdString();
}

TEST_F(FormFixture, ARefusedSaveShowsTheFirstFieldItNames) {
    open();
    form->show();
    editValidRecord();
    // 80 is below the lowest allowed port of 5000, so saving is refused over the WAN2 port. Other
    // pages are shown first so the test can see the form switch to the field's page.
    ui->Port2GsmEdit->setText(QStringLiteral("80"));
    ui->PageControl1->setCurrentWidget(ui->UpdateSheet);
    ui->PageControl3->setCurrentWidget(ui->ExtCordsSheet);
    form->BitBtn2Click();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("Порт КВ (WAN2)")));
    // Focus lands on the field the message names, and its tab page is brought forward.
    EXPECT_EQ(form->focusWidget(), ui->Port2GsmEdit);
    EXPECT_TRUE(ui->Port2GsmEdit->isVisible()) << "its page is shown";

    // A zone on the other page of zones.
    prompt.shown.clear();
    ui->Port2GsmEdit->setText(QStringLiteral("6000"));
    ui->PageControl3->setCurrentWidget(ui->ExtCordsSheet);
    // Type 7 on zones 3 and 6 makes two mains zones. Zone 6 sits on the other page of zones, and
    // focus must follow it there.
    ui->Cord3->setCurrentIndex(7);
    ui->Cord6->setCurrentIndex(7);
    form->BitBtn2Click();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(form->focusWidget(), ui->Cord6);
    EXPECT_TRUE(ui->Cord6->isVisible());
}

TEST_F(FormFixture, KeyboardSearchesSavesAndCancels) {
    // Slots 4 and 8 hold names that differ only in case, so the search must ignore case and F3
    // must move on to the next match.
    writeDatabase({{4, usedRecord(1234, QStringLiteral("Kiosk"), QStringLiteral("Объект"))},
                   {8, usedRecord(1235, QStringLiteral("KIOSK-2"), QStringLiteral("Объект"))}});
    open();
    form->show();
    // Shortcuts act only in the active window, so the test waits until the form really is active.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(ui->SearchEdit->hasFocus());
    QTest::keyClicks(ui->SearchEdit, QStringLiteral("kiosk"));
    EXPECT_EQ(ws->currentSlot, 4);
    QTest::keyClick(form.get(), Qt::Key_F3);
    EXPECT_EQ(ws->currentSlot, 8);

    // The record is edited with its own code 1235, so the uniqueness check does not refuse it.
    editValidRecord(QStringLiteral("1235"));
    ui->Edit1->setText(QStringLiteral("Новое имя"));
    // Ctrl+S saves: no message appears, and the new name reaches slot 8.
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompt.shown.empty()) << prompt.texts().join(' ').toStdString();
    EXPECT_FALSE(ws->editMode);
    EXPECT_EQ(ws->db.slot(8).text(fld::ObjectName), QStringLiteral("Новое имя"));

    // Esc in an open list closes the list and nothing more.
    form->BitBtn1Click();
    // The count of questions so far, to show that the Esc in the list adds none.
    const std::size_t asked = prompt.shown.size();
    ui->VersionCombo->setFocus();
    ui->VersionCombo->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(prompt.shown.size(), asked) << "no question for an Esc that closed a list";
    EXPECT_TRUE(ws->editMode);

    prompt.answers = {true};
    // Esc outside a list asks whether to cancel the edit, and the queued yes leaves edit mode.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(ws->editMode);
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("Все изменения будут утеряны. Отменить редактирование?"));
}

// Enter in a list or a log of a tool window must not switch the SIM, pair a sensor or empty a table;
// in the output settings it saves, as in any settings dialog.
TEST_F(FormFixture, EnterPressesNoButtonOfAToolWindow) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"))}});
    open();
    const std::pair<std::unique_ptr<QDialog>, const char*> windows[] = {
        {std::make_unique<TForm4>(clock, cables, nullptr, FTDI_VardenCtrl::Threading::Stepped), "control"},
        {std::make_unique<TRadioForm>(*ws, prompt, clock, cables, nullptr, FTDI_VardenCtrl::Threading::Stepped),
         "radio"},
        {std::make_unique<TkeysForm>(*ws, prompt, clock), "keys"},
    };
    for (const auto& [window, name] : windows) {
        int pressed = 0;
        // Every push button counts its clicks, so any button that Enter would press shows up as a
        // nonzero count.
        for (QPushButton* b : window->findChildren<QPushButton*>())
            QObject::connect(b, &QPushButton::clicked, window.get(), [&pressed] { ++pressed; });
        window->show();
        // Both Return and the keypad Enter are tried, because Qt delivers them as different keys.
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::keyClick(window.get(), Qt::Key_Enter);
        EXPECT_EQ(pressed, 0) << name;
        EXPECT_TRUE(prompt.shown.empty()) << name;
        window->hide();
    }
    // The output settings window is the opposite case: Return must accept it, which hides it, and
    // no question may be asked.
    TOutsSettings outs(*ws, prompt, clock);
    outs.show();
    QTest::keyClick(&outs, Qt::Key_Return);
    EXPECT_FALSE(outs.isVisible()) << "saved and closed";
    EXPECT_TRUE(prompt.shown.empty());
}

TEST(WindowPlacement, AWindowIsNeverLargerThanTheScreenNorOffIt) {
    // The screen is 1366 by 736. A window at 2000,900 sized 800x600 is moved back to 1366 - 800 =
    // 566 and 736 - 600 = 136. One at 900,100 sized 1000x700 reaches 1900 and 800, so it moves to
    // 366,36. A negative corner is pulled to 0,0, and a window larger than the screen is cut to
    // the screen's size.
    const QRect laptop(0, 0, 1366, 736);
    const struct {
        QRect wanted, placed;
    } cases[] = {
        {{100, 50, 800, 600}, {100, 50, 800, 600}},     // fits: stays
        {{0, 0, 1920, 1050}, {0, 0, 1366, 736}},        // left on a larger screen: shrinks
        {{2000, 900, 800, 600}, {566, 136, 800, 600}},  // on a screen that is gone: moved back
        {{-300, -40, 800, 600}, {0, 0, 800, 600}},
        {{900, 100, 1000, 700}, {366, 36, 1000, 700}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeOnScreen(c.wanted, laptop), c.placed) << c.wanted.x() << "," << c.wanted.y();
}

TEST_F(FormFixture, WhileEditingADisabledFieldStillLooksDisabled) {
    open();
    form->BitBtn1Click();
    // With partitions off, the partition combo of zone 1 stays disabled even in edit mode.
    ASSERT_FALSE(ui->Cord1Part->isEnabled()) << "partitions are off";
    const QPalette& p = ui->Cord1Part->palette();
    // Its disabled ButtonText must differ from the active one, so that it does not look editable
    // among the enabled fields.
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Active, QPalette::ButtonText));
    prompt.answers = {true};
    form->BitBtn1Click();
    // Outside edit mode the same field must again meet the 4.5 contrast.
    EXPECT_GE(disabledContrast(ui->Cord1Part), 4.5) << "readable again outside edit mode";
}

TEST(WindowPlacement, AWindowComesBackWhereItWasLeft) {
    QTemporaryDir dir;
    // Settings go to a temporary folder under a test organisation and application name, so the
    // test neither reads nor overwrites real placements. The names are cleared at the end.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("uoo7-test"));
    QCoreApplication::setApplicationName(QStringLiteral("uoo7-test"));
    QRect left;
    {
        QWidget w;
        new WindowPlacement(&w, QStringLiteral("Probe"));
        w.resize(400, 300);
        w.show();
        // The geometry is changed after show, so what comes back is the moved window and not its
        // first size.
        w.setGeometry(120, 90, 500, 320);
        // Pending move and resize events are delivered before the geometry is read.
        QCoreApplication::processEvents();
        left = w.geometry();
        w.hide();
    }
    // The first window is already destroyed here, so only what was stored under Probe can bring
    // back its place.
    QWidget again;
    new WindowPlacement(&again, QStringLiteral("Probe"));
    again.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.geometry().size(), left.size());
    EXPECT_EQ(again.geometry().topLeft(), left.topLeft());
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
}

// A divided window keeps the division the operator made; one never divided by hand gets its form
// whole and the list the rest.
TEST(WindowPlacement, AWindowKeepsItsDivision) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("uoo7-test"));
    QCoreApplication::setApplicationName(QStringLiteral("uoo7-test"));
    // A list sits above a form in a vertical splitter. The list takes the stretch, and the form's
    // contents need at least 300 pixels of height.
    struct Divided : QWidget {
        QSplitter* split = new QSplitter(Qt::Vertical, this);
        QWidget* list = new QWidget;
        QScrollArea* form = new QScrollArea;
        Divided() {
            auto* l = new QVBoxLayout(this);
            l->addWidget(split);
            list->setMinimumHeight(50);
            auto* contents = new QWidget;
            contents->setMinimumSize(200, 300);
            form->setWidget(contents);
            form->setWidgetResizable(true);
            split->setObjectName(QStringLiteral("Split"));
            split->addWidget(list);
            split->addWidget(form);
            split->setStretchFactor(0, 1);
            new FormKeptWhole(split, form);
            new WindowPlacement(this, QStringLiteral("Divided"));
            resize(400, 600);
        }
    };
    // Several rounds of events are run, since one layout pass can post further resize events that
    // need another round.
    const auto settle = [] {
        for (int round = 0; round < 4; ++round)
            QCoreApplication::processEvents();
    };
    QList<int> made;
    {
        Divided w;
        w.show();
        settle();
        // The form gets its contents' 300 pixels plus its frame at top and bottom, and the list
        // takes what remains.
        EXPECT_EQ(w.split->sizes()[1], 300 + 2 * w.form->frameWidth()) << "the form whole, the list the rest";
        // The division is moved by hand to 450 for the list, keeping the total unchanged. setSizes
        // emits no splitterMoved, so the signal is emitted as a drag would emit it.
        w.split->setSizes({450, w.split->sizes()[0] + w.split->sizes()[1] - 450});
        emit w.split->splitterMoved(450, 1);
        settle();
        made = w.split->sizes();
        w.hide();
    }
    // A new window under the same name must come back with the division that was made, not the
    // form-whole default.
    Divided again;
    again.show();
    settle();
    EXPECT_EQ(again.split->sizes(), made);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
}

// The list's cells keep their laid-out texts, but look exactly as the standard delegate paints them:
// plain, selected, elided, right-aligned, in a disabled view.
TEST(KeptTextDelegate, PaintsWhatTheStandardDelegatePaints) {
    QStandardItemModel model(4, 2);
    const QStringList texts = {QStringLiteral("32001"), QStringLiteral("Магазин «Продукты» 1, г. Череповец"),
                               QStringLiteral("15.01.2026 09:30:05"), QStringLiteral("ООО «Ромашка», склад с очень длинным именем, которое не помещается"),
                               QString(), QStringLiteral("&amp; <b>не разметка</b>"), QStringLiteral("x"), QStringLiteral("Ёлка")};
    // Cells are filled row by row, with i / 2 giving the row and i % 2 the column. Among them are
    // an empty text, text that looks like markup, and a name too long for 260 pixels.
    for (int i = 0; i < texts.size(); ++i)
        model.setItem(i / 2, i % 2, new QStandardItem(texts[i]));
    // Row 3, column 0 holds "x" and is right-aligned, so alignment is compared too.
    model.item(3, 0)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const auto render = [&](bool kept, bool enabled) {
        QTableView view;
        view.setModel(&model);
        if (kept)
            view.setItemDelegate(new KeptTextDelegate(&view));
        view.setWordWrap(false);
        view.resize(420, 160);
        view.setColumnWidth(0, 90);
        view.setColumnWidth(1, 260);
        view.setEnabled(enabled);
        // Row 1 is current and selected, so the selection colours are compared as well.
        view.setCurrentIndex(model.index(1, 0));
        view.selectRow(1);
        QImage out = view.grab().toImage();
        // The second grab paints from the texts the delegate kept during the first, which is the
        // path under test.
        out = view.grab().toImage(); // painted again: from what was kept
        return out;
    };
    // The disabled view is compared as well, because disabled text uses its own palette group.
    for (bool enabled : {true, false}) {
        const QImage kept = render(true, enabled), standard = render(false, enabled);
        EXPECT_EQ(kept, standard) << (enabled ? "enabled" : "disabled");
    }
}
