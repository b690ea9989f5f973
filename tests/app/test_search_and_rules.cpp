/*
 * Tests of the object form's field rules and its search box, driven through the form's own
 * handlers and widgets from FormFixture. Rules opens the database and starts an edit before each
 * test, so every combo change gets the form's reaction. Its tests cover how zone 1's type gates
 * the zones behind it, how partitions follow partition support, what the device version and the
 * SMS and update switches open, and the output profile text. Search writes four used records into
 * slots 9, 19, 29 and 39 and checks where typing, Enter and the further-search button move the
 * current slot and the search position.
 */
#include "form_fixture.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace uoo7;
using namespace uoo7::test;

class Rules : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        open();
        // The rules only react while a record is being edited, and StoreRecord later writes what
        // the combos hold.
        form->BitBtn1Click();
    }
};

// Without partition support, zone 3 at index 5 is refused while zone 1 is at index 1. With zone 1
// at index 4, the entry delay opens and the same choice sticks, pulling zone 3's partition to 0
// and keeping it there.
TEST_F(Rules, ZoneOneDecidesAboutPassThroughZonesAndTheEntryDelay) {
    choose(ui->Cord1, 1);
    choose(ui->Cord3, 5);
    EXPECT_EQ(ui->Cord3->currentIndex(), 0) << "pass-through needs an entry zone 1";

    click(ui->partSupportCheck, true);
    choose(ui->Cord1, 4);
    EXPECT_TRUE(ui->timePassEdit->isEnabled());
    ui->Cord3Part->setCurrentIndex(2);
    choose(ui->Cord3, 5);
    EXPECT_EQ(ui->Cord3->currentIndex(), 5);
    EXPECT_EQ(ui->Cord3Part->currentIndex(), 0);
    choose(ui->Cord3Part, 4);
    EXPECT_EQ(ui->Cord3Part->currentIndex(), 0) << "a pass-through zone belongs to partition 0";

    // The dashed line of zones 2..8 stays behind an entry zone, in partition 0, and stores as code 4.
    ui->Cord6Part->setCurrentIndex(3);
    choose(ui->Cord6, 4);
    EXPECT_EQ(ui->Cord6->currentIndex(), 4);
    EXPECT_EQ(ui->Cord6Part->currentIndex(), 0);
    form->StoreRecord();
    // Zone 6 is index 5 of zoneType, so this reads the code stored for Cord6.
    EXPECT_EQ(ws->db.slot(0).zoneType(5), 4);

    // Moving zone 1 off index 4 closes the entry delay and resets both dependent zones to 0.
    choose(ui->Cord1, 2);
    EXPECT_FALSE(ui->timePassEdit->isEnabled());
    EXPECT_EQ(ui->Cord3->currentIndex(), 0);
    EXPECT_EQ(ui->Cord6->currentIndex(), 0);
}

// Zone 1 at index 5 and the first extension zone at index 4 or 5 are put back to 0. With
// partitions on, type 7 pins a zone's partition to 0, on zone 7 and on zone 1 alike.
TEST_F(Rules, PlaceholdersAndMainsZonesAreCorrected) {
    choose(ui->Cord1, 5);
    EXPECT_EQ(ui->Cord1->currentIndex(), 0);
    choose(ui->Cord4Ext, 5);
    EXPECT_EQ(ui->Cord4Ext->currentIndex(), 0);
    choose(ui->Cord4Ext, 4);
    EXPECT_EQ(ui->Cord4Ext->currentIndex(), 0);

    click(ui->partSupportCheck, true);
    ui->Cord7Part->setCurrentIndex(5);
    choose(ui->Cord7, 7);
    EXPECT_EQ(ui->Cord7Part->currentIndex(), 0);
    choose(ui->Cord7Part, 2);
    EXPECT_EQ(ui->Cord7Part->currentIndex(), 0);
    choose(ui->Cord1, 7);
    choose(ui->Cord1Part, 3);
    EXPECT_EQ(ui->Cord1Part->currentIndex(), 0);
    // Zone 2 is still at its default type, so partition 3 is accepted.
    choose(ui->Cord2Part, 3);
    EXPECT_EQ(ui->Cord2Part->currentIndex(), 3) << "an ordinary zone keeps its partition";
}

