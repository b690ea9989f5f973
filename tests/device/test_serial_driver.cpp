// The serial-port cable driver over a pseudo-terminal: first with a peer scripted byte by byte, then
// with the simulated device behind the terminal and the real exchanges on the real clock.
#include "image.h"
#include "prog.h"
#include "pty_device.h"
#include "serial_ftdi_driver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace uoo7;

namespace {
struct Pty {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QString path;
    Pty() {
        ::grantpt(master);
        ::unlockpt(master);
        path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty() { ::close(master); }
    QByteArray readAvailable(int waitMs = 1000) {
        pollfd p{master, POLLIN, 0};
        QByteArray out;
        if (::poll(&p, 1, waitMs) > 0) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, n);
        }
        return out;
    }
};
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
    for (int i = 0; i < 200 && rx < 5; ++i) {
        ASSERT_EQ(driver.getStatus(h, &rx, &tx, &ev), kFtOk);
        if (rx < 5)
            ::usleep(1000);
    }
    ASSERT_EQ(rx, 5u);
    char got[8] = {};
    std::uint32_t n = 0;
    ASSERT_EQ(driver.read(h, got, rx, &n), kFtOk);
    EXPECT_EQ(QByteArray(got, int(n)), QByteArray("READY"));
    EXPECT_EQ(driver.close(h), kFtOk);
    EXPECT_NE(driver.getStatus(h, &rx, &tx, &ev), kFtOk) << "a closed handle is refused";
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
