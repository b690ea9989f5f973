// The live command channel against the simulated device, stepped by hand on a virtual clock: every
// packet byte, the handshake, the stop-and-wait exchange with its send budget and timeouts, the reply
// parsing and the log lines Poll makes.
#include "image.h"
#include "pty_device.h"
#include "serial_ftdi_driver.h"
#include "sim_ftdi_driver.h"
#include "varden.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace uoo7;

namespace {
// The fixture writes this device code into the image low byte first at bytes 18..21, and requests
// carry it as 20 7D 00 00.
constexpr std::uint32_t kCode = 0x00007D20; // 32032

// Turns spaced hex text such as "51 0C A3" into bytes; the blanks are removed before decoding.
QByteArray hexBytes(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
// Appends one byte: BlockChecksum over every byte already in p.
QByteArray withChecksum(QByteArray p) {
    p.append(char(BlockChecksum(reinterpret_cast<const std::uint8_t*>(p.constData()), int(p.size()))));
    return p;
}

// One Poll outcome: the returned code, the log line, and the element Poll filled.
struct Polled {
    int result;
    QString text;
    t_ftdi_data reply;
};

// The channel sits on a simulated cable named FT1 and runs in Stepped mode. Each step() is one
// pass of the channel's thread body, and virtual time moves only through clock.advance.
class Channel : public ::testing::Test {
protected:
    VirtualClock clock;
    sim::SimDevice device{clock};
    sim::SimFtdiDriver cables{clock};
    std::unique_ptr<FTDI_VardenCtrl> ch;

    void SetUp() override {
        // The image is 682 zero bytes with kCode written low byte first from offset 18; the device
        // takes its code from there.
        QByteArray image(682, 0);
        for (int i = 0; i < 4; ++i)
            image[18 + i] = char(kCode >> (8 * i));
        device.setImage(image);
        cables.attach(QStringLiteral("FT1"), &device);
        ch = std::make_unique<FTDI_VardenCtrl>(cables, clock, FTDI_VardenCtrl::Threading::Stepped);
        // Setup mode makes the channel redo the handshake after a timeout and turn TX and RX
        // records into log lines, as later tests check.
        ch->setSetupMode(true);
    }

    // Turns of the thread body, 10 ms of virtual time apart, until `done` or the limit.
    bool runUntil(const std::function<bool()>& done, int limit = 20000) {
        // With the default limit this covers 200 s of virtual time. done is checked before each
        // step and once more after the last.
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            ch->step();
            clock.advance(10);
        }
        return done();
    }
    void settle() {
        // Runs until no request waits in the channel, or until the step limit.
        runUntil([this] { return ch->PendingCount() == 0; });
    }
    // Everything the window would see, log records included.
    std::vector<Polled> drain() {
        std::vector<Polled> out;
        for (;;) {
            Polled p;
            // Poll returns kPollNothing once every queued reply and record has been handed out.
            p.result = ch->Poll(p.reply, p.text);
            if (p.result == kPollNothing)
                return out;
            out.push_back(p);
        }
    }
    // The replies only.
    std::vector<Polled> replies() {
        std::vector<Polled> out;
        for (Polled& p : drain())
            if (p.reply.cmd != kTxRecord && p.reply.cmd != kRxRecord)
                out.push_back(p);
        return out;
    }
    // The command packets the host wrote, the handshake left out.
    std::vector<QByteArray> commands() const {
        std::vector<QByteArray> out;
        // hostWrites keeps each host write in order; the handshake writes start with NJFOI and are
        // left out.
        for (const QByteArray& w : device.hostWrites())
            if (!w.startsWith("NJFOI"))
                out.push_back(w);
        return out;
    }
};
} // namespace

