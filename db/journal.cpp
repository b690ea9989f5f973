/*
 * Keeps the operations journal. journalEntry stamps an entry with time, user, host and program,
 * describeObject adds the record's row, device code and card name, and appendJournal adds the
 * entry as one compact JSON line in a single write followed by fdatasync. journalTelling wraps the
 * append, reports only the first failure and rotates only for a holder of the database lock.
 * readJournal parses the older file and then the current one, keeping valid objects. changesByRow
 * folds successful key and output changes into the latest day count per slot, and programmingNeed
 * compares those with the record's date of programming.
 */
#include "journal.h"

#include "dates.h"
#include "key_slots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace uoo7 {
namespace {

// Stamped into every new entry's program field; setJournalProgram replaces it, so it must be set
// before entries are made.
QString g_program = QStringLiteral("uoo7");

// Tries the password database first, then USER and LOGNAME, and falls back to the numeric uid, so
// the user field is never empty.
QString userName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    for (const char* var : {"USER", "LOGNAME"})
        if (const QString u = qEnvironmentVariable(var); !u.isEmpty())
            return u;
    return QString::number(::getuid());
}

// ISO 8601 with the offset always written out ("+03:00", "+00:00"), to the millisecond.
QString timeText(const QDateTime& t) {
    // The offset is in seconds and its sign is taken apart from its size: -12600 gives 210
    // minutes, written "-03:30"; 0 gives "+00:00".
    const int offset = t.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// One write; false with errno set when the whole buffer did not go.
bool writeWhole(int fd, const QByteArray& bytes) {
    // A short write returns a count without setting errno, so ENOSPC is put there for the caller's
    // message; a failed write (-1) keeps the errno it set.
    const ssize_t n = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
    if (n == bytes.size())
        return true;
    if (n >= 0)
        errno = ENOSPC;
    return false;
}

QString key(const char* k) { return QString::fromLatin1(k); }

} // namespace

const QStringList& journalOperations() {
    static const QStringList all{op::Program,     op::Read, op::RadioPair, op::RadioDelete,
                                 op::RadioDeleteAll, op::Keys, op::Outputs};
    return all;
}

// An operation not in the table comes back as its own code, so a listing still shows something for
// it.
QString operationTitle(const QString& operation) {
    static const std::map<QString, QString> titles{
        {op::Program, QStringLiteral("Программирование")},
        {op::Read, QStringLiteral("Считывание")},
        {op::RadioPair, QStringLiteral("Привязка радиоустройства")},
        {op::RadioDelete, QStringLiteral("Удаление радиоустройства")},
        {op::RadioDeleteAll, QStringLiteral("Удаление всех радиоустройств")},
        {op::Keys, QStringLiteral("Изменение ключей")},
        {op::Outputs, QStringLiteral("Изменение выходов расширителя")},
    };
    const auto it = titles.find(operation);
    return it != titles.end() ? it->second : operation;
}

// An unknown row (0) and an unknown device code (-1) are written as JSON null. Firmware is left
// out when empty and reads back as empty.
QJsonObject JournalEntry::toJson() const {
    QJsonObject o{{key("time"), timeText(time)},
                  {key("user"), user},
                  {key("host"), host},
                  {key("program"), program},
                  {key("operation"), operation},
                  {key("row"), row > 0 ? QJsonValue(row) : QJsonValue()},
                  {key("device_code"), deviceCode >= 0 ? QJsonValue(double(deviceCode)) : QJsonValue()},
                  {key("card_name"), cardName},
                  {key("cable"), cable},
                  {key("result"), result},
                  {key("message"), message}};
    if (!firmware.isEmpty())
        o.insert(key("firmware"), firmware);
    return o;
}

