/*
 * Drives the main form through the test fixture. It writes a database file or holds its lock,
 * opens the form, then checks widgets, the grid model and the workspace state. Row selection,
 * store, save, close and timer handlers are called directly. The fixture's prompt records each
 * message box and feeds back queued answers and choices, so every test also checks which dialogs
 * appeared and in what order. Together the tests cover loading and showing records, storing edits
 * back into slot bytes, saving and setting aside a bad file, and the read-only modes a lock or
 * unwritable file forces.
 */
#include "disk_full.h"
#include "form_fixture.h"

#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>

#include <csignal>
#include <sys/resource.h>

using namespace uoo7;
using namespace uoo7::test;

TEST_F(FormFixture, ConstructionBuildsTheWindowAsTheInstallerFirstSeesIt) {
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Утилита программирования УОО V7 - Версия 1.13"));

    // The device-code list is filled once at construction; only its size and both ends are
    // checked, and nothing is selected, so an empty slot shows no code.
    ASSERT_EQ(ui->CodeUoo->count(), 1048);
    EXPECT_EQ(ui->CodeUoo->itemText(0), QStringLiteral("32000"));
    EXPECT_EQ(ui->CodeUoo->itemText(1047), QStringLiteral("65504"));
    EXPECT_EQ(ui->CodeUoo->currentText(), QString());

    auto* model = form->gridModel();
    // The model always has one row per slot, 9000 in all, whether used or not; the vertical header
    // numbers them from 1, so row 8999 is labelled 9000.
    EXPECT_EQ(model->rowCount(), 9000);
    const QStringList titles = {"Код УО", "№ карточки", "Объект", "Дата изменений", "Дата программирования"};
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
    EXPECT_EQ(model->headerData(8999, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("9000"));
    EXPECT_EQ(ui->SetsGrid->verticalHeader()->width(), 64);
    const int widths[] = {59, 101, 435, 144, 131};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(ui->SetsGrid->columnWidth(c), widths[c]);

    // Slot numbers are 0-based while the search position starts at 1, so the two start one apart
    // for the first row.
    EXPECT_EQ(ws->currentSlot, 0);
    EXPECT_EQ(ws->searchPosition, 1);
    // Outside edit mode the editing group and two of the buttons start disabled, and the progress
    // bar is hidden until something busy starts it.
    EXPECT_FALSE(ui->GroupBox1->isEnabled());
    EXPECT_FALSE(ui->BitBtn2->isEnabled());
    EXPECT_FALSE(ui->BitBtn3->isEnabled());
    EXPECT_TRUE(ui->Progress->isHidden());
    EXPECT_EQ(ui->SearchEdit->text(), QStringLiteral("(Поиск)"));
    // A disabled page keeps its tab, so every page of a record can be browsed outside edit mode.
    for (QTabWidget* tabs : {ui->PageControl1, ui->PageControl3, ui->PageControl2})
        for (int i = 0; i < tabs->count(); ++i) {
            // The object name is streamed so a failure names the page that was left enabled.
            EXPECT_FALSE(tabs->widget(i)->isEnabled()) << tabs->widget(i)->objectName().toStdString();
            EXPECT_TRUE(tabs->isTabEnabled(i));
        }
}

TEST_F(FormFixture, WithoutADatabaseFileSlotZeroShowsTheDefaultsOfAnEmptySlot) {
    open();
    // With no file every slot is empty, so slot 0 shows the built-in defaults: the newest version
    // entry, blank code and PIN, default update host and ports 25001/25002, and a program id of
    // four zeros.
    EXPECT_EQ(ui->VersionCombo->currentText(), QStringLiteral("20.25 и выше"));
    EXPECT_EQ(ui->CodeUoo->currentText(), QString());
    EXPECT_EQ(ui->Pin1Edit->text(), QString());
    EXPECT_FALSE(ui->indicCheck->isChecked());
    EXPECT_FALSE(ui->partSupportCheck->isChecked());
    EXPECT_EQ(ui->ipUpdateEdit->text(), QStringLiteral(UOO7_DEFAULT_UPDATE_HOST));
    EXPECT_EQ(ui->portUpdateEdit->text(), QStringLiteral("25001"));
    EXPECT_EQ(ui->portParamsEdit->text(), QStringLiteral("25002"));
    EXPECT_EQ(ui->ProgID1->text(), QStringLiteral("0000"));
    // The buttons that open the radio, control-window and extended-output editors stay disabled
    // while the slot is empty.
    EXPECT_FALSE(ui->radioBtn->isEnabled());
    EXPECT_FALSE(ui->ctrlWinBtn->isEnabled());
    EXPECT_FALSE(ui->ExtOutsBtn->isEnabled());
    // Every 997th row is sampled, which is rows 0, 997, up to 8973: ten rows in all.
    for (int r = 0; r < 9000; r += 997)
        EXPECT_EQ(form->gridModel()->cellText(r, ObjectGridModel::Code), QString());
}

TEST_F(FormFixture, TheGridListsUsedSlotsOnly) {
    ObjectRecord a = usedRecord(777, QStringLiteral("Карта7"), QStringLiteral("Склад"));
    // The programmed time goes in as a day count and must come back from the grid formatted to the
    // second.
    a.setProgrammedAt(toDayCount(QDateTime(QDate(2026, 2, 1), QTime(14, 5, 6))));
    ObjectRecord notUsed = usedRecord(888, QStringLiteral("X"), QStringLiteral("Y"));
    // Slot 6 is built by usedRecord, but with so small a change stamp the grid leaves every column
    // of row 6 blank.
    notUsed.setChangedAt(0.0005);
    writeDatabase({{4, a}, {6, notUsed}});
    open();
    auto* m = form->gridModel();
    // Grid rows match slot numbers directly: slot 4 is read back through row 4.
    EXPECT_EQ(m->cellText(4, ObjectGridModel::Code), QStringLiteral("777"));
    EXPECT_EQ(m->cellText(4, ObjectGridModel::Card), QStringLiteral("Карта7"));
    EXPECT_EQ(m->cellText(4, ObjectGridModel::Object), QStringLiteral("Склад"));
    EXPECT_EQ(m->cellText(4, ObjectGridModel::Changed), QStringLiteral("15.01.2026 09:30:05"));
    EXPECT_EQ(m->cellText(4, ObjectGridModel::Programmed), QStringLiteral("01.02.2026 14:05:06"));
    for (int c = 0; c < ObjectGridModel::ColumnCount; ++c)
        EXPECT_EQ(m->cellText(6, c), QString()) << c;
}

TEST_F(FormFixture, AnEmptySlotShowsTheTemplatesCommonSettings) {
    ObjectRecord stored = usedRecord(1500, QStringLiteral("К1"), QStringLiteral("Объект"));
    stored.setText(fld::ServerAddr1, u"gsm.example.ru");
    stored.setText(fld::UpdateAddr, u"upd.example");
    stored.setText(fld::UpdatePort, u"30001");
    stored.setText(fld::ParamsPort, u"30002");
    // A zone-type byte of 2 should select index 2 in the matching combo when an empty slot copies
    // it from the template.
    stored.bytes[fld::ZoneTypes.offset + 2] = 2;
    stored.setOptions(0xFFFFFFFF);
    // Layout 0 selects version index 0 for the stored object, while a new object shows index 1
    // further down.
    stored.setLayout(0);
    writeDatabase({{0, stored}}, templateFrom(stored));
    open();
    EXPECT_EQ(ui->NCardEdit->text(), QStringLiteral("К1"));
    EXPECT_EQ(ui->VersionCombo->currentIndex(), 0);

    // selectRow takes a 1-based row, so row 2 loads slot 1, which is empty and is filled from the
    // template's common settings.
    selectRow(2);
    EXPECT_EQ(ws->currentSlot, 1);
    EXPECT_EQ(ui->Ip1GsmEdit->text(), QStringLiteral("gsm.example.ru"));
    EXPECT_EQ(ui->NCardEdit->text(), QStringLiteral("К1"));
    EXPECT_EQ(ui->Cord3->currentIndex(), 2);
    EXPECT_EQ(ui->ipUpdateEdit->text(), QStringLiteral("upd.example")) << "no defaults when all three are set";
    EXPECT_EQ(ui->VersionCombo->currentIndex(), 1);
    // Although the template was made from a record with every option bit set, none of them is
    // carried into a new object.
    EXPECT_FALSE(ui->cordExtCheck->isChecked()) << "options are off for a new object";
    EXPECT_FALSE(ui->allowUpdateCheck->isChecked());
    EXPECT_EQ(ui->CodeUoo->currentText(), QString());
}

TEST_F(FormFixture, StoringKeepsWhatOtherWindowsEditAndStampsTheDateOfChange) {
    ObjectRecord r = usedRecord(1200, QStringLiteral("К"), QStringLiteral("О"));
    // The programmed stamp, both program ids and the key and extended-output ranges are edited in
    // other windows, not on this form, so storing must carry them over from the slot unchanged.
    r.setProgrammedAt(46000.25);
    r.setProgId(0x1111);
    r.setPrevProgId(0x2222);
    for (int i = 0; i < fld::Keys.width; ++i)
        r.bytes[std::size_t(fld::Keys.offset + i)] = std::uint8_t(i + 1);
    for (int i = 0; i < fld::ExtOutputs.width; ++i)
        r.bytes[std::size_t(fld::ExtOutputs.offset + i)] = std::uint8_t(0xA0 + i);
    // Bytes 426 and 1510 belong to no field; storing rebuilds the record, so both must come back
    // as 0.
    r.bytes[426] = 0x77; // reserved bytes are not kept
    r.bytes[1510] = 0x55;
    writeDatabase({{0, r}});
    open();

    ui->ProgID1->setText(QStringLiteral("00A5"));
    ui->Edit1->setText(QStringLiteral("Новый объект"));
    // StoreRecord is called directly, without going through the save button.
    form->StoreRecord();
    const ObjectRecord& s = ws->db.slot(0);
    // The program id field is read as hex: "00A5" is 0xA5, which is 165.
    EXPECT_EQ(s.progId(), 165);
    EXPECT_EQ(s.prevProgId(), 0x2222);
    EXPECT_EQ(s.programmedAt(), 46000.25);
    EXPECT_TRUE(std::equal(s.bytes.begin() + fld::Keys.offset, s.bytes.begin() + fld::Keys.end(),
                           r.bytes.begin() + fld::Keys.offset));
    EXPECT_TRUE(std::equal(s.bytes.begin() + fld::ExtOutputs.offset, s.bytes.begin() + fld::ExtOutputs.end(),
                           r.bytes.begin() + fld::ExtOutputs.offset));
    EXPECT_EQ(s.bytes[426], 0);
    EXPECT_EQ(s.bytes[1510], 0);
    EXPECT_EQ(s.text(fld::ObjectName), QStringLiteral("Новый объект"));
    // The change stamp is taken from the fixture clock at the moment of storing, so converting it
    // back must give exactly clock.now().
    EXPECT_EQ(fromDayCount(s.changedAt()), clock.now());
    EXPECT_EQ(s.deviceCode(), 1200);
    EXPECT_EQ(ui->ProgID1->text(), QStringLiteral("00A5"));

    // The template now carries the common settings only.
    const ObjectRecord& t = ws->db.templ();
    // The object name counts as a common setting and goes into the template, while the device code
    // and change stamp are cleared there.
    EXPECT_EQ(t.text(fld::ObjectName), QStringLiteral("Новый объект"));
    EXPECT_EQ(t.deviceCode(), 0);
    EXPECT_EQ(t.changedAt(), 0.0);
    // From byte 635 to the end, and across the extended outputs, the template must hold only zeros
    // after a store.
    EXPECT_TRUE(std::all_of(t.bytes.begin() + 635, t.bytes.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(t.bytes.begin() + fld::ExtOutputs.offset, t.bytes.begin() + fld::ExtOutputs.end(),
                            [](auto b) { return b == 0; }));
}

TEST_F(FormFixture, ValuesNoListOffersShowWithoutSelectionAndStoreBackUnchanged) {
    ObjectRecord r = usedRecord(1300, QStringLiteral("К"), QStringLiteral("О"));
    // Each value set here (zone type 9 and 200, part 200, radio 17, profile 99) is one that no
    // list offers, so the matching combo must show no selection.
    r.bytes[fld::ZoneTypes.offset] = 9;
    r.bytes[fld::ZoneTypes.offset + 1] = 200;
    r.bytes[fld::ExtZoneParts.offset + 3] = 200;
    r.bytes[fld::RadioSupport.offset] = 17;
    r.bytes[fld::OutputProfiles.offset + 3] = 99;
    r.setOptions(1u << opt::Partitions);
    r.bytes[fld::ZoneParts.offset + 4] = 200;
    // Layout 5 is not a known version; slot 0 uses layout 1 so that the version combo already sits
    // at index 1 when row 2 is loaded.
    r.setLayout(5);
    ObjectRecord extended = usedRecord(1301, QStringLiteral("К2"), QStringLiteral("О2"));
    extended.setLayout(1);
    writeDatabase({{0, extended}, {1, r}});
    open();
    selectRow(2);
    // Index -1 means the combo shows nothing, and the stored byte is left as it was rather than
    // replaced by a list entry.
    EXPECT_EQ(ui->Cord1->currentIndex(), -1);
    EXPECT_EQ(ui->radioCombo->currentIndex(), -1);
    EXPECT_EQ(ui->Cord5Part->currentIndex(), -1);
    EXPECT_EQ(ui->VersionCombo->currentIndex(), 1) << "an unknown layout leaves the selection as it was";
    form->StoreRecord();
    const ObjectRecord& s = ws->db.slot(1);
    for (int off : {fld::ZoneTypes.offset, fld::ZoneTypes.offset + 1, fld::ExtZoneParts.offset + 3,
                    fld::RadioSupport.offset, fld::OutputProfiles.offset + 3, fld::ZoneParts.offset + 4})
        EXPECT_EQ(s.bytes[std::size_t(off)], r.bytes[std::size_t(off)]) << "offset " << off;
    // The version combo was not cleared by the unknown layout, so storing writes its current
    // entry, layout 1, over the 5.
    EXPECT_EQ(s.layout(), 1) << "the version list keeps its own rule";
}

TEST_F(FormFixture, ClickingTheCurrentRowKeepsTheEdits) {
    writeDatabase({{0, usedRecord(1, QStringLiteral("A"), QStringLiteral("B"))}});
    open();
    ui->NCardEdit->setText(QStringLiteral("changed"));
    // Clicking the row already shown does not reload the slot, so text typed into the form
    // survives.
    form->SetsGridClick();
    EXPECT_EQ(ui->NCardEdit->text(), QStringLiteral("changed"));
    selectRow(3);
    // Moving to another row also moves the search position to that 1-based row.
    EXPECT_EQ(ws->searchPosition, 3);
    selectRow(1);
    // Going back to row 1 reloads slot 0 from the database, so the unstored edit is dropped.
    EXPECT_EQ(ui->NCardEdit->text(), QStringLiteral("A"));
}

TEST_F(FormFixture, TextsAreCutToTheFieldAndUnknownCharactersBecomeQuestionMarks) {
    open();
    // Each edit's maxLength is the width of its field: 10 for the card, 99 for the object name, 11
    // for an SMS number.
    EXPECT_EQ(ui->NCardEdit->maxLength(), 10);
    EXPECT_EQ(ui->Edit1->maxLength(), 99);
    EXPECT_EQ(ui->smsNumber1Edit->maxLength(), 11);
    ui->NCardEdit->setText(QStringLiteral("ЖЖЖЖЖЖЖЖЖЖ"));
    ui->RemarkEdit->setText(QString::fromUtf8("ключ 中 €"));
    ui->Edit1->setText(QString(99, QChar(u'Я')));
    form->StoreRecord();
    const ObjectRecord& s = ws->db.slot(0);
    // Each of the ten Ж characters is stored as one byte, 0xC6, filling bytes 436 to 445; byte 446
    // after the card field stays 0.
    EXPECT_TRUE(std::all_of(s.bytes.begin() + 436, s.bytes.begin() + 446, [](auto b) { return b == 0xC6; }));
    EXPECT_EQ(s.bytes[446], 0);
    // A character the field's encoding cannot hold (中) is stored as '?', while € survives the
    // round trip.
    EXPECT_EQ(s.text(fld::Remark), QString::fromUtf8("ключ ? €"));
    EXPECT_EQ(s.bytes[546], 0);
    // A name of exactly 99 characters fills its field and is not shortened.
    EXPECT_EQ(s.text(fld::ObjectName).size(), 99);
}

TEST_F(FormFixture, ClosingWhileEditingAsksAndNoKeepsTheWindowOpen) {
    open();
    form->show();
    // BitBtn1Click enters edit mode, which is what makes closing ask first.
    form->BitBtn1Click();
    prompt.answers = {false};
    // The queued false answers No, so the close is refused and edit mode stays on.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ws->editMode);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              QStringLiteral("Включен режим редактирования. Хотите выйти из программы без сохранения текущей записи?"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(prompt.shown[0].kind, Box::Question);

    prompt.answers = {true};
    // With Yes the window closes; modified was never set, so no database file is written.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(QFile::exists(ws->databasePath)) << "nothing was saved, so nothing is written";
}

TEST_F(FormFixture, ClosingAfterASaveWritesTheDatabase) {
    open();
    ws->db.slot(7) = usedRecord(5, QStringLiteral("A"), QStringLiteral("B"));
    // Setting modified by hand makes close save the database; the file is then loaded back to
    // compare slot 7 byte for byte.
    ws->modified = true;
    EXPECT_TRUE(form->close());
    ObjectDatabase back;
    ASSERT_TRUE(LoadDatabase(ws->databasePath, back));
    EXPECT_EQ(back.slot(7), ws->db.slot(7));
}

TEST_F(FormFixture, ProgressBarCyclesAsABusyIndicator) {
    open();
    for (int i = 0; i < 9; ++i)
        form->Timer1Timer();
    EXPECT_EQ(ui->Progress->value(), 9);
    form->Timer1Timer();
    EXPECT_EQ(ui->Progress->value(), 0);
}

TEST_F(FormFixture, ADatabaseFileThatCouldNotBeLoadedIsKeptAsideByTheFirstSave) {
    writeDatabase({{0, usedRecord(77, QStringLiteral("К-77"), QStringLiteral("Старый объект"))}});
    QByteArray original;
    {
        QFile f(ws->databasePath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The file is cut one byte short, so it no longer has the full database size and cannot be
        // loaded.
        original = f.readAll().chopped(1); // one byte short
        ASSERT_TRUE(f.resize(original.size()));
    }
    open();
    // The short file is not loaded, yet the form opens on an empty database and shows no message.
    EXPECT_FALSE(ws->db.slot(0).isUsed()) << "loads as an empty database, without a word";
    EXPECT_TRUE(prompt.shown.empty());

    editValidRecord();
    // The first save renames the bad file with a ".bad-" stamp, names the new file and its old
    // size in bytes in the notice, and writes a full-size database in its place.
    form->BitBtn2Click();
    const QString aside = ws->databasePath + QStringLiteral(".bad-20261212-180000");
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание!"));
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("ProgInfo_12.V7.bad-20261212-180000")))
        << prompt.shown[0].text.toStdString();
    EXPECT_TRUE(prompt.shown[0].text.contains(QString::number(original.size())));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file kept aside must hold the truncated bytes unchanged.
    EXPECT_EQ(kept.readAll(), original);
    EXPECT_EQ(QFile(ws->databasePath).size(), ObjectDatabase::FileSize);

    // Told once: the next save only saves.
    form->BitBtn1Click();
    form->BitBtn2Click();
    // Once the bad file is aside, later saves write normally and add no notice.
    EXPECT_EQ(prompt.shown.size(), 1u);
}

TEST_F(FormFixture, ASetAsideBeforeAFailedSaveSaysOnlyWhereTheOldFileWent) {
    writeDatabase({});
    {
        QFile f(ws->databasePath);
        // Shrinking the file by one byte is enough to make it fail to load.
        ASSERT_TRUE(f.resize(ObjectDatabase::FileSize - 1));
    }
    open();
    editValidRecord();
    {
        // The disk is full: the rename goes through, the new file cannot be written.
        DiskFull full(1 << 20);
        // BitBtn2Click is called while DiskFull is in scope, so the rename succeeds but writing
        // the new file does not.
        form->BitBtn2Click();
    }
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral(".bad-")));
    // The first notice names only where the old file went and must not claim a new database was
    // written.
    EXPECT_FALSE(prompt.shown[0].text.contains(QStringLiteral("Новая база записана")));
    EXPECT_TRUE(prompt.shown[1].text.startsWith(QStringLiteral("Ошибка записи на диск\n"))) << prompt.shown[1].text.toStdString();
    // The failed write leaves the set-aside file in place.
    EXPECT_TRUE(QFile::exists(ws->databasePath + QStringLiteral(".bad-20261212-180000")));
}

