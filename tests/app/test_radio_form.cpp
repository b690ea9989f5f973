// The radio devices window against the simulated device, its channel stepped by hand on the virtual
// clock and its 10 ms drain called as the timer would: what the grid shows, the buttons, the packets
// the operations send, the two message boxes and the radio file.
#include "form_fixture.h"
#include "journal.h"
#include "image.h"
#include "radio_form.h"
#include "ui_radio_form.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QShowEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace uoo7;
using namespace uoo7::test;

namespace {
// Object code shared by the record at slot 3 and the simulated device's image. Its value 32032 is
// 0x7D20, so its four little-endian bytes 20 7D 00 00 follow the command byte in the packets
// checked below.
constexpr std::int32_t kCode = 32032;

// Builds one 6-byte radio-table entry: the code in little-endian order in bytes 0..3, then the
// type byte, then the partition byte. A 96-byte table holds 16 such entries.
QByteArray entry(std::uint32_t code, int type, int partition) {
    QByteArray e(6, 0);
    for (int i = 0; i < 4; ++i)
        e[i] = char(code >> (8 * i));
    e[4] = char(type);
    e[5] = char(partition);
    return e;
}

// Fixture for the radio window. It is built on a database with two radio-capable objects and a
// simulated device whose image and radio table match the object at slot 3.
class RadioWindow : public FormFixture {
protected:
    // The device runs on the fixture's virtual clock, so pairing delays elapse only as pump or
    // runAsTheProgram advance it.
    sim::SimDevice device{clock};
    std::unique_ptr<TRadioForm> radio;
    // The device's radio table as the tests expect to read it back. Index 2 becomes grid row 3
    // (device 19) and index 9 becomes grid row 10.
    QByteArray table = QByteArray(96, 0);

    void SetUp() override {
        FormFixture::SetUp();
        ObjectRecord r = usedRecord(kCode, QStringLiteral("К-1"), QStringLiteral("Склад"));
        // The record at slot 3 carries the code that the device will report. Its Partitions option
        // and radio flag are set.
        r.setOptions(1u << opt::Partitions);
        r.bytes[fld::RadioSupport.offset] = 1;
        // Slot 1 holds a different code, 4321, which the mismatch test selects to make the
        // device's code disagree with the record.
        ObjectRecord other = usedRecord(4321, QStringLiteral("К-2"), QStringLiteral("Офис"));
        other.bytes[fld::RadioSupport.offset] = 1;
        writeDatabase({{3, r}, {1, other}});
        // The image is 682 bytes, and the object code goes into bytes 18..21 low byte first.
        // Comparing those bytes with the record is what the mismatch tests rely on.
        QByteArray image(682, 0);
        for (int i = 0; i < 4; ++i)
            image[18 + i] = char(std::uint32_t(kCode) >> (8 * i));
        device.setImage(image);
        // Offset 6 * 2 is entry index 2. Grid rows start at device 17, so this is device 19, shown
        // in row 3.
        table.replace(6 * 2, 6, entry(0x11223344, 6, 1)); // radio device 19
        table.replace(6 * 9, 6, entry(0x55667788, 9, 0)); // a type this program has no name for
        device.setRadioTable(table);
        cables.attach(QStringLiteral("FT1"), &device);
        open();
        selectRow(4); // the object at slot 3
        // Stepped threading leaves the channel without a thread of its own, so nothing is
        // exchanged until pump calls step().
        radio = std::make_unique<TRadioForm>(*ws, prompt, clock, cables, nullptr, FTDI_VardenCtrl::Threading::Stepped);
        // The radio window takes the fourth of five secondary-window places on the main form. The
        // cable-sharing test uses the main form's buttons against it.
        form->setSecondaryWindows({nullptr, nullptr, nullptr, radio.get(), nullptr});
    }
    void TearDown() override {
        // The window is destroyed before the fixture's workspace, prompt, clock and cables it was
        // built from are torn down.
        radio.reset();
        FormFixture::TearDown();
    }
    Ui::TRadioForm* rf() { return radio->form(); }

