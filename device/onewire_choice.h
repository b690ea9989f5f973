#pragma once
// Which 1-Wire key reader the workstation uses: the installer's choice in the settings window, kept in
// the user's settings, unless the environment variable UOO7_ONEWIRE names an owfs device string, which
// always wins (a service engineer's or a script's override).
#include <QByteArray>
#include <QString>

class QSettings;

namespace uoo7 {

struct OneWireChoice {
    enum Kind { Usb, Serial, Server, Demo } kind = Usb;
    QString port;                               // the serial adapter's device, for Serial
    QString host = QStringLiteral("localhost"); // the owserver, for Server
    int tcpPort = 4304;

    bool operator==(const OneWireChoice&) const = default;
};

// The owfs device string of a choice: "u", "/dev/ttyUSB0", "localhost:4304" or "--fake=01" (owfs's
// simulated bus with one iButton on it).
QByteArray owfsDeviceString(const OneWireChoice& choice);
// The reader in the installer's words: «адаптер USB», «owserver localhost:4304»…
QString describeReader(const OneWireChoice& choice);

// Kept under onewire/kind ("usb", "serial", "server", "demo"), onewire/port, onewire/host and
// onewire/tcpPort. Nothing kept, or a choice that names no reader (a serial adapter without its port),
// is the USB adapter; an owserver without a host or with a port out of range gets localhost and 4304.
OneWireChoice loadOneWireChoice(const QSettings& settings);
void saveOneWireChoice(QSettings& settings, const OneWireChoice& choice);

// The reader a reading goes to.
struct ReaderInForce {
    QByteArray device; // the owfs device string
    bool fromEnvironment = false;
    QString description; // «адаптер USB», «UOO7_ONEWIRE=localhost:4304»…
};
// UOO7_ONEWIRE, when set and not empty; otherwise the choice in `settings`, or `chosen`.
ReaderInForce readerInForce(const QSettings& settings);
ReaderInForce readerInForce(const OneWireChoice& chosen);

// What a reader failure adds to its reason: which reader was tried and where the installer changes it.
QString readerFailureSuffix(const ReaderInForce& reader);

} // namespace uoo7
