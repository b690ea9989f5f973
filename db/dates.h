#pragma once
// Record dates are IEEE doubles counting days since 1899-12-30 00:00 local time; the fraction is the
// time of day.
#include <QDateTime>
#include <QString>

namespace uoo7 {

double toDayCount(const QDateTime& local);
QDateTime fromDayCount(double days);

// Date and time as the operator's regional settings show them: short date, a blank, long time
// (without a time-zone part).
QString formatDayCount(double days);
QString formatDateTime(const QDateTime& dt);

// A line of a live window's log: the time of day in the operator's long time format, " > ", the text.
QString logLine(const QDateTime& now, const QString& text);

} // namespace uoo7
