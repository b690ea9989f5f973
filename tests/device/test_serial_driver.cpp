// The serial-port cable driver over a pseudo-terminal: first with a peer scripted byte by byte, then
// with the simulated device behind the terminal and the real exchanges on the real clock.
#include "image.h"
#include "prog.h"
#include "pty_device.h"
#include "serial_ftdi_driver.h"
#include "test_pty.h"

#include <QSet>
#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace uoo7;

using uoo7::test::Pty;

namespace {
// The receive-queue count once `want` bytes the peer wrote have come through the terminal (or after
// 200 ms without them: the count then shows what did come).
std::uint32_t waitingAfterPeerWrote(SerialFtdiDriver& driver, FtHandle h, std::uint32_t want) {
    std::uint32_t rx = 0, tx = 0, ev = 0;
    for (int i = 0; i < 200 && driver.getStatus(h, &rx, &tx, &ev) == kFtOk && rx < want; ++i)
        ::usleep(1000);
    return rx;
}
} // namespace

TEST(SerialDriver, CountsListsOpensAndMovesBytes) {
    Pty pty;
    SerialFtdiDriver driver(pty.path);
    std::uint32_t count = 0;
    ASSERT_EQ(driver.countDevices(&count), kFtOk);
    EXPECT_EQ(count, 1u);
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    FtHandle h = 0;
    ASSERT_EQ(OpenFtdiCable(driver, QString(), list, &h, LineSetup::LatencyTimer), kOpened);
    EXPECT_EQ(ftdiListSerial(list, 0), QStringLiteral("PORT"));

    std::uint32_t written = 0;
    ASSERT_EQ(driver.write(h, "PROG_V7\0", 8, &written), kFtOk);
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(pty.readAvailable(), QByteArray("PROG_V7\0", 8));

    // Nothing waits: the status says 0 and asks for nothing.
    std::uint32_t rx = 99, tx = 0, ev = 0;
    ASSERT_EQ(driver.getStatus(h, &rx, &tx, &ev), kFtOk);
    EXPECT_EQ(rx, 0u);

    ASSERT_EQ(::write(pty.master, "READY", 5), 5);
    rx = waitingAfterPeerWrote(driver, h, 5);
    ASSERT_EQ(rx, 5u);
    char got[8] = {};
    std::uint32_t n = 0;
    ASSERT_EQ(driver.read(h, got, rx, &n), kFtOk);
    EXPECT_EQ(QByteArray(got, int(n)), QByteArray("READY"));
    EXPECT_EQ(driver.close(h), kFtOk);
    EXPECT_NE(driver.getStatus(h, &rx, &tx, &ev), kFtOk) << "a closed handle is refused";
}

// A running device's reports that piled up while the cable was closed are not taken for replies:
// with a hundred or more bytes waiting the exchanges take none, and would never see "READY".
TEST(SerialDriver, BytesFromBeforeTheOpenAreDropped) {
    Pty pty;
    const QByteArray stale(300, char(0xAE));
    ASSERT_EQ(::write(pty.master, stale.constData(), std::size_t(stale.size())), stale.size());
    SerialFtdiDriver driver(pty.path);
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    FtHandle h = 0;
    ASSERT_EQ(OpenFtdiCable(driver, QString(), list, &h, LineSetup::LatencyTimer), kOpened);
    std::uint32_t rx = 99, tx = 0, ev = 0;
    ASSERT_EQ(driver.getStatus(h, &rx, &tx, &ev), kFtOk);
    EXPECT_EQ(rx, 0u);
    ASSERT_EQ(::write(pty.master, "READY", 5), 5);
    rx = waitingAfterPeerWrote(driver, h, 5);
    EXPECT_EQ(rx, 5u) << "what comes after the open is kept";
    driver.close(h);
}