    // The channel's thread and the window's timer, 10 ms of virtual time apart.
    void pump(int ticks = 400) {
        // The default of 400 ticks is 4 s of virtual time. It is enough for the handshake, a table
        // read or a 3 s pairing to finish.
        for (int i = 0; i < ticks; ++i) {
            radio->channel().step();
            clock.advance(10);
            radio->Timer1Timer();
        }
    }
    // Tests number grid rows from 1, as the window does, while the widget counts from 0.
    void select(int gridRow) { rf()->radioGrid->setCurrentCell(gridRow - 1, 0); }
    QString cell(int gridRow, int column) { return rf()->radioGrid->item(gridRow - 1, column)->text(); }
    QStringList log() { return rf()->log->toPlainText().split(QLatin1Char('\n')); }
    // Scans every host write and keeps the last packet whose header is 0x51 followed by cmd. It
    // returns empty when no such packet was sent. The size check guarantees both bytes exist
    // before they are read.
    QByteArray lastCommand(std::uint8_t cmd) const {
        QByteArray found;
        for (const QByteArray& w : device.hostWrites())
            if (w.size() > 2 && std::uint8_t(w[0]) == 0x51 && std::uint8_t(w[1]) == cmd)
                found = w;
        return found;
    }
    QByteArray radioFileTable(int slot) {
        QFile f(ws->radioPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The radio file holds 96 bytes per object slot. The table of slot 3 starts at byte 288,
        // and a missing file gives an empty array.
        return f.readAll().mid(slot * 96, 96);
    }
};
} // namespace

TEST_F(RadioWindow, OpeningReadsTheDevicesTableShowsItAndKeepsItForTheObject) {
    radio->show();
    pump();
    EXPECT_EQ(rf()->radioGrid->horizontalHeaderItem(2)->text(), QStringLiteral("Тип устройства"));
    // An unused entry leaves the code cell empty, shows the not-installed type and partition 0.
    // Row 1 is device 17.
    EXPECT_EQ(cell(1, 0), QStringLiteral("17"));
    EXPECT_EQ(cell(1, 1), QString()) << "an empty cell";
    EXPECT_EQ(cell(1, 2), QStringLiteral("Не установлен"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("0"));
    // Code 0x11223344 is printed byte by byte in stored order, each byte followed by a space, so
    // it reads 44 33 22 11.
    EXPECT_EQ(cell(3, 1), QStringLiteral("44 33 22 11 "));
    EXPECT_EQ(cell(3, 2), QStringLiteral("Охранный датчик"));
    EXPECT_EQ(cell(3, 3), QStringLiteral("1"));
    // A type with no name of its own is shown as the word for type followed by its number.
    EXPECT_EQ(cell(10, 2), QStringLiteral("Тип 9"));
    EXPECT_EQ(cell(16, 0), QStringLiteral("32"));
    // Each line: the time of day in the long time format, " > ", the text; the packets only on request.
    ASSERT_EQ(log().size(), 2) << rf()->log->toPlainText().toStdString();
    const QRegularExpression line(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2} > (.*)$"));
    EXPECT_EQ(line.match(log()[0]).captured(1), QStringLiteral("Чтение таблицы радио-устройств..."));
    EXPECT_EQ(line.match(log()[1]).captured(1), QStringLiteral("Получена таблица устройств"));
    // With the hex log on, each packet is also logged with its length. The read command carries
    // the object code 20 7D 00 00, and the 102-byte reply starts AE 11 62.
    rf()->hexLog->setChecked(true);
    radio->readTableBtnClick();
    pump();
    EXPECT_TRUE(rf()->log->toPlainText().contains(QStringLiteral(" > TX(7): 51 11 20 7D 00 00 ")));
    EXPECT_TRUE(rf()->log->toPlainText().contains(QStringLiteral(" > RX(102): AE 11 62 ")));
    rf()->hexLog->setChecked(false);
    // Only the selected object's slot is written. Slot 0 stays zeroed.
    EXPECT_EQ(radioFileTable(3), table) << "the file holds it at the object's slot";
    EXPECT_EQ(radioFileTable(0), QByteArray(96, 0));
    EXPECT_TRUE(prompt.shown.empty());

    // Opened again, the stored table shows before the device answers.
    radio->hide();
    // The device now answers with an empty table or not at all, so the row 3 type shown at once
    // can only come from the stored file.
    device.setRadioTable(QByteArray(96, 0));
    device.faults.silentCommands.insert(0x11);
    radio->show();
    EXPECT_EQ(cell(3, 2), QStringLiteral("Охранный датчик"));
}

// Once the table is read, the window waits for the operator and its drain rests; a button wakes it.
TEST_F(RadioWindow, TheDrainRestsUntilTheOperatorAsksForSomething) {
    radio->show();
    runAsTheProgram(*radio, clock, 100);
    EXPECT_EQ(cell(3, 2), QStringLiteral("Охранный датчик"));
    EXPECT_EQ(runAsTheProgram(*radio, clock, 300), 0) << "3 s of a quiet device cost no drain turn";
    select(1);
    radio->startLinkBtnClick();
    runAsTheProgram(*radio, clock, 5);
    EXPECT_TRUE(rf()->cancelBtn->isEnabled()) << "the buttons follow the pairing at once";
    EXPECT_FALSE(rf()->readTableBtn->isEnabled());
    runAsTheProgram(*radio, clock, 400); // the device pairs after 3 s
    EXPECT_NE(cell(1, 1), QString()) << "the paired device is shown";
    EXPECT_FALSE(rf()->cancelBtn->isEnabled());
    EXPECT_EQ(runAsTheProgram(*radio, clock, 100), 0);
}

TEST_F(RadioWindow, ButtonsFollowTheSelectedCellAndThePendingCommand) {
    radio->show();
    pump();
    select(1);
    pump(1);
    // Row 1 is empty, so it can be paired but not deleted. Row 3 holds a device, which reverses
    // both buttons.
    EXPECT_TRUE(rf()->startLinkBtn->isEnabled());
    EXPECT_FALSE(rf()->delSensorBtn->isEnabled());
    EXPECT_TRUE(rf()->delAllBtn->isEnabled());
    EXPECT_FALSE(rf()->cancelBtn->isEnabled());
    select(3);
    pump(1);
    EXPECT_FALSE(rf()->startLinkBtn->isEnabled());
    EXPECT_TRUE(rf()->delSensorBtn->isEnabled());

    // The read is left unanswered so it stays pending. While it is pending, only Cancel is
    // enabled.
    device.faults.silentCommands.insert(0x11);
    radio->readTableBtnClick();
    pump(1);
    for (QWidget* w : {static_cast<QWidget*>(rf()->startLinkBtn), static_cast<QWidget*>(rf()->delSensorBtn),
                       static_cast<QWidget*>(rf()->readTableBtn), static_cast<QWidget*>(rf()->delAllBtn)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(rf()->cancelBtn->isEnabled());
    radio->cancelBtnClick();
    pump(1);
    EXPECT_FALSE(rf()->cancelBtn->isEnabled());

    // Nothing in the table: nothing to delete.
    device.faults.silentCommands.clear();
    // After an empty table is read, no entry remains, so Delete all is disabled.
    device.setRadioTable(QByteArray(96, 0));
    radio->readTableBtnClick();
    pump();
    EXPECT_FALSE(rf()->delAllBtn->isEnabled());
}

TEST_F(RadioWindow, DeletingRowThreeSendsTheTableWithoutItThenReadsItBack) {
    radio->show();
    pump();
    select(3);
    // The first confirmation is refused and the second accepted, so only the second click may send
    // anything.
    prompt.answers = {false, true};
    radio->delSensorBtnClick();
    EXPECT_TRUE(lastCommand(0x10).isEmpty()) << "No keeps it";
    radio->delSensorBtnClick();
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Удалить устройство N 19?"));
    EXPECT_EQ(prompt.shown[0].byDefault, Prompt::Default::No);
    pump();
    const QByteArray sent = lastCommand(0x10);
    // The layout is 0x51, 0x10, the four code bytes, 98, the 96-byte table and the CRC low byte
    // then high byte. The last byte is not checked here.
    ASSERT_EQ(sent.size(), 106);
    QByteArray expected = table;
    // Entry index 2, at offset 12, is the one for device 19, and it is zeroed.
    expected.replace(12, 6, QByteArray(6, 0));
    EXPECT_EQ(sent.mid(2, 4), QByteArray::fromHex("207d0000"));
    EXPECT_EQ(std::uint8_t(sent[6]), 98);
    EXPECT_EQ(sent.mid(7, 96), expected);
    const std::uint16_t crc = Crc16Kermit(reinterpret_cast<const std::uint8_t*>(expected.constData()), 96);
    EXPECT_EQ(std::uint8_t(sent[103]), crc & 0xFF);
    EXPECT_EQ(std::uint8_t(sent[104]), crc >> 8);
    EXPECT_EQ(cell(3, 1), QString()) << "the table read back after the write";
    EXPECT_EQ(radioFileTable(3), expected);

    prompt.answers = {true};
    radio->delAllBtnClick();
    pump();
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("Удалить все устройства?"));
    EXPECT_EQ(radioFileTable(3), QByteArray(96, 0));

    // Each change the device confirmed is journalled once; the table reads are not.
    QStringList ops;
    for (const JournalEntry& e : readJournal(ws->databasePath)) {
        ops << e.operation + u':' + QString::number(e.result);
        // Each journal line names the selected object's row: slot 3 is row 4.
        EXPECT_EQ(e.row, ws->currentSlot + 1);
    }
    EXPECT_EQ(ops, (QStringList{QStringLiteral("radio_delete:0"), QStringLiteral("radio_delete_all:0")}));
}

TEST_F(RadioWindow, PairingFillsTheCellAndADuplicateIsToldOnce) {
    radio->show();
    pump();
    select(5);
    // Combo index 4 becomes type 5, as the log line and packet show.
    rf()->typeCombo->setCurrentIndex(4); // "Пожарный датчик"
    rf()->partCombo->setCurrentIndex(2);
    radio->startLinkBtnClick();
    EXPECT_TRUE(rf()->log->toPlainText().endsWith(QStringLiteral(" > Начало привязки радио-устройства...")));
    pump(600);
    // The last three of the four checked bytes are the type 5 and the partition 2 that were
    // selected.
    EXPECT_EQ(lastCommand(0x12).mid(6, 4), QByteArray::fromHex("01040502"));
    // C1 B2 A1 00 is the code the simulator pairs by default. Row 5 is device 21.
    EXPECT_EQ(cell(5, 1), QStringLiteral("C1 B2 A1 00 "));
    EXPECT_EQ(cell(5, 2), QStringLiteral("Пожарный датчик"));
    EXPECT_EQ(cell(5, 3), QStringLiteral("2"));
    EXPECT_TRUE(rf()->log->toPlainText().contains(
        QStringLiteral("Привязано новое радио-устройство N21 тип 5 код C1 B2 A1 00 ")));

    // The simulator now offers the code already held by row 3. The pairing must be refused with
    // one message box and must leave row 6 empty.
    device.nextRadioCode = 0x11223344; // the device in row 3
    select(6);
    radio->startLinkBtnClick();
    pump(600);
    int boxes = 0;
    for (const Box& b : prompt.shown)
        boxes += b.text == QStringLiteral("Устройство с таким кодом уже есть в таблице!");
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(cell(6, 1), QString());
    // Only the two pairings are journalled: the first done, the duplicate failed.
    const std::vector<JournalEntry> lines = readJournal(ws->databasePath);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].operation, op::RadioPair);
    EXPECT_EQ(lines[0].result, kJournalDone);
    EXPECT_TRUE(lines[0].message.startsWith(QStringLiteral("Привязано новое радио-устройство N21")));
    EXPECT_EQ(lines[1].result, kJournalFailed) << "the duplicate";
}

TEST_F(RadioWindow, AnotherObjectsDeviceIsRefusedAndItsTableNotStored) {
    // Slot 1 holds 4321, while the device reports 32032. The window must warn once and create no
    // radio file.
    selectRow(2); // code 4321, not the device's
    radio->show();
    pump();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Код подключенного УО не соответствует коду УО в текущей записи!"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание"));
    EXPECT_TRUE(rf()->log->toPlainText().contains(QStringLiteral("Ошибка: несоответствие кода УОО")));
    EXPECT_FALSE(QFile::exists(ws->radioPath()));
}

