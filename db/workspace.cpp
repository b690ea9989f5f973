#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace uoo7 {

namespace {
void stamp(Workspace& ws) {
    const QFileInfo info(ws.databasePath);
    ws.stampSize = info.exists() ? info.size() : -1;
    ws.stampTime = info.exists() ? info.lastModified() : QDateTime();
}
} // namespace

QString lockPathFor(const QString& databasePath) {
    // A link is followed to the file a save writes.
    QString real = followLinks(databasePath);
    if (const QString canonical = QFileInfo(real).canonicalFilePath(); !canonical.isEmpty())
        real = canonical;
    else if (const QString dir = QFileInfo(real).absoluteDir().canonicalPath(); !dir.isEmpty())
        real = QDir(dir).filePath(QFileInfo(real).fileName());
    return real + QStringLiteral(".lock");
}

namespace {
// What the lock file records: process id, program, computer; empty or unreadable gives pid 0.
LockHolder readHolder(const QString& lockPath) {
    LockHolder h;
    QFile f(lockPath);
    if (!f.open(QIODevice::ReadOnly)) {
        h.unreadable = QFileInfo::exists(lockPath); // another user's: held, by whom is not known
        return h;
    }
    const QList<QByteArray> lines = f.read(4096).split('\n');
    h.since = QFileInfo(lockPath).lastModified();
    bool ok = false;
    h.pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || h.pid <= 0) {
        h.pid = 0;
        return h;
    }
    h.host = QString::fromUtf8(lines.value(2).trimmed());
    h.thisHost = h.host.isEmpty() || h.host == QSysInfo::machineHostName();
    h.running = h.thisHost && (::kill(pid_t(h.pid), 0) == 0 || errno == EPERM);
    return h;
}

// Why nothing can be written in the database's folder: the system's answer to a trial file there.
QString folderProblem(const QString& folder) {
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".uoo7-probe-XXXXXX")));
    QByteArray name = probe;
    const int fd = ::mkstemp(name.data());
    int err = 0;
    if (fd < 0) {
        err = errno;
    } else {
        if (::write(fd, "x", 1) != 1 || ::fsync(fd) != 0)
            err = errno;
        ::close(fd);
        ::unlink(name.constData());
    }
    if (err == 0)
        return {};
    QString what;
    switch (err) {
    case EACCES:
    case EPERM:
        what = QStringLiteral("нет права на запись в эту папку");
        break;
    case EROFS:
        what = QStringLiteral("файловая система доступна только для чтения");
        break;
    case ENOENT:
    case ENOTDIR:
        what = QStringLiteral("такой папки нет");
        break;
    case ENOSPC:
    case EDQUOT:
        what = QStringLiteral("диск заполнен");
        break;
    case ENAMETOOLONG:
        what = QStringLiteral("слишком длинный путь");
        break;
    case EFBIG:
        what = QStringLiteral("превышен допустимый размер файлов");
        break;
    default:
        what = QStringLiteral("в папку нельзя записать");
        break;
    }
    return QStringLiteral("%1 (%2)").arg(what, QString::fromLocal8Bit(std::strerror(err)));
}
} // namespace

QString LockHolder::hostName() const { return host.isEmpty() ? QSysInfo::machineHostName() : host; }

QString LockHolder::sinceText() const {
    return since.isValid() ? since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("?");
}

QString lockHolderText(const QString& databasePath, const LockHolder& h) {
    return QStringLiteral("База данных \"%1\" занята: её открыла другая программа (процесс %2 на компьютере "
                          "\"%3\", с %4).")
        .arg(QDir::toNativeSeparators(databasePath))
        .arg(h.pid)
        .arg(h.hostName(), h.sinceText());
}

