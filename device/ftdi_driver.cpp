/*
 * Opens and sets up an FTDI cable through any FtdiDriver backend, and provides the
 * event-descriptor wake that frees a thread waiting on the line from another thread. OpenFtdiCable
 * counts cables, fills the caller's device list, opens one by serial number and then applies the
 * line settings; ftdiListSerial reads serial numbers back out of that list.
 */
#include "ftdi_driver.h"

#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace uoo7 {

// Non-blocking, so take never waits when nothing was raised; if eventfd fails, fd_ stays negative
// and raise and take do nothing.
LineWake::LineWake() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LineWake::~LineWake() {
    if (fd_ >= 0)
        ::close(fd_);
}

void LineWake::raise() {
    // A write per raise (the descriptor counts them), so that no raise is ever lost to a take that
    // runs at the same moment; the waiter's take reads them all at once.
    if (fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
}

void LineWake::take() {
    if (fd_ >= 0) {
        std::uint64_t count = 0;
        // A plain eventfd read returns the whole count and resets it to zero, so several raises
        // are taken by one read.
        [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count); // nothing there: EAGAIN
    }
}

QString ftdiListSerial(const std::uint8_t* list, int i) {
    const auto* s = reinterpret_cast<const char*>(list + i * kFtListEntrySize + kFtSerialOffset);
    // strnlen stops at 16 bytes, so a serial that fills its field without a terminator still reads
    // without running into the next bytes.
    return QString::fromLatin1(s, qsizetype(strnlen(s, kFtSerialSize)));
}

int OpenFtdiCable(FtdiDriver& driver, const QString& serial, std::uint8_t* list, FtHandle* handle, LineSetup setup) {
    *handle = 0;
    std::uint32_t count = 0;
    if (driver.countDevices(&count) != kFtOk || count == 0)
        return kOpenNoCable;
    // Ten entries of 100 bytes: `list` must have room for 1000 bytes, and `listed` goes in as that
    // capacity.
    std::memset(list, 0, kFtListEntries * kFtListEntrySize);
    std::uint32_t listed = kFtListEntries;
    if (driver.listDevices(list, &listed) != kFtOk)
        return kOpenDriverFailure;
    // An empty serial picks entry 0, the first cable the driver listed.
    const QByteArray wanted = (serial.isEmpty() ? ftdiListSerial(list, 0) : serial).toLatin1();
    FtHandle h = 0;
    if (driver.openBySerial(wanted.constData(), &h) != kFtOk || h == 0)
        return kOpenDriverFailure;
    bool failed = false;
    // Failures are OR-ed so every setting is still issued; any one of them closes the handle and
    // leaves *handle at 0.
    failed |= driver.setBaudRate(h, 115200) != kFtOk;
    failed |= driver.setDataCharacteristics(h, 8, 0, 0) != kFtOk;
    failed |= driver.setFlowControl(h, 0, 0, 0) != kFtOk;
    if (setup == LineSetup::LatencyTimer)
        failed |= driver.setLatencyTimer(h, 100) != kFtOk;
    else
        failed |= driver.setTimeouts(h, 50, 20) != kFtOk;
    if (failed) {
        driver.close(h);
        return kOpenDriverFailure;
    }
    *handle = h;
    return kOpened;
}

} // namespace uoo7
