// Virtual cables: a running uoo7-sim is listed beside the real cables; what a killed simulator left
// behind is neither listed nor kept.
#include "serial_ftdi_driver.h"
#include "test_pty.h"
#include "virtual_cables.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace uoo7;

namespace {
bool listed(const QString& serial) {
    for (const SerialCable& c : SerialFtdiDriver().cables())
        if (c.serial == serial)
            return true;
    return false;
}
QString linkOf(const QString& serial) { return virtualCableFolder() + QLatin1Char('/') + serial; }

} // namespace

TEST(VirtualCables, ARunningSimulatorIsListedAndItsLinkGoesWhenItIsKilled) {
    QProcess sim;
    sim.start(QStringLiteral(UOO7_SIM), {});
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    const QString pty = QString::fromUtf8(sim.readLine()).trimmed();
    const QString serial = virtualCableSerial(sim.processId());
    EXPECT_LE(serial.size(), 15) << "fits the driver's serial number field";
    ASSERT_TRUE(QFileInfo(linkOf(serial)).isSymLink());

    bool found = false;
    for (const SerialCable& c : SerialFtdiDriver().cables())
        found = found || (c.serial == serial && c.port == pty);
    EXPECT_TRUE(found);
    // The driver opens it by that serial number like any cable.
    SerialFtdiDriver driver;
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    FtHandle h = 0;
    EXPECT_EQ(OpenFtdiCable(driver, serial, list, &h, LineSetup::LatencyTimer), kOpened);
    driver.close(h);

    // Pointed elsewhere than at a pseudo-terminal, the link is no cable.
    ASSERT_TRUE(QFile::remove(linkOf(serial)));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), linkOf(serial)));
    EXPECT_FALSE(listed(serial));
    EXPECT_FALSE(QFileInfo(linkOf(serial)).isSymLink());
    ASSERT_TRUE(announceVirtualCable(serial, pty));

    // Killed, it cannot withdraw its link: the listing does.
    ::kill(pid_t(sim.processId()), SIGKILL);
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_FALSE(listed(serial));
    EXPECT_FALSE(QFileInfo(linkOf(serial)).isSymLink());
}

TEST(VirtualCables, ALinkOfAnyOtherProcessIsRemoved) {
    uoo7::test::Pty t;
    // A process that runs but is no simulator, as when a killed simulator's id has been given again.
    const QString mine = virtualCableSerial(QCoreApplication::applicationPid());
    ASSERT_TRUE(announceVirtualCable(mine, t.path));
    const QString gone = virtualCableSerial(2147483600); // no such process
    ASSERT_TRUE(announceVirtualCable(gone, t.path));
    EXPECT_FALSE(listed(mine));
    EXPECT_FALSE(listed(gone));
    EXPECT_FALSE(QFileInfo(linkOf(mine)).isSymLink());
    EXPECT_FALSE(QFileInfo(linkOf(gone)).isSymLink());
}
