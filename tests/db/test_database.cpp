/*
 * Checks the fixed-layout object database file: where fields sit inside one record, how a record
 * is turned into a template, and how LoadDatabase and SaveDatabase treat files of whole, short,
 * long or broken sizes. A full file is SlotCount records followed by one template record. Shorter
 * files of whole records fill the first slots and take their last record as the template. Saves
 * are checked for byte-exact round trips, file modes, failing without damage and refusing
 * non-regular files. The workspace layer is checked too: it renames an unloadable database or
 * radio file aside before the first save replaces it.
 */
#include "file_bytes.h"
#include "disk_full.h"
#include "object_database.h"
#include "radio_store.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace uoo7;
using uoo7::test::fileBytes;

namespace {

// Each seed gives a distinct device code, names and change time. The change time, 46000.5 + seed,
// is far above the used threshold pinned below, so every sample counts as a used slot.
ObjectRecord sampleRecord(int seed) {
    ObjectRecord r;
    r.setDeviceCode(1000 + seed);
    r.setText(fld::CardName, QStringLiteral("К%1").arg(seed));
    r.setText(fld::ObjectName, QStringLiteral("Магазин «Ромашка» №%1").arg(seed));
    r.setText(fld::Pin1, u"1234");
    r.setChangedAt(46000.5 + seed);
    return r;
}


// Writes raw bytes with no size check, so tests can build files of any length. A failed open ends
// only this helper, not the calling test, because ASSERT_TRUE returns from the current function.
void writeBytes(const QString& path, const QByteArray& b) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// Copies exactly ObjectRecord::Size bytes, the unit that the 1538-byte offsets in the tests below
// count in.
QByteArray recordBytes(const ObjectRecord& r) {
    return QByteArray(reinterpret_cast<const char*>(r.bytes.data()), ObjectRecord::Size);
}

// dir is declared before path, so the folder exists when path is built from it. Each test gets a
// fresh folder that is deleted afterwards.
class DatabaseFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(kDatabaseFileName);
    ObjectDatabase db;
};

} // namespace

TEST(ObjectRecordLayout, NamedFileName) { EXPECT_EQ(kDatabaseFileName, QStringLiteral("ProgInfo_12.V7")); }

// Multi-byte fields are little-endian. Device code 0x01020304 puts its low byte 0x04 at 18 and its
// high byte 0x01 at 21. Program id 0xBEEF lands as EF at 763 and BE at 764.
TEST(ObjectRecordLayout, NumbersAndFlagsSitAtTheirOffsets) {
    ObjectRecord r;
    r.setDeviceCode(0x01020304);
    r.setOptions((1u << opt::Extender) | (1u << opt::Partitions));
    r.setProgId(0xBEEF);
    r.setPrevProgId(0x1234);
    r.setLayout(1);
    r.setBit(fld::SmsFlags.offset, sms::KeepInPhone, true);
    r.setBit(fld::BackupFlags.offset, backup::GuardAlarms, true);
    EXPECT_EQ(r.bytes[18], 0x04);
    EXPECT_EQ(r.bytes[21], 0x01);
    EXPECT_EQ(r.bytes[246], 0x03); // bits 8 and 9 of the option word
    EXPECT_EQ(r.bytes[763], 0xEF);
    EXPECT_EQ(r.bytes[764], 0xBE);
    EXPECT_EQ(r.bytes[765], 0x34);
    EXPECT_EQ(r.bytes[828], 1);
    // KeepInPhone is the top bit (0x80) of byte 250; GuardAlarms is 0x08 in byte 425.
    EXPECT_EQ(r.bytes[250], 0x80);
    EXPECT_EQ(r.bytes[425], 0x08);
    EXPECT_TRUE(r.option(opt::Partitions));
    EXPECT_FALSE(r.option(opt::RemoteParams));
}

// Pins both edges. A change time counts from 0.001 inclusive, while a programming time must be
// above 0.001, so 0.001 itself is not programmed.
TEST(ObjectRecordLayout, UsedAndProgrammedThresholds) {
    ObjectRecord r;
    EXPECT_FALSE(r.isUsed());
    r.setChangedAt(0.000999);
    EXPECT_FALSE(r.isUsed());
    r.setChangedAt(0.001);
    EXPECT_TRUE(r.isUsed());
    r.setProgrammedAt(0.001);
    EXPECT_FALSE(r.isProgrammed());
    r.setProgrammedAt(0.0011);
    EXPECT_TRUE(r.isProgrammed());
}