// The partition combos are looked up by object name through combo(), Cord<n>Part and
// Cord<n>ExtPart for n 1..8.
TEST_F(Rules, PartitionSupportOffResetsAndDisablesAllSixteenPartitions) {
    click(ui->partSupportCheck, true);
    for (int n = 1; n <= 8; ++n) {
        // Main combos get n-1 and extension combos get 7, so nearly all of them hold a non-zero
        // index before the switch goes off.
        combo(QStringLiteral("Cord%1Part").arg(n))->setCurrentIndex(n - 1);
        combo(QStringLiteral("Cord%1ExtPart").arg(n))->setCurrentIndex(7);
    }
    EXPECT_TRUE(ui->Cord8ExtPart->isEnabled());
    click(ui->partSupportCheck, false);
    for (int n = 1; n <= 8; ++n)
        for (const QString& name : {QStringLiteral("Cord%1Part").arg(n), QStringLiteral("Cord%1ExtPart").arg(n)}) {
            EXPECT_EQ(combo(name)->currentIndex(), 0) << name.toStdString();
            EXPECT_FALSE(combo(name)->isEnabled()) << name.toStdString();
        }
    EXPECT_FALSE(ui->Label44->isEnabled());
}

// Version index 0 hides the backup station tab and the parameter server port, label and checkbox.
// Index 1 brings the tab and the port back.
TEST_F(Rules, OlderDevicesHaveNoBackupStationAndNoParametersServer) {
    choose(ui->VersionCombo, 0);
    EXPECT_FALSE(ui->PageControl1->isTabVisible(ui->PageControl1->indexOf(ui->Res_Pcn_Sheet)));
    EXPECT_TRUE(ui->portParamsEdit->isHidden());
    EXPECT_TRUE(ui->Label76->isHidden());
    EXPECT_TRUE(ui->allowParamsUpdate->isHidden());
    choose(ui->VersionCombo, 1);
    EXPECT_TRUE(ui->PageControl1->isTabVisible(ui->PageControl1->indexOf(ui->Res_Pcn_Sheet)));
    EXPECT_FALSE(ui->portParamsEdit->isHidden());
}

// Both SMS numbers start closed. Turning on the second SMS switch opens only number 2, along with
// the alarm and object name fields.
TEST_F(Rules, SmsAndUpdateFieldsFollowTheirSwitches) {
    EXPECT_FALSE(ui->smsNumber1Edit->isEnabled());
    EXPECT_FALSE(ui->smsAlarmCheck->isEnabled());
    click(ui->sendSMS2Check, true);
    EXPECT_FALSE(ui->smsNumber1Edit->isEnabled());
    EXPECT_TRUE(ui->smsNumber2Edit->isEnabled());
    EXPECT_TRUE(ui->smsAlarmCheck->isEnabled());
    EXPECT_TRUE(ui->smsObjNameEdit->isEnabled());

    EXPECT_FALSE(ui->ipUpdateEdit->isEnabled());
    click(ui->allowUpdateCheck, true);
    EXPECT_TRUE(ui->ipUpdateEdit->isEnabled());
    EXPECT_TRUE(ui->portParamsEdit->isEnabled());
    ui->ipUpdateEdit->clear();
    // The defaults button fills the host and both ports even after the host was cleared.
    QTest::mouseClick(ui->defaultUpdSettings, Qt::LeftButton);
    EXPECT_EQ(ui->ipUpdateEdit->text(), QStringLiteral(UOO7_DEFAULT_UPDATE_HOST));
    EXPECT_EQ(ui->portUpdateEdit->text(), QStringLiteral("25001"));
    EXPECT_EQ(ui->portParamsEdit->text(), QStringLiteral("25002"));

    // A workstation's own default server, when it fits the device's 18 characters.
    QTemporaryDir settingsDir;
    // QSettings() is redirected to a temporary directory, under its own organization and
    // application names, so defaultUpdateHost never reaches the real user settings. The names are
    // cleared at the end.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("uoo7-test"));
    QCoreApplication::setApplicationName(QStringLiteral("uoo7-test"));
    // A host of exactly 18 characters is offered as set. One of 19 characters, or an empty
    // setting, falls back to UOO7_DEFAULT_UPDATE_HOST.
    const struct {
        const char* setting;
        QString offered;
    } cases[] = {{"upd.example.net", QStringLiteral("upd.example.net")},
                 {"123456789012345678", QStringLiteral("123456789012345678")},
                 {"1234567890123456789", QStringLiteral(UOO7_DEFAULT_UPDATE_HOST)},
                 {"", QStringLiteral(UOO7_DEFAULT_UPDATE_HOST)}};
    for (const auto& c : cases) {
        QSettings().setValue(QStringLiteral("defaultUpdateHost"), QString::fromUtf8(c.setting));
        ui->ipUpdateEdit->clear();
        QTest::mouseClick(ui->defaultUpdSettings, Qt::LeftButton);
        EXPECT_EQ(ui->ipUpdateEdit->text(), c.offered) << c.setting;
    }
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
}

