/*
 * Makes, compresses, lists, prunes, reads and restores backups of the database and its radio file.
 * keepBackup hard-links or copies the pair into a "<stamp>.partial" folder and renames it to
 * "<stamp>" once whole. settleBackup then gzips the files, including any older folders still
 * uncompressed, and prunes. It runs either directly or on the one Settler thread that
 * settleBackupInBackground feeds. listBackups turns folder names back into times for readBackup,
 * loadBackup and restoreBackupFiles. A static mutex lets only one settleBackup run at a time.
 */
#include "backups.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace uoo7 {
namespace {

// listBackups parses folder names back with this same format, so a folder whose name no longer
// parses is skipped entirely.
const QString kIdFormat = QStringLiteral("yyyyMMdd-HHmmss-zzz");
const QString kPartial = QStringLiteral(".partial");
const QString kGz = QStringLiteral(".gz");

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QDateTime timeOfId(const QString& id) {
    // Accepts the stamp alone or with the "-N" suffix keepBackup adds when a name is taken;
    // anything else, ".partial" folders included, gives an invalid time.
    static const QRegularExpression shape(QStringLiteral("^(\\d{8}-\\d{6}-\\d{3})(-\\d+)?$"));
    const QRegularExpressionMatch m = shape.match(id);
    return m.hasMatch() ? QDateTime::fromString(m.captured(1), kIdFormat) : QDateTime();
}

// The file itself into the backup: a hard link where the file system has them (the save that follows
// renames a new file over the name, so the linked one stays as it was), else a copy.
bool keepFile(const QString& from, const QString& to, bool copy, QString* why) {
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    // Linking fails when the target exists or lies on another file system; the code then falls
    // back to copying.
    if (!copy && ::link(src.constData(), dst.constData()) == 0)
        return true;
    QFile in(from);
    QFile out(to);
    // NewOnly makes the open fail if the target already exists, so a copy never overwrites
    // anything.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *why = in.isOpen() ? out.errorString() : in.errorString();
        return false;
    }
    out.setPermissions(kPrivateFile);
    QByteArray chunk;
    // An empty chunk ends the loop both at end of file and on a read error, which is why
    // in.error() is checked afterwards.
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size()) {
            *why = out.errorString();
            return false;
        }
    // The fsync makes the copy durable before keepBackup renames the folder into place.
    if (in.error() != QFileDevice::NoError || !out.flush() || ::fsync(out.handle()) != 0) {
        *why = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
        return false;
    }
    return true;
}

bool gzipFile(const QString& path, QString* why) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    // The data goes to "<name>.gz.partial" and is renamed to "<name>.gz" only when whole, and the
    // plain file is unlinked after that. At every moment either the plain file or a whole .gz
    // exists, which readMaybeGzipped relies on.
    const QString part = path + kGz + kPartial;
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = systemError();
        return false;
    }
    const int keep = ::dup(fd); // gzclose closes its own; the copy is for the fsync after it
    gzFile gz = gzdopen(fd, "wb6");
    bool ok = gz != nullptr;
    QByteArray chunk;
    while (ok && !(chunk = in.read(1 << 20)).isEmpty())
        ok = gzwrite(gz, chunk.constData(), unsigned(chunk.size())) == int(chunk.size());
    // If gzdopen failed, gzclose cannot close fd, so it is closed here and the result is false.
    // Otherwise the close, every write and the reads must all have succeeded.
    ok = (gz ? gzclose(gz) == Z_OK : (::close(fd), false)) && ok && in.error() == QFileDevice::NoError;
    ok = ok && ::fsync(keep) == 0;
    ::close(keep);
    // On failure the partial file is removed and the plain file stays, so the backup remains
    // readable uncompressed.
    if (!ok || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path + kGz).constData()) != 0) {
        *why = QStringLiteral("не удалось сжать \"%1\"").arg(QFileInfo(path).fileName());
        ::unlink(QFile::encodeName(part).constData());
        return false;
    }
    ::unlink(QFile::encodeName(path).constData());
    return true;
}