TEST(TemplateRule, KeepsCommonSettingsAndDropsWhatBelongsToOneObject) {
    ObjectRecord r;
    // Every byte gets a value from 1 to 250 and never zero, so any zero in the template proves
    // that byte was cleared.
    for (int i = 0; i < ObjectRecord::Size; ++i)
        r.bytes[std::size_t(i)] = std::uint8_t(i % 250 + 1);
    const ObjectRecord t = templateFrom(r);
    // These ranges must come back zero and every other byte must be copied unchanged. They cover
    // the device code at 18, the flag byte at 250, and everything from 635 on, which includes the
    // program ids at 763 and the layout byte at 828.
    auto zeroed = [](int i) {
        auto in = [i](int from, int to) { return i >= from && i <= to; };
        return in(18, 31) || in(249, 285) || in(232, 239) || in(333, 380) || in(426, 427) || i >= 635;
    };
    for (int i = 0; i < ObjectRecord::Size; ++i)
        EXPECT_EQ(t.bytes[std::size_t(i)], zeroed(i) ? 0 : r.bytes[std::size_t(i)]) << "byte " << i;
    // The change and programming stamps lie in cleared ranges, so the template is neither used nor
    // programmed.
    EXPECT_FALSE(t.isUsed());
    EXPECT_EQ(t.programmedAt(), 0.0);
}

TEST_F(DatabaseFile, FilesThatAreNotWholeRecordsLoadAsAnEmptyDatabase) {
    // Each case replaces the file, loads it into a fresh database and expects failure, with every
    // slot and the template left at their defaults. 1539 and 3 × 1538 + 1 are whole records plus
    // one stray byte.
    const struct {
        const char* what;
        qint64 size; // -1: no file
    } cases[] = {{"missing", -1}, {"empty", 0}, {"one record and a byte", 1539}, {"three records and a byte", 1538 * 3 + 1},
                 {"short by a byte", ObjectDatabase::FileSize - 1}};
    for (const auto& c : cases) {
        QFile::remove(path);
        if (c.size >= 0)
            writeBytes(path, QByteArray(int(c.size), '\x5A'));
        ObjectDatabase d;
        EXPECT_FALSE(LoadDatabase(path, d)) << c.what;
        for (int i = 0; i < ObjectDatabase::SlotCount; ++i)
            ASSERT_FALSE(d.slot(i).isUsed()) << c.what << " slot " << i;
        EXPECT_EQ(d.templ(), ObjectRecord()) << c.what;
    }
}

// A file of exactly one record loads successfully: that record becomes the template and no slot is
// filled.
TEST_F(DatabaseFile, OneRecordIsOnlyTheTemplate) {
    const ObjectRecord t = templateFrom(sampleRecord(1));
    writeBytes(path, recordBytes(t));
    ASSERT_TRUE(LoadDatabase(path, db));
    EXPECT_EQ(db.templ(), t);
    EXPECT_FALSE(db.slot(0).isUsed());
}

// Four records: slots 0 to 2 come from the first three, and the fourth becomes the template rather
// than slot 3.
TEST_F(DatabaseFile, ShortFileFillsTheFirstSlotsAndItsLastRecordIsTheTemplate) {
    const ObjectRecord t = templateFrom(sampleRecord(9));
    writeBytes(path, recordBytes(sampleRecord(0)) + recordBytes(sampleRecord(1)) + recordBytes(sampleRecord(2)) +
                         recordBytes(t));
    ASSERT_TRUE(LoadDatabase(path, db));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(db.slot(i), sampleRecord(i));
    EXPECT_FALSE(db.slot(3).isUsed());
    EXPECT_EQ(db.templ(), t);
}

// The template is read at offset 9000 × 1538, right after slot 8999. A record appended past the
// full size is ignored, not taken as the template.
TEST_F(DatabaseFile, LongerFileTakesTheRecordAfterTheLastSlotAsTemplate) {
    QByteArray b(int(ObjectDatabase::FileSize), '\0');
    const ObjectRecord last = sampleRecord(8999), templ = templateFrom(sampleRecord(4)), extra = sampleRecord(77);
    b.replace(8999 * 1538, 1538, recordBytes(last));
    b.replace(9000 * 1538, 1538, recordBytes(templ));
    writeBytes(path, b + recordBytes(extra));
    ASSERT_TRUE(LoadDatabase(path, db));
    EXPECT_EQ(db.slot(8999), last);
    EXPECT_EQ(db.templ(), templ);
}