TEST_F(FormFixture, ANewObjectTakesNoHiddenByteFromTheTemplate) {
    ObjectRecord templ;
    // The values 200 and 99 are ones no list offers, so a new object built from this template must
    // not take them over.
    templ.bytes[fld::ZoneTypes.offset + 2] = 200;
    templ.bytes[fld::OutputProfiles.offset] = 99;
    writeDatabase({}, templ);
    open();
    // The zone-type combo shows nothing for 200, and storing from the form writes 0 instead of the
    // hidden template byte.
    EXPECT_EQ(ui->Cord3->currentIndex(), -1);
    editValidRecord();
    form->BitBtn2Click();
    ASSERT_TRUE(prompt.shown.empty());
    EXPECT_EQ(ws->db.slot(0).bytes[fld::ZoneTypes.offset + 2], 0);
    EXPECT_EQ(ws->db.slot(0).bytes[fld::OutputProfiles.offset], 0);
}

// A second copy on a database another copy holds only shows it: it says so once, and nothing that
// would change or stamp a record can be started, by button or by handler.
TEST_F(FormFixture, ASecondCopyOffersNothingThatChangesTheDatabase) {
    ObjectRecord r = usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"));
    r.setOptions((1u << opt::Partitions) | (1u << opt::Extender));
    r.bytes[std::size_t(fld::RadioSupport.offset)] = 1;
    writeDatabase({{0, r}});
    Workspace holder;
    holder.databasePath = ws->databasePath;
    // A second workspace takes the lock first, so the form opens as a second copy.
    ASSERT_TRUE(lockDatabase(holder));
    open();
    // The read-only notice is posted to the event loop rather than shown during construction, so
    // events are processed before counting prompts.
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("только для просмотра")));
    prompt.shown.clear();

    // Collects the name of each enabled button that could change or stamp a record, so one
    // comparison shows every button left on.
    const auto offered = [&] {
        QStringList on;
        for (QWidget* w : std::initializer_list<QWidget*>{ui->BitBtn1, ui->ProgBtn, ui->radioBtn, ui->ctrlWinBtn,
                                                          ui->ExtOutsBtn})
            if (w->isEnabled())
                on << w->objectName();
        return on;
    };
    EXPECT_EQ(offered(), QStringList());
    // Reading a device stays available because it writes nothing to the database.
    EXPECT_TRUE(ui->SpeedButton1->isEnabled()) << "reading a device changes nothing here";
    selectRow(2);
    selectRow(1);
    EXPECT_EQ(offered(), QStringList()) << "after moving through the list";

    // Each handler is also called directly: none may enter edit mode, start programming or open an
    // editor, and none may show a prompt.
    form->BitBtn1Click();
    EXPECT_FALSE(ws->editMode);
    form->ProgBtnClick();
    EXPECT_FALSE(form->programming());
    form->ExtOutsBtnClick();
    form->ctrlWinBtnClick();
    form->radioBtnClick();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(offered(), QStringList());
}