// Label40 describes the profile of the output whose page is shown. Choosing a profile on relay 1
// gives its text. Setting relay 4 and turning PageControl2 to its fourth page switches the label
// to relay 4's profile.
TEST_F(Rules, ProfileDescriptionFollowsTheListAndThePage) {
    choose(ui->RelayComboBox1, 2);
    EXPECT_TRUE(ui->Label40->text().startsWith(QStringLiteral("Выход находится в режиме «Выключен», если разделы")));
    EXPECT_TRUE(ui->Label40->text().contains(QStringLiteral("на 4 минуты")));
    ui->RelayComboBox4->setCurrentIndex(1);
    ui->PageControl2->setCurrentIndex(3);
    EXPECT_TRUE(ui->Label40->text().startsWith(QStringLiteral("Включен, пока идет отсчет задержки")));
    EXPECT_EQ(ui->RelayComboBox3->itemText(10), QStringLiteral("Тревога Свет (раздел 2)"));
}

// Rows are 1-based: selectRow(20) makes slot 19 current.
class Search : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ObjectRecord a = usedRecord(100, QStringLiteral("Аптека"), QStringLiteral("ул. Ленина"));
        ObjectRecord b = usedRecord(200, QStringLiteral("Склад"), QStringLiteral("Промзона"));
        // The SIM ID holds upper-case letters, and slot 39's SIM number holds the lower-case
        // letters, for the case tests.
        b.setText(fld::SimId2, u"89701ABC");
        ObjectRecord c = usedRecord(300, QStringLiteral("АПТЕКА-2"), QStringLiteral("пр. Мира"));
        ObjectRecord d = usedRecord(400, QStringLiteral("Киоск"), QStringLiteral("Вокзал"));
        d.setText(fld::SimNumber1, u"abc");
        writeDatabase({{9, a}, {19, b}, {29, c}, {39, d}});
        open();
    }
    // Setting the text fires the edit's change signal, which searches from the top. Tests that
    // must search from the current position block signals instead.
    void type(const QString& t) { ui->SearchEdit->setText(t); }
};

// Typing hits slot 9, and Enter goes on to slot 29. The button then wraps to slot 9, and the
// search position becomes one past the hit, 10, the row's 1-based number.
TEST_F(Search, TypingSearchesFromTheTopAndEnterContinuesWithWrapAround) {
    type(QStringLiteral("аптека"));
    EXPECT_EQ(ws->currentSlot, 9);
    EXPECT_EQ(ui->NCardEdit->text(), QStringLiteral("Аптека"));
    form->SearchEditKeyDown(Qt::Key_Return);
    EXPECT_EQ(ws->currentSlot, 29) << "upper case Cyrillic matches";
    form->SpeedButton3Click();
    EXPECT_EQ(ws->currentSlot, 9) << "wraps around to the rows above";
    EXPECT_EQ(ws->searchPosition, 10);
    EXPECT_EQ(ui->SetsGrid->currentIndex().row(), 9);
}

// Grid cells match without regard to case, but SIM fields match case-sensitively. That is why
// "abc" reaches slot 39's SIM number, and "ABC" reaches slot 19's ID.
TEST_F(Search, SimFieldsAreCaseSensitiveAndTriedAfterEveryGridCellBelow) {
    type(QStringLiteral("abc"));
    EXPECT_EQ(ws->currentSlot, 39) << "found in slot 39's SIM number, not slot 19's ID 89701ABC";
    type(QStringLiteral("ABC"));
    EXPECT_EQ(ws->currentSlot, 19);

    // "Вокзал" (a grid cell of row 40) wins over a SIM field just below the search position.
    selectRow(5);
    // Slot 6's SIM field lies just below row 5. Yet the scan first takes the grid cells of every
    // row below, including slot 39's address cell.
    ws->db.slot(6).setText(fld::SimId1, u"Вокзал");
    form->gridModel()->refreshSlot(6);
    // Blocked so that setText does not restart the search from the top. SpeedButton3Click then
    // searches from the position set by selectRow.
    ui->SearchEdit->blockSignals(true);
    ui->SearchEdit->setText(QStringLiteral("Вокзал"));
    ui->SearchEdit->blockSignals(false);
    form->SpeedButton3Click();
    EXPECT_EQ(ws->currentSlot, 39);
}