// Each packet is 51, the command byte, its parameters and a trailing checksum byte. The table
// write adds a length byte of 98, then the 96 table bytes, then their CRC-16/KERMIT low byte
// first. The state request is spelled out in full rather than built with withChecksum.
TEST_F(Channel, EveryBuilderWritesItsPacket) {
    QByteArray table(96, 0);
    // i * 7 wraps around in char, so the table holds many different byte values.
    for (int i = 0; i < 96; ++i)
        table[i] = char(i * 7);
    const std::uint16_t crc = Crc16Kermit(reinterpret_cast<const std::uint8_t*>(table.constData()), 96);
    const QByteArray code = hexBytes("20 7D 00 00");
    const struct {
        const char* what;
        std::function<void()> build;
        QByteArray packet;
    } cases[] = {
        {"device code", [&] { ch->RequestDeviceCode(); }, withChecksum(hexBytes("51 03"))},
        {"state", [&] { ch->RequestState(); }, hexBytes("51 0C A3")},
        {"output 2 on", [&] { ch->SetOutput(2, true); }, withChecksum(hexBytes("51 0D 04"))},
        {"SIM 2", [&] { ch->SelectSim(1); }, withChecksum(hexBytes("51 0D 84"))},
        {"read table", [&] { ch->ReadRadioTable(kCode); }, withChecksum(hexBytes("51 11") + code)},
        {"write table",
         [&] { ch->WriteRadioTable(kCode, reinterpret_cast<const std::uint8_t*>(table.constData()), 96); },
         withChecksum(hexBytes("51 10") + code + QByteArray(1, char(98)) + table + QByteArray(1, char(crc & 0xFF)) +
                      QByteArray(1, char(crc >> 8)))},
        // "Пожарный датчик" (type 5) into grid row 5 (slot 4), "Раздел 2".
        {"pairing", [&] { ch->StartPairing(kCode, 4, 5, 2); }, withChecksum(hexBytes("51 12") + code + hexBytes("01 04 05 02"))},
    };
    ch->Start();
    for (const auto& c : cases) {
        // The command count before the builder runs, so the wait ends on the packet this builder
        // writes.
        const std::size_t before = commands().size();
        c.build();
        // A builder only queues its request; step() writes it, taking several passes the first
        // time because the handshake goes first.
        runUntil([&] { return commands().size() > before; });
        ASSERT_GT(commands().size(), before) << c.what;
        EXPECT_EQ(commands().back().toHex(' '), c.packet.toHex(' ')) << c.what;
        // Reset drops whatever still waits for a reply, so the next packet written is the next
        // case's.
        ch->Reset();
    }
    // The very first write is the 15-byte handshake, its closing zero included.
    EXPECT_EQ(device.hostWrites().front(), QByteArray("NJFOI_JQCXD_O3\0", 15)) << "the handshake goes first, with its zero";

    // The device now holds its pairing reply for 60 s, so the cancel goes out while the start is
    // unanswered. The case list already sent one 0x12, so this start is the second and the cancel
    // the third.
    device.faults.pairingDelayMs = 60000;
    ch->StartPairing(kCode, 0, 1, 0);
    runUntil([&] { return device.commandsSeen(0x12) == 2; });
    ch->CancelPairing(kCode);
    runUntil([&] { return device.commandsSeen(0x12) == 3; });
    // A cancel is a pairing command whose four bytes after the code are all zero.
    EXPECT_EQ(commands().back().toHex(' '), withChecksum(hexBytes("51 12") + code + hexBytes("00 00 00 00")).toHex(' '));
}

TEST_F(Channel, AStateReplySetsTheOutputMaskAndAnswersTheRequest) {
    // The state reply carries these output bits into GetOutputMask.
    device.setOutputs(0x85);
    ch->Start();
    ch->RequestState();
    settle();
    EXPECT_EQ(ch->GetOutputMask(), 0x85);
    const auto r = replies();
    // One state request gives exactly one reply, returned with its command byte 0x0C as the result
    // and nine data bytes, and the device sees the command once.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, 0x0C);
    EXPECT_EQ(r[0].reply.len, 9);
    EXPECT_EQ(device.commandsSeen(0x0C), 1);
}