// A database that cannot be saved (a read-only file, a folder in its place) is said at start, once, in
// the read-only notice, with the reason; nothing that would change it is offered.
TEST_F(FormFixture, ADatabaseThatCannotBeSavedIsToldAtStart) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"))}});
    // Read permission only for owner and group makes the file unwritable, which the form must
    // detect at start.
    ASSERT_TRUE(QFile::setPermissions(ws->databasePath, QFile::ReadOwner | QFile::ReadGroup));
    open();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("доступен только для чтения"))) << prompt.shown[0].text.toStdString();
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("только для просмотра")));
    // Read-only mode disables editing, yet the grid still shows the loaded objects.
    EXPECT_TRUE(ws->readOnly);
    EXPECT_FALSE(ui->BitBtn1->isEnabled());
    EXPECT_EQ(ui->SetsGrid->model()->data(ui->SetsGrid->model()->index(0, 1)).toString(), QStringLiteral("К-1"))
        << "the objects are still shown";
}

// A lock another computer left (a crash there locks everyone out of a shared folder): the read-only
// notice offers to break it, asks first (default "Нет") naming the computer, the process and the time,
// and then the database is this copy's to change.
TEST_F(FormFixture, ALockOfAnotherComputerCanBeBrokenFromTheNotice) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"))}});
    QFile lock(lockPathFor(ws->databasePath));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lock file holds three lines: a process id, a program name and a computer name, so the
    // lock looks like it belongs to another computer.
    lock.write("4242\nuoo7\nother-pc\n");
    lock.close();

    // Choice 0 picks "ОК" in the notice, which leaves the database read-only.
    prompt.choices = {0}; // "ОК": it stays shown only
    open();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].kind, Box::Choice);
    EXPECT_EQ(prompt.shown[0].buttons, (QStringList{QStringLiteral("ОК"), QStringLiteral("Снять блокировку…")}));
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("other-pc"))) << prompt.shown[0].text.toStdString();
    EXPECT_TRUE(ws->readOnly);

    form.reset();
    prompt.shown.clear();
    // This open takes the first queued choice and answer: "Снять блокировку…" and then No, which
    // keeps the lock. The second choice and answer stay queued for the next open.
    prompt.choices = {1, 1};
    prompt.answers = {false, true};
    open();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1].kind, Box::Question);
    EXPECT_EQ(prompt.shown[1].byDefault, Prompt::Default::No);
    // The confirmation names the computer and the process id from the lock file, and its default
    // button is No.
    EXPECT_TRUE(prompt.shown[1].text.contains(QStringLiteral("\"other-pc\" (процесс 4242,"))) << prompt.shown[1].text.toStdString();
    EXPECT_TRUE(ws->readOnly) << "No keeps the lock";
    EXPECT_FALSE(ui->BitBtn1->isEnabled());

    form.reset();
    prompt.shown.clear();
    // This open uses the leftover choice 1 and answer Yes, so the lock is broken and taken by this
    // copy.
    open();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ws->readOnly) << "Yes: the lock is this copy's";
    EXPECT_TRUE(ui->BitBtn1->isEnabled());
    EXPECT_TRUE(ui->ProgBtn->isEnabled());
    // Once the database can be changed, the edit button loses the tooltip that explained why it
    // was disabled.
    EXPECT_TRUE(ui->BitBtn1->toolTip().isEmpty());
}

