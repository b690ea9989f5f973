#include "serial_ftdi_driver.h"
#include "virtual_cables.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace uoo7;

namespace {
bool listed(const QString& serial, const QString& port) {
    for (const SerialCable& c : SerialFtdiDriver().cables())
        if (c.serial == serial && c.port == port)
            return true;
    return false;
}
} // namespace

TEST(VirtualCables, AnAnnouncedDeviceIsListedBesideTheRealCablesUntilWithdrawn) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    const QString pty = QString::fromLocal8Bit(::ptsname(master));

    const QString serial = virtualCableSerial(QCoreApplication::applicationPid());
    EXPECT_TRUE(serial.startsWith(QLatin1String("VIRT")));
    EXPECT_LE(serial.size(), 15) << "fits the driver's serial number field";
    ASSERT_TRUE(announceVirtualCable(serial, pty));
    EXPECT_TRUE(listed(serial, pty));

    // The driver opens it by that serial number like any cable.
    SerialFtdiDriver driver;
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    FtHandle h = 0;
    EXPECT_EQ(OpenFtdiCable(driver, serial, list, &h, LineSetup::LatencyTimer), kOpened);
    driver.close(h);

    withdrawVirtualCable(serial);
    EXPECT_FALSE(listed(serial, pty));
    ::close(master);
}

TEST(VirtualCables, ALinkLeftByAnEndedSimulatorIsNotListed) {
    const QString serial = virtualCableSerial(2147483600); // no such process
    ASSERT_TRUE(announceVirtualCable(serial, QStringLiteral("/dev/null")));
    EXPECT_FALSE(listed(serial, QStringLiteral("/dev/null")));
    withdrawVirtualCable(serial);
}
