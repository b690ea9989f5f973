/*
 * Tests the exchanges with a simulated device: programming, reading, stopping, choosing the cable,
 * the operations journal and the rows marked as needing programming. Workers stores one used
 * record in slot 0 with program ID 0x0101 and layout 1, opens the form and hands it the cable
 * dialog and the read viewer. attachDevice plugs the SimDevice in under a cable serial. runToEnd
 * waits on exchangeFinished, so every check after it sees the worker's outcome already handled.
 * WhenShown reads or drives a modal dialog while it is open, then closes it.
 */
#include "form_fixture.h"
#include "ftdi_dialog.h"
#include "image.h"
#include "journal.h"
#include "journal_form.h"
#include "read_form.h"
#include "ui_journal_form.h"
#include "ui_read_form.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace uoo7;
using namespace uoo7::test;

namespace {
// Runs `act` on a dialog as soon as it is shown (modally), then lets it close.
class WhenShown : public QObject {
public:
    // The filter stays installed for the object's lifetime, so every showing of the dialog is
    // counted and acted on.
    WhenShown(QDialog* d, std::function<void(QDialog*)> act) : dialog_(d), act_(std::move(act)) {
        d->installEventFilter(this);
    }
    int shown = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == dialog_ && e->type() == QEvent::Show) {
            ++shown;
            // Queued at zero delay, so act runs inside the dialog's modal loop, after the show has
            // finished. With dialog_ as the context, the call is dropped if the dialog is
            // destroyed first.
            QTimer::singleShot(0, dialog_, [this] {
                act_(dialog_);
                // Closing with done(1) ends the modal exec, so the code that showed the dialog
                // goes on. A dialog that act already closed is left alone.
                if (dialog_->isVisible())
                    dialog_->done(1);
            });
        }
        // Returning false passes the Show event on, so the dialog still appears normally.
        return false;
    }

private:
    QDialog* dialog_;
    std::function<void(QDialog*)> act_;
};

// Failure texts are checked as one of these prefixes followed by the reason and a blank line.
const QString kProgFailure = QStringLiteral("Программирование НЕ проведено!\n\nПричина:\n");
const QString kReadFailure = QStringLiteral("СЧИТЫВАНИЕ НЕ ПРОИЗВЕДЕНО\n\nПричина:\n");

class Workers : public FormFixture {
protected:
    // The device shares the fixture's clock, so clock.advance changes what the next programming
    // produces.
    sim::SimDevice device{clock};
    TftdiDialog ftdiDialog;
    TForm2 viewer;

    void SetUp() override {
        FormFixture::SetUp();
        ObjectRecord r = usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"));
        r.setProgId(0x0101);
        r.setLayout(1);
        writeDatabase({{0, r}});
        open();
        // The viewer receives read results and the cable dialog is used for the choice. The three
        // other secondary windows are absent.
        form->setSecondaryWindows({&ftdiDialog, &viewer, nullptr, nullptr, nullptr});
    }
    void attachDevice() { cables.attach(QStringLiteral("FT1AB2C3"), &device); }
    // Starts with `start` and waits until the worker's outcome has been handled.
    void runToEnd(const std::function<void()>& start) {
        // The spy is made before start, so a finish raised during start is still counted. The wait
        // allows up to 30 seconds.
        QSignalSpy done(form.get(), &TForm1::exchangeFinished);
        start();
        ASSERT_TRUE(done.wait(30000));
        EXPECT_FALSE(form->workerAlive());
    }
    // The last two image bytes are the CRC, low byte first. Bytes 0x34 then 0x12 give 0x1234.
    std::uint16_t deviceCrc() const {
        const QByteArray& img = device.image();
        return std::uint16_t(std::uint8_t(img.at(img.size() - 2)) | std::uint8_t(img.at(img.size() - 1)) << 8);
    }
};
} // namespace

