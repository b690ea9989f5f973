#include "object_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace uoo7 {

bool ObjectDatabase::codeInUse(std::int32_t code, int except) const {
    for (int i = 0; i < SlotCount; ++i)
        if (i != except && slots_[std::size_t(i)].isUsed() && slots_[std::size_t(i)].deviceCode() == code)
            return true;
    return false;
}

LoadReport LoadDatabaseReport(const QString& fileName, ObjectRecord* table, int count, ObjectRecord& templ) {
    LoadReport report;
    const QFileInfo info(fileName);
    if (!info.exists())
        return report;
    if (!info.isFile()) {
        report.outcome = LoadOutcome::NotRegularFile;
        return report;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        report.outcome = LoadOutcome::ReadFailed;
        report.size = info.size();
        return report;
    }
    const qint64 size = f.size();
    report.size = size;
    constexpr qint64 rec = ObjectRecord::Size;
    if (size == 0)
        return report;
    report.outcome = LoadOutcome::WrongSize;
    if ((size - rec) % rec != 0)
        return report;
    report.outcome = LoadOutcome::ReadFailed;
    const qint64 n = std::min<qint64>((size - rec) / rec, count);

    // One read for all slots: they sit contiguously in memory as in the file.
    const qint64 want = n * rec;
    qint64 got = 0;
    auto* dst = reinterpret_cast<char*>(table);
    while (got < want) {
        const qint64 r = f.read(dst + got, want - got);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < want) {
        // The slot the short read stopped in holds a torn record: leave it empty.
        const qint64 whole = got / rec;
        std::memset(dst + whole * rec, 0, std::size_t(rec));
        return report;
    }
    ObjectRecord t;
    if (f.read(reinterpret_cast<char*>(t.bytes.data()), rec) != rec)
        return report;
    templ = t;
    report.outcome = LoadOutcome::Loaded;
    return report;
}

bool LoadDatabase(const QString& fileName, ObjectRecord* table, int count, ObjectRecord& templ) {
    return LoadDatabaseReport(fileName, table, count, templ).outcome == LoadOutcome::Loaded;
}

QString fileLoadFailureText(const QString& what, const QString& fileName, const LoadReport& report,
                            const QString& sizeRule) {
    switch (report.outcome) {
    case LoadOutcome::NotRegularFile:
        return QStringLiteral("%1 \"%2\" не загружен: это не обычный файл.").arg(what, fileName);
    case LoadOutcome::WrongSize:
        return QStringLiteral("%1 \"%2\" не загружен: его размер %3 байт%4").arg(what, fileName).arg(report.size).arg(sizeRule);
    case LoadOutcome::ReadFailed:
        return QStringLiteral("%1 \"%2\" не загружен: ошибка чтения.").arg(what, fileName);
    case LoadOutcome::Loaded:
    case LoadOutcome::Missing:
        break;
    }
    return {};
}

QString loadFailureText(const QString& fileName, const LoadReport& report) {
    return fileLoadFailureText(QStringLiteral("Файл базы данных"), fileName, report,
                               QStringLiteral(" не кратен размеру записи (%1 байт).").arg(ObjectRecord::Size));
}

bool LoadDatabase(const QString& fileName, ObjectDatabase& db) {
    return LoadDatabase(fileName, db.data(), ObjectDatabase::SlotCount, db.templ());
}

QString followLinks(const QString& path) {
    QString real = QFileInfo(path).absoluteFilePath();
    // Also a link to a file not there yet: it names where that file will be.
    for (int hops = 0; hops < 16 && QFileInfo(real).isSymLink(); ++hops) {
        const QString target = QFileInfo(real).symLinkTarget();
        if (target.isEmpty())
            break;
        real = target;
    }
    return real;
}

QString databaseWriteProblem(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return QStringLiteral("на месте файла \"%1\" стоит папка или специальный файл").arg(info.fileName());
    if (!(info.permissions() & QFileDevice::WriteOwner))
        return QStringLiteral("файл \"%1\" доступен только для чтения").arg(info.fileName());
    if (::access(QFile::encodeName(fileName).constData(), W_OK) != 0)
        return QStringLiteral("файл \"%1\" нельзя изменить (%2)")
            .arg(info.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

bool replaceFileWhole(const QString& fileName, std::initializer_list<QByteArrayView> parts, QString* why,
                      bool directWriteFallback) {
    const auto failed = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // A link stays a link: the file it names is replaced.
    const QString target = followLinks(fileName);
    const QFileInfo info(target);
    const bool existed = info.exists();
    const auto writeAll = [&parts](QFile& f) {
        for (const QByteArrayView part : parts)
            if (f.write(part.data(), part.size()) != part.size())
                return false;
        return f.flush() && ::fsync(f.handle()) == 0;
    };
    // Written whole under a name of this program's own beside the file, then renamed over it: a kill or
    // a full disk at any moment leaves the old file or the new one, and the next lock holder knows the
    // leftover by its name.
    QTemporaryFile tmp(info.absoluteDir().filePath(info.fileName() + kSaveTempInfix + QStringLiteral("XXXXXX")));
    if (tmp.open()) {
        if (!writeAll(tmp))
            return failed(tmp.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : tmp.errorString());
        // PIN codes, passwords and key codes: a new file is the owner's alone; a file that was there keeps
        // its mode, so one an administrator shared stays shared.
        tmp.setPermissions(existed ? info.permissions() : kPrivateFile);
        if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
        tmp.setAutoRemove(false);
        return true;
    }
    // A folder that takes no new file still lets a writable file be overwritten where it is, but not
    // one with another name as well: that is a backup of it, which must stay as it was.
    if (!directWriteFallback || !existed)
        return failed(tmp.errorString());
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0 && st.st_nlink > 1)
        return failed(tmp.errorString() + QStringLiteral(" (файл нельзя переписать на месте: у него есть резервная копия)"));
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !writeAll(f))
        return failed(f.errorString());
    return true;
}

bool SaveDatabase(const QString& fileName, const ObjectRecord* table, int count, const ObjectRecord& templ,
                  QString* why) {
    // Only a regular file is replaced, and not one its owner made read-only.
    if (const QString problem = databaseWriteProblem(fileName); !problem.isEmpty()) {
        if (why)
            *why = problem;
        return false;
    }
    return replaceFileWhole(fileName,
                            {QByteArrayView(reinterpret_cast<const char*>(table), qint64(count) * ObjectRecord::Size),
                             QByteArrayView(reinterpret_cast<const char*>(templ.bytes.data()), ObjectRecord::Size)},
                            why, true);
}

bool SaveDatabase(const QString& fileName, const ObjectDatabase& db, QString* why) {
    return SaveDatabase(fileName, db.data(), ObjectDatabase::SlotCount, db.templ(), why);
}

QString setAsideDatabase(const QString& fileName, const QDateTime& now) {
    const QString base = fileName + QStringLiteral(".bad-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString aside = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        // A link pointing nowhere still takes the name.
        if (QFileInfo(aside).exists() || QFileInfo(aside).isSymLink())
            continue;
        // rename(2) would replace a file that appeared meanwhile; link + unlink never does.
        const QByteArray from = QFile::encodeName(fileName), to = QFile::encodeName(aside);
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return aside;
        }
        if (errno != EEXIST)
            return QFile::rename(fileName, aside) ? aside : QString();
    }
    return {};
}

} // namespace uoo7