TEST_F(RadioWindow, ATableForAnUnusedSlotIsShownButNotStored) {
    selectRow(7);
    // The slot's code matches the device, but the record counts as unused, so the table is shown
    // and no file is written.
    ws->db.slot(6).setDeviceCode(kCode); // the device's code, but no date of change
    radio->show();
    pump();
    EXPECT_EQ(cell(3, 2), QStringLiteral("Охранный датчик"));
    EXPECT_FALSE(QFile::exists(ws->radioPath()));
}

TEST_F(RadioWindow, TheCableHasOneUserAtATime) {
    radio->show();
    pump(5);
    // The radio window holds the cable, so the main form's program and read buttons each get a
    // busy message and start nothing.
    form->ProgBtnClick();
    form->SpeedButton1Click();
    ASSERT_EQ(prompt.shown.size(), 2u);
    for (const Box& b : prompt.shown)
        EXPECT_TRUE(b.text.startsWith(QStringLiteral("Кабель FTDI занят"))) << b.text.toStdString();
    EXPECT_FALSE(form->programming());
    EXPECT_FALSE(form->reading());
    radio->hide();
    pump(1);
    EXPECT_FALSE(cables.isOpen()) << "closing the window closes the cable";

    // And the other way round: no radio window while a programming runs.
    prompt.shown.clear();
    // The simulator never answers the entry to programming, which keeps the programming worker
    // alive while the radio button is tried.
    device.faults.silent.insert(sim::Phase::EnterProgramming);
    form->ProgBtnClick();
    ASSERT_TRUE(form->workerAlive());
    form->radioBtnClick();
    EXPECT_FALSE(radio->isVisible());
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("Кабель FTDI занят: идёт программирование")));
    QEventLoop wait;
    // The connection is made before the stop is requested so the finish signal cannot be missed.
    // The loop runs only if the worker is still alive, so it never waits for a signal already
    // sent.
    QObject::connect(form.get(), &TForm1::exchangeFinished, &wait, &QEventLoop::quit);
    form->ProgBtnClick(); // stop
    if (form->workerAlive())
        wait.exec();
}

