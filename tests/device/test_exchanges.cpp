/*
 * Drives the programming controller (FTDI_Controller) and the reading controller (FTDI_ReadCtrl)
 * against a simulated device behind a simulated FTDI driver, all sharing one virtual clock, and
 * checks the bytes exchanged, the time spent and the result codes. SetUp attaches the fixture's
 * device to the driver under one serial. The program and read helpers open a cable, run an
 * optional hook on the opened controller, and then call Start. They turn an open failure into 100
 * plus the open code, so it can be told apart from a run result in a single int. stopAfter is the
 * usual hook: it makes the clock press Stop once enough virtual time has passed.
 */
#include "image.h"
#include "prog.h"
#include "sim_ftdi_driver.h"

#include <gtest/gtest.h>

#include <functional>

using namespace uoo7;
using namespace uoo7::sim;

namespace {
// Builds the frame the device expects for one block: the 0x3A start byte, a length byte, the data,
// then BlockChecksum over everything before it. For example, 32 data bytes give a 35-byte frame.
QByteArray frame(const QByteArray& data) {
    QByteArray f;
    f.append(char(0x3A)).append(char(data.size())).append(data);
    f.append(char(BlockChecksum(reinterpret_cast<const std::uint8_t*>(f.constData()), int(f.size()))));
    return f;
}
const QByteArray kProgV7("PROG_V7\0", 8);
// The end frame is a frame with no data. Its last byte is the checksum of the start byte alone,
// which the Checks test pins at 0xC6.
const QByteArray kEnd("\x3A\x00\xC6", 3);

// The pattern i*7+3, cut to a byte, gives no two neighbouring bytes alike, so a dropped, repeated
// or reordered block changes what the device stores. Bytes 0, 1 and 2 are 3, 10 and 17.
QByteArray testImage(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

class Exchange : public ::testing::Test {
protected:
    VirtualClock clock;
    SimDevice device{clock};
    SimFtdiDriver driver{clock};

    void SetUp() override { driver.attach(QStringLiteral("FT5XK2QA"), &device); }

    // Returns Start's run code, or 100+open when the cable did not open. `during` runs after the
    // open and before Start, so it can press Stop or install clock hooks on the live controller.
    int program(const QByteArray& image, const std::function<void(FTDI_Controller&)>& during = {}) {
        FTDI_Controller c(driver, clock);
        const int open = c.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), int(image.size()));
        if (open != kOpened)
            return 100 + open;
        if (during)
            during(c);
        return c.Start();
    }

    struct ReadOutcome {
        int result;
        QByteArray data;
        QString version;
    };
    // Data, length and version are copied out before returning because the controller is local to
    // this call.
    ReadOutcome read(const std::function<void(FTDI_Controller&)>& during = {}) {
        FTDI_ReadCtrl c(driver, clock);
        const int open = c.OpenCable();
        if (open != kOpened)
            return {100 + open, {}, {}};
        if (during)
            during(c);
        const int r = c.Start();
        return {r, QByteArray(reinterpret_cast<const char*>(c.data()), c.dataLength()), c.version()};
    }

    // Presses stop once `ms` of virtual time have passed.
    static std::function<void(FTDI_Controller&)> stopAfter(VirtualClock& clock, std::uint64_t ms) {
        // afterSleep receives the clock's time after each sleep. Stop is pressed at the first
        // sleep whose time reaches ms, and again at every later one.
        return [&clock, ms](FTDI_Controller& c) {
            clock.afterSleep = [&c, ms](std::uint64_t t) {
                if (t >= ms)
                    c.Stop();
            };
        };
    }
};
} // namespace

