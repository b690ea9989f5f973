// The keys window with its two dialogs, as an installer uses them: a key read from a (simulated)
// reader, a key typed from the monitoring station's card, deleting, and what lands in the record, the
// database file and the device image. Modal dialogs are driven from timers while they run.
#include "enter_key_dialog.h"
#include "form_fixture.h"
#include "image.h"
#include "key_slots.h"
#include "keys_form.h"
#include "manual_key_dialog.h"
#include "sim_onewire.h"
#include "ui_enter_key_dialog.h"
#include "ui_keys_form.h"
#include "ui_manual_key_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace uoo7;
using namespace uoo7::test;
using Reader = sim::SimOneWireReader;

namespace {
// Runs `action` once `ready` holds, checking every few milliseconds while a modal dialog runs; gives
// up (closing every dialog) after 20 s so that a fault fails the test instead of hanging it.
void when(std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer;
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (ready()) {
            timer->stop();
            action();
        } else if (since->elapsed() > 20000) {
            timer->stop();
            ADD_FAILURE() << "a dialog never got where the test waited for it";
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->reject();
        } else {
            return;
        }
        timer->deleteLater();
        delete since;
    });
    timer->start(2);
}

// Destroyed on the worker thread as it ends, after its "finished" was posted: holds that end until the
// user-interface thread has handled what was posted before (the dialog's handler of that end), so the
// handler runs while the dialog is still waiting for the worker. Gives up after 3 s rather than hang.
struct HoldsTheWorkersEnd : QObject {
    ~HoldsTheWorkersEnd() override {
        auto served = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(qApp, [served] { served->release(); }, Qt::QueuedConnection);
        served->tryAcquire(1, 3000);
    }
};

// A reader whose blocked read ends with a failure when told to stop, as some reader libraries do.
class FailsWhenStopped final : public OneWireReader {
public:
    std::atomic<bool> blocking{false};
    int Enum1WirePorts() override { return 1; }
    int Open1WirePort(int) override { return 0; }
    int Read1WireBlocking(int, std::uint8_t*) override {
        std::unique_lock<std::mutex> lk(lock_);
        blocking = true;
        stopped_.wait(lk, [this] { return stop_; });
        (new HoldsTheWorkersEnd)->deleteLater(); // goes as the worker thread ends
        return 9;
    }
    int StopAll1WireOperations() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        stopped_.notify_all();
        return 0;
    }
    int Close1WirePort(int) override { return 0; }

private:
    std::mutex lock_;
    std::condition_variable stopped_;
    bool stop_ = false;
};

class KeysWindow : public FormFixture {
protected:
    Reader reader{clock};
    std::unique_ptr<TenterKeyDialog> enter;
    std::unique_ptr<TmanualKeyDlg> manual;
    std::unique_ptr<TkeysForm> keys;

