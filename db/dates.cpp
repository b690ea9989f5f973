#include "dates.h"

#include <QLocale>
#include <QMutex>
#include <cmath>

namespace uoo7 {
namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// The long time format of many locales ends in a time-zone name ("t"); the record's dates carry none.
QString longTimeWithoutZone(const QLocale& loc) {
    QString f = loc.timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

QString dateTimeFormat(const QLocale& loc) {
    // Cached per locale: building the format strings costs more than formatting a date.
    static QMutex mutex;
    static QString cachedName;
    static QString cachedFormat;
    QMutexLocker lock(&mutex);
    const QString name = loc.bcp47Name() + loc.name();
    if (name != cachedName || cachedFormat.isEmpty()) {
        cachedName = name;
        cachedFormat = loc.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + longTimeWithoutZone(loc);
    }
    return cachedFormat;
}
} // namespace

double toDayCount(const QDateTime& local) {
    const QDateTime l = local.toLocalTime();
    return double(kEpoch.daysTo(l.date())) + double(l.time().msecsSinceStartOfDay()) / double(kMsPerDay);
}

QDateTime fromDayCount(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    // The whole part is the day; the fraction's magnitude is the time of day, also for dates before
    // the epoch.
    const double whole = std::trunc(days);
    qint64 ms = qint64(std::llround(std::fabs(days - whole) * double(kMsPerDay)));
    qint64 d = qint64(whole);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        d += 1;
    }
    return QDateTime(kEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString formatDateTime(const QDateTime& dt) {
    const QLocale loc;
    return loc.toString(dt, dateTimeFormat(loc));
}

QString logLine(const QDateTime& now, const QString& text) {
    const QLocale loc;
    return loc.toString(now.time(), longTimeWithoutZone(loc)) + QStringLiteral(" > ") + text;
}

QString formatDayCount(double days) {
    return formatDateTime(fromDayCount(days));
}

} // namespace uoo7