TEST_F(Workers, ProgrammingStampsTheRecordAndSavesTheDatabase) {
    attachDevice();
    runToEnd([&] {
        form->ProgBtnClick();
        // While it runs: the busy indicator, the stop caption, the list locked.
        EXPECT_EQ(ui->ProgBtn->text(), QStringLiteral("Остановить"));
        // isVisibleTo checks the indicator against the form, without needing the form shown on
        // screen.
        EXPECT_TRUE(ui->Progress->isVisibleTo(form.get()));
        EXPECT_FALSE(ui->SetsGrid->isEnabled());
        EXPECT_FALSE(ui->SpeedButton1->isEnabled());
        EXPECT_FALSE(ui->BitBtn1->isEnabled());
        EXPECT_FALSE(ui->SearchEdit->isEnabled());
    });
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              QStringLiteral("Программирование произведено успешно!\n\nВыключите УОО и снимите перемычку "
                             "программирования.\nНа ПЦН удалите и снова поставьте УОО на обслуживание!"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Операция завершена"));
    // The full layout is 682 bytes long.
    EXPECT_EQ(device.image().size(), 682);
    const std::uint16_t first = deviceCrc();
    const ObjectRecord& r = ws->db.slot(0);
    // After programming, the record's program ID is the CRC of the image written, and the old ID
    // moves to prevProgId.
    EXPECT_EQ(r.progId(), first);
    EXPECT_EQ(r.prevProgId(), 0x0101);
    EXPECT_TRUE(r.isProgrammed());
    // Shown as four upper-case hex digits, zero-padded. 0xA3 reads "00A3".
    EXPECT_EQ(ui->ProgID1->text(), QString::number(first, 16).rightJustified(4, QLatin1Char('0')).toUpper());
    EXPECT_EQ(ui->ProgID2->text(), QStringLiteral("0101"));
    EXPECT_EQ(ui->ProgBtn->text(), QStringLiteral("Программировать"));
    EXPECT_TRUE(ui->SetsGrid->isEnabled());
    EXPECT_FALSE(ui->Progress->isVisibleTo(form.get()));
    ObjectDatabase saved;
    // Loading the file again proves the stamped record was saved, not only changed in memory.
    ASSERT_TRUE(LoadDatabase(ws->databasePath, saved));
    EXPECT_EQ(saved.slot(0), r);

    // One second later, a second programming shifts the first CRC into prevProgId and stamps the
    // new one.
    clock.advance(1000);
    runToEnd([&] { form->ProgBtnClick(); });
    EXPECT_EQ(ws->db.slot(0).prevProgId(), first);
    EXPECT_EQ(ws->db.slot(0).progId(), deviceCrc());
}

TEST_F(Workers, FailuresAreFramedAndLeaveRecordAndFileAlone) {
    // The file's bytes are captured before either attempt, so both failures are compared against
    // them.
    const QByteArray fileBefore = [&] {
        QFile f(ws->databasePath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const ObjectRecord before = ws->db.slot(0);
    runToEnd([&] { form->ProgBtnClick(); }); // no cable at all
    attachDevice();
    // The device reports an error in its write phase.
    device.faults.error = {sim::Phase::Write};
    runToEnd([&] { form->ProgBtnClick(); });
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].text, kProgFailure + QStringLiteral("Кабель FTDI не найден.\n\n"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(prompt.shown[1].text, kProgFailure + QStringLiteral("УОО вернул ошибку при программировании\n\n"));
    // Neither failure stamps the record or rewrites the database file.
    EXPECT_EQ(ws->db.slot(0), before);
    QFile f(ws->databasePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), fileBefore);
}

// Slot 1 is empty, so the click is refused with a message before any worker starts.
TEST_F(Workers, AnEmptySlotIsNotProgrammed) {
    attachDevice();
    selectRow(2);
    form->ProgBtnClick();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание"));
    EXPECT_FALSE(form->workerAlive());
    EXPECT_FALSE(form->programming());
}

TEST_F(Workers, StoppingShowsTheAdviceOnceAndNothingAfter) {
    attachDevice();
    // The device never answers when told to enter programming, so the worker waits until it is
    // stopped.
    device.faults.silent = {sim::Phase::EnterProgramming};
    runToEnd([&] {
        form->ProgBtnClick();
        // The second click is the stop.
        form->ProgBtnClick();
        // Until the stopped worker has ended, no new exchange can start.
        EXPECT_FALSE(ui->ProgBtn->isEnabled());
        EXPECT_FALSE(ui->SpeedButton1->isEnabled());
        EXPECT_TRUE(ui->SetsGrid->isEnabled());
        EXPECT_EQ(ui->ProgBtn->text(), QStringLiteral("Программировать"));
    });
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The stop advice is the one message, a System box, even after the stopped worker ends.
    EXPECT_EQ(prompt.shown[0].kind, Box::System);
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Операция не завершена"));
    EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("Программирование ОСТАНОВЛЕНО! УОО V7 остался не запрограммированным.")));
    EXPECT_TRUE(ui->ProgBtn->isEnabled());
    EXPECT_TRUE(ui->SpeedButton1->isEnabled());
    EXPECT_FALSE(ws->db.slot(0).isProgrammed());

    // The read is started and stopped the same way, and its message is a plain notice.
    runToEnd([&] {
        form->SpeedButton1Click();
        form->SpeedButton1Click();
    });
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1].text, QStringLiteral("Считывание ОСТАНОВЛЕНО!"));
    EXPECT_EQ(prompt.shown[1].caption, QStringLiteral("Внимание!"));
}