// Rows above the search position are tried last, their SIM fields after their cells; the row at the
// search position itself is never examined.
TEST_F(Search, SimFieldsAboveAreTheLastPassAndTheCurrentRowIsSkipped) {
    // Slot 4 carries the text only in a SIM field, which is reached in the last pass, over the
    // rows above.
    ws->db.slot(4).setText(fld::SimId1, u"xabcx");
    form->gridModel()->refreshSlot(4);
    const auto search = [&](const QString& t) {
        ui->SearchEdit->blockSignals(true);
        ui->SearchEdit->setText(t);
        ui->SearchEdit->blockSignals(false);
        form->SpeedButton3Click();
    };
    // Row 40 is slot 39, so nothing lies below it, and slot 39's own SIM number is skipped as the
    // search position.
    selectRow(40);
    search(QStringLiteral("abc"));
    EXPECT_EQ(ws->currentSlot, 4) << "slot 39 holds abc too, but it is the search position";
    EXPECT_EQ(ws->searchPosition, 5);
    search(QStringLiteral("xabcx"));
    EXPECT_EQ(ws->currentSlot, 4) << "found only in the row at the search position: no hit";
    EXPECT_EQ(ws->searchPosition, 5);
    // A cell further up the list wins over the SIM field in a row before it.
    ws->db.slot(20) = usedRecord(500, QStringLiteral("К-21"), QStringLiteral("Магазин abc"));
    form->gridModel()->refreshSlot(20);
    selectRow(40);
    search(QStringLiteral("abc"));
    EXPECT_EQ(ws->currentSlot, 20);
}

// A search with no hit and an emptied field both leave slot 19 current. Leaving the field shows
// the "(Поиск...)" prompt again.
TEST_F(Search, NothingFoundChangesNothingAndAnEmptyFieldSaysSearch) {
    selectRow(20);
    type(QStringLiteral("нет такого"));
    EXPECT_EQ(ws->currentSlot, 19);
    type(QString());
    EXPECT_EQ(ws->currentSlot, 19);
    form->SearchEditExit();
    EXPECT_EQ(ui->SearchEdit->text(), QStringLiteral("(Поиск...)"));
}

// From the top, "300" matches slot 29's device code. The date's first match is slot 9.
TEST_F(Search, ADeviceCodeAndADateAreFoundLikeAnyCell) {
    type(QStringLiteral("300"));
    EXPECT_EQ(ws->currentSlot, 29);
    type(QStringLiteral("15.01.2026"));
    EXPECT_EQ(ws->currentSlot, 9);
}

TEST_F(Search, AClickOnTheCurrentRowMovesTheSearchPosition) {
    // The window must be shown for the mouse click on the grid to land.
    form->show();
    selectRow(10);
    type(QStringLiteral("нет такого"));
    // The failed search reset the position to 0, while slot 9 stayed current.
    EXPECT_EQ(ws->searchPosition, 0) << "a search with no hit starts again from the top";
    EXPECT_EQ(ws->currentSlot, 9);

    QTableView* grid = ui->SetsGrid;
    // Scrolling first makes visualRect a point inside the viewport.
    grid->scrollTo(grid->currentIndex());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->currentIndex()).center());
    EXPECT_EQ(ws->currentSlot, 9);
    // Clicking the row that is already current changes no slot, but it sets the search position to
    // its 1-based row, 10.
    EXPECT_EQ(ws->searchPosition, 10);

    // "Искать далее..." now goes on below the clicked row, not back to it.
    ui->SearchEdit->blockSignals(true);
    ui->SearchEdit->setText(QStringLiteral("аптека"));
    ui->SearchEdit->blockSignals(false);
    form->SpeedButton3Click();
    EXPECT_EQ(ws->currentSlot, 29);
}
