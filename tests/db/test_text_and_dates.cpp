#include "dates.h"
#include "text1251.h"

#include <gtest/gtest.h>

#include <array>

using namespace uoo7;

TEST(Text1251, CyrillicFitsOneBytePerLetterAndReadsBack) {
    std::array<std::uint8_t, 11> f{};
    encode1251(f.data(), int(f.size()), u"Ёлка-Юг");
    const std::array<std::uint8_t, 11> want = {0xA8, 0xEB, 0xEA, 0xE0, '-', 0xDE, 0xE3, 0, 0, 0, 0};
    EXPECT_EQ(f, want);
    EXPECT_EQ(decode1251(f.data(), int(f.size())), QStringLiteral("Ёлка-Юг"));
}

TEST(Text1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    std::array<std::uint8_t, 8> f{};
    // A CJK letter, an emoji (a surrogate pair: one character, one "?") and a NUL inside the text.
    encode1251(f.data(), int(f.size()), QString::fromUtf8("a中😀b") + QChar(0) + QStringLiteral("c"));
    EXPECT_EQ(decode1251(f.data(), int(f.size())), QStringLiteral("a??b?c"));
}

TEST(Text1251, FieldHoldsAtMostWidthMinusOneBytesAndIsZeroPadded) {
    std::array<std::uint8_t, 6> f;
    f.fill(0xEE);
    encode1251(f.data(), int(f.size()), u"ПРИВЕТМИР");
    const std::array<std::uint8_t, 6> want = {0xCF, 0xD0, 0xC8, 0xC2, 0xC5, 0};
    EXPECT_EQ(f, want);
    encode1251(f.data(), int(f.size()), u"");
    EXPECT_EQ(f, (std::array<std::uint8_t, 6>{}));
}

TEST(Text1251, ReadingStopsAtTheFieldEndWithoutTerminator) {
    const std::array<std::uint8_t, 6> f = {'1', '2', '3', '4', '5', '6'};
    EXPECT_EQ(decode1251(f.data(), 4), QStringLiteral("1234"));
}

TEST(DayCount, EpochWholeDaysAndTimeOfDay) {
    const struct {
        QDateTime local;
        double days;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(2000, 1, 1), QTime(6, 0)), 36526.25},
        {QDateTime(QDate(2026, 12, 12), QTime(18, 0)), 46368.75},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(toDayCount(c.local), c.days) << c.local.toString().toStdString();
        EXPECT_EQ(fromDayCount(c.days), c.local);
    }
    // Milliseconds survive a round trip.
    const QDateTime t(QDate(2025, 2, 28), QTime(23, 59, 59, 999));
    EXPECT_EQ(fromDayCount(toDayCount(t)), t);
}

TEST(DayCount, DisplayIsRegionalShortDateAndLongTimeWithoutZone) {
    const QString s = formatDayCount(46368.75);
    EXPECT_EQ(s, QStringLiteral("12.12.2026 18:00:00"));
}