TEST_F(DatabaseFile, SaveWritesTheWholeTableAndLoadsBackByteForByte) {
    // Every 37th slot is filled, so the checks below cover slots scattered across the whole table.
    for (int i = 0; i < ObjectDatabase::SlotCount; i += 37)
        db.slot(i) = sampleRecord(i);
    db.templ() = templateFrom(sampleRecord(5));
    ASSERT_TRUE(SaveDatabase(path, db));
    const QByteArray first = fileBytes(path);
    // 13843538 = 9001 × 1538: all slots followed by the template, which the last 1538 bytes must
    // equal.
    ASSERT_EQ(first.size(), 13843538);
    EXPECT_EQ(first.mid(37 * 1538, 1538), recordBytes(sampleRecord(37)));
    EXPECT_EQ(first.right(1538), recordBytes(db.templ()));

    ObjectDatabase again;
    ASSERT_TRUE(LoadDatabase(path, again));
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i)
        ASSERT_EQ(again.slot(i), db.slot(i)) << "slot " << i;
    EXPECT_EQ(again.templ(), db.templ());
    // Saving the loaded copy must reproduce the first file exactly, so a load and save lose and
    // reorder nothing.
    ASSERT_TRUE(SaveDatabase(path, again));
    EXPECT_EQ(fileBytes(path), first);
}

// PIN codes and passwords: a new database or radio file is the owner's alone, whatever the umask; one
// that was there keeps its mode (a file shared on purpose stays shared).
TEST_F(DatabaseFile, NewFilesAreTheOwnersAloneAndOldOnesKeepTheirMode) {
    // Under umask 022 an ordinary create would give 0644, so expecting 0600 shows that the save
    // sets the mode itself.
    const mode_t was = ::umask(022);
    const QString radio = dir.filePath(kRadioFileName);
    ASSERT_TRUE(SaveDatabase(path, db));
    ASSERT_TRUE(RadioStore().save(radio));
    for (const QString& f : {path, radio}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
        // Adds group read, so the second pass can check that an existing mode is carried over.
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0640), 0);
    }
    ASSERT_TRUE(SaveDatabase(path, db));
    ASSERT_TRUE(RadioStore().save(radio));
    for (const QString& f : {path, radio}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << f.toStdString() << " keeps its mode";
    }
    ::umask(was);
}

TEST_F(DatabaseFile, SaveKeepsTheFilePermissions) {
    ASSERT_TRUE(SaveDatabase(path, db));
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, perms));
    db.slot(3) = sampleRecord(3);
    ASSERT_TRUE(SaveDatabase(path, db));
    EXPECT_EQ(QFile::permissions(path) & ~QFileDevice::Permissions(0x0700), perms); // the "user" bits repeat the owner's
}

// A save that fails partway must return false, keep the earlier file byte for byte and leave no
// temporary file in the folder.
TEST_F(DatabaseFile, SaveThatCannotCompleteLeavesTheOldFileWhole) {
    db.slot(0) = sampleRecord(0);
    ASSERT_TRUE(SaveDatabase(path, db));
    const QByteArray before = fileBytes(path);
    db.slot(1) = sampleRecord(1);

    // The disk fills up halfway through the write.
    bool saved = true;
    {
        test::DiskFull full(1 << 20);
        // saved starts as true, so the check below passes only if the save itself returns false.
        saved = SaveDatabase(path, db);
    }

    EXPECT_FALSE(saved);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{kDatabaseFileName}) << "no temporary file left";
}

TEST_F(DatabaseFile, SaveToAPlaceThatCannotBeWrittenFails) {
    // The parent folder does not exist, so nothing can be created there.
    EXPECT_FALSE(SaveDatabase(dir.filePath(QStringLiteral("no-such-folder/") + kDatabaseFileName), db));
}