// A database copied from Windows under another letter case is offered to be renamed and opened; No
// leaves it as it is and the list empty.
TEST_F(FormFixture, ADatabaseUnderAnotherCaseIsOfferedToBeRenamed) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"))}});
    // Renaming the file to upper case hides it from the expected name on a case-sensitive file
    // system.
    const QString windows = dir.filePath(QStringLiteral("PROGINFO_12.V7"));
    ASSERT_TRUE(QFile::rename(ws->databasePath, windows));

    // Answering No leaves the differently cased file alone and the form on an empty database.
    prompt.answers = {false};
    open();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].kind, Box::Question);
    EXPECT_EQ(prompt.shown[0].byDefault, Prompt::Default::No);
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("\"PROGINFO_12.V7\""))) << prompt.shown[0].text.toStdString();
    EXPECT_FALSE(ws->db.slot(0).isUsed());
    EXPECT_TRUE(QFile::exists(windows));

    form.reset();
    // A fresh workspace is needed, since the first one was left holding an empty database.
    ws = std::make_unique<Workspace>();
    ws->databasePath = dir.filePath(kDatabaseFileName);
    prompt.shown.clear();
    // Answering Yes renames the file to the expected name and loads it, so slot 0 is used again.
    prompt.answers = {true};
    open();
    EXPECT_TRUE(ws->db.slot(0).isUsed()) << "renamed and opened";
    EXPECT_TRUE(QFile::exists(ws->databasePath));
    EXPECT_FALSE(QFile::exists(windows));
}
