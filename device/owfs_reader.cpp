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
#include <termios.h>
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
        return QStringLiteral(
            "Адаптер 1-Wire USB подключен, но занят другой программой (обычно службой owserver). "
            "Чтобы читать ключи через неё, выберите в Настройках считыватель owserver "
            "localhost:4304.");
    }
    return QStringLiteral("Адаптер 1-Wire USB не найден.");
}

// A serial adapter (DS9097U, a DS2480B inside) answers its configuration commands at once, after a break
// and its timing byte; owcapi, finding nothing on a port, asks again and again for ever. So the port is
// asked here first, briefly, the way owcapi asks it. Empty when something answered; otherwise why not.
QString serialAdapterSilent(const QByteArray& device) {
    const QString path = QFile::decodeName(device);
    const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return QStringLiteral("Порт %1 не найден: адаптер не подключен или порт назван неверно.")
                .arg(path);
        if (e == EACCES || e == EPERM)
            return QStringLiteral("У пользователя нет прав на порт %1 (пользователь должен входить в группу dialout).")
                .arg(path);
        return QStringLiteral("Порт %1 не открывается: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(e)));
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return QStringLiteral("%1 — не последовательный порт.").arg(path);
    }
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    ::tcsendbreak(fd, 0); // resets the DS2480B
    QThread::msleep(2);
    const unsigned char timing = 0xC1;
    bool sent = ::write(fd, &timing, 1) == 1;
    ::tcdrain(fd);
    QThread::msleep(5);
    ::tcflush(fd, TCIFLUSH);
    // Set the speed to 9600 and read it back: a DS2480B answers each command at once.
    const unsigned char config[] = {0x71, 0x0F};
    sent = sent && ::write(fd, config, sizeof config) == qsizetype(sizeof config);
    ::tcdrain(fd);
    bool answered = false;
    pollfd p{fd, POLLIN, 0};
    if (sent && ::poll(&p, 1, 300) == 1) {
        unsigned char reply[4];
        answered = ::read(fd, reply, sizeof reply) > 0;
    }
    ::close(fd);
    return answered ? QString()
                    : QStringLiteral(
                          "Адаптер на порту %1 не отвечает: он не подключен к порту, или это не адаптер "
                          "DS9097U.")
                          .arg(path);
}

const QString& busLostReason() {
    static const QString text =
        QStringLiteral("Шина 1-Wire не отвечает: адаптер отключен или owserver остановлен.");
    return text;
}

// The one way owcapi's bus is opened and closed in this process, with g_initLock held.
void closeBusLocked() {
    if (g_initialised) {
        OW_finish();
        g_initialised = false;
        g_initDevice.clear();
    }
}

// Opens the bus on `device` unless it is open on it already; owcapi has room for one bus, so one open
// on another adapter is closed first. Empty, or why the adapter could not be opened.
QString openBusLocked(const QByteArray& device) {
    if (g_initialised && g_initDevice == device)
        return {};
    closeBusLocked();
    if (const QString why = serverUnreachable(device); !why.isEmpty())
        return why;
    if (device.startsWith('/'))
        if (const QString why = serialAdapterSilent(device); !why.isEmpty())
            return why;
    if (OW_init(device.constData()) < 0) {
        static const QRegularExpression usb(QStringLiteral("^u\\d*$"));
        if (usb.match(QString::fromLatin1(device)).hasMatch())
            return usbAdapterReason();
        return QStringLiteral("owfs не открыл адаптер \"%1\".").arg(QString::fromLocal8Bit(device));
    }
    g_initialised = true;
    g_initDevice = device;
    return {};
}

const QRegularExpression& deviceEntry() {
    static const QRegularExpression re(QStringLiteral("^([0-9A-Fa-f]{2})\\.[0-9A-Fa-f]{12}$"));
    return re;
}
// The adapter's own identity chip (family 0x81) sits on every USB adapter's bus: it is no key.
bool adapterChip(const QRegularExpressionMatch& m) {
    return m.captured(1).compare(QLatin1String("81"), Qt::CaseInsensitive) == 0;
}
// The entries of a directory listing, without their trailing slashes.
QByteArrayList listingEntries(const QByteArray& listing) {
    QByteArrayList out;
    for (QByteArray entry : listing.split(',')) {
        entry = entry.trimmed();
        if (entry.endsWith('/'))
            entry.chop(1);
        if (!entry.isEmpty())
            out << entry;
    }
    return out;
}
} // namespace

BusListing parseBusListing(const QByteArray& listing) {
    BusListing out;
    bool bus = false;
    QByteArray key;
    for (const QByteArray& entry : listingEntries(listing)) {
        if (entry.startsWith("bus."))
            bus = true;
        const QRegularExpressionMatch m = deviceEntry().match(QString::fromLatin1(entry));
        if (key.isEmpty() && m.hasMatch() && !adapterChip(m))
            key = entry;
    }
    if (!bus)
        return out;
    out.kind = key.isEmpty() ? BusListing::NoKey : BusListing::Key;
    out.entry = key;
    return out;
}

