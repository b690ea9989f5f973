#include "owfs_reader.h"

#include <owcapi.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace uoo7 {
namespace {
// owcapi keeps one bus for the whole process: it is opened once and stays open until another adapter is
// asked for.
std::mutex g_initLock;
QByteArray g_initDevice;
bool g_initialised = false;

// One owfs read; the text, or a null array on an error.
QByteArray owGet(const QByteArray& path) {
    char* buffer = nullptr;
    size_t length = 0;
    const ssize_t r = OW_get(path.constData(), &buffer, &length);
    QByteArray out;
    if (r >= 0 && buffer)
        out = QByteArray(buffer, qsizetype(length));
    else if (r >= 0)
        out = QByteArray("");
    std::free(buffer);
    return out;
}

// An owserver address ("host:port" or a bare port): owcapi spends seconds on one that does not answer,
// so it is tried here first, briefly. Empty when it answers; otherwise the system's reason.
QString serverUnreachable(const QByteArray& device) {
    static const QRegularExpression server(QStringLiteral("^(?:([A-Za-z0-9.\\-]+):)?(\\d{1,5})$"));
    const QRegularExpressionMatch m = server.match(QString::fromLatin1(device));
    if (!m.hasMatch())
        return {};
    const QByteArray host = m.captured(1).isEmpty() ? QByteArray("localhost") : m.captured(1).toLatin1();
    const QByteArray port = m.captured(2).toLatin1();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int e = getaddrinfo(host.constData(), port.constData(), &hints, &found); e != 0)
        return QString::fromLocal8Bit(gai_strerror(e));
    QString why;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 1000) == 1) {
                    socklen_t len = sizeof err;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                } else {
                    err = ETIMEDOUT;
                }
            }
        }
        ::close(fd);
        if (err == 0) {
            why.clear();
            break;
        }
        why = QString::fromLocal8Bit(std::strerror(err));
    }
    freeaddrinfo(found);
    return why.isEmpty() ? QString() : QStringLiteral("owserver %1 недоступен: %2").arg(QString::fromLatin1(device), why);
}

// Why the USB adapter (DS9490, USB id 04fa:2490) could not be opened, as far as the system tells.
QString usbAdapterReason() {
    const QDir devices(QStringLiteral("/sys/bus/usb/devices"));
    for (const QString& name : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto attr = [&](const char* file) {
            QFile f(devices.filePath(name) + QLatin1Char('/') + QLatin1String(file));
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
        };
        if (attr("idVendor") != "04fa" || attr("idProduct") != "2490")
            continue;
        const QString node = QStringLiteral("/dev/bus/usb/%1/%2")
                                 .arg(attr("busnum").toInt(), 3, 10, QLatin1Char('0'))
                                 .arg(attr("devnum").toInt(), 3, 10, QLatin1Char('0'));
        if (QFileInfo::exists(node) && ::access(QFile::encodeName(node).constData(), R_OK | W_OK) != 0)
            return QStringLiteral("Адаптер 1-Wire USB подключен, но у пользователя нет прав на %1 (нужно правило "
                                  "udev из README).")
                .arg(node);
        return QStringLiteral("Адаптер 1-Wire USB подключен, но занят другой программой (обычно службой owserver). "
                              "Чтобы читать ключи через неё, задайте UOO7_ONEWIRE=localhost:4304.");
    }
    return QStringLiteral("Адаптер 1-Wire USB не найден.");
}
} // namespace

BusListing parseBusListing(const QByteArray& listing) {
    static const QRegularExpression device(QStringLiteral("^([0-9A-Fa-f]{2})\\.[0-9A-Fa-f]{12}$"));
    BusListing out;
    bool bus = false;
    QByteArray key;
    for (QByteArray entry : listing.split(',')) {
        entry = entry.trimmed();
        if (entry.endsWith('/'))
            entry.chop(1);
        if (entry.startsWith("bus."))
            bus = true;
        const QRegularExpressionMatch m = device.match(QString::fromLatin1(entry));
        // The adapter's own identity chip (family 0x81) sits on every USB adapter's bus: it is no key.
        if (key.isEmpty() && m.hasMatch() && m.captured(1).compare(QLatin1String("81"), Qt::CaseInsensitive) != 0)
            key = entry;
    }
    if (!bus)
        return out;
    out.kind = key.isEmpty() ? BusListing::NoKey : BusListing::Key;
    out.entry = key;
    return out;
}

