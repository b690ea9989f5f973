#include "virtual_cables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {
enum class Announcer { Simulator, Other, Unknown };

// Only a running uoo7-sim announces a cable. A process id alone is not enough: after a simulator is
// killed its id is soon given to some other process.
Announcer announcer(qint64 pid) {
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return Announcer::Other;
    char exe[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/" + QByteArray::number(pid) + "/exe").constData(), exe, sizeof exe - 1);
    if (n < 0)
        return errno == ENOENT ? Announcer::Other : Announcer::Unknown; // another user's process
    QString name = QFileInfo(QString::fromLocal8Bit(exe, int(n))).fileName();
    if (name.endsWith(QLatin1String(" (deleted)"))) // rebuilt while it runs
        name.chop(10);
    return name == QLatin1String("uoo7-sim") ? Announcer::Simulator : Announcer::Other;
}

// The simulator's end of the cable is the slave side of a pseudo-terminal.
bool isPseudoTerminal(const QString& path) {
    struct stat st {};
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.startsWith(QLatin1String("/dev/pts/")) && ::stat(QFile::encodeName(real).constData(), &st) == 0 &&
           S_ISCHR(st.st_mode);
}
} // namespace

std::vector<SerialCable> virtualCables() {
    std::vector<SerialCable> found;
    const QDir dir(virtualCableFolder());
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString serial = link.fileName();
        if (!serial.startsWith(QLatin1String("VIRT")))
            continue;
        bool ok = false;
        const qint64 pid = serial.mid(4).toLongLong(&ok);
        const Announcer who = ok ? announcer(pid) : Announcer::Other;
        if (who == Announcer::Unknown)
            continue; // not ours to judge
        const QString target = link.symLinkTarget();
        if (who == Announcer::Simulator && link.isSymLink() && isPseudoTerminal(target)) {
            found.push_back({serial, target});
            continue;
        }
        // Left by a simulator that was killed: nobody else will ever remove it.
        QFile::remove(link.filePath());
    }
    return found;
}

} // namespace uoo7