// A 682-byte image splits into 21 frames of 32 bytes (672 bytes) and one 10-byte frame. The link
// must run at 115200 baud, with settings {8, 0, 0} and latency 100.
TEST_F(Exchange, ProgrammingAnExtendedImageSendsTheExactFrameSequence) {
    const QByteArray image = testImage(682);
    ASSERT_EQ(program(image), kRunDone);
    EXPECT_EQ(device.image(), image);
    EXPECT_EQ(driver.lastBaud, 115200u);
    EXPECT_EQ(driver.lastDataCharacteristics, (std::array<std::uint8_t, 3>{8, 0, 0}));
    EXPECT_EQ(driver.lastLatency, 100);

    std::vector<QByteArray> want = {kProgV7, "WRITE"};
    for (int off = 0; off < 672; off += 32)
        want.push_back(frame(image.mid(off, 32)));
    want.push_back(frame(image.mid(672, 10)));
    want.push_back(kEnd);
    EXPECT_EQ(device.hostWrites(), want);
    // 2 commands + 21 full frames + 1 short frame + 1 end frame = 25 writes.
    EXPECT_EQ(want.size(), 2u + 21 + 1 + 1);

    // With "READY" the first frame waits for the device's first "NEXT".
    const auto& t = device.transcript();
    // Finds the first host write starting with ':', which is the first data frame. The transcript
    // entry just before it must be the device's "NEXT".
    const auto firstFrame = std::find_if(t.begin(), t.end(), [](auto& e) { return e.fromHost && e.bytes.startsWith(':'); });
    ASSERT_NE(firstFrame, t.end());
    EXPECT_FALSE((firstFrame - 1)->fromHost);
    EXPECT_EQ((firstFrame - 1)->bytes, QByteArray("NEXT"));
}

// With the readyNext fault the device answers "READYNEXT", and the host must send the first frame
// straight away without waiting for a separate "NEXT". A 637-byte image is 19×32 = 608 bytes plus
// a 29-byte tail, so there are 23 writes in all.
TEST_F(Exchange, ReadyNextTakesTheFirstShortLayoutFrameUnasked) {
    device.faults.readyNext = true;
    const QByteArray image = testImage(637);
    ASSERT_EQ(program(image), kRunDone);
    EXPECT_EQ(device.image(), image);
    const std::vector<QByteArray> writes = device.hostWrites();
    ASSERT_EQ(writes.size(), 2u + 19 + 1 + 1);
    EXPECT_EQ(writes[2], frame(image.left(32)));
    EXPECT_EQ(writes[21], frame(image.mid(608, 29)));
    EXPECT_EQ(writes[22], kEnd);
    const auto& t = device.transcript();
    const auto readyNext = std::find_if(t.begin(), t.end(), [](auto& e) { return e.bytes == "READYNEXT"; });
    ASSERT_NE(readyNext, t.end());
    EXPECT_TRUE((readyNext + 1)->fromHost);
    EXPECT_EQ((readyNext + 1)->bytes, frame(image.left(32)));
}

// A device that stays silent while entering programming makes the controller repeat "PROG_V7"
// until Stop. Over 60000 ms at one command per 200 ms that is 300 commands. The read's stop is set
// at 120000 because the clock already stands past the first minute.
TEST_F(Exchange, ADeviceThatNeverAnswersWaitsForTheOperatorsStop) {
    device.faults.silent = {Phase::EnterProgramming};
    EXPECT_EQ(program(testImage(682), stopAfter(clock, 60000)), kRunStopped);
    EXPECT_EQ(device.progCommands, 300) << "one \"PROG_V7\" every 200 ms for a minute";
    EXPECT_EQ(read(stopAfter(clock, 120000)).result, kRunStopped);
}

// Silence after the first frame ends the programming with a device error. The elapsed time must
// fall between 4010 and 4300 ms.
TEST_F(Exchange, SilenceDuringTheTransferIsADeviceError) {
    device.faults.silent = {Phase::Transfer};
    ASSERT_EQ(program(testImage(682)), kRunDeviceError);
    // The first frame went out at "NEXT"; then 401 polls of 10 ms without an answer.
    EXPECT_GE(clock.tick(), 4010u);
    EXPECT_LT(clock.tick(), 4300u);

    // A separate device and driver carry the reading case, but they share the clock, so the time
    // is measured from `before`. On failure the controller's last write is "ERROR", and at least
    // 1200 + 2010 ms pass.
    SimDevice quiet(clock);
    quiet.setImage(testImage(682));
    quiet.faults.silent = {Phase::ReadTransfer};
    SimFtdiDriver d2(clock);
    d2.attach(QStringLiteral("A"), &quiet);
    FTDI_ReadCtrl c(d2, clock);
    ASSERT_EQ(c.OpenCable(), kOpened);
    const std::uint32_t before = clock.tick();
    EXPECT_EQ(c.Start(), kRunDeviceError);
    EXPECT_EQ(quiet.hostWrites().back(), QByteArray("ERROR"));
    EXPECT_GE(clock.tick() - before, 1200u + 2010u);
}