TEST_F(DatabaseFile, OnlyARegularFileIsOpenedOrReplaced) {
    // A FIFO would block the open for ever; it loads as missing and no save replaces it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // The report form is called directly to read the outcome. unloadedContent being false marks
    // that the FIFO holds no records left unloaded.
    const LoadReport r = LoadDatabaseReport(path, db.data(), ObjectDatabase::SlotCount, db.templ());
    EXPECT_EQ(r.outcome, LoadOutcome::NotRegularFile);
    EXPECT_FALSE(r.unloadedContent());
    EXPECT_FALSE(loadFailureText(path, r).isEmpty());
    // The save is refused, and the stat that follows confirms the FIFO was not replaced by a
    // regular file.
    EXPECT_FALSE(SaveDatabase(path, db));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still the FIFO";

    // A link to a regular file is a regular file.
    QFile::remove(path);
    const QString real = dir.filePath(QStringLiteral("real.V7"));
    db.slot(4) = sampleRecord(4);
    ASSERT_TRUE(SaveDatabase(real, db));
    // path now names a symlink to a real database, and it must load through the link.
    ASSERT_TRUE(QFile::link(real, path));
    ObjectDatabase viaLink;
    EXPECT_TRUE(LoadDatabase(path, viaLink));
    EXPECT_EQ(viaLink.slot(4), sampleRecord(4));
}