TEST_F(Workers, ReadingFillsTheViewer) {
    attachDevice();
    // The record is built in the short layout: BuildDeviceImage yields 637 bytes, and the backup
    // address is left out.
    ObjectRecord rec = usedRecord(4321, QStringLiteral("Карта-7"), QString());
    rec.setText(fld::ServerAddr1, u"10.1.2.3");
    rec.setText(fld::BackupAddr1, u"9.9.9.9"); // not in the short layout
    // Zone 2's type and output 4's profile are set straight in the record's bytes, so the viewer's
    // combos must show 5 and 2.
    rec.bytes[fld::ZoneTypes.offset + 1] = 5;
    rec.bytes[fld::OutputProfiles.offset + 3] = 2;
    rec.setOptions(1u << opt::RemoteParams);
    // A fixed time and seeded random bytes make the image repeatable.
    VirtualClock at(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 3)));
    SeededRandomBytes random(7);
    std::uint8_t image[682];
    ASSERT_EQ(BuildDeviceImage(&rec, image, nullptr, 0, at, random), 637);
    device.setImage(QByteArray(reinterpret_cast<const char*>(image), 637));
    // With no version answer, the viewer shows "Н/Д" for the version.
    device.faults.silent = {sim::Phase::Version};

    Ui::TForm2* v = viewer.form();
    QString shownCard, shownTime, shownVersion, shownBackup, shownServer;
    int zone2 = -1, buzzer = -1;
    bool params = false;
    // The viewer is read from inside the hook because WhenShown closes it right after.
    WhenShown hook(&viewer, [&](QDialog*) {
        shownCard = v->NCardEdit->text();
        shownTime = v->Label17->text();
        shownVersion = v->versionEdit->text();
        shownBackup = v->Ip1ResEdit->text();
        shownServer = v->Ip1GsmEdit->text();
        zone2 = v->Cord2->currentIndex();
        buzzer = v->RelayComboBox4->currentIndex();
        params = v->allowParamsUpdate->isChecked();
    });
    runToEnd([&] { form->SpeedButton1Click(); });
    EXPECT_EQ(hook.shown, 1);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(shownCard, QStringLiteral("Карта-7"));
    // The programming time is shown without leading zeros: 5 March 2026, 09:04:03, reads "5.3.26
    // 9:4:3".
    EXPECT_EQ(shownTime, QStringLiteral("5.3.26 9:4:3"));
    EXPECT_EQ(shownVersion, QStringLiteral("Н/Д"));
    EXPECT_EQ(shownBackup, QString());
    EXPECT_EQ(shownServer, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(zone2, 5);
    EXPECT_EQ(buzzer, 2);
    EXPECT_TRUE(params);
    EXPECT_EQ(v->CodeUoo->text(), QStringLiteral("4321"));
    EXPECT_EQ(ui->SpeedButton1->text(), QStringLiteral("Считать"));
    EXPECT_TRUE(ui->SetsGrid->isEnabled());
    // Reading shows the device in the viewer but stamps nothing on the record.
    EXPECT_EQ(ws->db.slot(0).progId(), 0x0101) << "reading changes no record";
}