// Each phase gets a fresh device and driver, so an error injected in one phase cannot leak into
// the next one's run.
TEST_F(Exchange, AnErrorInAnyPhaseIsADeviceError) {
    for (Phase p : {Phase::EnterProgramming, Phase::Write, Phase::Transfer}) {
        SimDevice d(clock);
        d.faults.error = {p};
        SimFtdiDriver drv(clock);
        drv.attach(QStringLiteral("X"), &d);
        FTDI_Controller c(drv, clock);
        const QByteArray image = testImage(682);
        ASSERT_EQ(c.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), 682), kOpened);
        EXPECT_EQ(c.Start(), kRunDeviceError) << int(p);
    }
    for (Phase p : {Phase::EnterProgramming, Phase::Read}) {
        SimDevice d(clock);
        d.setImage(testImage(682));
        d.faults.error = {p};
        SimFtdiDriver drv(clock);
        drv.attach(QStringLiteral("X"), &d);
        FTDI_ReadCtrl c(drv, clock);
        ASSERT_EQ(c.OpenCable(), kOpened);
        EXPECT_EQ(c.Start(), kRunDeviceError) << int(p);
    }
}

// After frame 3 the device puts two replies into one poll. The extra reply must not count as a
// second "NEXT": the image still matches, and the writes stay at 2 + 22 frames + end frame = 25.
TEST_F(Exchange, TwoRepliesInOnePollAreIgnored) {
    device.faults.mergedNextAfterFrame = 3;
    const QByteArray image = testImage(682);
    ASSERT_EQ(program(image), kRunDone);
    EXPECT_EQ(device.image(), image) << "no frame was sent twice or skipped";
    EXPECT_EQ(device.hostWrites().size(), 2u + 23);
}

// A read sends "PROG_V7", "DEVICE" and "READ", then one "NEXT" per incoming frame, and closes with
// "OK". The version parts 20, 27 and 4 come back as the text "20.27.4".
TEST_F(Exchange, ReadingGetsTheVersionAndTheImage) {
    const QByteArray image = testImage(682);
    device.setImage(image);
    device.setVersion(20, 27, 4);
    const ReadOutcome r = read();
    ASSERT_EQ(r.result, kRunDone);
    EXPECT_EQ(r.data, image);
    EXPECT_EQ(r.version, QStringLiteral("20.27.4"));
    const std::vector<QByteArray> w = device.hostWrites();
    EXPECT_EQ(w[0], kProgV7);
    EXPECT_EQ(w[1], QByteArray("DEVICE"));
    EXPECT_EQ(w[2], QByteArray("READ"));
    EXPECT_EQ(std::count(w.begin(), w.end(), QByteArray("NEXT")), 23) << "22 data frames and the end frame";
    EXPECT_EQ(w.back(), QByteArray("OK"));
}

// A short, long or badly summed version frame leaves the version as the placeholder text, but the
// 637 data bytes are still read. "DEVICE" is sent four times in total, so the bad reply is asked
// for again before the read goes on.
TEST_F(Exchange, BadVersionFramesLeaveTheVersionUnknownButTheDataIsRead) {
    using VF = Faults::VersionFrame;
    for (VF f : {VF::TooShort, VF::TooLong, VF::BadChecksum}) {
        SimDevice d(clock);
        d.setImage(testImage(637));
        d.faults.version = f;
        SimFtdiDriver drv(clock);
        drv.attach(QStringLiteral("X"), &d);
        FTDI_ReadCtrl c(drv, clock);
        ASSERT_EQ(c.OpenCable(), kOpened);
        ASSERT_EQ(c.Start(), kRunDone) << int(f);
        EXPECT_EQ(c.version(), QStringLiteral("Н/Д"));
        EXPECT_EQ(c.dataLength(), 637);
        const auto w = d.hostWrites();
        EXPECT_EQ(std::count(w.begin(), w.end(), QByteArray("DEVICE")), 4);
    }
}

