#pragma once
// Record dates are IEEE doubles counting days since 1899-12-30 00:00 local time; the fraction is the
// time of day.
#include <QDateTime>
#include <QSet>
#include <QString>

#include <vector>

namespace uoo7 {

double toDayCount(const QDateTime& local);
QDateTime fromDayCount(double days);

// Date and time as the operator's regional settings show them: short date, a blank, long time
// (without a time-zone part).
QString formatDayCount(double days);
QString formatDateTime(const QDateTime& dt);

// The texts of many record dates, exactly as formatDayCount writes them, at a fraction of its cost: the
// locale's format is read once, and the usual all-numeric formats (day, month, year, hours, minutes,
// seconds, AM/PM and separators) are written digit by digit. Formats with names or other digits, years
// outside 1900..2099, and the days on which the workstation's clock was moved (a time in the hour that
// was skipped shows moved on) are left to formatDayCount.
class DayCountFormatter {
public:
    DayCountFormatter(); // the default locale, as formatDayCount uses
    void append(QString& out, double days) const;
    // The locale's format is written directly (false: every date goes through formatDayCount).
    bool direct() const { return direct_; }

private:
    struct Token {
        char kind; // d M y H h m s A (upper-case AM/PM) a (lower-case) or 0 (literal text)
        int width; // digits: 1 (no leading zero) or the fixed width
        QString literal;
    };
    std::vector<Token> tokens_;
    bool direct_ = false;
    QString amPm_[2][2]; // [upper, lower][AM, PM]
    qsizetype maxLength_ = 0; // the longest text the tokens write
    QSet<qint64> movedDays_; // Julian days of the local clock's changes
};

// A line of a live window's log: the time of day in the operator's long time format, " > ", the text.
QString logLine(const QDateTime& now, const QString& text);

} // namespace uoo7
