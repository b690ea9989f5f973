#pragma once
// The journal of device operations: every programming, reading, radio table change, key change and
// output settings change, from the window and from uoo7-cli, one JSON object a line in "journal.jsonl"
// beside the database. It is a file of its own; the database and radio table files never change for it.
//
// Each line is one write to a file opened for appending, flushed to disk, so that processes writing at
// once never interleave and a crash tears at most the last line, which a reader skips. Past 10 MB the
// file becomes "journal.1.jsonl" (one older file is kept); only a holder of the database lock rotates,
// because a process that only reads a device takes no lock.
#include "clock.h"
#include "object_record.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <map>
#include <vector>

namespace uoo7 {

inline const QString kJournalFileName = QStringLiteral("journal.jsonl");
inline const QString kJournalOldFileName = QStringLiteral("journal.1.jsonl");
inline constexpr qint64 kJournalRotateBytes = 10 * 1024 * 1024;

// Operations as the journal names them.
namespace op {
inline const QString Program = QStringLiteral("program");
inline const QString Read = QStringLiteral("read");
inline const QString RadioPair = QStringLiteral("radio_pair");
inline const QString RadioDelete = QStringLiteral("radio_delete");
inline const QString RadioDeleteAll = QStringLiteral("radio_delete_all");
inline const QString Keys = QStringLiteral("keys");
inline const QString Outputs = QStringLiteral("outputs");
} // namespace op
// Every operation, in the order the journal window lists them.
const QStringList& journalOperations();
// An operation as the installer reads it ("Программирование").
QString operationTitle(const QString& operation);

// Result codes: done, failed (the message says why), stopped by the operator.
inline constexpr int kJournalDone = 0;
inline constexpr int kJournalFailed = 1;
inline constexpr int kJournalStopped = 2;

struct JournalEntry {
    QDateTime time; // with its offset from UTC
    QString user, host, program, operation;
    int row = 0;            // 1..9000; 0 when no row is known (a device read on its own)
    qint64 deviceCode = -1; // -1 when not known
    QString cardName, cable, firmware;
    int result = kJournalDone;
    QString message;

    QJsonObject toJson() const;
    // False when the object is not a journal line.
    static bool fromJson(const QJsonObject& o, JournalEntry& e);
};

// The name a program writes into its lines ("uoo7" unless set).
void setJournalProgram(const QString& program);
// An entry of `operation` now, by this user on this computer, from this program.
JournalEntry journalEntry(Clock& clock, const QString& operation);

// The object an entry is about: its row, device code and card name.
void describeObject(JournalEntry& e, int slot, const ObjectRecord& rec);

QString journalPath(const QString& databasePath);

// Appends one line. Empty when written, else why not, in the installer's words.
QString appendJournal(const QString& databasePath, const JournalEntry& e);
// Appends `e` and, for a holder of the database's lock, rotates the journal; true when written. The
// first failure (`told` still false) puts the line that says the journal is not kept, and why, into
// `tell` and sets `told`; later ones say nothing.
bool journalTelling(const QString& databasePath, const JournalEntry& e, bool lockHeld, bool& told, QString& tell);
// Past `limit` bytes, the journal becomes the older file (the one before it goes). Only while holding
// the database's lock.
void rotateJournal(const QString& databasePath, qint64 limit = kJournalRotateBytes);
// Every whole line of the older file and the journal, oldest first; torn or foreign lines are skipped.
std::vector<JournalEntry> readJournal(const QString& databasePath);

// The latest key and output changes journalled for each row (0-based slot), as day counts: they leave
// no date in the record.
struct JournalChanges {
    double keys = 0, outputs = 0;
};
std::map<int, JournalChanges> changesByRow(const std::vector<JournalEntry>& entries);
void noteChange(std::map<int, JournalChanges>& changes, const JournalEntry& e);

// Whether a used object's device is behind its record: never programmed, or its settings (date of
// change), keys (entry dates, or a journalled change) or extender outputs (a journalled change) changed
// after its date of programming. Each date is 0 when that part did not change since.
struct ProgrammingNeed {
    bool never = false;
    double settings = 0, keys = 0, outputs = 0;
    bool needed() const { return never || settings > 0 || keys > 0 || outputs > 0; }
};
ProgrammingNeed programmingNeed(const ObjectRecord& rec, const JournalChanges* changes);
// What changed and when, for the list's tooltip and the command line; empty when nothing is needed.
QString programmingNeedText(const ProgrammingNeed& need);

// A programming done, as the journal says it: "Программирование произведено успешно, ID 82F7".
QString programmedText(std::uint16_t id);
// A key change as the journal says it: "Ключ записан: раздел 1, ячейка 2".
QString keyChangeText(bool removed, int partition, int slot);

// The line saying the journal is not kept and why, shown once.
QString journalNotKeptText(const QString& why);

} // namespace uoo7