TEST_F(Channel, AnUnansweredRequestIsWrittenThreeTimesThenTimesOut) {
    // Three ways a reply is lost: no reply, a bad checksum, and a bad header. Each is picked
    // through a pointer to a Faults member, and all three must behave alike.
    for (auto fault : {&sim::Faults::silentCommands, &sim::Faults::badChecksumCommands, &sim::Faults::badHeaderCommands}) {
        SCOPED_TRACE(fault == &sim::Faults::silentCommands ? "silent" : "dropped reply");
        device.faults.silentCommands.clear();
        device.faults.badChecksumCommands.clear();
        device.faults.badHeaderCommands.clear();
        (device.faults.*fault).insert(0x0C);
        const int before = device.commandsSeen(0x0C);
        ch->Start();
        ch->RequestState();
        std::vector<std::uint32_t> sent;
        // Records the virtual tick each time the device sees another copy of the request, until
        // the channel reports a link failure.
        runUntil([&] {
            if (device.commandsSeen(0x0C) - before > int(sent.size()))
                sent.push_back(clock.tick());
            return ch->linkState() != 0;
        });
        EXPECT_EQ(device.commandsSeen(0x0C) - before, 3);
        ASSERT_EQ(sent.size(), 3u);
        // A resend comes more than 200 ms after the previous write; the 215 ms bound allows for
        // the 10 ms steps between looks.
        EXPECT_GT(sent[1] - sent[0], 200u);
        EXPECT_LE(sent[1] - sent[0], 215u);
        EXPECT_GT(sent[2] - sent[1], 200u);
        EXPECT_LE(sent[2] - sent[1], 215u);
        const std::vector<Polled> all = drain();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front().result, kPollFault);
        // The timeout line gives the command in decimal, so 0x0C appears as 12.
        EXPECT_EQ(all.front().text, QStringLiteral("Таймаут ожидания ответа, cmd = 12"));
        // The timed-out request is removed, leaving nothing pending.
        EXPECT_EQ(ch->PendingCount(), 0);
        // In setup mode the handshake is redone before the next command.
        const int handshakes = device.handshakes;
        device.faults.silentCommands.clear();
        ch->RequestDeviceCode();
        settle();
        EXPECT_EQ(device.handshakes, handshakes + 1);
        // Stop followed by a step closes the cable, so the next iteration's Start opens it afresh.
        ch->Stop();
        ch->step();
    }
}

// Each reply kind has its own fixed line; the outputs line shows the mask in hex, 04 for output 2
// on.
TEST_F(Channel, EachReplyMakesItsLogLine) {
    const QByteArray table(96, 0);
    const struct {
        const char* what;
        std::function<void()> build;
        int result;
        QString line;
    } cases[] = {
        {"device code", [&] { ch->RequestDeviceCode(); }, 0x03, QStringLiteral("Получен код радиоустройства")},
        {"outputs", [&] { ch->SetOutput(2, true); }, 0x0D, QStringLiteral("Установлено значение выходов: 04 ")},
        {"table written", [&] { ch->WriteRadioTable(kCode, reinterpret_cast<const std::uint8_t*>(table.constData()), 96); },
         0x10, QStringLiteral("Данные устройств записаны успешно")},
    };
    ch->Start();
    for (const auto& c : cases) {
        c.build();
        settle();
        const auto r = replies();
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].result, c.result) << c.what;
        EXPECT_EQ(r[0].text, c.line) << c.what;
    }
    // The driver refusing the cable.
    sim::SimFtdiDriver broken(clock);
    broken.attach(QStringLiteral("FT9"), &device);
    // The simulated driver refuses Open, so the first pass cannot take the cable and Poll reports
    // a fault with the driver text.
    broken.failing = sim::SimFtdiDriver::Op::Open;
    FTDI_VardenCtrl other(broken, clock, FTDI_VardenCtrl::Threading::Stepped);
    other.Start();
    other.step();
    t_ftdi_data e;
    QString text;
    EXPECT_EQ(other.Poll(e, text), kPollFault);
    EXPECT_EQ(text, QStringLiteral("Драйвер FTDI не отвечает. Проверьте наличие драйвера и перезапустите программу."));
}