    void SetUp() override {
        FormFixture::SetUp();
        clock.advance(1000000); // a tick count as the system gives it
        ObjectRecord r = usedRecord(32032, QStringLiteral("К-1"), QStringLiteral("Склад"));
        r.setOptions(1u << opt::Partitions);
        r.setLayout(1);
        writeDatabase({{0, r}});
        open();
        enter = std::make_unique<TenterKeyDialog>(reader, clock, prompt);
        manual = std::make_unique<TmanualKeyDlg>(clock, prompt);
        keys = std::make_unique<TkeysForm>(*ws, prompt, clock);
        keys->setKeyDialogs(enter.get(), manual.get());
        keys->show();
    }
    void TearDown() override {
        keys.reset();
        enter.reset();
        manual.reset();
        FormFixture::TearDown();
    }
    Ui::TkeysForm* kf() { return keys->form(); }
    void at(int partition, int row) {
        kf()->TabControl1->setCurrentIndex(partition);
        kf()->keysTab->setCurrentCell(row, 1);
    }
    const std::uint8_t* slotBytes(int partition, int row) { return ws->db.slot(0).bytes.data() + keySlotOffset(partition, row); }
    QString state(int row) { return kf()->keysTab->item(row, 2)->text(); }
    QByteArray savedSlot(int partition, int row) {
        ObjectDatabase back;
        EXPECT_TRUE(LoadDatabase(ws->databasePath, back));
        return QByteArray(reinterpret_cast<const char*>(back.slot(0).bytes.data() + keySlotOffset(partition, row)), 16);
    }
    // Reads a key through the reading dialog: four touches 350 ms apart, then OK.
    void readKey(std::array<std::uint8_t, 6> serial) {
        reader.script({Reader::touch(serial, 350), Reader::touch(serial, 350), Reader::touch(serial, 350),
                       Reader::touch(serial, 350)});
        when([&] { return enter->isVisible() && enter->form()->okButton->isEnabled(); },
             [&] {
                 EXPECT_TRUE(enter->form()->keyOkLabel->isVisible());
                 EXPECT_FALSE(enter->form()->keyProgress->isVisible());
                 enter->form()->okButton->click();
             });
        keys->keyEnterBtnClick();
    }
    void typeKey(const QString& text) {
        when([&] { return manual->isVisible(); },
             [&, text] {
                 manual->form()->keyEdit->setText(text);
                 manual->form()->okButton->click();
             });
        keys->keyManualBtnClick();
    }
};
} // namespace

// Partition 0 shows only its note; going to a partition with keys neither grows the window nor leaves
// a gap above the table.
TEST_F(KeysWindow, ChoosingAPartitionMovesNothing) {
    kf()->TabControl1->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const QSize size = keys->size();
    const QRect done = kf()->Button1->geometry();
    kf()->TabControl1->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QRect table = kf()->keysTab->geometry();
    for (int partition : {3, 0, 7}) {
        kf()->TabControl1->setCurrentIndex(partition);
        QCoreApplication::processEvents();
        EXPECT_EQ(keys->size(), size) << partition;
        EXPECT_EQ(kf()->Button1->geometry(), done) << partition;
        if (partition == 0)
            continue;
        EXPECT_EQ(kf()->keysTab->geometry(), table) << partition;
        EXPECT_LE(kf()->Label44->geometry().top() - kf()->TabControl1->geometry().bottom(), 12) << partition;
    }
}

