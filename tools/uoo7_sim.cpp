// uoo7-sim: a simulated УОО V7 in programming mode on a pseudo-terminal. It prints the terminal's path;
// programs open that path as the cable's port (uoo7-cli --port PATH). It keeps the last image programmed
// into it and serves it when read; before that it serves the image of an empty record. While it runs it
// is also listed as a virtual cable ("VIRT" and its process id) beside the real FTDI cables.
//
//   uoo7-sim [--link PATH] [--version X.Y.Z] [--pairing-ms N] [--bad-table-crc] [--quiet]
//
// Running, the device reports its modem's exchange every second and now and then has a key's code
// waiting; --quiet makes it a device that says nothing unasked.
//
// In its live mode (after the setup handshake) it keeps a table of 16 radio devices for the device
// code of the image last programmed into it; a pairing completes N ms (default 3000) after its request.
#include "image.h"
#include "pty_device.h"
#include "virtual_cables.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace uoo7;

namespace {
std::atomic<bool> g_stop{false};
extern "C" void onSignal(int) { g_stop.store(true); }
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString link;
    int version[3] = {20, 25, 1};
    int pairingMs = 3000;
    bool badTableCrc = false;
    bool quiet = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--link") && i + 1 < args.size()) {
            link = args[++i];
        } else if (args[i] == QLatin1String("--version") && i + 1 < args.size()) {
            const QStringList parts = args[++i].split(QLatin1Char('.'));
            bool ok = parts.size() == 3;
            for (int k = 0; ok && k < 3; ++k) {
                version[k] = parts[k].toInt(&ok);
                ok = ok && version[k] >= 0 && version[k] <= 255;
            }
            if (!ok) {
                std::fputs("uoo7-sim: --version takes X.Y.Z, each 0..255\n", stderr);
                return 2;
            }
        } else if (args[i] == QLatin1String("--quiet")) {
            quiet = true;
        } else if (args[i] == QLatin1String("--bad-table-crc")) {
            badTableCrc = true; // its radio table goes out with a wrong CRC
        } else if (args[i] == QLatin1String("--pairing-ms") && i + 1 < args.size()) {
            bool ok = false;
            pairingMs = args[++i].toInt(&ok);
            if (!ok || pairingMs < 0) {
                std::fputs("uoo7-sim: --pairing-ms takes a number of milliseconds\n", stderr);
                return 2;
            }
        } else {
            std::fputs("usage: uoo7-sim [--link PATH] [--version X.Y.Z] [--pairing-ms N] [--bad-table-crc] [--quiet]\n",
                       stderr);
            return 2;
        }
    }

    sim::SimDevice device(SystemClock::instance());
    device.setVersion(version[0], version[1], version[2]);
    device.faults.pairingDelayMs = pairingMs;
    device.faults.badTableCrc = badTableCrc;
    // A running device: its modem talks, and now and then a key waits to be read.
    device.modemLog = !quiet;
    device.faults.codeEveryMs = quiet ? 0 : 20000;
    ObjectRecord empty;
    empty.setLayout(1);
    std::uint8_t image[kImageExtendedSize];
    SeededRandomBytes random(SystemClock::instance().tick());
    BuildDeviceImage(&empty, image, nullptr, 1, SystemClock::instance(), random);
    device.setImage(QByteArray(reinterpret_cast<const char*>(image), kImageExtendedSize));

    sim::PtyDevice pty(device);
    if (!pty.open()) {
        std::perror("uoo7-sim: pseudo-terminal");
        return 1;
    }
    if (!link.isEmpty()) {
        QFile::remove(link);
        if (!QFile::link(pty.path(), link)) {
            std::fprintf(stderr, "uoo7-sim: cannot make the link %s\n", qPrintable(link));
            return 1;
        }
    }
    // Announce the device as a virtual cable, so the utility's cable list offers it.
    const QString serial = virtualCableSerial(QCoreApplication::applicationPid());
    const bool announced = announceVirtualCable(serial, pty.path());
    std::printf("%s\n", qPrintable(pty.path()));
    if (announced)
        std::printf("virtual cable %s\n", qPrintable(serial));
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    pty.run(g_stop);
    if (!link.isEmpty())
        QFile::remove(link);
    if (announced)
        withdrawVirtualCable(serial);
    return 0;
}