LockAttempt takeDatabaseLock(const QString& databasePath, int waitMs, bool breakForeign) {
    LockAttempt a;
    const QString lockPath = lockPathFor(databasePath);
    const QString folder = QFileInfo(lockPath).absolutePath();
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Stale only when its process is known to be gone, however old: Qt would otherwise also count a
    // running program's lock as stale once it is older than the time given.
    lock->setStaleLockTime(0);
    bool staleStays = false;
    if (QFileInfo::exists(lockPath)) {
        // Two programs that find the same stale lock must not both remove it: the second would remove
        // the lock the first has just made. The look and the removal are one step, under a lock on the
        // folder that the system drops by itself should the program die in it.
        const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0 && ::flock(dirFd, LOCK_EX) == 0) {
            const QFileInfo existing(lockPath);
            const LockHolder h = readHolder(lockPath);
            // Written by none (a writer killed between making the file and writing into it) and not
            // just now being written: nobody holds it.
            const bool emptyAndOld = existing.exists() && h.pid == 0 && !h.unreadable && existing.size() == 0 &&
                                     existing.lastModified().msecsTo(QDateTime::currentDateTime()) > kEmptyLockStaleMs;
            const bool endedHere = h.pid != 0 && h.thisHost && !h.running;
            if ((emptyAndOld || endedHere || (breakForeign && h.pid != 0 && h.breakable())) &&
                !QFile::remove(lockPath))
                staleStays = true; // a read-only folder: nobody can take the lock there
        }
        if (dirFd >= 0)
            ::close(dirFd); // drops the folder's lock
    }
    if (!staleStays && lock->tryLock(waitMs)) {
        a.outcome = LockAttempt::Taken;
        a.lock = std::move(lock);
        // Who holds it is for every user of a shared folder to read (the file says no more than that).
        QFile::setPermissions(lockPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther);
        removeSaveLeftovers(databasePath);
        return a;
    }
    if (!staleStays && lock->error() == QLockFile::LockFailedError) {
        a.outcome = LockAttempt::Busy;
        a.holder = readHolder(lockPath);
        a.reason = a.holder.pid != 0 ? lockHolderText(databasePath, a.holder)
                   : a.holder.unreadable
                       ? QStringLiteral("База данных \"%1\" занята: её открыла программа другого пользователя.")
                             .arg(QDir::toNativeSeparators(databasePath))
                       : QStringLiteral("База данных \"%1\" занята: другая программа как раз открывает её. "
                                        "Повторите через несколько секунд.")
                             .arg(QDir::toNativeSeparators(databasePath));
        return a;
    }
    const QString why = folderProblem(folder);
    a.reason = QStringLiteral("Базу данных \"%1\" нельзя открыть для записи в папке \"%2\": %3.")
                   .arg(QDir::toNativeSeparators(databasePath), QDir::toNativeSeparators(folder),
                        why.isEmpty() ? QStringLiteral("не удалось создать файл блокировки \"%1\"")
                                            .arg(QFileInfo(lockPath).fileName())
                                      : why);
    return a;
}

bool lockDatabase(Workspace& ws, int waitMs, bool breakForeign) {
    if (ws.lock && ws.lock->isLocked())
        return true; // held already, by this program
    LockAttempt a = takeDatabaseLock(ws.databasePath, waitMs, breakForeign);
    // A database that could not be saved anyway is told at once, not at the first save.
    if (a.lock) {
        if (const QString problem = databaseWriteProblem(ws.databasePath); !problem.isEmpty()) {
            a.lock.reset();
            a.outcome = LockAttempt::Failed;
            a.reason = QStringLiteral("Базу данных \"%1\" нельзя сохранить: %2.")
                           .arg(QDir::toNativeSeparators(ws.databasePath), problem);
        }
    }
    ws.lock = std::move(a.lock);
    ws.readOnly = !ws.lock;
    ws.lockStatus = a;
    return !ws.readOnly;
}

int removeSaveLeftovers(const Workspace& ws) { return ws.lock ? removeSaveLeftovers(ws.databasePath) : 0; }

int removeSaveLeftovers(const QString& databasePath) {
    // A save writes "<name>.uoo7tmp-XXXXXX" and renames it: one killed in between leaves a whole or
    // partial copy behind, known by that name (a copy the operator made, "<name>.backup", is never one).
    // A lock takeover of Qt's killed half-way leaves "<lock>.rmlock": gone once it is old.
    const QString lockPath = lockPathFor(databasePath);
    const QFileInfo db(lockPath.chopped(5)); // the real file: a save writes beside it
    const QFileInfo radio(QFileInfo(databasePath).dir().filePath(kRadioFileName)); // beside the name as given
    int removed = 0;
    for (const QFileInfo& file : {db, radio}) {
        for (const QFileInfo& f : file.absoluteDir().entryInfoList({file.fileName() + kSaveTempInfix + QStringLiteral("??????")},
                                                                   QDir::Files | QDir::Hidden))
            if (QFile::remove(f.absoluteFilePath()))
                ++removed;
        // Earlier versions saved through "<name>.XXXXXX" (Qt's random letters and digits). Only such a
        // tail, with a digit, a capital and a small letter, is taken for one of their leftovers.
        for (const QFileInfo& f : file.absoluteDir().entryInfoList({file.fileName() + QStringLiteral(".??????")},
                                                                   QDir::Files | QDir::Hidden)) {
            const QString tail = f.fileName().right(6);
            const bool qtRandom = std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; }) &&
                                  std::any_of(tail.begin(), tail.end(), [](QChar c) { return c.isDigit(); }) &&
                                  std::any_of(tail.begin(), tail.end(), [](QChar c) { return c.isUpper(); }) &&
                                  std::any_of(tail.begin(), tail.end(), [](QChar c) { return c.isLower(); });
            if (qtRandom && QFile::remove(f.absoluteFilePath()))
                ++removed;
        }
    }
    // A backup being made or compressed when its program was killed: kept under ".partial" until whole.
    const QDir backups(backupFolderOf(databasePath));
    for (const QFileInfo& f : backups.entryInfoList({QStringLiteral("*.partial")}, QDir::Dirs | QDir::NoDotAndDotDot))
        removed += QDir(f.absoluteFilePath()).removeRecursively();
    for (const QString& id : backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo& f : QDir(backups.filePath(id)).entryInfoList({QStringLiteral("*.gz.partial")}, QDir::Files))
            removed += QFile::remove(f.absoluteFilePath());
    const QFileInfo rmlock(lockPath + QStringLiteral(".rmlock"));
    if (rmlock.isFile() && rmlock.lastModified().msecsTo(QDateTime::currentDateTime()) > kEmptyLockStaleMs &&
        QFile::remove(rmlock.absoluteFilePath()))
        ++removed;
    return removed;
}