TEST_F(KeysWindow, AKeyReadFromTheReaderLandsInTheRecordTheFileAndTheImage) {
    EXPECT_TRUE(kf()->Label1->isVisible()) << "tab 0 shows its notice only";
    EXPECT_FALSE(kf()->keysTab->isVisible());
    EXPECT_FALSE(kf()->keyManageBox->isVisible());
    at(1, 1);
    EXPECT_TRUE(kf()->keysTab->isVisible());
    EXPECT_FALSE(kf()->Label1->isVisible());
    EXPECT_EQ(state(1), QStringLiteral("Свободно"));
    EXPECT_EQ(kf()->KeyLastDateLabel->text(), QStringLiteral("---"));
    EXPECT_FALSE(kf()->Label2->isVisible());

    readKey({0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    EXPECT_EQ(enter->form()->keyLabel->text(), QStringLiteral("40 50 20 0c 04 01 "));
    const KeySlotView v{slotBytes(1, 1)};
    EXPECT_TRUE(v.isSet());
    EXPECT_EQ(v.subscriber(), 1);
    const std::uint8_t code[6] = {0x01, 0x04, 0x0C, 0x20, 0x50, 0x40};
    EXPECT_TRUE(std::equal(code, code + 6, v.code()));
    EXPECT_NEAR(v.enteredAt(), toDayCount(clock.now()), 1.0 / 86400) << "entered now";
    EXPECT_EQ(state(1), QStringLiteral("Установлен (40 50 20 0c 04 01 )"));
    EXPECT_EQ(kf()->keysTab->item(1, 1)->text(), QStringLiteral("Абонент 1 (Ответственный)"));
    EXPECT_NE(kf()->KeyLastDateLabel->text(), QStringLiteral("---"));
    EXPECT_TRUE(kf()->Label2->isVisible());
    EXPECT_EQ(savedSlot(1, 1), QByteArray(reinterpret_cast<const char*>(slotBytes(1, 1)), 16));
    EXPECT_FALSE(enter->hasWorker()) << "the worker is released";

    // The next programming carries the code in its key table.
    std::uint8_t image[kImageExtendedSize];
    SeededRandomBytes random(1);
    ASSERT_EQ(BuildDeviceImage(&ws->db.slot(0), image, nullptr, 1, clock, random), kImageExtendedSize);
    EXPECT_TRUE(std::equal(code, code + 6, image + kImageExtendedKeys));
}

TEST_F(KeysWindow, AReaderFailureIsToldOnceAndChangesNothing) {
    at(1, 2);
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"no reader port", [&] { reader.ports = 0; }},
        {"port does not open", [&] { reader.openResult = -1; }},
        {"read fails", [&] { reader.script({Reader::nothing(), Reader::failure(9)}); }},
    };
    for (const auto& c : cases) {
        reader.ports = 1;
        reader.openResult = 0;
        reader.script({});
        c.arrange();
        prompt.shown.clear();
        keys->keyEnterBtnClick();
        ASSERT_EQ(prompt.shown.size(), 1u) << c.what;
        EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Ошибка устройства чтения ключа. Проверьте подключение "
                                                       "считывателя и наличие драйверов 1Wire"))
            << c.what;
        EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание!"));
        EXPECT_FALSE(KeySlotView{slotBytes(1, 2)}.isSet()) << c.what;
        // The worker ends after its completion call, then releases itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !enter->hasWorker(); }, 10000)) << c.what;
    }
    EXPECT_FALSE(kf()->Label2->isVisible());
}

TEST_F(KeysWindow, CancelWhileAReadBlocksEndsQuietly) {
    at(3, 1);
    reader.script({Reader::blockUntilStopped()});
    when([&] { return reader.blocking(); }, [&] { enter->form()->cancelBtn->click(); });
    keys->keyEnterBtnClick();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_FALSE(enter->hasWorker());
    EXPECT_FALSE(KeySlotView{slotBytes(3, 1)}.isSet());

    // Esc cancels in the same way.
    reader.script({Reader::blockUntilStopped()});
    when([&] { return reader.blocking(); }, [&] { QTest::keyClick(enter.get(), Qt::Key_Escape); });
    keys->keyEnterBtnClick();
    EXPECT_FALSE(enter->hasWorker()) << "no worker outlives its showing";
    EXPECT_TRUE(prompt.shown.empty());

    // A key read and then cancelled is discarded too: the slot, the file and the warning stay as they were.
    const QByteArray before(reinterpret_cast<const char*>(slotBytes(3, 1)), 16);
    const int closes = reader.closes();
    reader.script({Reader::touch({7, 7, 7, 7, 7, 7}, 350), Reader::touch({7, 7, 7, 7, 7, 7}, 350),
                   Reader::touch({7, 7, 7, 7, 7, 7}, 350), Reader::touch({7, 7, 7, 7, 7, 7}, 350)});
    when([&] { return enter->isVisible() && enter->form()->okButton->isEnabled(); },
         [&] { enter->form()->cancelBtn->click(); });
    keys->keyEnterBtnClick();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(slotBytes(3, 1)), 16), before);
    EXPECT_EQ(savedSlot(3, 1), QByteArray(16, 0));
    EXPECT_FALSE(kf()->Label2->isVisible());
    EXPECT_EQ(reader.closes(), closes + 1) << "the port is closed once a showing";
}