TEST_F(RadioWindow, ATableThatCannotBeKeptIsToldWithTheFilesName) {
    // A directory at the file's path makes the write fail, so the error box must name that path.
    ASSERT_TRUE(QDir().mkpath(ws->radioPath())); // a folder where the file should be
    radio->show();
    pump();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Ошибка записи на диск\n") + ws->radioPath());
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(cell(3, 2), QStringLiteral("Охранный датчик")) << "still shown";
}

// Minimising and restoring is no closing and opening: the log, the channel and a pairing in progress go
// on, with no second handshake or table read. The current row shows selected from the start.
TEST_F(RadioWindow, MinimisingKeepsThePairingGoing) {
    radio->show();
    pump();
    EXPECT_TRUE(rf()->radioGrid->selectionModel()->isRowSelected(0, {})) << "row 17 selected, not only framed";
    EXPECT_EQ(rf()->radioGrid->currentRow(), 0);
    select(5);
    radio->startLinkBtnClick();
    pump(50);
    // Table reads so far. Minimising and restoring must add only the read that follows the
    // pairing.
    const int reads = device.commandsSeen(0x11);
    QHideEvent hide;
    QSpontaneKeyEvent::setSpontaneous(&hide);
    qApp->notify(radio.get(), &hide); // as the window system delivers it: sendEvent would clear the mark
    pump(50);
    QShowEvent show;
    QSpontaneKeyEvent::setSpontaneous(&show);
    qApp->notify(radio.get(), &show);
    pump(600);
    // A single handshake proves the restore did not reopen the channel.
    EXPECT_EQ(device.handshakes, 1);
    EXPECT_TRUE(rf()->log->toPlainText().contains(QStringLiteral("Начало привязки радио-устройства...")));
    EXPECT_EQ(cell(5, 1), QStringLiteral("C1 B2 A1 00 ")) << "the pairing ended as usual";
    EXPECT_EQ(device.commandsSeen(0x11), reads + 1) << "only the read after the pairing";
}