bool changedOnDisk(const Workspace& ws) {
    // A file that is gone has nothing to lose by being written again.
    const QFileInfo info(ws.databasePath);
    return info.exists() && (info.size() != ws.stampSize || info.lastModified() != ws.stampTime);
}

QString caseVariantOf(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return {};
    const QDir dir = info.absoluteDir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    return {};
}

void loadJournalChanges(Workspace& ws) {
    if (ws.lock && !ws.readOnly)
        rotateJournal(ws.databasePath);
    ws.journalChanges = changesByRow(readJournal(ws.databasePath));
}

QString journalOperation(Workspace& ws, const JournalEntry& e) {
    QString tell;
    if (journalTelling(ws.databasePath, e, ws.lock && !ws.readOnly, ws.journalFailureTold, tell))
        noteChange(ws.journalChanges, e); // its change counts in the marks at once
    return tell;
}

const LoadReport& loadWorkspaceDatabase(Workspace& ws) {
    ws.loaded = LoadDatabaseReport(ws.databasePath, ws.db.data(), ObjectDatabase::SlotCount, ws.db.templ());
    stamp(ws);
    return ws.loaded;
}

WorkspaceSave saveWorkspaceDatabase(Workspace& ws, const QDateTime& now, bool backup) {
    WorkspaceSave result;
    // A file whose content was not loaded is set aside below, whole: it needs no backup besides.
    if (backup && !ws.loaded.unloadedContent()) {
        result.backup = keepBackup(ws.databasePath, now);
        if (result.backup.failed()) {
            result.backupFailed = true;
            return result;
        }
    }
    if (ws.loaded.unloadedContent()) {
        // The objects in that file were never shown: keep them where the operator can find them.
        result.setAside = setAsideDatabase(ws.databasePath, now);
        if (result.setAside.isEmpty()) {
            result.setAsideFailed = true;
            return result;
        }
        ws.loaded.outcome = LoadOutcome::Missing;
    }
    result.saved = SaveDatabase(ws.databasePath, ws.db, &result.reason);
    if (result.saved) {
        stamp(ws);
    } else if (!result.backup.folder.isEmpty()) {
        // Nothing replaced, nothing to keep: failed saves do not crowd the kept backups.
        QDir(result.backup.folder).removeRecursively();
        result.backup = {};
    }
    return result;
}

QString userDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/uoo7");
}

QString Workspace::radioPath() const { return QFileInfo(databasePath).dir().filePath(kRadioFileName); }

QString setAsideNotice(const QString& failure, const QString& aside, const QString& written) {
    return failure +
           QStringLiteral("\n\nЧтобы записи из него не были потеряны, он переименован в\n\"%1\".")
               .arg(QDir::toNativeSeparators(QFileInfo(aside).absoluteFilePath())) +
           (written.isEmpty() ? QString() : QStringLiteral("\n") + written);
}

LoadReport loadWorkspaceRadio(Workspace& ws) { return ws.radio.load(ws.radioPath()); }

RadioStoreOutcome storeRadioTable(Workspace& ws, const std::uint8_t* table, int length, const QDateTime& now) {
    RadioStoreOutcome out;
    const ObjectRecord* rec = ws.current();
    if (length != RadioStore::TableSize || !rec || !(rec->changedAt() > 0.001))
        return out;
    // The file as it is now, not as it was at start: a copy restored meanwhile keeps the other objects'
    // tables, and one that was damaged (at start or since) holds them too: it is renamed aside first.
    const QString path = ws.radioPath();
    RadioStore onDisk;
    const LoadReport found = onDisk.load(path);
    if (found.outcome == LoadOutcome::Loaded)
        ws.radio = onDisk;
    ws.radio.setTable(ws.currentSlot, table);
    if (found.unloadedContent()) {
        const QString aside = setAsideDatabase(path, now);
        if (aside.isEmpty()) {
            out.result = RadioStoreResult::SaveFailed;
            return out;
        }
        const bool saved = ws.radio.save(path);
        out.result = saved ? RadioStoreResult::Saved : RadioStoreResult::SaveFailed;
        out.notice = setAsideNotice(radioLoadFailureText(QFileInfo(path).fileName(), found), aside,
                                    saved ? QStringLiteral("Новые таблицы записаны в \"%1\".").arg(QFileInfo(path).fileName())
                                          : QString());
        return out;
    }
    out.result = ws.radio.save(path) ? RadioStoreResult::Saved : RadioStoreResult::SaveFailed;
    return out;
}

} // namespace uoo7