TEST_F(Workers, AReadDeviceIsComparedWithTheRecordOfItsCode) {
    attachDevice();
    // Programming writes slot 0's record, code 1234, to the device.
    runToEnd([&] { form->ProgBtnClick(); });
    prompt.shown.clear();
    Ui::TForm2* v = viewer.form();
    QString summary, tab;
    QStringList rows;
    WhenShown hook(&viewer, [&](QDialog*) {
        summary = v->DiffSummary->text();
        tab = v->ReadTabs->tabText(v->ReadTabs->indexOf(v->DiffPage));
        rows.clear();
        for (int i = 0; i < v->DiffList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = v->DiffList->topLevelItem(i);
            rows << it->text(0) + u'|' + it->text(1) + u'|' + it->text(2);
        }
    });
    // The current row is another object: the record is found by the code read.
    ObjectRecord other = usedRecord(77, QStringLiteral("К-2"), QStringLiteral("Дом"));
    // Slot 4 holds code 77 and is made current directly. The compare still picks record 1 by the
    // code read from the device.
    ws->db.slot(4) = other;
    ws->currentSlot = 4;
    runToEnd([&] { form->SpeedButton1Click(); });
    EXPECT_EQ(summary, QStringLiteral("Настройки устройства совпадают с записью 1"));
    EXPECT_TRUE(rows.isEmpty());

    // Zone 3's type and the first SMS number are changed in the record after programming, so each
    // becomes one difference row.
    ws->db.slot(0).bytes[fld::ZoneTypes.offset + 2] = 2;
    ws->db.slot(0).setText(fld::SmsNumber1, u"89001234567");
    runToEnd([&] { form->SpeedButton1Click(); });
    EXPECT_EQ(summary, QStringLiteral("Сравнение с записью 1: у неё тот же код УО 1234"));
    EXPECT_EQ(tab, QStringLiteral("Отличия от базы (2)"));
    // Each row reads field|device value|record value. The device has no SMS number, so its column
    // is empty.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Шлейф 3: тип|Отключен|Пожарный шлейф"),
                                 QStringLiteral("Номер 1 для отправки SMS||89001234567")}));
}

TEST_F(Workers, ProgrammingAndReadingAreJournalledAndAChangedObjectIsMarkedAndFiltered) {
    attachDevice();
    // Slot 6 holds a record never programmed, which is the row the filter should keep.
    ws->db.slot(6) = usedRecord(99, QStringLiteral("К-7"), QStringLiteral("Гараж"));
    WhenShown closeViewer(&viewer, [](QDialog*) {});
    ObjectGridModel* model = form->gridModel();
    // A header icon marks a row that needs programming.
    EXPECT_FALSE(model->headerData(0, Qt::Vertical, Qt::DecorationRole).isNull()) << "never programmed";
    runToEnd([&] { form->ProgBtnClick(); });
    runToEnd([&] { form->SpeedButton1Click(); });
    EXPECT_TRUE(model->headerData(0, Qt::Vertical, Qt::DecorationRole).isNull());
    EXPECT_TRUE(model->data(model->index(0, 2), Qt::ToolTipRole).isNull());

    // The journal lives beside the database, with one line per exchange, oldest first.
    const std::vector<JournalEntry> lines = readJournal(ws->databasePath);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].operation, op::Program);
    EXPECT_EQ(lines[1].operation, op::Read);
    for (const JournalEntry& e : lines) {
        EXPECT_EQ(e.row, 1);
        EXPECT_EQ(e.deviceCode, 1234);
        EXPECT_EQ(e.cable, QStringLiteral("FT1AB2C3"));
        EXPECT_EQ(e.program, QStringLiteral("uoo7"));
        EXPECT_EQ(e.result, kJournalDone);
    }
    EXPECT_EQ(lines[1].message, QStringLiteral("Настройки устройства совпадают с записью 1"));

    // A setting changed after the programming: the row is marked, and says what and when.
    clock.advance(60'000);
    // The change day comes after the programming, so row 1 is marked again and its tooltip names
    // the settings.
    ws->db.slot(0).setChangedAt(toDayCount(clock.now()));
    model->refreshSlot(0);
    EXPECT_FALSE(model->headerData(0, Qt::Vertical, Qt::DecorationRole).isNull());
    EXPECT_TRUE(model->data(model->index(0, 3), Qt::ToolTipRole).toString().contains(QStringLiteral("настройки")));
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("1234")) << "no text added";

    // Only those rows: the others are hidden, the numbers stay, and the search passes the hidden ones.
    QAction* only = form->findChild<QAction*>(QStringLiteral("needsProgrammingAction"));
    ASSERT_NE(only, nullptr);
    only->setChecked(true);
    EXPECT_FALSE(ui->SetsGrid->isRowHidden(0));
    EXPECT_FALSE(ui->SetsGrid->isRowHidden(6));
    EXPECT_TRUE(ui->SetsGrid->isRowHidden(1));
    EXPECT_EQ(model->headerData(6, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("7"));
    // The result, 7, matches slot 6's header number, even though the rows between are hidden.
    EXPECT_EQ(model->findRow(1, 9000, QStringLiteral("гараж")), 7);
    model->setOnlyNeedingProgramming(true);
    // Programmed after its change, slot 6 no longer needs programming, so it is hidden and the
    // search passes it.
    ws->db.slot(6).setProgrammedAt(ws->db.slot(6).changedAt() + 1);
    model->refreshSlot(6);
    EXPECT_TRUE(ui->SetsGrid->isRowHidden(6)) << "programmed meanwhile";
    EXPECT_EQ(model->findRow(1, 9000, QStringLiteral("гараж")), -1);
    // The current row programmed stays until the operator leaves it.
    ws->db.slot(6).setProgrammedAt(0);
    model->refreshSlot(6);
    const double was = ws->db.slot(0).programmedAt();
    // The current row stays visible though programmed, until selecting row 7 moves away from it.
    ws->db.slot(0).setProgrammedAt(ws->db.slot(0).changedAt() + 1);
    model->refreshSlot(0);
    EXPECT_FALSE(ui->SetsGrid->isRowHidden(0));
    selectRow(7);
    EXPECT_TRUE(ui->SetsGrid->isRowHidden(0));
    // Both rows get back their earlier state so that turning the filter off can be checked.
    ws->db.slot(0).setProgrammedAt(was);
    model->refreshSlot(0);
    ws->db.slot(6).setProgrammedAt(ws->db.slot(6).changedAt() + 1);
    model->refreshSlot(6);
    only->setChecked(false);
    EXPECT_FALSE(ui->SetsGrid->isRowHidden(6));

    // The journal window: newest first, and a double click selects the line's object.
    selectRow(7);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_J, Qt::ControlModifier);
    auto* journal = form->findChild<TJournalForm*>();
    ASSERT_NE(journal, nullptr);
    ASSERT_EQ(journal->shown().size(), 2u);
    EXPECT_EQ(journal->shown()[0].operation, op::Read);
    journal->form()->CurrentObjectCheck->setChecked(true);
    EXPECT_EQ(journal->shown().size(), 0u) << "row 7 has no lines";
    journal->form()->CurrentObjectCheck->setChecked(false);
    journal->form()->OperationCombo->setCurrentIndex(journal->form()->OperationCombo->findData(op::Program));
    ASSERT_EQ(journal->shown().size(), 1u);
    // A double click on the remaining Program line selects its row, slot 0.
    emit journal->form()->JournalTable->doubleClicked(journal->form()->JournalTable->model()->index(0, 0));
    EXPECT_EQ(ws->currentSlot, 0);
}

