#include "dates.h"
#include "text1251.h"

#include <QTimeZone>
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

// The search writes many dates directly instead of through the locale's formatter: the texts must be
// the same, for the usual formats and for those it leaves to the formatter, at the edges of the day,
// of the years it writes itself, and of the dates a record can hold.
TEST(DayCount, FormatterWritesWhatTheLocaleWould) {
    struct Kept { // the tests run with a Russian default locale
        QLocale saved;
        ~Kept() { QLocale::setDefault(saved); }
    } kept;
    std::vector<double> days = {0.0,     0.001,    -0.5,     -700000.25, 46368.75,  46368.999999,
                                46368.9999999999, 36526.5,  73050.0,    73415.5, 1.0e6, -3.0e6 - 1,
                                std::nan(""), 1.0 / 0.0, 1.5e7,
                                // 02:30 on days central Europe's clocks go forward and back, in 2026 and
                                // in 2045 (beyond the zone's list of changes, where its rule holds)
                                46110.0 + 2.5 / 24, 46320.0 + 2.5 / 24, 53047.0 + 2.5 / 24};
    std::uint32_t seed = 7;
    for (int i = 0; i < 400; ++i) { // pseudo-random days from 1899 to 2100 at pseudo-random times
        seed = seed * 1664525u + 1013904223u;
        days.push_back(double(seed % 73415u) + double(seed % 86400000u) / 86400000.0);
    }
    for (const QLocale& loc : {QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedKingdom),
                               QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::Korean, QLocale::SouthKorea),
                               QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Ukrainian, QLocale::Ukraine),
                               QLocale(QLocale::Kazakh, QLocale::Kazakhstan), QLocale::c()}) {
        QLocale::setDefault(loc);
        const DayCountFormatter f;
        for (double d : days) {
            QString got = QStringLiteral("x");
            f.append(got, d);
            EXPECT_EQ(got, QStringLiteral("x") + formatDayCount(d)) << loc.name().toStdString() << " " << d;
        }
    }
    if (!QTimeZone::systemTimeZone().isValid())
        return; // a zone Qt does not know: every date goes through the locale's formatter
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_TRUE(DayCountFormatter().direct());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(DayCountFormatter().direct()) << "AM/PM is written directly too";
}

TEST(Text1251, EveryByteLowerCasesAsTheWholeTextWould) {
    std::array<std::uint8_t, 256> all{};
    for (int i = 1; i < 256; ++i)
        all[std::size_t(i - 1)] = std::uint8_t(i);
    QString lowered = QStringLiteral("=");
    appendLower1251(lowered, all.data(), int(all.size()));
    EXPECT_EQ(lowered, QStringLiteral("=") + decode1251(all.data(), int(all.size())).toLower());
}