ReaderCheck checkReader(const QByteArray& device) {
    ReaderCheck out;
    std::lock_guard<std::mutex> g(g_initLock);
    closeBusLocked();
    if (const QString why = openBusLocked(device); !why.isEmpty()) {
        out.failure = why;
        return out;
    }
    const QByteArray listing = owGet("/uncached/");
    QStringList buses;
    for (const QByteArray& entry : listingEntries(listing)) {
        if (entry.startsWith("bus.")) {
            // What owfs calls the bus master ("DS9490", "tcp", "Simulated-Random") and where it is.
            const QByteArray settings = "/uncached/" + entry + "/interface/settings/";
            QStringList about;
            for (const char* what : {"name", "address"})
                if (const QByteArray v = owGet(settings + what).trimmed(); !v.isEmpty())
                    about << QString::fromLatin1(v);
            buses << (about.isEmpty() ? QString::fromLatin1(entry)
                                      : QStringLiteral("%1 (%2)").arg(QString::fromLatin1(entry),
                                                                      about.join(QStringLiteral(", "))));
            continue;
        }
        const QRegularExpressionMatch m = deviceEntry().match(QString::fromLatin1(entry));
        if (m.hasMatch())
            (adapterChip(m) ? out.adapters : out.keys) << QString::fromLatin1(entry).toUpper();
    }
    if (buses.isEmpty()) { // owcapi answers a dead owserver or a pulled adapter with an empty listing
        closeBusLocked();
        out.adapters.clear();
        out.keys.clear();
        out.failure = busLostReason();
        return out;
    }
    out.adapters = buses + out.adapters;
    out.ok = true;
    return out;
}

OwfsReader::OwfsReader(QByteArray device) : device_(std::move(device)) {
    if (device_.isEmpty())
        device_ = qEnvironmentVariableIsEmpty("UOO7_ONEWIRE") ? QByteArray("u") : qgetenv("UOO7_ONEWIRE");
}

void OwfsReader::setDevice(QByteArray device) {
    if (device.isEmpty() || device == device_)
        return;
    {
        std::lock_guard<std::mutex> g(g_initLock);
        if (g_initialised && g_initDevice == device_)
            closeBusLocked();
    }
    device_ = std::move(device);
    initState_ = 0;
}

void OwfsReader::setReader(const ReaderInForce& reader) {
    setDevice(reader.device);
    std::lock_guard<std::mutex> g(reasonLock_);
    suffix_ = readerFailureSuffix(reader);
}

void OwfsReader::setReason(const QString& reason) {
    std::lock_guard<std::mutex> g(reasonLock_);
    reason_ = reason;
}

QString OwfsReader::failureReason() const {
    std::lock_guard<std::mutex> g(reasonLock_);
    if (reason_.isEmpty() || suffix_.isEmpty())
        return reason_ + suffix_;
    return reason_ + QLatin1Char('\n') + suffix_;
}

bool OwfsReader::ensureInit() {
    if (initState_ != 0)
        return initState_ > 0;
    initState_ = -1;
    std::lock_guard<std::mutex> g(g_initLock);
    if (const QString why = openBusLocked(device_); !why.isEmpty()) {
        setReason(why);
        return false;
    }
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
    // A key left on the reader is found at once: pace the reads a little rather than spin.
    if (keyWasThere_.exchange(false))
        QThread::msleep(kPollMs / 2);
    for (int poll = 0; poll < kPolls && !stop_.load(); ++poll) {
        QByteArray address;
        {
            // The bus is not closed under a read, and a check of another reader made meanwhile (the
            // settings window's) is undone: the read goes to this reader's own bus.
            std::lock_guard<std::mutex> g(g_initLock);
            if (const QString why = openBusLocked(device_); !why.isEmpty()) {
                setReason(why);
                initState_ = 0;
                return -2;
            }
            const QByteArray dir = owGet("/uncached/");
            const BusListing listing = dir.isNull() ? BusListing{} : parseBusListing(dir);
            if (listing.kind == BusListing::Lost) {
                setReason(busLostReason());
                // The bus is opened again at the next reading: an adapter plugged back in is found then.
                closeBusLocked();
                initState_ = 0;
                return -2;
            }
            // A key taken away between the two reads leaves no address: the next listing tells.
            if (listing.kind == BusListing::Key)
                address = owGet("/uncached/" + listing.entry + "/address").trimmed();
        }
        if (const QByteArray bytes = QByteArray::fromHex(address); bytes.size() == 8) {
            for (int i = 0; i < 8; ++i)
                rom[i] = std::uint8_t(bytes[i]);
            keyWasThere_.store(true);
            return kOneWireKeyRead;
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