TEST_F(RadioWindow, RepliesThatMustChangeNothing) {
    radio->show();
    pump();
    const QByteArray stored = radioFileTable(3);
    const auto gridText = [&] {
        QStringList t;
        for (int r = 1; r <= 16; ++r)
            t << cell(r, 1) + cell(r, 2) + cell(r, 3);
        return t;
    };
    const QStringList before = gridText();

    // A table whose CRC does not match.
    device.faults.badTableCrc = true;
    // A table full of 0x33 with a wrong CRC must change neither the grid nor the stored file.
    device.setRadioTable(QByteArray(96, 0x33));
    radio->readTableBtnClick();
    pump();
    EXPECT_EQ(gridText(), before);
    EXPECT_EQ(radioFileTable(3), stored);
    device.faults.badTableCrc = false;
    device.setRadioTable(table);

    // A pairing reply naming a cell past the sixteenth, or giving no code.
    const struct {
        QByteArray body;
        const char* line; // what the log says of the reply: it did arrive
    } replies[] = {
        {QByteArray::fromHex("10C1B2A1000502"), " > Привязано новое радио-устройство N33 тип 5 код C1 B2 A1 00 "},
        {QByteArray::fromHex("04000000000502"), " > Процедура привязки прервана"},
    };
    for (const auto& r : replies) {
        device.faults.pairingReplyBody = r.body;
        select(5);
        const int reads = device.commandsSeen(0x11);
        radio->startLinkBtnClick();
        pump(600);
        EXPECT_TRUE(rf()->log->toPlainText().contains(QString::fromUtf8(r.line))) << rf()->log->toPlainText().toStdString();
        EXPECT_EQ(device.commandsSeen(0x11), reads) << "no table read follows: " << r.body.toHex().toStdString();
        EXPECT_EQ(gridText(), before) << r.body.toHex().toStdString();
        EXPECT_EQ(radioFileTable(3), stored) << r.body.toHex().toStdString();
    }
    device.faults.pairingReplyBody.clear();

    // Another device on the cable by the time a deletion is sent.
    select(3);
    prompt.answers = {true};
    QByteArray otherImage(682, 0);
    // The device's image now carries code 1, so the deletion must be stopped after the
    // confirmation with a mismatch box. The device's table must stay as it was.
    otherImage[18] = 0x01;
    device.setImage(otherImage);
    prompt.shown.clear();
    radio->delSensorBtnClick();
    pump();
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1].text, QStringLiteral("Код подключенного УО не соответствует коду УО в текущей записи!"));
    EXPECT_EQ(gridText(), before);
    EXPECT_EQ(radioFileTable(3), stored);
    EXPECT_EQ(device.radioTable(), table);
}