TEST_F(DatabaseFile, AFileThatWasNotLoadedIsRenamedAsideBeforeTheFirstSaveReplacesIt) {
    // A 50-slot file cut short by one byte loads as WrongSize.
    for (int i = 0; i < 50; ++i)
        db.slot(i) = sampleRecord(i);
    ASSERT_TRUE(SaveDatabase(path, db));
    const QByteArray good = fileBytes(path);
    const QByteArray shortFile = good.left(good.size() - 1);
    writeBytes(path, shortFile);
    // At this time the set-aside name is the database name plus .bad-20261212-180509.
    const QDateTime now(QDate(2026, 12, 12), QTime(18, 5, 9));
    const QString expectedAside = path + QStringLiteral(".bad-20261212-180509");
    // That name is already taken, so the first save must pick the -2 variant rather than overwrite
    // it.
    writeBytes(expectedAside, "an earlier copy"); // never overwritten

    Workspace ws;
    ws.databasePath = path;
    // The failed load leaves the workspace empty and records why; the report text quotes the size
    // found.
    const LoadReport& r = loadWorkspaceDatabase(ws);
    EXPECT_EQ(r.outcome, LoadOutcome::WrongSize);
    EXPECT_EQ(r.size, shortFile.size());
    EXPECT_TRUE(loadFailureText(kDatabaseFileName, r).contains(QString::number(shortFile.size())));
    EXPECT_FALSE(ws.db.slot(0).isUsed());

    ws.db.slot(0) = sampleRecord(100);
    // The first save after a failed load moves the unloaded file aside, then writes the full
    // table.
    const WorkspaceSave first = saveWorkspaceDatabase(ws, now);
    EXPECT_TRUE(first.saved);
    EXPECT_EQ(first.setAside, expectedAside + QStringLiteral("-2"));
    EXPECT_EQ(fileBytes(first.setAside), shortFile);
    EXPECT_EQ(fileBytes(expectedAside), QByteArray("an earlier copy"));
    EXPECT_EQ(fileBytes(path).size(), ObjectDatabase::FileSize);

    // Once aside, later saves just save.
    const WorkspaceSave second = saveWorkspaceDatabase(ws, now);
    EXPECT_TRUE(second.saved);
    EXPECT_TRUE(second.setAside.isEmpty());
    // Three files: the new database, the -2 copy and the earlier copy. The second save added none.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

// A radio file of the wrong length holds every other object's radio table: it is renamed aside, once,
// before the first stored table replaces it, and the operator is told where it went.
TEST_F(DatabaseFile, ARadioFileOfTheWrongLengthIsRenamedAsideNotTruncated) {
    // Slot 4 is current, so its table is stored at offset 4 × TableSize in the radio file.
    Workspace ws;
    ws.databasePath = path;
    ws.db.slot(4) = sampleRecord(4);
    ws.currentSlot = 4;
    const QString radio = ws.radioPath();
    // One byte over the expected length and filled with a marker, so the copy set aside can be
    // compared whole.
    const QByteArray odd(int(RadioStore::FileSize) + 1, '\x07');
    writeBytes(radio, odd);
    const QDateTime now(QDate(2026, 12, 12), QTime(18, 5, 9));

    EXPECT_EQ(loadWorkspaceRadio(ws).outcome, LoadOutcome::WrongSize);
    // The first six bytes are set and the rest are zero.
    const std::uint8_t table[RadioStore::TableSize] = {1, 2, 3, 4, 5, 0};
    const RadioStoreOutcome first = storeRadioTable(ws, table, RadioStore::TableSize, now);
    EXPECT_EQ(first.result, RadioStoreResult::Saved);
    const QString aside = radio + QStringLiteral(".bad-20261212-180509");
    EXPECT_EQ(fileBytes(aside), odd);
    // The notice must name the radio file, the length found (RadioStore::FileSize + 1, written out
    // literally below) and the copy's new name.
    EXPECT_TRUE(first.notice.contains(kRadioFileName)) << first.notice.toStdString();
    EXPECT_TRUE(first.notice.contains(QStringLiteral("864001"))) << first.notice.toStdString();
    EXPECT_TRUE(first.notice.contains(QFileInfo(aside).fileName())) << first.notice.toStdString();
    const QByteArray written = fileBytes(radio);
    ASSERT_EQ(written.size(), RadioStore::FileSize);
    EXPECT_EQ(written.mid(4 * RadioStore::TableSize, 6), QByteArray("\x01\x02\x03\x04\x05\x00", 6));

    // Told once: the next table just replaces the new file.
    const RadioStoreOutcome second = storeRadioTable(ws, table, RadioStore::TableSize, now);
    EXPECT_EQ(second.result, RadioStoreResult::Saved);
    EXPECT_TRUE(second.notice.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.bad-*")}, QDir::Files).size(), 1);

    // Damaged while the program runs (or a copy of another length put in place): renamed aside too.
    writeBytes(radio, odd);
    // One second later, so the new aside name ends in 180510 and does not collide with the first.
    const RadioStoreOutcome third = storeRadioTable(ws, table, RadioStore::TableSize, now.addSecs(1));
    EXPECT_EQ(third.result, RadioStoreResult::Saved);
    EXPECT_FALSE(third.notice.isEmpty());
    EXPECT_EQ(fileBytes(radio + QStringLiteral(".bad-20261212-180510")), odd);

    // A whole copy put in place meanwhile (a backup restored): the other objects' tables come from it.
    QByteArray restored(int(RadioStore::FileSize), '\0');
    // A full-size file with a marker in slot 7's table. Storing slot 4 must keep that marker, so
    // the store reads the file on disk before writing its own table.
    restored[7 * RadioStore::TableSize] = 0x42;
    writeBytes(radio, restored);
    EXPECT_TRUE(storeRadioTable(ws, table, RadioStore::TableSize, now).notice.isEmpty());
    EXPECT_EQ(fileBytes(radio).at(7 * RadioStore::TableSize), 0x42);
    EXPECT_EQ(fileBytes(radio).mid(4 * RadioStore::TableSize, 6), QByteArray("\x01\x02\x03\x04\x05\x00", 6));

    // An empty radio file holds nothing to lose: it is simply replaced.
    writeBytes(radio, {});
    // A zero-length file loads as Missing and is replaced without a notice.
    EXPECT_EQ(loadWorkspaceRadio(ws).outcome, LoadOutcome::Missing);
    EXPECT_TRUE(storeRadioTable(ws, table, RadioStore::TableSize, now).notice.isEmpty());
}

TEST_F(DatabaseFile, AFolderThatTakesNoNewFileStillLetsTheFileBeOverwritten) {
    // The folder is not writable but the file is. Root passes every permission check, so the save runs
    // in a child process as an unprivileged user where the test runs as root.
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QLatin1Char('/') + kDatabaseFileName;
    // The file is created first. Then it is made world-writable while its folder refuses new
    // entries, so only an in-place overwrite can succeed. The outer folder is opened to 0755 so
    // the other user can reach the file.
    ASSERT_TRUE(SaveDatabase(file, db));
    ::chmod(QFile::encodeName(file).constData(), 0666);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    db.slot(7) = sampleRecord(7);

    // The child ends with _exit, so the parent's test framework does not run again in it. Exit 3
    // means it could not drop to user 65534, and 1 means the save failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(SaveDatabase(file, db) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder got its write permission back before these checks, so the temporary directory can
    // still be removed if they fail.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was refused";
    ObjectDatabase back;
    // The reload confirms that the overwrite really reached the file.
    ASSERT_TRUE(LoadDatabase(file, back));
    EXPECT_EQ(back.slot(7), sampleRecord(7));
}
