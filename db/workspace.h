#pragma once
// The state the main window owns for the whole run and the other windows work on: the database and
// its template, the current slot, the edit mode, the modified flag, the search position and the
// chosen cable.
#include "backups.h"
#include "journal.h"
#include "object_database.h"
#include "radio_store.h"

#include <QDateTime>
#include <QLockFile>
#include <QString>

#include <memory>

namespace uoo7 {

// Who holds a database lock, as its file records it.
struct LockHolder {
    qint64 pid = 0;
    QString host;
    QDateTime since; // when the lock file was written
    bool thisHost = false;
    bool running = false;    // a process of this computer that still runs
    bool unreadable = false; // the lock file cannot be read (another user's): held all the same
    // Only a lock whose process is known to have ended, or runs on another computer, may be broken.
    bool breakable() const { return !(thisHost && running); }
    // The computer as the operator knows it (this one when the file names none), and the lock's time.
    QString hostName() const;
    QString sinceText() const;
};

// How taking the lock beside a database file went.
struct LockStatus {
    enum Outcome { Taken, Busy, Failed } outcome = Failed;
    LockHolder holder; // who holds it, when Busy
    QString reason;    // why not, in the operator's words, when Busy or Failed
};
struct LockAttempt : LockStatus {
    std::unique_ptr<QLockFile> lock; // held when Taken
};

struct Workspace {
    QString databasePath = kDatabaseFileName;
    ObjectDatabase db;
    int currentSlot = -1; // slot shown in the editing controls; -1 before the first selection
    bool editMode = false;
    bool modified = false;  // a record was saved during this run
    int searchPosition = 1; // grid row after which the next search continues
    QString cableSerial;    // chosen FTDI cable, empty until chosen
    // How the database file loaded; while it holds content that was not loaded, the first save
    // renames that file aside instead of overwriting it.
    LoadReport loaded;
    // The radio table of every slot; kept in "RadioSensors.V7" beside the database file.
    RadioStore radio;

    QString radioPath() const;

    // The key and output changes the journal holds for each slot (they leave no date in the record), and
    // whether the operator has been told that the journal cannot be written.
    std::map<int, JournalChanges> journalChanges;
    bool journalFailureTold = false;

    // One writer per database: the lock beside the file, held for the program's life. Without it the
    // database is open for reading only and nothing is saved.
    std::unique_ptr<QLockFile> lock;
    bool readOnly = false;
    LockStatus lockStatus{LockStatus::Taken, {}, {}}; // why the lock could not be taken, when it could not
    // The file as this program last loaded or saved it: someone else's save since is noticed.
    qint64 stampSize = -1;
    QDateTime stampTime;

    ObjectRecord* current() { return ObjectDatabase::isValidSlot(currentSlot) ? &db.slot(currentSlot) : nullptr; }
    const ObjectRecord* current() const {
        return ObjectDatabase::isValidSlot(currentSlot) ? &db.slot(currentSlot) : nullptr;
    }
};

// The per-user data folder (~/.local/share/uoo7): where the launcher keeps the database.
QString userDataFolder();

// The lock file of a database: beside the real file, links resolved, so that every program that names
// the database one way or another meets on one lock.
QString lockPathFor(const QString& databasePath);

// Takes the lock beside the database file `databasePath` within `waitMs`. A lock left by a process of
// this computer that has ended, or an empty lock file (a writer killed as it made it) older than
// kEmptyLockStaleMs, is taken over; with `breakForeign` also a lock of another computer or of an
// ended process. Whoever takes the lock removes what killed saves left beside the database. A lock
// that cannot be taken is explained: held by which process of which computer, or the system's reason
// (no right to write to the folder, no such folder, the disk full).
inline constexpr qint64 kEmptyLockStaleMs = 5000;
// "занята", naming the holding process and its computer as the lock file records them.
QString lockHolderText(const QString& databasePath, const LockHolder& holder);
LockAttempt takeDatabaseLock(const QString& databasePath, int waitMs, bool breakForeign = false);
// Takes the workspace database's lock (as above) for the workspace; false, and the workspace reads
// only, when it cannot be taken (`lockStatus` then says why).
bool lockDatabase(Workspace& ws, int waitMs = 0, bool breakForeign = false);
// Removes whole temporary copies a killed save left beside the database and the radio table file, and
// what a killed lock takeover left (only while holding the lock).
int removeSaveLeftovers(const Workspace& ws);
int removeSaveLeftovers(const QString& databasePath);
// The file on disk is there and is not the one this program loaded or saved last.
bool changedOnDisk(const Workspace& ws);

// A file beside `path` whose name differs from its name only in letter case (a database copied from
// Windows as "PROGINFO_12.V7"), when `path` itself is not there; empty otherwise.
QString caseVariantOf(const QString& path);

// Reads the journal's key and output changes into the workspace (rotating the journal first when this
// program holds the lock).
void loadJournalChanges(Workspace& ws);
// Appends an operation to the journal beside the database (rotating it when this program holds the
// lock). Empty when written, or when a failure was already reported; else the one line that says the
// journal is not kept, and why, for the operator to be told once.
QString journalOperation(Workspace& ws, const JournalEntry& e);

// Loads the workspace's database file into its table and template.
const LoadReport& loadWorkspaceDatabase(Workspace& ws);

struct WorkspaceSave {
    bool saved = false;
    KeptBackup backup;         // the pair the save replaced, kept (its files still to be compressed)
    bool backupFailed = false; // it could not be kept: nothing was written
    QString reason;           // why the save failed, in the system's words where it gave them
    QString setAside;         // where a file that was not loaded went before this save replaced it
    bool setAsideFailed = false; // it could not be moved: nothing was written
};
// Saves the whole database file, first keeping the pair it replaces as a backup (unless `backup` is
// false: the operator agreed to go on without one) and moving aside a file whose content was not loaded.
WorkspaceSave saveWorkspaceDatabase(Workspace& ws, const QDateTime& now, bool backup = true);

// The operator's notice that a file which could not be loaded (`failure` says why) was renamed to
// `aside` before a save replaced it; `written` is the sentence naming the new file, empty when the save
// then failed.
QString setAsideNotice(const QString& failure, const QString& aside, const QString& written);

// Loads the radio table file beside the workspace's database.
LoadReport loadWorkspaceRadio(Workspace& ws);

// Keeps a radio table read from a device for the current record: only a whole table (96 bytes) of a
// used slot is taken. The radio file is read again first (another copy of it may have been put in
// place since), the table set in it, and the whole file written; a file there that cannot be read as a
// whole is renamed aside first (`notice` then tells the operator where it went).
enum class RadioStoreResult { NotStored, Saved, SaveFailed };
struct RadioStoreOutcome {
    RadioStoreResult result = RadioStoreResult::NotStored;
    QString notice; // the set-aside notice, once, when the old file was renamed
};
RadioStoreOutcome storeRadioTable(Workspace& ws, const std::uint8_t* table, int length, const QDateTime& now);

} // namespace uoo7