// Returns true with present false when neither the plain nor the .gz file exists, e.g. a pair
// without a radio file.
bool readMaybeGzipped(const QString& folder, const QString& name, QByteArray& out, bool& present, QString* why) {
    const QString raw = QDir(folder).filePath(name);
    present = true;
    if (QFileInfo(raw).isFile()) { // not yet compressed, or its compression was cut short
        QFile f(raw);
        if (f.open(QIODevice::ReadOnly)) {
            out = f.readAll();
            return true;
        }
        // Compressed meanwhile: the .gz is whole before the plain file goes.
        if (!QFileInfo(raw + kGz).isFile()) {
            *why = f.errorString();
            return false;
        }
    }
    const QString gzPath = raw + kGz;
    if (!QFileInfo(gzPath).isFile()) {
        present = false;
        out.clear();
        return true;
    }
    gzFile gz = gzopen(QFile::encodeName(gzPath).constData(), "rb");
    if (!gz) {
        *why = systemError();
        return false;
    }
    out.clear();
    char buf[1 << 16];
    int n = 0;
    // gzread gives 0 at the end and a negative count on error, so n is negative only when
    // decompression failed.
    while ((n = gzread(gz, buf, sizeof buf)) > 0)
        out.append(buf, n);
    int err = Z_OK;
    // The error text is taken before gzclose frees the stream that owns it.
    const char* text = n < 0 ? gzerror(gz, &err) : nullptr;
    gzclose(gz);
    if (n < 0) {
        *why = QStringLiteral("файл \"%1\" повреждён (%2)").arg(QFileInfo(gzPath).fileName(), QString::fromLatin1(text));
        return false;
    }
    return true;
}
} // namespace

QString backupFolderOf(const QString& databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(kBackupFolderName);
}

KeptBackup keepBackup(const QString& databasePath, const QDateTime& now) {
    KeptBackup kept;
    // The real file behind any symbolic link is what gets linked or copied, not the link itself.
    const QString database = followLinks(databasePath);
    if (!QFileInfo(database).isFile())
        return kept; // nothing to keep yet
    const QString radio = followLinks(QFileInfo(databasePath).absoluteDir().filePath(kRadioFileName));
    const QString root = backupFolderOf(databasePath);
    // EEXIST is accepted in case the folder appeared between the check and the mkdir.
    if (!QFileInfo(root).isDir() && ::mkdir(QFile::encodeName(root).constData(), 0700) != 0 && errno != EEXIST) {
        kept.error = QStringLiteral("папка \"%1\": %2").arg(root, systemError());
        return kept;
    }
    QString id = now.toString(kIdFormat);
    // Two saves in the same millisecond give "<stamp>" and then "<stamp>-2"; an existing
    // ".partial" of that name also counts as taken.
    for (int n = 2; QFileInfo::exists(QDir(root).filePath(id)) || QFileInfo::exists(QDir(root).filePath(id + kPartial)); ++n)
        id = now.toString(kIdFormat) + QStringLiteral("-%1").arg(n);
    // Made under a name of its own and renamed when whole: a listing never meets half a backup.
    const QString partial = QDir(root).filePath(id + kPartial);
    if (::mkdir(QFile::encodeName(partial).constData(), 0700) != 0) {
        kept.error = QStringLiteral("папка \"%1\": %2").arg(partial, systemError());
        return kept;
    }
    // Where the save cannot make its new file beside the old one it writes the old one in place: a link
    // would change with it. The save's own test, made here first.
    QTemporaryFile probe(QFileInfo(database).absoluteDir().filePath(QFileInfo(database).fileName() + kSaveTempInfix +
                                                                     QStringLiteral("XXXXXX")));
    // Copy mode is chosen when no temporary file can be created beside the database.
    const bool copy = !probe.open();
    probe.remove();
    QString why;
    bool ok = keepFile(database, QDir(partial).filePath(kDatabaseFileName), copy, &why);
    if (ok && QFileInfo(radio).isFile())
        ok = keepFile(radio, QDir(partial).filePath(kRadioFileName), copy, &why);
    const QString folder = QDir(root).filePath(id);
    if (ok && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(folder).constData()) != 0) {
        why = systemError();
        ok = false;
    }
    // On failure the partial folder is removed, and kept has an error and no id.
    if (!ok) {
        QDir(partial).removeRecursively();
        kept.error = why;
        return kept;
    }
    kept.id = id;
    kept.folder = folder;
    return kept;
}