// Unlike a state request, a pairing start is not resent. With 0x12 silenced the device sees it
// once, and the timeout comes only after 30 s.
TEST_F(Channel, APairingStartIsWrittenOnceAndAwaitedThirtySeconds) {
    device.faults.silentCommands.insert(0x12);
    ch->Start();
    ch->StartPairing(kCode, 2, 1, 0);
    EXPECT_TRUE(ch->IsPairing());
    std::uint32_t sentAt = 0;
    runUntil([&] {
        if (!sentAt && device.commandsSeen(0x12) == 1)
            sentAt = clock.tick();
        return ch->linkState() != 0;
    });
    EXPECT_EQ(device.commandsSeen(0x12), 1);
    // The timeout lands between 30 s and 30.1 s after the send.
    EXPECT_GT(clock.tick() - sentAt, 30000u);
    EXPECT_LT(clock.tick() - sentAt, 30100u);
    // 0x12 appears in decimal as 18.
    EXPECT_EQ(drain().front().text, QStringLiteral("Таймаут ожидания ответа, cmd = 18"));
}

// A pairing ends in one of three replies: the new device's line, the interruption line after a
// cancel, or device error 3 as a fault.
TEST_F(Channel, PairingCompletesOrIsInterruptedOrMeetsADuplicate) {
    ch->Start();
    ch->StartPairing(kCode, 4, 5, 2);
    settle();
    auto r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, 0x12);
    EXPECT_EQ(r[0].text, QStringLiteral("Привязано новое радио-устройство N21 тип 5 код C1 B2 A1 00 "));
    EXPECT_FALSE(ch->IsPairing());

    // A 20 s delay holds the pairing reply back so the cancel reaches the device first.
    device.faults.pairingDelayMs = 20000;
    ch->StartPairing(kCode, 4, 5, 2);
    runUntil([&] { return device.commandsSeen(0x12) == 2; });
    ch->CancelPairing(kCode);
    settle();
    r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text, QStringLiteral("Процедура привязки прервана"));

    // The device knows the new code already: error 3.
    QByteArray table(96, 0);
    // Placing c2 b2 a1 00 at the start of the table makes the next pairing find its code already
    // there.
    table.replace(0, 4, QByteArray::fromHex("c2b2a100"));
    device.setRadioTable(table);
    device.faults.pairingDelayMs = 1000;
    ch->StartPairing(kCode, 5, 1, 0);
    settle();
    r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, kPollFault);
    // A device error comes back as command 0xFF, and its text is deviceErrorText of the error
    // code.
    EXPECT_EQ(r[0].reply.cmd, 0xFF);
    EXPECT_EQ(r[0].text, QStringLiteral("Ошибка: Код устройства уже есть в таблице"));
}

TEST_F(Channel, TheHandshakeIsRepeatedAfterErrorAndSilence) {
    // One handshake is answered with an error and the next is not answered. The channel repeats
    // until the third succeeds, then sends the state request once.
    device.faults.handshakeErrors = 1;
    device.faults.handshakeSilences = 1;
    ch->Start();
    ch->RequestState();
    settle();
    EXPECT_EQ(device.handshakes, 3);
    EXPECT_EQ(device.commandsSeen(0x0C), 1);
    // TX and RX records make their lines in setup mode.
    const auto all = drain();
    ASSERT_GE(all.size(), 3u);
    // TX(3) is the three-byte state request. RX(12) is the 12-byte state reply, the length
    // replyPacketLength gives for 0x0C.
    EXPECT_EQ(all[0].text, QStringLiteral("TX(3): 51 0C A3 "));
    EXPECT_TRUE(all[1].text.startsWith(QStringLiteral("RX(12): AE 0C ")));
}

