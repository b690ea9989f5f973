/*
 * Maps the installer's 1-Wire reader choice to an owfs device string and a description in the
 * operator's words, keeps it in QSettings, and decides which reader a reading goes to. Loading and
 * saving share the onewire/ keys and the kind names. readerInForce lets a non-empty UOO7_ONEWIRE
 * outrank the stored choice, and readerFailureSuffix tells the operator which of the two to
 * change.
 */
#include "onewire_choice.h"

#include <QSettings>

namespace uoo7 {
namespace {
// Indexed by OneWireChoice::Kind, so the order must follow the enum's: saving writes
// kKindNames[kind], and loading turns the matching index back into a Kind.
const char* const kKindNames[] = {"usb", "serial", "server", "demo"};
const QString kKind = QStringLiteral("onewire/kind");
const QString kPort = QStringLiteral("onewire/port");
const QString kHost = QStringLiteral("onewire/host");
const QString kTcpPort = QStringLiteral("onewire/tcpPort");
} // namespace

QByteArray owfsDeviceString(const OneWireChoice& choice) {
    switch (choice.kind) {
    case OneWireChoice::Serial:
        return choice.port.toLocal8Bit();
    case OneWireChoice::Server:
        return choice.host.toLatin1() + ':' + QByteArray::number(choice.tcpPort);
    case OneWireChoice::Demo:
        return "--fake=01";
    case OneWireChoice::Usb:
        break;
    }
    // Usb ends up here, as does any value outside the enum, since the switch has no default.
    return "u";
}

QString describeReader(const OneWireChoice& choice) {
    switch (choice.kind) {
    case OneWireChoice::Serial:
        return QStringLiteral("адаптер на порту %1").arg(choice.port);
    case OneWireChoice::Server:
        return QStringLiteral("owserver %1:%2").arg(choice.host).arg(choice.tcpPort);
    case OneWireChoice::Demo:
        return QStringLiteral("демонстрационная шина");
    case OneWireChoice::Usb:
        break;
    }
    return QStringLiteral("адаптер USB");
}

OneWireChoice loadOneWireChoice(const QSettings& settings) {
    OneWireChoice c;
    const QString kind = settings.value(kKind).toString();
    // A kind that is unknown or absent matches no name and keeps the default Usb.
    for (int k = 0; k < int(std::size(kKindNames)); ++k)
        if (kind == QLatin1String(kKindNames[k]))
            c.kind = OneWireChoice::Kind(k);
    c.port = settings.value(kPort).toString().trimmed();
    if (const QString host = settings.value(kHost).toString().trimmed(); !host.isEmpty())
        c.host = host;
    bool ok = false;
    // A stored port that is not a number, or is 0, negative or above 65535, keeps the default
    // 4304.
    if (const int port = settings.value(kTcpPort).toInt(&ok); ok && port > 0 && port < 65536)
        c.tcpPort = port;
    // Checked after every field is read: a serial choice whose port is blank after trimming names
    // no device, so it falls back to USB.
    if (c.kind == OneWireChoice::Serial && c.port.isEmpty())
        c.kind = OneWireChoice::Usb;
    return c;
}

void saveOneWireChoice(QSettings& settings, const OneWireChoice& choice) {
    settings.setValue(kKind, QLatin1String(kKindNames[choice.kind]));
    // The other kinds' inputs are kept too: switching back finds them as they were.
    settings.setValue(kPort, choice.port);
    settings.setValue(kHost, choice.host);
    settings.setValue(kTcpPort, choice.tcpPort);
}

ReaderInForce readerInForce(const QSettings& settings) {
    return readerInForce(loadOneWireChoice(settings));
}

ReaderInForce readerInForce(const OneWireChoice& chosen) {
    // Only a non-empty value counts: an empty variable is treated as unset, and the stored choice
    // is used.
    if (const QByteArray env = qgetenv("UOO7_ONEWIRE"); !env.isEmpty())
        return {env, true, QStringLiteral("UOO7_ONEWIRE=%1").arg(QString::fromLocal8Bit(env))};
    return {owfsDeviceString(chosen), false, describeReader(chosen)};
}

QString readerFailureSuffix(const ReaderInForce& reader) {
    if (reader.fromEnvironment)
        return QStringLiteral(
                   "Считыватель: %1. Изменить: переменная UOO7_ONEWIRE (она важнее выбора в Настройках…).")
            .arg(reader.description);
    return QStringLiteral("Считыватель: %1. Изменить: Настройки… (или переменная UOO7_ONEWIRE).")
        .arg(reader.description);
}

} // namespace uoo7
