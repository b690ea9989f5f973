#include "dates.h"

#include <QLocale>
#include <QMutex>
#include <QTimeZone>
#include <algorithm>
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

// A day count's day (from the epoch) and time of day: the whole part is the day; the fraction's
// magnitude is the time of day, also for dates before the epoch. False for counts no date has.
bool splitDayCount(double days, qint64* day, qint64* msOfDay) {
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return false;
    const double whole = std::trunc(days);
    qint64 ms = qint64(std::llround(std::fabs(days - whole) * double(kMsPerDay)));
    qint64 d = qint64(whole);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        d += 1;
    }
    *day = d;
    *msOfDay = ms;
    return true;
}
} // namespace

double toDayCount(const QDateTime& local) {
    const QDateTime l = local.toLocalTime();
    return double(kEpoch.daysTo(l.date())) + double(l.time().msecsSinceStartOfDay()) / double(kMsPerDay);
}

QDateTime fromDayCount(double days) {
    qint64 d = 0, ms = 0;
    if (!splitDayCount(days, &d, &ms))
        return {};
    return QDateTime(kEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString formatDateTime(const QDateTime& dt) {
    const QLocale loc;
    return loc.toString(dt, dateTimeFormat(loc));
}

namespace {
// The years written directly: those whose clock changes are looked up once.
constexpr int kDirectFirstYear = 1900, kDirectLastYear = 2099;

// Writes a non-negative number of at most 4 digits, zero-padded to `width`; returns the end.
char16_t* putNumber(char16_t* at, int value, int width) {
    char16_t digits[4];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 4);
    for (int i = n; i < width; ++i)
        *at++ = u'0';
    while (n > 0)
        *at++ = digits[--n];
    return at;
}
} // namespace

DayCountFormatter::DayCountFormatter() {
    const QLocale loc;
    if (loc.zeroDigit() != QLatin1String("0"))
        return;
    const QString format = dateTimeFormat(loc);
    bool twelveHours = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        const char k = c.unicode() < 128 ? char(c.unicode()) : 0;
        const auto digits = [&](std::initializer_list<int> widths) {
            for (int w : widths)
                if (run == w) {
                    tokens_.push_back({k, w, {}});
                    return true;
                }
            return false;
        };
        if (k == 'A' || k == 'a') {
            // "AP" / "ap" or a lone "A" / "a": the locale's AM or PM text in upper or lower case.
            const QChar p = k == 'A' ? QLatin1Char('P') : QLatin1Char('p');
            run = i + 1 < format.size() && format.at(i + 1) == p ? 2 : 1;
            if (run == 1 && i + 1 < format.size() && format.at(i + 1) == c)
                return; // "AA": not a format this writes
            tokens_.push_back({k, 0, {}});
            twelveHours = true;
        } else if (c.isLetter() || c == QLatin1Char('\'') ) {
            const bool known = (k == 'd' || k == 'M' || k == 'H' || k == 'h' || k == 'm' || k == 's')
                                   ? digits({1, 2})
                                   : k == 'y' && digits({2, 4});
            if (!known)
                return; // names, time zones, quoted text: the locale's own formatter
        } else {
            if (tokens_.empty() || tokens_.back().kind != 0)
                tokens_.push_back({0, 0, {}});
            tokens_.back().literal += format.mid(i, run);
        }
        i += run;
    }
    if (twelveHours)
        for (Token& t : tokens_)
            if (t.kind == 'h')
                t.kind = 'i'; // 1..12
    for (int lower : {0, 1})
        for (int pm : {0, 1}) {
            const QString t = pm ? loc.pmText() : loc.amText();
            amPm_[lower][pm] = lower ? t.toLower() : t.toUpper();
        }
    // On a day the clock was moved, a time in the skipped hour is shown moved on: those days keep the
    // locale's formatter, which knows the zone. The changes are stepped through one by one; from the
    // last change a zone lists (2037), where its rule takes over, only a look from a moment later finds
    // the next one.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid())
        return;
    if (zone.hasTransitions()) {
        const QDateTime end(QDate(kDirectLastYear + 1, 1, 3), QTime(0, 0), Qt::UTC);
        QDateTime at(QDate(kDirectFirstYear - 1, 12, 29), QTime(0, 0), Qt::UTC);
        while (at < end) {
            QTimeZone::OffsetData t = zone.nextTransition(at);
            if (!t.atUtc.isValid())
                t = zone.nextTransition(at.addSecs(1));
            if (!t.atUtc.isValid())
                break;
            for (qint64 d = -1; d <= 1; ++d)
                movedDays_.insert(t.atUtc.date().toJulianDay() + d);
            at = t.atUtc;
        }
    }
    qsizetype amPmLength = 0;
    for (const auto& texts : amPm_)
        for (const QString& t : texts)
            amPmLength = std::max(amPmLength, t.size());
    maxLength_ = 0;
    for (const Token& t : tokens_)
        maxLength_ += t.kind == 0 ? t.literal.size() : (t.kind == 'A' || t.kind == 'a') ? amPmLength : 4;
    direct_ = true;
}

void DayCountFormatter::append(QString& out, double days) const {
    qint64 day = 0, ms = 0;
    if (!direct_ || !splitDayCount(days, &day, &ms)) {
        out += formatDayCount(days);
        return;
    }
    const QDate date = kEpoch.addDays(day);
    int y = 0, mo = 0, d = 0;
    date.getDate(&y, &mo, &d);
    if (y < kDirectFirstYear || y > kDirectLastYear || movedDays_.contains(date.toJulianDay())) {
        out += formatDayCount(days);
        return;
    }
    const int h = int(ms / 3600000), mi = int(ms / 60000 % 60), s = int(ms / 1000 % 60);
    // Written into room reserved at the end of the text, then cut to what was written.
    const qsizetype start = out.size();
    out.resize(start + maxLength_);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data()) + start;
    char16_t* at = begin;
    const auto put = [&at](const QString& text) {
        std::copy_n(reinterpret_cast<const char16_t*>(text.constData()), text.size(), at);
        at += text.size();
    };
    for (const Token& t : tokens_) {
        switch (t.kind) {
        case 0:
            put(t.literal);
            break;
        case 'd':
            at = putNumber(at, d, t.width);
            break;
        case 'M':
            at = putNumber(at, mo, t.width);
            break;
        case 'y':
            at = putNumber(at, t.width == 2 ? y % 100 : y, t.width);
            break;
        case 'H':
        case 'h':
            at = putNumber(at, h, t.width);
            break;
        case 'i':
            at = putNumber(at, h % 12 == 0 ? 12 : h % 12, t.width);
            break;
        case 'm':
            at = putNumber(at, mi, t.width);
            break;
        case 's':
            at = putNumber(at, s, t.width);
            break;
        case 'A':
        case 'a':
            put(amPm_[t.kind == 'a'][h >= 12]);
            break;
        default:
            break;
        }
    }
    out.truncate(start + (at - begin));
}

QString logLine(const QDateTime& now, const QString& text) {
    const QLocale loc;
    return loc.toString(now.time(), longTimeWithoutZone(loc)) + QStringLiteral(" > ") + text;
}

QString formatDayCount(double days) {
    return formatDateTime(fromDayCount(days));
}

} // namespace uoo7