// Cancel while a read blocks, and the read then fails: the failure is told, and the failed worker's end,
// handled while Cancel still waits for the worker, must not release it a second time.
TEST_F(KeysWindow, AReadThatFailsOnCancelIsReleasedOnce) {
    FailsWhenStopped failing;
    TenterKeyDialog dialog(failing, clock, prompt);
    std::uint8_t partitionKeys[96] = {};
    when([&] { return failing.blocking.load(); }, [&] { dialog.form()->cancelBtn->click(); });
    EXPECT_EQ(dialog.RunForPartition(partitionKeys), int(QDialog::Rejected));
    EXPECT_FALSE(dialog.hasWorker());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("Ошибка устройства чтения ключа")));
}

// The same key in a second slot of one partition asks first (default "Нет"); in another partition it
// is bound without a word.
TEST_F(KeysWindow, TheSameKeyTwiceInAPartitionAsksFirst) {
    const std::uint8_t code[6] = {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
    setKeySlot(ws->db.slot(0).bytes.data() + keySlotOffset(2, 4), 7, code, 46000);
    const QString question =
        QStringLiteral("Этот ключ уже привязан к разделу 2 (ячейка 4, абонент 7). Привязать его ещё раз?");
    at(2, 1);
    prompt.answers = {false};
    typeKey(QStringLiteral("0A1B2C3D4E5F"));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, question);
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(prompt.shown[0].byDefault, Prompt::Default::No);
    EXPECT_FALSE(KeySlotView{slotBytes(2, 1)}.isSet()) << "No binds nothing";
    EXPECT_FALSE(kf()->Label2->isVisible());

    // Read from the reader: the same question; Yes binds it.
    prompt.shown.clear();
    prompt.answers = {true};
    at(2, 5);
    readKey({0x5F, 0x67, 0x8F, 0xB5, 0x51, 0x00}); // serial bytes whose groups are that code
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, question);
    EXPECT_TRUE(std::equal(code, code + 6, KeySlotView{slotBytes(2, 5)}.code()));

    // The key in another partition: no question.
    prompt.shown.clear();
    at(3, 1);
    typeKey(QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(KeySlotView{slotBytes(3, 1)}.isSet());
}

TEST_F(KeysWindow, TheEntryDateShowsAboveATenthOfADay) {
    const std::uint8_t code[6] = {1, 2, 3, 4, 5, 6};
    setKeySlot(ws->db.slot(0).bytes.data() + keySlotOffset(4, 1), 3, code, 0.1);
    setKeySlot(ws->db.slot(0).bytes.data() + keySlotOffset(4, 2), 3, code, 0.11);
    at(4, 1);
    kf()->TabControl1->setCurrentIndex(0);
    kf()->TabControl1->setCurrentIndex(4); // the label follows a tab change, not a row move
    EXPECT_EQ(kf()->KeyLastDateLabel->text(), QStringLiteral("---"));
    kf()->keysTab->setCurrentCell(2, 1);
    kf()->TabControl1->setCurrentIndex(0);
    kf()->TabControl1->setCurrentIndex(4);
    EXPECT_EQ(kf()->KeyLastDateLabel->text(), formatDayCount(0.11));
    // The header row never becomes the current one.
    kf()->keysTab->setCurrentCell(0, 1);
    EXPECT_EQ(kf()->keysTab->currentRow(), 2);
}