TEST(SerialDriver, ACableInUseIsNotOpenedTwice) {
    Pty pty;
    SerialFtdiDriver driver(pty.path);
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    FtHandle first = 0, second = 0;
    ASSERT_EQ(OpenFtdiCable(driver, QString(), list, &first, LineSetup::LatencyTimer), kOpened);
    EXPECT_EQ(OpenFtdiCable(driver, QString(), list, &second, LineSetup::Timeouts), kOpenDriverFailure);
    EXPECT_EQ(second, 0u);
    EXPECT_TRUE(driver.openError().endsWith(QStringLiteral("кабель уже используется")));
    EXPECT_EQ(driver.close(first), kFtOk);
    EXPECT_EQ(OpenFtdiCable(driver, QString(), list, &second, LineSetup::Timeouts), kOpened) << "free again";
    driver.close(second);
}

TEST(SerialDriver, AnUnknownSerialNumberDoesNotOpen) {
    Pty pty;
    SerialFtdiDriver driver(pty.path);
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    FtHandle h = 0;
    EXPECT_EQ(OpenFtdiCable(driver, QStringLiteral("FT000000"), list, &h, LineSetup::LatencyTimer), kOpenDriverFailure);
    EXPECT_EQ(h, 0u);
    SerialFtdiDriver none(QStringLiteral("/dev/uoo7-no-such-port"));
    EXPECT_EQ(OpenFtdiCable(none, QString(), list, &h, LineSetup::LatencyTimer), kOpenDriverFailure);
}

TEST(SerialDriver, ProgramsAndReadsTheSimulatedDeviceOverTheTerminal) {
    sim::SimDevice device(SystemClock::instance());
    device.setVersion(20, 25, 3);
    sim::PtyDevice pty(device);
    ASSERT_TRUE(pty.open());
    std::atomic<bool> stop{false};
    std::thread peer([&] { pty.run(stop); });

    QByteArray image(637, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(255 - i % 200);
    SerialFtdiDriver driver(pty.path());
    int programmed, readResult;
    QByteArray readBack;
    QString version;
    {
        FTDI_Controller c(driver, SystemClock::instance());
        ASSERT_EQ(c.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), int(image.size())), kOpened);
        programmed = c.Start();
    }
    {
        FTDI_ReadCtrl r(driver, SystemClock::instance());
        ASSERT_EQ(r.OpenCable(), kOpened);
        readResult = r.Start();
        readBack = QByteArray(reinterpret_cast<const char*>(r.data()), r.dataLength());
        version = r.version();
    }
    stop = true;
    peer.join();
    EXPECT_EQ(programmed, kRunDone);
    EXPECT_EQ(device.image(), image);
    EXPECT_EQ(readResult, kRunDone);
    EXPECT_EQ(readBack, image);
    EXPECT_EQ(version, QStringLiteral("20.25.3"));
}

// A device that goes away in the middle of an exchange (its process killed, the cable pulled out) hangs
// the terminal up. The exchange must end with a driver failure within one poll of that, in whichever
// phase it happens, instead of polling a dead line until the operator gives up.
namespace {
struct Vanishing {
    const char* name;
    bool reading;
    QByteArray closeOn;  // the device hangs up once the host has sent this
    std::uint32_t pollMs; // the exchange's wait between two looks at the line in that phase
};
void PrintTo(const Vanishing& v, std::ostream* os) { *os << v.name; }

class VanishingDevice : public ::testing::TestWithParam<Vanishing> {};

// Plays the device on the terminal's far end from the exchange's own sleeps (on the virtual clock):
// every word is answered once, so answers never merge.
struct Peer {
    int master = -1;
    QByteArray seen;
    QSet<QByteArray> answered;
    QByteArray closeOn;
    std::optional<std::uint64_t> closedAt;

    void act(std::uint64_t now) {
        if (master < 0)
            return;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            seen.append(buf, int(n));
        }
        if (seen.contains(closeOn)) {
            ::close(master);
            master = -1;
            closedAt = now;
            return;
        }
        const std::pair<QByteArray, QByteArray> script[] = {
            {"PROG_V7", "READY"}, {"WRITE", "READYNEXT"}, {"READ", "READY"}};
        for (const auto& [word, reply] : script)
            if (seen.contains(word) && !answered.contains(word)) {
                answered.insert(word);
                ASSERT_EQ(::write(master, reply.constData(), std::size_t(reply.size())), reply.size());
                return;
            }
    }
};
} // namespace

