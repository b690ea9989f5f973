#include "serial_ftdi_driver.h"

#include "virtual_cables.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <cstring>
#include <poll.h>

namespace uoo7 {
namespace {
const QString kFixedSerial = QStringLiteral("PORT");
} // namespace

SerialFtdiDriver::SerialFtdiDriver() = default;
SerialFtdiDriver::SerialFtdiDriver(QString portPath) : fixedPort_(std::move(portPath)) {}
SerialFtdiDriver::~SerialFtdiDriver() {
    // The threads that used it have ended; their last acts on the table come before its end.
    std::lock_guard<std::mutex> g(lock_);
}

std::vector<SerialCable> SerialFtdiDriver::cables() const {
    if (!fixedPort_.isEmpty())
        return {{kFixedSerial, fixedPort_}};
    std::vector<SerialCable> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.hasVendorIdentifier() && info.vendorIdentifier() == kFtdiVendorId && !info.serialNumber().isEmpty())
            found.push_back({info.serialNumber(), info.systemLocation()});
    for (SerialCable& v : virtualCables())
        found.push_back(std::move(v));
    return found;
}

SerialFtdiDriver::Open* SerialFtdiDriver::openOf(FtHandle h) {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = open_.find(h);
    return it != open_.end() && it->second->port->isOpen() ? it->second.get() : nullptr;
}

QSerialPort* SerialFtdiDriver::portOf(FtHandle h) {
    Open* o = openOf(h);
    return o ? o->port.get() : nullptr;
}

bool SerialFtdiDriver::lineLost(const Open& o) {
    QSerialPort* p = o.port.get();
    // A cable pulled out, or a simulated device whose terminal was closed, hangs the line up: the
    // system then reports the hang-up on the descriptor, and reads give nothing ever again. Nothing
    // else would tell it from a device that is merely quiet.
    pollfd pfd{int(p->handle()), 0, 0};
    if (pfd.fd < 0 || ::poll(&pfd, 1, 0) < 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    if (!QFileInfo::exists(o.location))
        return true; // the device node is gone
    const QSerialPort::SerialPortError e = p->error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

FtStatus SerialFtdiDriver::countDevices(std::uint32_t* count) {
    std::lock_guard<std::mutex> g(lock_);
    listed_ = cables();
    *count = std::uint32_t(listed_.size());
    return kFtOk;
}

FtStatus SerialFtdiDriver::listDevices(std::uint8_t* list, std::uint32_t* count) {
    std::lock_guard<std::mutex> g(lock_);
    listed_ = cables();
    // More than ten cables: the first ten in the system's order are listed.
    const std::size_t n = std::min<std::size_t>(listed_.size(), kFtListEntries);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = list + i * kFtListEntrySize;
        std::memset(e, 0, kFtListEntrySize);
        const QByteArray s = listed_[i].serial.toLatin1().left(kFtSerialSize - 1);
        std::memcpy(e + kFtSerialOffset, s.constData(), std::size_t(s.size()));
    }
    *count = std::uint32_t(n);
    return kFtOk;
}

FtStatus SerialFtdiDriver::openBySerial(const char* serial, FtHandle* handle) {
    *handle = 0;
    std::lock_guard<std::mutex> g(lock_);
    if (listed_.empty())
        listed_ = cables();
    QString location;
    for (const SerialCable& c : listed_)
        if (c.serial.toLatin1().left(kFtSerialSize - 1) == QByteArray(serial))
            location = c.port;
    if (location.isEmpty()) {
        openError_ = QStringLiteral("%1: кабель не найден").arg(QString::fromLatin1(serial));
        return kFtDeviceNotFound;
    }
    // One user of a cable at a time: a second open would steal the port from under the first.
    for (const auto& [h, o] : open_)
        if (o->location == location || QFileInfo(o->location).canonicalFilePath() == QFileInfo(location).canonicalFilePath()) {
            openError_ = QStringLiteral("%1: кабель уже используется").arg(location);
            return kFtIoError;
        }
    auto o = std::make_unique<Open>();
    o->port = std::make_unique<QSerialPort>();
    o->port->setPortName(location);
    if (!o->port->open(QIODevice::ReadWrite)) {
        openError_ = QStringLiteral("%1: %2").arg(location, o->port->errorString());
        return kFtIoError;
    }
    // Bytes that came in while nobody had the cable open (a running device's live reports pile up in
    // the line's buffer) belong to no exchange. Left there, a hundred of them would hide every reply.
    o->port->clear(QSerialPort::Input);
    openError_.clear();
    o->location = location;
    *handle = nextHandle_++;
    open_[*handle] = std::move(o);
    return kFtOk;
}

FtStatus SerialFtdiDriver::setBaudRate(FtHandle h, std::uint32_t baud) {
    QSerialPort* p = portOf(h);
    return p && p->setBaudRate(qint32(baud)) ? kFtOk : kFtIoError;
}

FtStatus SerialFtdiDriver::setDataCharacteristics(FtHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                                  std::uint8_t parity) {
    QSerialPort* p = portOf(h);
    if (!p || bits < 5 || bits > 8)
        return kFtIoError;
    const auto stop = stopBits == 0 ? QSerialPort::OneStop : QSerialPort::TwoStop;
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                   QSerialPort::SpaceParity};
    if (parity > 4)
        return kFtIoError;
    const bool ok = p->setDataBits(QSerialPort::DataBits(bits)) && p->setStopBits(stop) &&
                    p->setParity(parities[parity]);
    return ok ? kFtOk : kFtIoError;
}