TEST_F(KeysWindow, AKeyTypedFromTheStationsCard) {
    at(2, 4);
    // Refused texts keep the dialog open with what was typed.
    when([&] { return manual->isVisible(); },
         [&] {
             EXPECT_FALSE(manual->form()->okButton->isEnabled());
             for (const char* bad : {"0A1B2C3D4E5", "0A1B 2C3D4E5", "0A1B2C3D4E5G"}) {
                 manual->form()->keyEdit->setText(QString::fromLatin1(bad));
                 manual->form()->okButton->click();
                 EXPECT_TRUE(manual->isVisible()) << bad;
                 EXPECT_EQ(manual->form()->keyEdit->text(), QString::fromLatin1(bad));
             }
             manual->form()->subsCombo->setCurrentIndex(4); // "Абонент 5"
             manual->form()->keyEdit->setText(QStringLiteral("0A1B2C3D4E5F"));
             manual->form()->okButton->click();
         });
    keys->keyManualBtnClick();
    ASSERT_EQ(prompt.shown.size(), 3u);
    for (const Box& b : prompt.shown) {
        EXPECT_EQ(b.text, QStringLiteral("Введен неверный код ключа!"));
        EXPECT_EQ(b.caption, QStringLiteral("Внимание"));
    }
    const KeySlotView v{slotBytes(2, 4)};
    ASSERT_TRUE(v.isSet());
    EXPECT_EQ(v.subscriber(), 5);
    const std::uint8_t groups[6] = {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
    EXPECT_TRUE(std::equal(groups, groups + 6, v.code()));
    EXPECT_EQ(state(4), QStringLiteral("Установлен (0a 1b 2c 3d 4e 5f )"));
    EXPECT_EQ(kf()->keysTab->item(4, 1)->text(), QStringLiteral("Абонент 5"));

    // Overwriting asks first ("Нет" by default); No leaves the key and the file alone.
    const QByteArray before = savedSlot(2, 4);
    prompt.shown.clear();
    prompt.answers = {false};
    keys->keyManualBtnClick();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Ключ уже установлен. Хотите перезаписать текущий ключ?"));
    EXPECT_EQ(prompt.shown[0].byDefault, Prompt::Default::No);
    EXPECT_EQ(savedSlot(2, 4), before);

    // Yes: the slot's own subscriber is not offered again.
    prompt.answers = {true};
    QStringList offered;
    when([&] { return manual->isVisible(); },
         [&] {
             for (int i = 0; i < manual->form()->subsCombo->count(); ++i)
                 offered << manual->form()->subsCombo->itemText(i);
             manual->form()->keyEdit->setText(QStringLiteral("FF0000000001"));
             manual->form()->okButton->click();
         });
    keys->keyManualBtnClick();
    EXPECT_EQ(offered.size(), 31);
    EXPECT_FALSE(offered.contains(QStringLiteral("Абонент 5")));
    EXPECT_EQ(KeySlotView{slotBytes(2, 4)}.code()[5], 0xFF) << "a group above 7F is stored as typed";
}

TEST_F(KeysWindow, DeletingAsksForASetKeyAndNothingForAFreeOne) {
    at(5, 6);
    typeKey(QStringLiteral("000000000042"));
    ASSERT_TRUE(KeySlotView{slotBytes(5, 6)}.isSet());
    prompt.shown.clear();
    at(5, 5);
    keys->keyDelBtnClick();
    EXPECT_TRUE(prompt.shown.empty()) << "a free slot: nothing asked";
    at(5, 6);
    prompt.answers = {true};
    keys->keyDelBtnClick();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Удалить текущий ключ?"));
    EXPECT_EQ(prompt.shown[0].byDefault, Prompt::Default::No);
    EXPECT_EQ(savedSlot(5, 6), QByteArray(16, 0));
    EXPECT_EQ(state(6), QStringLiteral("Свободно"));
    EXPECT_EQ(kf()->KeyLastDateLabel->text(), QStringLiteral("---"));
}

TEST_F(KeysWindow, TheMainWindowOpensItForTheCurrentRecord) {
    keys->hide();
    form->setSecondaryWindows({nullptr, nullptr, keys.get(), nullptr, nullptr});
    form->RefreshGridRow();
    EXPECT_TRUE(ui->ctrlWinBtn->isEnabled());
    bool shown = false;
    when([&] { return keys->isVisible(); },
         [&] {
             shown = true;
             EXPECT_EQ(kf()->TabControl1->currentIndex(), 0) << "opens on tab 0";
             kf()->Button1->click();
         });
    form->ctrlWinBtnClick();
    EXPECT_TRUE(shown);
}
