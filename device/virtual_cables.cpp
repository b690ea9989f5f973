#include "virtual_cables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <signal.h>

namespace uoo7 {

QString virtualCableFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/uoo7-cables");
}

QString virtualCableSerial(qint64 pid) { return QStringLiteral("VIRT%1").arg(pid); }

bool announceVirtualCable(const QString& serial, const QString& ptyPath) {
    if (!QDir().mkpath(virtualCableFolder()))
        return false;
    const QString link = virtualCableFolder() + QLatin1Char('/') + serial;
    QFile::remove(link);
    return QFile::link(ptyPath, link);
}

void withdrawVirtualCable(const QString& serial) { QFile::remove(virtualCableFolder() + QLatin1Char('/') + serial); }

std::vector<SerialCable> virtualCables() {
    std::vector<SerialCable> found;
    const QDir dir(virtualCableFolder());
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString serial = link.fileName();
        bool ok = false;
        const qint64 pid = serial.mid(4).toLongLong(&ok);
        // A link left by a simulator that has ended points at nothing, or at a terminal someone else
        // has since been given: only a running announcer's link counts.
        const bool alive = ok && serial.startsWith(QLatin1String("VIRT")) && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
        if (alive && link.isSymLink() && QFileInfo::exists(link.symLinkTarget()))
            found.push_back({serial, link.symLinkTarget()});
    }
    return found;
}

} // namespace uoo7