bool settleBackup(const QString& databasePath, const QString& folder, const QDateTime& now, QString* why) {
    // One at a time in this program: two saves in quick succession settle one after the other.
    static std::mutex one;
    std::lock_guard<std::mutex> g(one);
    QString reason;
    bool ok = true;
    // Keeps going past a failed file, so reason holds the last failure.
    const auto compress = [&](const QString& dir) {
        for (const QString& name : {kDatabaseFileName, kRadioFileName}) {
            const QString path = QDir(dir).filePath(name);
            if (QFileInfo(path).isFile() && !gzipFile(path, &reason))
                ok = false;
        }
    };
    compress(folder);
    // And any a killed program left uncompressed.
    for (const BackupInfo& b : listBackups(databasePath))
        if (b.folder != folder && QFileInfo(QDir(b.folder).filePath(kDatabaseFileName)).isFile())
            compress(b.folder);
    pruneBackups(databasePath, now, QFileInfo(folder).fileName());
    if (!ok && why)
        *why = reason;
    return ok;
}

namespace {
// A plain thread and a queue of plain strings: what it is handed crosses threads with nothing shared.
class Settler {
public:
    void add(std::string database, std::string folder, qint64 msecs) {
        std::lock_guard<std::mutex> g(m_);
        jobs_.push_back({std::move(database), std::move(folder), msecs});
        // queued_ and done_ only grow, and waitIdle compares them, so it waits for every job added
        // before the call.
        ++queued_;
        // The thread starts on the first add, under the lock, so at most one is ever made.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        cv_.notify_all();
    }
    void waitIdle() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [this] { return done_ == queued_; });
    }
    ~Settler() {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    struct Job {
        std::string database, folder;
        qint64 msecs;
    };
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lk(m_);
                // Returns only when the queue is empty, so a stop with jobs pending still settles
                // them first.
                cv_.wait(lk, [this] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock so add can queue meanwhile; the reason for any failure is
            // discarded.
            settleBackup(QString::fromStdString(job.database), QString::fromStdString(job.folder),
                         QDateTime::fromMSecsSinceEpoch(job.msecs));
            std::lock_guard<std::mutex> g(m_);
            // done_ is counted only after the job finishes, so waitIdle returns after the work,
            // not after the dequeue.
            ++done_;
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::uint64_t queued_ = 0, done_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

Settler& settler() {
    static Settler s;
    return s;
}
} // namespace

void settleBackupInBackground(const QString& databasePath, const QString& folder, const QDateTime& now) {
    // An empty folder means keepBackup kept nothing, so there is nothing to settle.
    if (folder.isEmpty())
        return;
    // The thread works with Qt's files and texts: it finishes before the application object goes, not
    // when the program's own statics are destroyed after it (a save just before «Выход» then crashed or
    // hung the exit).
    static std::once_flag registered;
    // The wait is registered to run when the application object is destroyed, and only once per
    // program.
    std::call_once(registered, [] { qAddPostRoutine(waitForBackgroundSettling); });
    // Converted to std::string and milliseconds so the queued job holds no Qt objects.
    settler().add(databasePath.toStdString(), folder.toStdString(), now.toMSecsSinceEpoch());
}

void waitForBackgroundSettling() { settler().waitIdle(); }

// With 25 backups, the newest 10 stay, plus the newest one of each calendar day aged 0 to 13 days.
// All the rest are removed. Backups dated after now have a negative age and stay only by the first
// rule or as justMade.
void pruneBackups(const QString& databasePath, const QDateTime& now, const QString& justMade) {
    const QList<BackupInfo> all = listBackups(databasePath);
    // The backup just made stays whatever its time says (a clock set back makes it look old).
    QSet<QString> keep{justMade};
    // This relies on listBackups returning newest first.
    for (int i = 0; i < all.size() && i < kBackupsKept; ++i)
        keep.insert(all[i].id);
    QSet<QDate> days;
    for (const BackupInfo& b : all) { // newest first: the first of a day is its newest
        const qint64 age = b.time.date().daysTo(now.date());
        if (age >= 0 && age < kBackupDaysKept && !days.contains(b.time.date())) {
            days.insert(b.time.date());
            keep.insert(b.id);
        }
    }
    for (const BackupInfo& b : all)
        if (!keep.contains(b.id))
            QDir(b.folder).removeRecursively();
}

QList<BackupInfo> listBackups(const QString& databasePath) {
    QList<BackupInfo> all;
    const QDir root(backupFolderOf(databasePath));
    for (const QString& id : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDateTime t = timeOfId(id);
        if (t.isValid())
            all.push_back({id, root.filePath(id), t});
    }
    std::sort(all.begin(), all.end(), [](const BackupInfo& a, const BackupInfo& b) {
        // Equal times fall to the longer id first, then the greater id, so "<stamp>-10" comes
        // before "<stamp>-9" and "<stamp>-2" before "<stamp>": later suffixes count as newer.
        return a.time != b.time ? a.time > b.time : a.id.size() != b.id.size() ? a.id.size() > b.id.size() : a.id > b.id;
    });
    return all;
}

bool readBackup(const BackupInfo& b, QByteArray& database, QByteArray& radio, QString* why, bool* radioPresent) {
    QString reason;
    bool present = false, radioThere = false;
    // The radio file is read only after the database file read succeeds, and reason holds the
    // first failure.
    const bool ok = readMaybeGzipped(b.folder, kDatabaseFileName, database, present, &reason) &&
                    readMaybeGzipped(b.folder, kRadioFileName, radio, radioThere, &reason);
    if (radioPresent)
        *radioPresent = radioThere;
    if (ok && !present)
        reason = QStringLiteral("в копии нет файла базы данных");
    if (!ok || !present) {
        if (why)
            *why = QStringLiteral("Резервная копия %1 не читается: %2").arg(b.id, reason);
        return false;
    }
    return true;
}

bool loadBackup(const BackupInfo& b, ObjectDatabase& db, RadioStore* radio, QString* why) {
    QByteArray database, radioBytes;
    if (!readBackup(b, database, radioBytes, why))
        return false;
    // Reset before validation, so a failed size check leaves an empty database.
    db = ObjectDatabase();
    const qint64 size = database.size();
    // The file is whole records followed by one template record: a size of three records gives two
    // slots plus the template. A size of one record gives only the template.
    if (size == 0 || (size - ObjectRecord::Size) % ObjectRecord::Size != 0) {
        if (why)
            *why = QStringLiteral("Резервная копия %1: файл базы данных неполный").arg(b.id);
        return false;
    }
    // Slots are capped at SlotCount.
    const qint64 n = std::min<qint64>((size - ObjectRecord::Size) / ObjectRecord::Size, ObjectDatabase::SlotCount);
    std::memcpy(db.data(), database.constData(), std::size_t(n * ObjectRecord::Size));
    std::memcpy(db.templ().bytes.data(), database.constData() + n * ObjectRecord::Size, ObjectRecord::Size);
    if (radio) {
        radio->clear();
        // Radio tables are taken only when the file has exactly FileSize bytes; otherwise the
        // store stays cleared.
        if (radioBytes.size() == RadioStore::FileSize)
            for (int i = 0; i < RadioStore::Count; ++i)
                radio->setTable(i, reinterpret_cast<const std::uint8_t*>(radioBytes.constData()) + i * RadioStore::TableSize);
    }
    return true;
}

int usedCount(const ObjectDatabase& db) {
    int n = 0;
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i)
        n += db.slot(i).isUsed();
    return n;
}

