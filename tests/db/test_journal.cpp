/*
 * Checks the append-only journal kept beside the database: entries written by appendJournal and
 * read back by readJournal, rotation into a single older file, and how journal changes and
 * key-slot times decide whether an object needs programming. A VirtualClock supplies entry times
 * so they can be compared exactly.
 */
#include "journal.h"

#include "dates.h"
#include "key_slots.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uoo7;

namespace {
// The message holds a tab, quotes and Cyrillic text, so the written line must escape them and read
// them back unchanged.
JournalEntry entry(VirtualClock& clock, const QString& operation, int row) {
    JournalEntry e = journalEntry(clock, operation);
    e.row = row;
    e.deviceCode = 1234;
    e.cable = QStringLiteral("FT1AB2C3");
    e.message = QStringLiteral("строка\tс табуляцией и \"кавычками\"");
    return e;
}
} // namespace

TEST(Journal, LinesComeBackWholeATornLastLineIsSkippedAndDoesNotSwallowTheNext) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("ProgInfo_12.V7"));
    VirtualClock clock;
    ASSERT_EQ(appendJournal(db, entry(clock, op::Program, 5)), QString());
    {
        QFile f(journalPath(db));
        ASSERT_TRUE(f.open(QIODevice::Append));
        // No newline ends this fragment. The reader must drop it and still find the next entry as
        // a line of its own.
        f.write("{\"time\":\"2026-03-14T10:"); // a writer killed mid-line
    }
    // The clock counts in milliseconds, so the first entry's time is now minus 1000 ms, as checked
    // below.
    clock.advance(1000);
    JournalEntry read = entry(clock, op::Read, 0);
    read.firmware = QStringLiteral("20.25.1");
    ASSERT_EQ(appendJournal(db, read), QString());
    const std::vector<JournalEntry> all = readJournal(db);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].operation, op::Program);
    EXPECT_EQ(all[0].row, 5);
    EXPECT_EQ(all[0].message, entry(clock, op::Program, 5).message);
    EXPECT_EQ(all[0].time, clock.now().addMSecs(-1000));
    EXPECT_EQ(all[1].firmware, QStringLiteral("20.25.1"));
    EXPECT_EQ(all[1].row, 0);
    EXPECT_EQ(all[1].deviceCode, 1234);
}

TEST(Journal, PastItsLimitTheJournalBecomesTheOlderFileAndBothAreRead) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("ProgInfo_12.V7"));
    VirtualClock clock;
    // Each rotation replaces the older file. So rows 1 to 20 are gone, and only rows 21 to 30 plus
    // the final row 99 remain: 11 entries.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(appendJournal(db, entry(clock, op::Keys, round * 10 + i + 1)), QString());
        rotateJournal(db, 1000); // a small limit: each round ends in a rotation
    }
    ASSERT_EQ(appendJournal(db, entry(clock, op::Outputs, 99)), QString());
    EXPECT_TRUE(QFile::exists(dir.filePath(kJournalOldFileName)));
    const std::vector<JournalEntry> all = readJournal(db);
    ASSERT_EQ(all.size(), 11u) << "one older file is kept";
    EXPECT_EQ(all.front().row, 21);
    EXPECT_EQ(all.back().row, 99);
    rotateJournal(db, 1'000'000); // under the limit: nothing moves
    EXPECT_EQ(readJournal(db).size(), 11u);
}

TEST(Journal, AnObjectNeedsProgrammingWhenItsPartsChangedAfterItsProgramming) {
    ObjectRecord rec;
    // With no journal changes: an empty slot needs nothing, a changed but never-programmed slot is
    // flagged never, and programming after the change clears the need.
    EXPECT_FALSE(programmingNeed(rec, nullptr).needed()) << "an empty slot";
    rec.setChangedAt(46000.25);
    EXPECT_TRUE(programmingNeed(rec, nullptr).never);
    rec.setProgrammedAt(46000.5);
    EXPECT_FALSE(programmingNeed(rec, nullptr).needed());
    EXPECT_EQ(programmingNeedText(programmingNeed(rec, nullptr)), QString());

    struct Case {
        double changed, keyEntered, journalKeys, journalOutputs;
        bool settings, keys, outputs;
    } cases[] = {
        {46000.6, 0, 0, 0, true, false, false},
        {46000.4, 46000.7, 0, 0, false, true, false},
        {46000.4, 46000.4, 46000.8, 0, false, true, false}, // a key taken out after programming
        {46000.4, 0, 46000.3, 46000.9, false, false, true},
        {46000.4, 46000.3, 46000.3, 46000.3, false, false, false},
    };
    // Programming was at 46000.5. Settings follow the record's change time; keys follow the key
    // slot's entry time or the journal's key time; outputs follow only the journal's output time.
    // A time before 46000.5 counts for nothing.
    for (const Case& k : cases) {
        ObjectRecord r = rec;
        r.setChangedAt(k.changed);
        if (k.keyEntered > 0) {
            const std::uint8_t code[6] = {1, 2, 3, 4, 5, 6};
            setKeySlot(r.bytes.data() + keySlotOffset(4, 6), 3, code, k.keyEntered);
        }
        const JournalChanges changes{k.journalKeys, k.journalOutputs};
        const ProgrammingNeed need = programmingNeed(r, &changes);
        EXPECT_EQ(need.settings > 0, k.settings) << k.changed;
        EXPECT_EQ(need.keys > 0, k.keys) << k.changed;
        EXPECT_EQ(need.outputs > 0, k.outputs) << k.changed;
        EXPECT_EQ(need.needed(), !programmingNeedText(need).isEmpty());
    }
}

// Only successful Keys and Outputs entries with a row count; the Program entry, the failed Keys
// entry and the Read entry at row 0 are left out. Row 3 is expected under key 2. Its output time
// is an hour after its key time because the clock advanced 3,600,000 ms.
TEST(Journal, OnlyDoneKeyAndOutputChangesOfARowCount) {
    VirtualClock clock(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    std::vector<JournalEntry> entries{entry(clock, op::Keys, 3), entry(clock, op::Program, 3)};
    clock.advance(3'600'000);
    entries.push_back(entry(clock, op::Outputs, 3));
    JournalEntry failed = entry(clock, op::Keys, 4);
    failed.result = kJournalFailed;
    entries.push_back(failed);
    entries.push_back(entry(clock, op::Read, 0));
    const auto changes = changesByRow(entries);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_DOUBLE_EQ(changes.at(2).keys, toDayCount(QDateTime(QDate(2026, 3, 14), QTime(10, 0))));
    EXPECT_DOUBLE_EQ(changes.at(2).outputs, toDayCount(QDateTime(QDate(2026, 3, 14), QTime(11, 0))));
}