OwfsReader::OwfsReader(QByteArray device) : device_(std::move(device)) {
    if (device_.isEmpty())
        device_ = qEnvironmentVariableIsSet("UOO7_ONEWIRE") ? qgetenv("UOO7_ONEWIRE") : QByteArray("u");
}

void OwfsReader::setReason(const QString& reason) {
    std::lock_guard<std::mutex> g(reasonLock_);
    reason_ = reason;
}

QString OwfsReader::failureReason() const {
    std::lock_guard<std::mutex> g(reasonLock_);
    return reason_;
}

bool OwfsReader::ensureInit() {
    if (initState_ != 0)
        return initState_ > 0;
    initState_ = -1;
    std::lock_guard<std::mutex> g(g_initLock);
    if (g_initialised && g_initDevice == device_) {
        initState_ = 1;
        return true;
    }
    if (g_initialised) { // another adapter was asked for: owcapi has room for one bus
        OW_finish();
        g_initialised = false;
    }
    if (const QString why = serverUnreachable(device_); !why.isEmpty()) {
        setReason(why);
        return false;
    }
    if (OW_init(device_.constData()) < 0) {
        static const QRegularExpression usb(QStringLiteral("^u\\d*$"));
        setReason(usb.match(QString::fromLatin1(device_)).hasMatch()
                      ? usbAdapterReason()
                      : QStringLiteral("owfs не открыл адаптер \"%1\".").arg(QString::fromLatin1(device_)));
        return false;
    }
    g_initialised = true;
    g_initDevice = device_;
    initState_ = 1;
    return true;
}

int OwfsReader::Enum1WirePorts() {
    // Each reading starts afresh: an owserver started or an adapter plugged in since the last one counts.
    initState_ = 0;
    return ensureInit() ? 1 : 0;
}

int OwfsReader::Open1WirePort(int index) {
    if (index != 0 || !ensureInit())
        return -1;
    stop_.store(false);
    return 0;
}

int OwfsReader::Read1WireBlocking(int handle, std::uint8_t rom[8]) {
    if (handle != 0)
        return -1;
    const QString lost = QStringLiteral("Шина 1-Wire не отвечает: адаптер отключен или owserver остановлен.");
    // A key left on the reader is found at once: pace the reads a little rather than spin.
    if (keyWasThere_.exchange(false))
        QThread::msleep(kPollMs / 2);
    for (int poll = 0; poll < kPolls && !stop_.load(); ++poll) {
        const QByteArray dir = owGet("/uncached/");
        const BusListing listing = dir.isNull() ? BusListing{} : parseBusListing(dir);
        if (listing.kind == BusListing::Lost) {
            setReason(lost);
            // The bus is opened again at the next reading: an adapter plugged back in is found then.
            std::lock_guard<std::mutex> g(g_initLock);
            if (g_initialised && g_initDevice == device_) {
                OW_finish();
                g_initialised = false;
            }
            initState_ = 0;
            return -2;
        }
        if (listing.kind == BusListing::Key) {
            // A key taken away between the two reads leaves no address: the next listing tells.
            const QByteArray bytes = QByteArray::fromHex(owGet("/uncached/" + listing.entry + "/address").trimmed());
            if (bytes.size() == 8) {
                for (int i = 0; i < 8; ++i)
                    rom[i] = std::uint8_t(bytes[i]);
                keyWasThere_.store(true);
                return kOneWireKeyRead;
            }
        }
        QThread::msleep(kPollMs);
    }
    return kOneWireNoKey;
}

int OwfsReader::StopAll1WireOperations() {
    stop_.store(true);
    return 0;
}

int OwfsReader::Close1WirePort(int) { return 0; }

} // namespace uoo7