// The entry is reset first so nothing of an earlier entry survives. Only a time that parses and a
// non-empty operation are required; the other keys default.
bool JournalEntry::fromJson(const QJsonObject& o, JournalEntry& e) {
    e = {};
    e.time = QDateTime::fromString(o.value(key("time")).toString(), Qt::ISODateWithMs);
    e.operation = o.value(key("operation")).toString();
    if (!e.time.isValid() || e.operation.isEmpty())
        return false;
    e.user = o.value(key("user")).toString();
    e.host = o.value(key("host")).toString();
    e.program = o.value(key("program")).toString();
    e.row = o.value(key("row")).toInt(0);
    // A null device code is not a double, so it reads back as -1, matching how toJson wrote it. A
    // missing result reads as done.
    e.deviceCode = o.value(key("device_code")).isDouble() ? qint64(o.value(key("device_code")).toDouble()) : -1;
    e.cardName = o.value(key("card_name")).toString();
    e.cable = o.value(key("cable")).toString();
    e.firmware = o.value(key("firmware")).toString();
    e.result = o.value(key("result")).toInt(kJournalDone);
    e.message = o.value(key("message")).toString();
    return true;
}

void setJournalProgram(const QString& program) { g_program = program; }

JournalEntry journalEntry(Clock& clock, const QString& operation) {
    JournalEntry e;
    const QDateTime now = clock.now();
    // Fixes the offset in force now onto the time, so timeText writes it out explicitly.
    e.time = now.toOffsetFromUtc(now.offsetFromUtc());
    e.user = userName();
    e.host = QSysInfo::machineHostName();
    e.program = g_program;
    e.operation = operation;
    return e;
}

void describeObject(JournalEntry& e, int slot, const ObjectRecord& rec) {
    // The slot is 0-based and the row 1-based: slot 0 is row 1.
    e.row = slot + 1;
    // Going through uint32 makes every code non-negative, so no stored code can read as the -1
    // "unknown" mark.
    e.deviceCode = std::uint32_t(rec.deviceCode());
    e.cardName = rec.text(fld::CardName);
}

QString journalPath(const QString& databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(kJournalFileName);
}

QString appendJournal(const QString& databasePath, const JournalEntry& e) {
    const QString path = journalPath(databasePath);
    QByteArray line = QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact);
    line.append('\n');
    // O_APPEND puts each write at the end even when several processes write at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemError(errno));
    // A line torn by a crash would swallow this one: it is ended first (the file is opened for reading
    // too, to look at its last byte).
    struct stat st {};
    char last = '\n';
    // An empty file, or a failed fstat or pread, leaves `last` as a newline, so nothing is
    // prepended. After a torn line the newline turns the remnant into a line of its own, which
    // readJournal drops.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    QString why;
    // Success is reported only once the line is on disk. The descriptor is closed on every path
    // after a successful open.
    if (!writeWhole(fd, line) || ::fdatasync(fd) != 0)
        why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemError(errno));
    ::close(fd);
    return why;
}

bool journalTelling(const QString& databasePath, const JournalEntry& e, bool lockHeld, bool& told, QString& tell) {
    if (const QString why = appendJournal(databasePath, e); !why.isEmpty()) {
        // Only the first failure fills `tell`; later failures leave it as it was, but still return
        // false.
        if (!told)
            tell = journalNotKeptText(why);
        told = true;
        return false;
    }
    // Rotation happens only after a successful append.
    if (lockHeld)
        rotateJournal(databasePath);
    return true;
}

void rotateJournal(const QString& databasePath, qint64 limit) {
    const QString path = journalPath(databasePath);
    // A missing journal reads as size 0 and is left alone; a file of exactly `limit` bytes is not
    // rotated yet.
    if (QFileInfo(path).size() <= limit)
        return;
    const QString old = QFileInfo(path).absoluteDir().filePath(kJournalOldFileName);
    // rename() replaces the older file in one step; a writer that opened the journal before keeps
    // appending to what is now the older file, where its line is still read.
    ::rename(QFile::encodeName(path).constData(), QFile::encodeName(old).constData());
}