// A SIM switch: the command, then a new handshake, then a state. A handshake asked for while the
// command's reply is still on its way waits for it, so the reply is never read as handshake text.
TEST_F(Channel, AHandshakeAskedForWhileAReplyIsAwaitedComesAfterIt) {
    ch->Start();
    ch->RequestState();
    settle();
    drain();
    // The SIM command's reply is held back 30 ms, as noted at the step below.
    device.faults.lateCommands = {0x0D};
    ch->SelectSim(1);
    ch->step(); // the command goes out; its reply is 30 ms away
    ASSERT_EQ(device.commandsSeen(0x0D), 1);
    ASSERT_NE(ch->PendingCount(), 0);
    // The handshake asked for now must wait for the 0x0D reply still due, then run, and only then
    // the state request follows.
    ch->RequireHandshake();
    ch->RequestState();
    settle();
    std::vector<int> got;
    for (const Polled& p : replies()) {
        EXPECT_NE(p.result, kPollFault) << p.text.toStdString();
        got.push_back(p.reply.cmd);
    }
    // Replies come in order, 0x0D then 0x0C, none of them a fault. There are two handshakes in
    // all: the first one and the required one.
    EXPECT_EQ(got, (std::vector<int>{0x0D, 0x0C}));
    EXPECT_EQ(device.commandsSeen(0x0D), 1) << "answered the first time";
    EXPECT_EQ(device.handshakes, 2);
}

TEST(DeviceErrors, TextsGoByTheCodeModuloFour) {
    const QString texts[] = {
        QStringLiteral("Неверный заголовок, ошибка контрольной суммы, неверная длина командного пакета"),
        QStringLiteral("Нет такого кода команды"), QStringLiteral("Не допустимый параметр команды"),
        QStringLiteral("Код устройства уже есть в таблице")};
    // The text is chosen by the code modulo 4: 4 gives the first text, 5 the second, and 7 and 255
    // the fourth.
    for (int code : {0, 1, 2, 3, 4, 5, 7, 255})
        EXPECT_EQ(deviceErrorText(std::uint8_t(code)), texts[code % 4]) << code;
}

// A table reply is accepted only when its CRC matches and the code it names is the device's own.
TEST_F(Channel, ATableIsTakenOnlyWithItsCrcAndOnlyForTheDevicesOwnCode) {
    QByteArray table(96, 0);
    // Bytes 0 and 4 are set so the table is not all zero.
    table[0] = char(0x11);
    table[4] = 5;
    device.setRadioTable(table);
    ch->Start();
    ch->ReadRadioTable(kCode);
    settle();
    auto r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, 0x11);
    EXPECT_EQ(r[0].text, QStringLiteral("Получена таблица устройств"));
    // Length 98 is the 96 table bytes plus two CRC bytes, and the first 96 equal the table the
    // device holds.
    EXPECT_EQ(r[0].reply.len, 98);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r[0].reply.data), 96), table);

    // When the device sends a wrong table CRC, the reply turns into a fault with its own line.
    device.faults.badTableCrc = true;
    ch->ReadRadioTable(kCode);
    settle();
    r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, kPollFault);
    EXPECT_EQ(r[0].text, QStringLiteral("Ошибка: неверная контрольная сумма таблицы"));

    // Another object's code: the window polls as it runs, and the mismatch empties the queues.
    ch->ReadRadioTable(kCode + 1);
    ch->RequestState();
    r.clear();
    // Replies are collected between steps, as the window would poll, because the mismatch also
    // clears what was queued.
    runUntil([&] {
        for (const Polled& p : replies())
            r.push_back(p);
        return !r.empty();
    });
    ASSERT_EQ(r.size(), 1u);
    // 0xE1 is the result for a request naming another code. The RequestState queued behind it is
    // dropped, so only this one comes out.
    EXPECT_EQ(r[0].result, 0xE1);
    EXPECT_EQ(r[0].text, QStringLiteral("Ошибка: несоответствие кода УОО"));
    EXPECT_EQ(ch->PendingCount(), 0) << "a mismatch empties the queues";
}

