#pragma once
// The table of 9000 object slots and the template record, and the database file that holds them:
// the slots in order, 1538 bytes each, then the template; no header, no trailer, no checksum.
#include "object_record.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QFileDevice>
#include <QString>
#include <initializer_list>
#include <vector>

namespace uoo7 {

inline const QString kDatabaseFileName = QStringLiteral("ProgInfo_") + QStringLiteral("12") + QStringLiteral(".V7");

class ObjectDatabase {
public:
    static constexpr int SlotCount = 9000;
    static constexpr qint64 FileSize = qint64(SlotCount + 1) * ObjectRecord::Size;

    ObjectDatabase() : slots_(SlotCount) {}

    ObjectRecord& slot(int i) { return slots_[std::size_t(i)]; }
    const ObjectRecord& slot(int i) const { return slots_[std::size_t(i)]; }
    ObjectRecord* data() { return slots_.data(); }
    const ObjectRecord* data() const { return slots_.data(); }
    ObjectRecord& templ() { return template_; }
    const ObjectRecord& templ() const { return template_; }

    static bool isValidSlot(int i) { return i >= 0 && i < SlotCount; }

    // Is another used slot than `except` holding this device code?
    bool codeInUse(std::int32_t code, int except) const;

private:
    std::vector<ObjectRecord> slots_;
    ObjectRecord template_;
};

// How a load went. Only a regular file (or a link to one) is ever opened: a FIFO or a device under
// the database's name would block the program inside the open.
enum class LoadOutcome {
    Loaded,
    Missing,        // no file, or an empty one: nothing to lose
    NotRegularFile, // something else has the name; it is never opened nor replaced
    WrongSize,      // not a whole number of records
    ReadFailed,     // the system refused the open or a read
};
struct LoadReport {
    LoadOutcome outcome = LoadOutcome::Missing;
    qint64 size = 0;
    // A file with content that was not loaded: the next save must not destroy it.
    bool unloadedContent() const { return outcome == LoadOutcome::WrongSize || outcome == LoadOutcome::ReadFailed; }
};

// Loads `count` slots and the template. A missing file, an empty one, or one whose length is not a
// whole number of records gives false and reads nothing. A shorter file fills the first slots; in a
// longer one the record after the last slot is the template. Slots read before a short read keep
// what they got.
bool LoadDatabase(const QString& fileName, ObjectRecord* table, int count, ObjectRecord& templ);
bool LoadDatabase(const QString& fileName, ObjectDatabase& db);
LoadReport LoadDatabaseReport(const QString& fileName, ObjectRecord* table, int count, ObjectRecord& templ);
// Why a file was not loaded, in the operator's words; empty when it was loaded or is missing.
QString loadFailureText(const QString& fileName, const LoadReport& report);
// The same for any data file: `what` names the kind of file ("Файл базы данных"), `sizeRule` ends the
// sentence about a wrong size.
QString fileLoadFailureText(const QString& what, const QString& fileName, const LoadReport& report,
                            const QString& sizeRule);

// Writes the slots and the template as a new file that replaces the old one only once it is complete
// and on disk, so a failed save (full disk, power loss) leaves the previous file whole. The file keeps
// its permissions. Only where the folder takes no new file (the file itself writable) is the file
// overwritten in place. A name held by anything but a regular file is never replaced: the save fails.
// `why`, when given, gets the reason of a failure (the system's words where it gave them).
bool SaveDatabase(const QString& fileName, const ObjectRecord* table, int count, const ObjectRecord& templ,
                  QString* why = nullptr);
// Writes a file whole under a temporary name beside it ("<name>.uoo7tmp-XXXXXX") and renames it over
// the file: the old file or the new one, never a torn one. A link is followed to the file it names. With
// `directWriteFallback`, a folder that takes no new file still lets a writable file be overwritten in
// place. `why` gets the reason of a failure.
inline const QString kSaveTempInfix = QStringLiteral(".uoo7tmp-");
bool replaceFileWhole(const QString& fileName, std::initializer_list<QByteArrayView> parts, QString* why = nullptr,
                      bool directWriteFallback = false);

// The file a path names, links followed (absolute; the path itself when it is no link).
QString followLinks(const QString& path);

// The mode of a new data file: read and written by its owner only.
inline constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
bool SaveDatabase(const QString& fileName, const ObjectDatabase& db, QString* why = nullptr);
// Why a database file that is there could not be replaced (not a regular file, read-only); empty
// when nothing speaks against it.
QString databaseWriteProblem(const QString& fileName);

// Renames a file that was not loaded to "<name>.bad-<yyyyMMdd-HHmmss>" (a "-2", "-3"... suffix when
// that name is taken: an earlier copy is never overwritten). The new name, or empty on failure.
QString setAsideDatabase(const QString& fileName, const QDateTime& now);

} // namespace uoo7
