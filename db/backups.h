#pragma once
// Backups of the database: before a save replaces "ProgInfo_12.V7", the pair as it stands (with
// "RadioSensors.V7") is kept in "backups/<time>/" beside it. The old files are linked there, which costs
// nothing, and compressed with gzip afterwards, off the way of the save; where the file system has no
// links, or a save would write the file in place, they are copied first. Kept are the last 10 and the
// newest of each of the last 14 days.
#include "object_database.h"
#include "radio_store.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace uoo7 {

inline const QString kBackupFolderName = QStringLiteral("backups");
inline constexpr int kBackupsKept = 10;
inline constexpr int kBackupDaysKept = 14;

// The folder of the backups of a database.
QString backupFolderOf(const QString& databasePath);

struct KeptBackup {
    QString id;     // empty when there was nothing to keep (no database yet) or it failed
    QString folder;
    QString error;  // why it could not be kept, in the system's words where it gave them
    bool failed() const { return !error.isEmpty(); }
};
// Keeps the pair a save is about to replace.
KeptBackup keepBackup(const QString& databasePath, const QDateTime& now);
// Compresses a kept backup's files (gzip, "<name>.gz"); then removes the backups the rule no longer
// keeps. Safe to run on any thread; false and why when a file could not be compressed (it then stays
// as it was: still a backup).
bool settleBackup(const QString& databasePath, const QString& folder, const QDateTime& now, QString* why = nullptr);
// The same on a thread of its own, one backup after another, so the save that made it returns at once;
// the thread ends with the program, once its work is done. `waitForBackgroundSettling` waits for what
// was handed to it so far.
void settleBackupInBackground(const QString& databasePath, const QString& folder, const QDateTime& now);
void waitForBackgroundSettling();
// Removes the backups beyond the last 10 and the newest of each of the last 14 days; `justMade` stays.
void pruneBackups(const QString& databasePath, const QDateTime& now, const QString& justMade = {});

struct BackupInfo {
    QString id;
    QString folder;
    QDateTime time;
};
// The backups of a database, newest first.
QList<BackupInfo> listBackups(const QString& databasePath);
// A backup's files as they were; `radio` empty when the pair had no radio table file. False and why
// when they cannot be read.
bool readBackup(const BackupInfo& b, QByteArray& database, QByteArray& radio, QString* why,
                bool* radioPresent = nullptr);
// A backup's database loaded as the program loads one (a file that cannot be read gives false).
bool loadBackup(const BackupInfo& b, ObjectDatabase& db, RadioStore* radio, QString* why);

// How a backup differs from the database now: objects it lacks (added since), objects only it has
// (removed since) and objects in both that differ.
struct BackupDifference {
    int added = 0, removed = 0, changed = 0;
};
BackupDifference compareWithBackup(const ObjectDatabase& backup, const ObjectDatabase& now);
int usedCount(const ObjectDatabase& db);

// Puts a backup's pair back in place of the current files, each replaced whole (a kill leaves the old
// file or the new one). The caller keeps the current pair as a backup first.
bool restoreBackupFiles(const QString& databasePath, const BackupInfo& b, QString* why);

} // namespace uoo7
