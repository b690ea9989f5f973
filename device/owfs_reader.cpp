#include "owfs_reader.h"

#include <owcapi.h>

#include <QByteArrayList>
#include <QThread>
#include <QtGlobal>

#include <cstdlib>
#include <mutex>

namespace uoo7 {
namespace {
// owcapi keeps one bus for the whole process: it is opened once and stays open.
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
} // namespace

OwfsReader::OwfsReader(QByteArray device) : device_(std::move(device)) {
    if (device_.isEmpty())
        device_ = qEnvironmentVariableIsSet("UOO7_ONEWIRE") ? qgetenv("UOO7_ONEWIRE") : QByteArray("u");
}

bool OwfsReader::ensureInit() {
    std::lock_guard<std::mutex> g(g_initLock);
    if (g_initialised)
        return g_initDevice == device_;
    if (OW_init(device_.constData()) < 0)
        return false;
    g_initialised = true;
    g_initDevice = device_;
    return true;
}

int OwfsReader::Enum1WirePorts() { return ensureInit() ? 1 : 0; }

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
        const QByteArray dir = owGet("/uncached/");
        if (dir.isNull())
            return -2; // the bus could not be read
        for (QByteArray entry : dir.split(',')) {
            entry = entry.trimmed();
            if (!entry.startsWith("01."))
                continue;
            if (entry.endsWith('/'))
                entry.chop(1);
            const QByteArray address = owGet("/uncached/" + entry + "/address").trimmed();
            if (address.isNull())
                return -2;
            const QByteArray bytes = QByteArray::fromHex(address);
            if (bytes.size() != 8)
                continue; // gone between the two reads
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