TEST_P(VanishingDevice, EndsTheExchangeWithADriverFailureWithinOnePoll) {
    const Vanishing& v = GetParam();
    Pty pty;
    Peer peer{pty.master, {}, {}, v.closeOn, {}};
    pty.master = -1; // the peer closes it
    VirtualClock clock;
    SerialFtdiDriver driver(pty.path);
    std::unique_ptr<FTDI_Controller> c;
    if (v.reading)
        c = std::make_unique<FTDI_ReadCtrl>(driver, clock);
    else
        c = std::make_unique<FTDI_Controller>(driver, clock);
    int polls = 0;
    clock.afterSleep = [&](std::uint64_t now) {
        peer.act(now);
        if (++polls > 20000)
            c->Stop(); // a hang: fail below rather than run forever
    };
    const QByteArray image(637, '\x11');
    ASSERT_EQ(c->OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), int(image.size())), kOpened);
    const int result = c->Start();
    c.reset();
    if (peer.master >= 0)
        ::close(peer.master);

    ASSERT_TRUE(peer.closedAt.has_value()) << "the device never reached " << v.closeOn.constData();
    EXPECT_EQ(result, kRunDriverFailure);
    EXPECT_LE(clock.tick() - *peer.closedAt, v.pollMs) << "virtual ms between the hang-up and the end";
}

INSTANTIATE_TEST_SUITE_P(
    EachPhase, VanishingDevice,
    ::testing::Values(Vanishing{"ProgrammingEntry", false, "PROG_V7", 200}, Vanishing{"WriteRequest", false, "WRITE", 10},
                      Vanishing{"Frames", false, QByteArray("\x3A\x20", 2), 10},
                      Vanishing{"ReadingEntry", true, "PROG_V7", 200}, Vanishing{"Version", true, "DEVICE", 500},
                      Vanishing{"ReadRequest", true, "READ", 500}, Vanishing{"ReadFrames", true, "NEXT", 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The live channel's idle wait ends for bytes on the line, for a wake (raised before or during the
// wait) and for a hang-up. Each is there before or while the wait runs: a wait that missed one would
// last its ten minutes.
TEST(SerialDriver, AWaitForInputEndsForBytesAWakeOrAHangUp) {
    constexpr std::uint32_t kLong = 600000;
    std::optional<Pty> pty(std::in_place);
    SerialFtdiDriver driver(pty->path);
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    FtHandle h = 0;
    ASSERT_EQ(OpenFtdiCable(driver, QString(), list, &h, LineSetup::Timeouts), kOpened);
    LineWake wake;

    ASSERT_EQ(::write(pty->master, "\xAE\x00\xAE", 3), 3);
    EXPECT_EQ(driver.waitForInput(h, kLong, wake), kFtOk);
    std::uint32_t rx = 0, tx = 0, ev = 0;
    ASSERT_EQ(driver.getStatus(h, &rx, &tx, &ev), kFtOk);
    EXPECT_EQ(rx, 3u);
    EXPECT_EQ(driver.waitForInput(h, kLong, wake), kFtOk) << "bytes already taken from the system";
    char got[3];
    std::uint32_t n = 0;
    ASSERT_EQ(driver.read(h, got, 3, &n), kFtOk);

    wake.raise();
    EXPECT_EQ(driver.waitForInput(h, kLong, wake), kFtOk);
    wake.take();
    std::thread raiser([&] { wake.raise(); });
    EXPECT_EQ(driver.waitForInput(h, kLong, wake), kFtOk);
    raiser.join();
    wake.take();

    pty.reset(); // the peer hangs up
    EXPECT_EQ(driver.waitForInput(h, kLong, wake), kFtOk);
    EXPECT_NE(driver.getStatus(h, &rx, &tx, &ev), kFtOk) << "and the status tells the lost line";
    driver.close(h);
}