std::vector<JournalEntry> readJournal(const QString& databasePath) {
    std::vector<JournalEntry> out;
    const QString path = journalPath(databasePath);
    // The older file is read first, so entries come oldest first; a file that cannot be opened is
    // skipped.
    for (const QString& file : {QFileInfo(path).absoluteDir().filePath(kJournalOldFileName), path}) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        for (const QByteArray& line : all.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            JournalEntry e;
            // A line that is not valid JSON, or that fromJson refuses, is dropped without a word.
            if (error.error == QJsonParseError::NoError && doc.isObject() && JournalEntry::fromJson(doc.object(), e))
                out.push_back(std::move(e));
        }
    }
    return out;
}

void noteChange(std::map<int, JournalChanges>& changes, const JournalEntry& e) {
    // Only successful key and output operations that name a row count; reads, programming and
    // failed or stopped changes leave no mark.
    if (e.row < 1 || e.result != kJournalDone || (e.operation != op::Keys && e.operation != op::Outputs))
        return;
    // Converted to local time first, so it is on the same day-count scale as the dates stored in
    // the record.
    const double at = toDayCount(e.time.toLocalTime());
    // operator[] creates a zeroed entry for a new slot.
    JournalChanges& c = changes[e.row - 1];
    double& field = e.operation == op::Keys ? c.keys : c.outputs;
    // The latest time wins, so the order of the entries does not matter.
    field = std::max(field, at);
}

std::map<int, JournalChanges> changesByRow(const std::vector<JournalEntry>& entries) {
    std::map<int, JournalChanges> out;
    for (const JournalEntry& e : entries)
        noteChange(out, e);
    return out;
}

ProgrammingNeed programmingNeed(const ObjectRecord& rec, const JournalChanges* changes) {
    ProgrammingNeed need;
    // An unused record needs nothing, and every date stays 0.
    if (!rec.isUsed())
        return need;
    if (!rec.isProgrammed()) {
        need.never = true;
        return need;
    }
    const double at = rec.programmedAt();
    // A date not strictly later than programming counts as no change: programmed at 45000.5, a
    // change at 45000.5 gives 0 and one at 45001.2 gives 45001.2.
    const auto after = [at](double when) { return when > at ? when : 0.0; };
    need.settings = after(rec.changedAt());
    // Walks the six slots of each of partitions 1..7, taking the latest entry date among the set
    // keys.
    for (int p = 1; p <= kKeyPartitions; ++p)
        for (int s = 1; s <= kKeySlotsPerPartition; ++s)
            if (const KeySlotView v{rec.bytes.data() + keySlotOffset(p, s)}; v.isSet())
                need.keys = std::max(need.keys, after(v.enteredAt()));
    // Without journalled changes, outputs stay 0 and keys rest on entry dates alone.
    if (changes) {
        need.keys = std::max(need.keys, after(changes->keys));
        need.outputs = after(changes->outputs);
    }
    return need;
}

QString programmingNeedText(const ProgrammingNeed& need) {
    if (need.never)
        return QStringLiteral("Требует программирования: ещё не программировался");
    // Parts come in a fixed order: settings, keys, outputs. A zero date is skipped, so nothing
    // needed gives an empty string.
    QStringList parts;
    const auto part = [&](const char* what, double when) {
        if (when > 0)
            parts << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(what), formatDayCount(when));
    };
    part("настройки", need.settings);
    part("ключи", need.keys);
    part("выходы расширителя", need.outputs);
    return parts.isEmpty() ? QString()
                           : QStringLiteral("Требует программирования: после программирования изменены ") +
                                 parts.join(QStringLiteral(", "));
}

QString programmedText(std::uint16_t id) {
    return QStringLiteral("Программирование произведено успешно, ID %1").arg(idText(id));
}

QString keyChangeText(bool removed, int partition, int slot) {
    return QStringLiteral("%1: раздел %2, ячейка %3")
        .arg(removed ? QStringLiteral("Ключ удалён") : QStringLiteral("Ключ записан"))
        .arg(partition)
        .arg(slot);
}

QString journalNotKeptText(const QString& why) {
    return QStringLiteral("Журнал операций не ведётся: не удалось записать %1.\nОперации выполняются как обычно.")
        .arg(why);
}

} // namespace uoo7