FtStatus SerialFtdiDriver::setFlowControl(FtHandle h, std::uint16_t mode, std::uint8_t, std::uint8_t) {
    QSerialPort* p = portOf(h);
    return p && p->setFlowControl(mode == 0 ? QSerialPort::NoFlowControl : QSerialPort::HardwareControl) ? kFtOk
                                                                                                        : kFtIoError;
}

FtStatus SerialFtdiDriver::setLatencyTimer(FtHandle h, std::uint8_t ms) {
    Open* o = openOf(h);
    if (!o)
        return kFtIoError;
    // The FTDI kernel driver exposes the chip's latency timer in sysfs; ports without one (or without
    // the right to change it) keep their own, which is not an error.
    const QString tty = QFileInfo(QFileInfo(o->location).canonicalFilePath()).fileName();
    QFile f(QStringLiteral("/sys/bus/usb-serial/devices/%1/latency_timer").arg(tty));
    if (f.exists() && f.open(QIODevice::WriteOnly))
        f.write(QByteArray::number(ms));
    return kFtOk;
}

FtStatus SerialFtdiDriver::setTimeouts(FtHandle h, std::uint32_t readMs, std::uint32_t writeMs) {
    Open* o = openOf(h);
    if (!o)
        return kFtIoError;
    o->readTimeout = readMs;
    o->writeTimeout = writeMs;
    return kFtOk;
}

FtStatus SerialFtdiDriver::getStatus(FtHandle h, std::uint32_t* rxQueue, std::uint32_t* txQueue, std::uint32_t* events) {
    Open* o = openOf(h);
    if (!o)
        return kFtIoError;
    QSerialPort* p = o->port.get();
    // Take what the system holds for the port without waiting (no event loop runs on this thread).
    // Asked only when the system has something: on an idle line the port would otherwise record and
    // announce a timeout every time.
    if (pollfd pfd{int(p->handle()), POLLIN, 0}; ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0)
        p->waitForReadyRead(0);
    // What arrived before a hang-up is still delivered; after that the lost line is a failure.
    if (p->bytesAvailable() == 0 && lineLost(*o))
        return kFtIoError;
    p->clearError();
    *rxQueue = std::uint32_t(p->bytesAvailable());
    *txQueue = std::uint32_t(p->bytesToWrite());
    *events = 0;
    return kFtOk;
}

FtStatus SerialFtdiDriver::read(FtHandle h, void* buffer, std::uint32_t count, std::uint32_t* got) {
    Open* o = openOf(h);
    if (!o)
        return kFtIoError;
    QSerialPort* p = o->port.get();
    if (p->bytesAvailable() < qint64(count))
        p->waitForReadyRead(int(o->readTimeout));
    // What the port already holds is still delivered; after that a lost line is a failure.
    if (p->bytesAvailable() == 0 && lineLost(*o))
        return kFtIoError;
    p->clearError();
    const qint64 n = p->read(static_cast<char*>(buffer), count);
    if (n < 0)
        return kFtIoError;
    *got = std::uint32_t(n);
    return kFtOk;
}

FtStatus SerialFtdiDriver::write(FtHandle h, const void* bytes, std::uint32_t count, std::uint32_t* written) {
    Open* o = openOf(h);
    if (!o || lineLost(*o))
        return kFtIoError;
    QSerialPort* p = o->port.get();
    const qint64 n = p->write(static_cast<const char*>(bytes), count);
    if (n < 0)
        return kFtIoError;
    // Without an event loop the bytes leave only while we wait for them.
    while (p->bytesToWrite() > 0)
        if (!p->waitForBytesWritten(int(std::max<std::uint32_t>(o->writeTimeout, 20))))
            break;
    // A write the system refused, or a line that went away meanwhile, is a failure; a write that only
    // ran out of time reports how much left.
    if (lineLost(*o))
        return kFtIoError;
    *written = std::uint32_t(n - p->bytesToWrite());
    p->clearError();
    return kFtOk;
}

FtStatus SerialFtdiDriver::waitForInput(FtHandle h, std::uint32_t ms, const LineWake& wake) {
    if (wake.fd() < 0)
        return kFtNotSupported; // a wait nothing could end early: the caller paces itself
    Open* o = openOf(h);
    if (!o)
        return kFtIoError;
    QSerialPort* p = o->port.get();
    if (p->bytesAvailable() > 0)
        return kFtOk; // taken from the system already
    // The system wakes us for bytes, a hang-up or the wake; the next status call tells which.
    pollfd fds[2] = {{int(p->handle()), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    ::poll(fds, 2, int(ms));
    return kFtOk;
}

FtStatus SerialFtdiDriver::close(FtHandle h) {
    std::unique_ptr<Open> o;
    {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = open_.find(h);
        if (it == open_.end())
            return kFtInvalidHandle;
        o = std::move(it->second);
        open_.erase(it);
    }
    o->port->close();
    return kFtOk;
}

} // namespace uoo7