TEST_F(Workers, AJournalThatCannotBeWrittenIsToldOnceAndProgrammingStillDone) {
    attachDevice();
    // A directory in place of the journal file makes every journal write fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(kJournalFileName));
    runToEnd([&] { form->ProgBtnClick(); });
    runToEnd([&] { form->ProgBtnClick(); });
    int told = 0;
    for (const auto& m : prompt.shown)
        told += m.text.startsWith(QStringLiteral("Журнал операций не ведётся")) ? 1 : 0;
    // Both programmings fail to journal, but the warning is shown only once.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(ws->db.slot(0).isProgrammed());
}

TEST_F(Workers, BadReadDataIsReported) {
    attachDevice();
    // Bytes that are all 0x11 fail the CRC check.
    QByteArray corrupt(682, '\x11');
    QByteArray tiny(98, '\x22');
    const std::uint16_t crc = Crc16Kermit(reinterpret_cast<const std::uint8_t*>(tiny.constData()), 98);
    // The 98 bytes plus their Kermit CRC, low byte first, pass the CRC check, but 100 bytes are
    // still refused as wrong data.
    tiny.append(char(crc & 0xFF)).append(char(crc >> 8)); // a CRC that checks, over 100 bytes
    device.setImage(corrupt);
    runToEnd([&] { form->SpeedButton1Click(); });
    device.setImage(tiny);
    runToEnd([&] { form->SpeedButton1Click(); });
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].text, kReadFailure + QStringLiteral("Получены неверные данные от УОО (CRC).\n\n"));
    EXPECT_EQ(prompt.shown[1].text, kReadFailure + QStringLiteral("Получены неверные данные от УОО.\n\n"));
    EXPECT_EQ(prompt.shown[1].caption, QStringLiteral("Внимание"));
}