// A frame with a bad checksum, or 4097 bytes served, ends the read with a device error and a final
// "ERROR" write. Exactly 4096 bytes still pass.
TEST_F(Exchange, ABadFrameOrTooMuchDataEndsTheReadWithError) {
    const std::vector<std::function<void(Faults&)>> faults = {
        [](Faults& f) { f.badChecksumFrame = 5; },
        [](Faults& f) { f.serveBytes = 4097; },
    };
    for (const auto& fault : faults) {
        SimDevice d(clock);
        d.setImage(testImage(682));
        fault(d.faults);
        SimFtdiDriver drv(clock);
        drv.attach(QStringLiteral("X"), &d);
        FTDI_ReadCtrl c(drv, clock);
        ASSERT_EQ(c.OpenCable(), kOpened);
        EXPECT_EQ(c.Start(), kRunDeviceError);
        EXPECT_EQ(d.hostWrites().back(), QByteArray("ERROR"));
    }
    // Exactly 4096 bytes still fit.
    device.faults.serveBytes = 4096;
    EXPECT_EQ(read().result, kRunDone);
}

// Each row fails one driver operation, or unplugs the cable after 5 writes, and gives the expected
// programming and reading codes. A failure in Count means no cable was found. Other open-time
// operations give kOpenDriverFailure. Write, Status and unplugging fail during the run.
TEST_F(Exchange, DriverFailuresAndMissingCables) {
    using Op = SimFtdiDriver::Op;
    struct Case {
        std::optional<Op> failing;
        int unplugAfterWrites;
        int programming, reading;
    };
    const Case cases[] = {
        {Op::Count, -1, 100 + kOpenNoCable, 100 + kOpenNoCable},
        {Op::List, -1, 100 + kOpenDriverFailure, 100 + kOpenDriverFailure},
        {Op::Open, -1, 100 + kOpenDriverFailure, 100 + kOpenDriverFailure},
        {Op::Baud, -1, 100 + kOpenDriverFailure, 100 + kOpenDriverFailure},
        {Op::Latency, -1, 100 + kOpenDriverFailure, 100 + kOpenDriverFailure},
        {Op::Write, -1, kRunDriverFailure, kRunDriverFailure},
        {Op::Status, -1, kRunDriverFailure, kRunDriverFailure},
        {std::nullopt, 5, kRunDriverFailure, kRunDriverFailure},
    };
    for (const Case& c : cases) {
        SimDevice d(clock);
        d.setImage(testImage(682));
        SimFtdiDriver drv(clock);
        drv.attach(QStringLiteral("X"), &d);
        drv.failing = c.failing;
        drv.unplugAfterWrites = c.unplugAfterWrites;
        {
            FTDI_Controller p(drv, clock);
            const QByteArray image = testImage(682);
            const int open = p.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), 682);
            // Op::N only labels the row that has no failing operation.
            EXPECT_EQ(open == kOpened ? p.Start() : 100 + open, c.programming) << int(c.failing.value_or(Op::N));
        }
        EXPECT_FALSE(drv.isOpen()) << "the cable is closed after every outcome";
        // The same device is attached again under "Y", and the reading controller is pointed at
        // that serial.
        drv.attach(QStringLiteral("Y"), &d);
        FTDI_ReadCtrl r(drv, clock);
        r.SetCableSerial(QStringLiteral("Y"));
        const int open = r.OpenCable();
        EXPECT_EQ(open == kOpened ? r.Start() : 100 + open, c.reading) << int(c.failing.value_or(Op::N));
    }

    // A failed setting still lets the others be issued, then the device is closed.
    SimFtdiDriver drv(clock);
    drv.attach(QStringLiteral("X"), &device);
    drv.failing = Op::Data;
    FTDI_Controller p(drv, clock);
    EXPECT_EQ(p.OpenCable(), kOpenDriverFailure);
    EXPECT_EQ(drv.calls(Op::Flow), 1);
    EXPECT_EQ(drv.calls(Op::Latency), 1);
    EXPECT_EQ(drv.calls(Op::Close), 1);
    EXPECT_EQ(p.Start(), kRunDriverFailure) << "nothing is open";
}

// With two cables attached, SetCableSerial chooses the second one. Only that device receives the
// image, and the fixture's device stays empty.
TEST_F(Exchange, TheChosenCableIsOpenedAndTheFirstOtherwise) {
    SimDevice second(clock);
    driver.attach(QStringLiteral("FT99ZZ"), &second);
    FTDI_Controller c(driver, clock);
    c.SetCableSerial(QStringLiteral("FT99ZZ"));
    const QByteArray image = testImage(637);
    ASSERT_EQ(c.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), 637), kOpened);
    ASSERT_EQ(c.Start(), kRunDone);
    EXPECT_EQ(second.image(), image);
    EXPECT_TRUE(device.image().isEmpty());
}

