/*
 * Implements the simulated driver's calls over a table of cables. Every call first passes through
 * call(), which counts it and fails it when `failing` names its op; calls that take a handle then
 * go through deviceOf(), which fails them for a closed or unplugged cable. A handle is a cable's
 * index plus one, so 0 is never handed out. Reads and writes go straight to the cable's SimDevice
 * (take and receive), and a short read first sleeps the shared clock. The cable table is guarded
 * by lock_, while lastBaud, readTimeout_ and writes_ are written outside it.
 */
#include "sim_ftdi_driver.h"

#include <cstring>

namespace uoo7::sim {

// Marks every cable with that serial, open or not; an open handle to it then fails each call with
// kFtIoError, though close still succeeds because it checks only `open`.
void SimFtdiDriver::unplug(const QString& serial) {
    std::lock_guard<std::mutex> g(lock_);
    for (Cable& c : cables_)
        if (c.serial == serial)
            c.unplugged = true;
}

// calls_ holds atomics, so counting needs no lock; a call that is made to fail is still counted.
bool SimFtdiDriver::call(Op op) {
    ++calls_[std::size_t(op)];
    return !(failing && *failing == op);
}

// Handle h names cables_[h - 1]; 0, anything past the table, a closed cable and an unplugged one
// all give nullptr.
SimDevice* SimFtdiDriver::deviceOf(FtHandle h) {
    std::lock_guard<std::mutex> g(lock_);
    if (h == 0 || h > cables_.size())
        return nullptr;
    const Cable& c = cables_[std::size_t(h - 1)];
    return c.open && !c.unplugged ? c.device : nullptr;
}

// Open cables count too; only unplugged ones are left out.
FtStatus SimFtdiDriver::countDevices(std::uint32_t* count) {
    if (!call(Op::Count))
        return kFtIoError;
    std::lock_guard<std::mutex> g(lock_);
    *count = 0;
    for (const Cable& c : cables_)
        *count += !c.unplugged;
    return kFtOk;
}

FtStatus SimFtdiDriver::listDevices(std::uint8_t* list, std::uint32_t* count) {
    if (!call(Op::List))
        return kFtIoError;
    std::lock_guard<std::mutex> g(lock_);
    std::uint32_t n = 0;
    for (const Cable& c : cables_) {
        // Cables past kFtListEntries are skipped and not counted, so count never exceeds the
        // list's room.
        if (c.unplugged || n >= kFtListEntries)
            continue;
        std::uint8_t* e = list + n * kFtListEntrySize;
        std::memset(e, 0, kFtListEntrySize);
        // The entry is zeroed first and the serial cut to kFtSerialSize - 1 bytes, so it always
        // ends in a zero byte.
        const QByteArray s = c.serial.toLatin1().left(kFtSerialSize - 1);
        std::memcpy(e + kFtSerialOffset, s.constData(), std::size_t(s.size()));
        ++n;
    }
    *count = n;
    return kFtOk;
}

FtStatus SimFtdiDriver::openBySerial(const char* serial, FtHandle* handle) {
    if (!call(Op::Open))
        return kFtIoError;
    std::lock_guard<std::mutex> g(lock_);
    for (std::size_t i = 0; i < cables_.size(); ++i)
        if (!cables_[i].unplugged && cables_[i].serial == QLatin1String(serial)) {
            // Returns at the first matching cable that is plugged in; a second cable with the same
            // serial is never tried.
            if (cables_[i].open)
                return kFtIoError; // in use
            cables_[i].open = true;
            // writes_ restarts on each open, so unplugAfterWrites counts the writes since the
            // latest open.
            writes_ = 0;
            *handle = FtHandle(i + 1);
            return kFtOk;
        }
    return kFtDeviceNotFound;
}

FtStatus SimFtdiDriver::setBaudRate(FtHandle h, std::uint32_t baud) {
    if (!call(Op::Baud) || !deviceOf(h))
        return kFtIoError;
    lastBaud = baud;
    return kFtOk;
}

FtStatus SimFtdiDriver::setDataCharacteristics(FtHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                               std::uint8_t parity) {
    if (!call(Op::Data) || !deviceOf(h))
        return kFtIoError;
    lastDataCharacteristics = {bits, stopBits, parity};
    return kFtOk;
}

FtStatus SimFtdiDriver::setFlowControl(FtHandle h, std::uint16_t, std::uint8_t, std::uint8_t) {
    return call(Op::Flow) && deviceOf(h) ? kFtOk : kFtIoError;
}

FtStatus SimFtdiDriver::setLatencyTimer(FtHandle h, std::uint8_t ms) {
    if (!call(Op::Latency) || !deviceOf(h))
        return kFtIoError;
    lastLatency = ms;
    return kFtOk;
}

FtStatus SimFtdiDriver::setTimeouts(FtHandle h, std::uint32_t readMs, std::uint32_t) {
    if (!call(Op::Timeouts) || !deviceOf(h))
        return kFtIoError;
    readTimeout_ = readMs;
    return kFtOk;
}

FtStatus SimFtdiDriver::getStatus(FtHandle h, std::uint32_t* rxQueue, std::uint32_t* txQueue, std::uint32_t* events) {
    SimDevice* d = deviceOf(h);
    // Here deviceOf runs before call, but the call is still counted whether or not the handle is
    // good.
    if (!call(Op::Status) || !d)
        return kFtIoError;
    *rxQueue = std::uint32_t(d->available());
    *txQueue = 0;
    *events = 0;
    return kFtOk;
}

FtStatus SimFtdiDriver::read(FtHandle h, void* buffer, std::uint32_t count, std::uint32_t* got) {
    SimDevice* d = deviceOf(h);
    if (!call(Op::Read) || !d)
        return kFtIoError;
    // If fewer bytes than asked are readable and a timeout is set, the clock sleeps the whole
    // timeout once, which can let pending answers come due; take then returns what there is,
    // possibly fewer than count, still with kFtOk.
    if (d->available() < count && readTimeout_ > 0)
        clock_.sleep(readTimeout_); // a read with a timeout waits for what is missing
    *got = std::uint32_t(d->take(static_cast<std::uint8_t*>(buffer), count));
    return kFtOk;
}

FtStatus SimFtdiDriver::write(FtHandle h, const void* bytes, std::uint32_t count, std::uint32_t* written) {
    SimDevice* d = deviceOf(h);
    if (!call(Op::Write) || !d)
        return kFtIoError;
    d->receive(static_cast<const std::uint8_t*>(bytes), count);
    *written = count;
    // With unplugAfterWrites = 2, the second write still reaches the device and then pulls the
    // cable, so the next call on this handle fails.
    if (unplugAfterWrites >= 0 && ++writes_ >= unplugAfterWrites) {
        std::lock_guard<std::mutex> g(lock_);
        cables_[std::size_t(h - 1)].unplugged = true;
    }
    return kFtOk;
}

FtStatus SimFtdiDriver::close(FtHandle h) {
    // The result is ignored: a failing Close is counted but still closes.
    call(Op::Close);
    std::lock_guard<std::mutex> g(lock_);
    // An unknown or closed handle gives kFtInvalidHandle; an unplugged cable that is still open
    // can be closed.
    if (h == 0 || h > cables_.size() || !cables_[std::size_t(h - 1)].open)
        return kFtInvalidHandle;
    cables_[std::size_t(h - 1)].open = false;
    return kFtOk;
}

} // namespace uoo7::sim