TEST_F(Workers, TheCableIsChosenOnceForTheRun) {
    // With no cable attached, nothing is remembered.
    form->ChooseFtdiCable();
    EXPECT_EQ(ws->cableSerial, QString()) << "no cable: nothing to choose";

    cables.attach(QStringLiteral("FTONLY"), &device);
    form->ChooseFtdiCable();
    EXPECT_EQ(ws->cableSerial, QStringLiteral("FTONLY")) << "one cable is taken without asking";

    ws->cableSerial.clear();
    sim::SimDevice other(clock);
    cables.attach(QStringLiteral("FTOTHER"), &other);
    // With two cables, the dialog offers both and starts on the first. Esc must not close it, and
    // index 1 is chosen.
    WhenShown pick(&ftdiDialog, [](QDialog* d) {
        auto* c = static_cast<TftdiDialog*>(d)->devCombo();
        EXPECT_EQ(c->count(), 2);
        EXPECT_EQ(c->currentIndex(), 0);
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible()) << "Esc does not take the first cable behind the operator's back";
        c->setCurrentIndex(1);
    });
    form->ChooseFtdiCable();
    // The second call reuses the remembered cable, so the dialog appears once.
    form->ChooseFtdiCable();
    EXPECT_EQ(pick.shown, 1);
    EXPECT_EQ(ws->cableSerial, QStringLiteral("FTOTHER"));

    // The remembered cable is pulled out: the next exchange fails to open, the other cable is not used.
    cables.unplug(QStringLiteral("FTOTHER"));
    runToEnd([&] { form->ProgBtnClick(); });
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              kProgFailure +
                  QStringLiteral("Драйвер FTDI не отвечает.\nПроверьте наличие драйвера и перезапустите программу.\n\n"));
    // The exchange fails to open, and the device on the remaining cable receives no bytes.
    EXPECT_TRUE(device.hostBytes().isEmpty());
}

TEST_F(Workers, ClosingTheWindowStopsARunningWorker) {
    attachDevice();
    // The device hangs, so the worker is still running when the window is destroyed.
    device.faults.silent = {sim::Phase::EnterProgramming};
    form->ProgBtnClick();
    ASSERT_TRUE(form->workerAlive());
    form.reset(); // returns only once the worker has ended (ASan sees any later touch of the window)
    EXPECT_TRUE(prompt.shown.empty()) << "nothing is shown while the window goes";
    EXPECT_FALSE(cables.isOpen()) << "the cable was closed by the ended worker";
}

TEST_F(Workers, AStoppedWorkerEndingLaterLeavesANewEditAlone) {
    attachDevice();
    device.faults.silent = {sim::Phase::EnterProgramming};
    // Each round stops one kind of exchange, programming first and then reading.
    for (bool programming : {true, false}) {
        runToEnd([&] {
            if (programming) {
                form->ProgBtnClick();
                form->ProgBtnClick();
            } else {
                form->SpeedButton1Click();
                form->SpeedButton1Click();
            }
            form->BitBtn1Click(); // the operator starts editing before the stopped worker has ended
            ui->Edit1->setText(QStringLiteral("правка"));
            // Answers are queued for the confirmations that the cancel asks.
            prompt.answers = {true, true};
            form->BitBtn1Click(); // ... cancels it: the device buttons still wait for the worker
            EXPECT_FALSE(ui->ProgBtn->isEnabled());
            EXPECT_FALSE(ui->SpeedButton1->isEnabled());
            form->BitBtn1Click();
            ui->Edit1->setText(QStringLiteral("правка"));
        });
        // The late-ending worker leaves the new edit, its locks and its text untouched.
        EXPECT_TRUE(ws->editMode);
        EXPECT_FALSE(ui->SetsGrid->isEnabled());
        EXPECT_FALSE(ui->SearchEdit->isEnabled());
        EXPECT_FALSE(ui->ProgBtn->isEnabled());
        EXPECT_FALSE(ui->SpeedButton1->isEnabled());
        EXPECT_EQ(ui->Edit1->text(), QStringLiteral("правка"));
        // Once the edit is cancelled, the worker has ended and the device buttons open again.
        form->BitBtn1Click(); // cancel the edit for the next round
        EXPECT_TRUE(ui->ProgBtn->isEnabled());
    }
}