// Round trip through both controllers. A 682-byte layout-1 image built from a record is programmed
// and read back. The CRC over all 682 bytes, including the stored CRC, is zero. Parsing gives
// layout 1, and device code 777 sits little-endian in bytes 18–19.
TEST_F(Exchange, AProgrammedImageReadsBackWhole) {
    ObjectRecord rec;
    rec.setText(fld::CardName, QStringLiteral("Карта"));
    rec.setDeviceCode(777);
    SeededRandomBytes random(1);
    std::uint8_t image[682];
    std::uint16_t crc = 0;
    ASSERT_EQ(BuildDeviceImage(&rec, image, &crc, 1, clock, random), 682);
    ASSERT_EQ(program(QByteArray(reinterpret_cast<const char*>(image), 682)), kRunDone);
    const ReadOutcome r = read();
    ASSERT_EQ(r.result, kRunDone);
    ASSERT_EQ(r.data.size(), 682);
    EXPECT_EQ(Crc16Kermit(reinterpret_cast<const std::uint8_t*>(r.data.constData()), 682), 0);
    std::uint8_t parsed[682];
    int layout = -1;
    ASSERT_TRUE(ParseDeviceImage(reinterpret_cast<const std::uint8_t*>(r.data.constData()), 682, parsed, &layout));
    EXPECT_EQ(layout, 1);
    EXPECT_EQ(parsed[18] | parsed[19] << 8, 777);
}

// A device left in live mode by the control or radio window (its modem log streaming) enters
// programming on "PROG_V7" and stops its live reports, so programming and reading complete.
TEST_F(Exchange, ADeviceLeftInLiveModeIsProgrammedAndReadAfterwards) {
    // The handshake string is fed straight to the device to put it into live mode. Then 100 steps
    // of 100 ms let ten seconds of reports pile up unread before programming starts.
    device.modemLog = true;
    const QByteArray handshake("NJFOI_JQCXD_O3\0", 15);
    device.receive(reinterpret_cast<const std::uint8_t*>(handshake.constData()), std::size_t(handshake.size()));
    for (int i = 0; i < 100; ++i) { // ten seconds of live reports waiting unread
        clock.advance(100);
        device.available();
    }
    const QByteArray image = testImage(682);
    // The stop guards turn a run that never finishes into kRunStopped, so the kRunDone check fails
    // instead of the test hanging.
    ASSERT_EQ(program(image, stopAfter(clock, 60000)), kRunDone);
    EXPECT_EQ(device.image(), image);
    const ReadOutcome r = read(stopAfter(clock, 120000));
    ASSERT_EQ(r.result, kRunDone);
    EXPECT_EQ(r.data, image);
    // Five more seconds of virtual time must produce no bytes from the device.
    for (int i = 0; i < 50; ++i) {
        clock.advance(100);
        EXPECT_EQ(device.available(), 0u) << "no live reports in programming mode";
    }
}

// Each open and run code maps to its message. The device-error text differs between programming
// and reading according to the bool argument, and kRunStopped has no text.
TEST(ReasonTexts, EveryCodeHasItsText) {
    EXPECT_EQ(openFailureText(kOpenNoCable), QStringLiteral("Кабель FTDI не найден."));
    EXPECT_EQ(openFailureText(kOpenDriverFailure),
              QStringLiteral("Драйвер FTDI не отвечает.\nПроверьте наличие драйвера и перезапустите программу."));
    EXPECT_EQ(runFailureText(kRunDriverFailure, true), QStringLiteral("Ошибка при обращении к устройству FTDI."));
    EXPECT_EQ(runFailureText(kRunDeviceError, true), QStringLiteral("УОО вернул ошибку при программировании"));
    EXPECT_EQ(runFailureText(kRunDeviceError, false), QStringLiteral("УОО вернул ошибку при считывании"));
    EXPECT_EQ(runFailureText(kRunStopped, true), QString());
}

// Stop pressed before Start makes Start return kRunStopped without sending a single "PROG_V7".
TEST_F(Exchange, AStopBeforeTheStartHolds) {
    device.faults.silent = {Phase::EnterProgramming};
    EXPECT_EQ(program(testImage(682), [](FTDI_Controller& c) { c.Stop(); }), kRunStopped);
    EXPECT_EQ(device.progCommands, 0);
}