BackupDifference compareWithBackup(const ObjectDatabase& backup, const ObjectDatabase& now) {
    BackupDifference d;
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        // Compared slot by slot, so an object that moved to another slot counts once as removed
        // and once as added.
        const bool then = backup.slot(i).isUsed(), still = now.slot(i).isUsed();
        d.added += !then && still;
        d.removed += then && !still;
        d.changed += then && still && !(backup.slot(i) == now.slot(i));
    }
    return d;
}

bool restoreBackupFiles(const QString& databasePath, const BackupInfo& b, QString* why) {
    QByteArray database, radio;
    bool radioPresent = false;
    if (!readBackup(b, database, radio, why, &radioPresent))
        return false;
    // The database is replaced first; if the radio step then fails, the database stays replaced.
    if (!replaceFileWhole(databasePath, {QByteArrayView(database)}, why, true))
        return false;
    const QString radioPath = QFileInfo(databasePath).absoluteDir().filePath(kRadioFileName);
    if (radioPresent)
        return replaceFileWhole(radioPath, {QByteArrayView(radio)}, why);
    // The pair had no radio tables then: none now either (the current file is in the newest backup).
    if (QFileInfo::exists(radioPath) && !QFile::remove(radioPath)) {
        if (why)
            *why = QStringLiteral("не удалось удалить \"%1\"").arg(radioPath);
        return false;
    }
    return true;
}

} // namespace uoo7