TEST_F(Channel, APacketEndsWhereItsCodeSaysAndALateRestIsDropped) {
    // Two replies in one piece: the first ends at its length, the second is read on the next pass.
    device.faults.doubledCommands.insert(0x0C);
    ch->Start();
    ch->RequestState();
    settle();
    // Five more passes give the channel time to read the second packet.
    runUntil([&] { return false; }, 5);
    auto r = replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].result, 0x0C);
    EXPECT_EQ(r[1].result, 0x13);
    EXPECT_EQ(device.commandsSeen(0x0C), 1);

    // A reply whose rest comes after the read timeout is two broken packets: both dropped, and the
    // request goes again after its timeout.
    device.faults.doubledCommands.clear();
    // Now the reply arrives in two pieces with the read timeout between them.
    device.faults.splitCommands.insert(0x0C);
    ch->RequestState();
    settle();
    r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, 0x0C);
    // The count is cumulative: one from the first part and two here, meaning the request was sent
    // again after both pieces were dropped.
    EXPECT_EQ(device.commandsSeen(0x0C), 3);
}

TEST_F(Channel, PollOnNothingLeavesTheCallersElementAlone) {
    t_ftdi_data mine;
    mine.cmd = 0x42;
    mine.len = 7;
    mine.data[0] = 0x99;
    QString text = QStringLiteral("unchanged");
    // With nothing queued, Poll returns kPollNothing and leaves cmd, len and data as they were.
    EXPECT_EQ(ch->Poll(mine, text), kPollNothing);
    EXPECT_EQ(mine.cmd, 0x42);
    EXPECT_EQ(mine.len, 7);
    EXPECT_EQ(mine.data[0], 0x99);
}

TEST_F(Channel, StopClosesTheCableAndStartEmptiesBothQueues) {
    // The state request goes unanswered, so the channel still holds the cable when it is stopped.
    device.faults.silentCommands.insert(0x0C);
    ch->Start();
    ch->RequestState();
    runUntil([&] { return device.commandsSeen(0x0C) == 1; });
    EXPECT_TRUE(cables.isOpen());
    EXPECT_TRUE(ch->holdsCable());
    ch->Stop();
    // Stop takes effect on the next pass, which closes the cable.
    ch->step();
    EXPECT_FALSE(cables.isOpen());
    EXPECT_FALSE(ch->holdsCable());
    // Start removes this request, queued while stopped, together with anything left in the reply
    // queue.
    ch->RequestDeviceCode();
    ch->Start();
    EXPECT_EQ(ch->PendingCount(), 0);
    t_ftdi_data e;
    QString text;
    EXPECT_EQ(ch->Poll(e, text), kPollNothing);
}

TEST_F(Channel, ConnectionFaultsAreToldOnceEach) {
    sim::SimFtdiDriver none(clock);
    FTDI_VardenCtrl lonely(none, clock, FTDI_VardenCtrl::Threading::Stepped);
    lonely.Start();
    lonely.step();
    t_ftdi_data e;
    e.cmd = 0x42;
    QString text = QStringLiteral("x");
    // With nothing pending, the missing cable is a fault with empty text, and the caller's element
    // keeps cmd 0x42.
    EXPECT_EQ(lonely.Poll(e, text), kPollFault);
    EXPECT_EQ(text, QString()) << "no cable and nothing pending: no line";
    EXPECT_EQ(e.cmd, 0x42);
    lonely.RequestState();
    lonely.step();
    // Once a request waits, the missing cable is reported with its line, and only once: the next
    // Poll has nothing.
    EXPECT_EQ(lonely.Poll(e, text), kPollFault);
    EXPECT_EQ(text, QStringLiteral("Кабель FTDI не найден."));
    EXPECT_EQ(lonely.Poll(e, text), kPollNothing);

    // The cable goes away in the middle: the exchange holds with the driver's status.
    cables.unplugAfterWrites = 3;
    ch->Start();
    for (int i = 0; i < 3; ++i)
        ch->RequestState();
    runUntil([&] { return ch->linkState() != 0; });
    EXPECT_NE(ch->linkState(), 0);
    EXPECT_EQ(ch->Poll(e, text), kPollFault);
}