TEST_F(RadioWindow, CancelDuringAPairingSendsTheCancelPacket) {
    radio->show();
    pump();
    select(5);
    radio->startLinkBtnClick();
    pump(50);
    EXPECT_TRUE(rf()->cancelBtn->isEnabled());
    radio->cancelBtnClick();
    pump(50);
    // The cancel packet is 0x51, 0x12, the object code and four zero bytes, followed by a one-byte
    // block checksum over those ten bytes.
    QByteArray expected = QByteArray::fromHex("5112207d000000000000");
    expected.append(char(BlockChecksum(reinterpret_cast<const std::uint8_t*>(expected.constData()), int(expected.size()))));
    EXPECT_EQ(lastCommand(0x12), expected);
    EXPECT_EQ(cell(5, 1), QString());
}

// A radio file of another length is renamed aside before the table read replaces it, and the operator
// is told where it went.
TEST_F(RadioWindow, ARadioFileOfAnotherLengthIsSetAsideAndTold) {
    {
        QFile f(ws->radioPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte more than the 864000 bytes of a whole store.
        f.write(QByteArray(864001, 0x05));
    }
    // The workspace rereads the radio file so that it sees the oversized file before the window
    // opens.
    loadWorkspaceRadio(*ws);
    radio->show();
    pump();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание!"));
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("RadioSensors.V7.bad-"))) << prompt.shown[0].text.toStdString();
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("RadioSensors.V7.bad-*")});
    ASSERT_EQ(aside.size(), 1);
    // The file set aside keeps the whole 864001 bytes, and a new file receives the table at slot
    // 3.
    EXPECT_EQ(QFileInfo(dir.filePath(aside[0])).size(), 864001);
    EXPECT_EQ(radioFileTable(3), table);
}

TEST_F(FormFixture, TheRadioStoreIsLoadedOnlyWhenWhole) {
    // 864000 bytes are 9000 slots of 96. Byte 288 is the first byte of slot 3, marked so that
    // loading can be seen.
    QByteArray radioFile(864000, 0);
    radioFile[96 * 3] = 0x42;
    {
        QFile f(QFileInfo(ws->databasePath).dir().filePath(QStringLiteral("RadioSensors.V7")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(radioFile);
    }
    open();
    EXPECT_EQ(ws->radio.table(3)[0], 0x42);
    form.reset();
    {
        QFile f(ws->radioPath());
        // One byte short of a whole store. A fresh workspace and setup must then ignore the file
        // and leave slot 3 zeroed.
        ASSERT_TRUE(f.resize(863999));
    }
    ws = std::make_unique<Workspace>();
    SetUp();
    open();
    EXPECT_EQ(ws->radio.table(3)[0], 0) << "a file of another size is ignored";
}