// replyPacketLength gives the whole packet length from its first bytes. It uses a fixed length per
// code, 3 for 0x10 and for 0x77, and for 0x11 the 0x62 (98) data length plus four, 102.
TEST(ReplyLength, FollowsTheCode) {
    const struct {
        QByteArray start;
        int length;
    } cases[] = {{hexBytes("AE 0C 00"), 12}, {hexBytes("AE 03 00"), 7},      {hexBytes("AE 11 62"), 102},
                 {hexBytes("AE D2 01 05"), 11}, {hexBytes("AE 12 00"), 10}, {hexBytes("AE 13 00"), 7},
                 {hexBytes("AE FF 03"), 4},  {hexBytes("AE 10 00"), 3},      {hexBytes("AE 77 00"), 3}};
    for (const auto& c : cases)
        EXPECT_EQ(replyPacketLength(reinterpret_cast<const std::uint8_t*>(c.start.constData()), int(c.start.size())),
                  c.length)
            << c.start.toHex(' ').constData();
}

TEST_F(Channel, WhatTheDeviceSendsByItselfIsHandedOn) {
    // modemLog makes the device send modem exchange lines on its own, as the 0xD2 packets checked
    // below.
    device.modemLog = true;
    ch->Start();
    ch->RequestState();
    settle();
    // The unsolicited code 0x01020304 is shown low byte first, as 04 03 02 01.
    device.sendDeviceCode(0x01020304);
    std::vector<Polled> got;
    runUntil([&] {
        for (const Polled& p : drain())
            got.push_back(p);
        return got.size() >= 8;
    }, 300);
    QStringList lines;
    for (const Polled& p : got)
        lines << p.text;
    EXPECT_TRUE(lines.contains(QStringLiteral("Получены данные устройства: код 04 03 02 01 ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("TX: AT+CSQ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("RX: +CSQ: 17,0"))) << "blanks and control characters trimmed";
    for (const Polled& p : got) {
        // RX records of 0xD2 packets carry no text; the modem line is handed on as its own
        // element.
        if (p.reply.cmd == kRxRecord && p.reply.data[1] == 0xD2) {
            EXPECT_TRUE(p.text.isEmpty()) << "a modem line's bytes make no RX line";
        }
    }
}

// The channel on its own thread, as the windows use it: builders and Poll on this thread, the exchange
// on the channel's, the device behind a pseudo-terminal. What the lock and the shared words guard is
// exercised here (and under ThreadSanitizer by the test command).
TEST(OwnThreadChannel, TalksToADeviceWhileTheWindowPollsAndResets) {
    // Real clock and a pseudo-terminal, so the timing here is real and the whole run is bounded by
    // 20 s.
    sim::SimDevice device(SystemClock::instance());
    QByteArray image(682, 0);
    // kCode's two low bytes go at offsets 18 and 19; bytes 20 and 21 stay zero.
    image[18] = char(0x20);
    image[19] = char(0x7D);
    device.setImage(image);
    sim::PtyDevice pty(device);
    ASSERT_TRUE(pty.open());
    std::atomic<bool> stop{false};
    std::thread peer([&] { pty.run(stop, 1); });
    SerialFtdiDriver driver(pty.path());
    int states = 0, tables = 0;
    {
        // Built without the Stepped argument, the channel runs its exchange on its own thread.
        FTDI_VardenCtrl ch(driver, SystemClock::instance());
        ch.setSetupMode(true);
        ch.Start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Keeps going until three state replies and two table replies have been seen, or until 20
        // s pass.
        for (int i = 0; (states < 3 || tables < 2) && std::chrono::steady_clock::now() < until; ++i) {
            // New requests are queued only when nothing is pending, so they do not pile up.
            if (ch.PendingCount() == 0) {
                ch.RequestState();
                ch.ReadRadioTable(kCode);
            }
            // Every 97th pass cancels with Reset while an exchange may be under way; the loop must
            // still reach its counts.
            if (i % 97 == 0)
                ch.Reset(); // the window's cancel while the exchange runs
            t_ftdi_data reply;
            QString text;
            for (int r = ch.Poll(reply, text); r != kPollNothing; r = ch.Poll(reply, text)) {
                states += r == 0x0C;
                tables += r == 0x11;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The channel is stopped and leaves scope before the peer thread is told to stop.
        ch.Stop();
    }
    stop = true;
    peer.join();
    EXPECT_GE(states, 3);
    EXPECT_GE(tables, 2);
}
