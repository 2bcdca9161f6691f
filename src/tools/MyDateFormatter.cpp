// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/MyDateFormatter.h"

#include <QLocale>

namespace lumi {

QString MyDateFormatter::stringFromDate(const QDateTime& date) const {
    if (mDateFormat.isEmpty() || !date.isValid()) return {};
    // The Chinese locale writes ASCII digits; C keeps the output free of locale surprises.
    return QLocale::c().toString(date.toLocalTime(), mDateFormat);
}

namespace {
// The value of the ASCII digits text[from, from + n); -1 when any is not a digit.
int digitsAt(const QString& text, qsizetype from, qsizetype n) {
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// The three stored patterns read field by field: the same answers as the general parser, but
// without it, since the study page reads two of these per word of every list.
std::optional<std::optional<QDateTime>> parseFixedPattern(const QString& format, const QString& text) {
    const bool minutes = format == QLatin1String(MyDateFormatter::kMinuteTime);
    const bool seconds = format == QLatin1String(MyDateFormatter::kFullTime);
    const bool day = format == QLatin1String(MyDateFormatter::kDayTime);
    if (!minutes && !seconds && !day) return std::nullopt; // another pattern: the general parser
    const std::optional<QDateTime> none;
    if (text.at(4) != u'-' || text.at(7) != u'-') return none;
    const int y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    if (y < 0 || mo < 0 || d < 0) return none;
    const QDate date(y, mo, d);
    if (!date.isValid()) return none;
    QTime time(0, 0);
    if (!day) {
        if (text.at(10) != u' ' || text.at(13) != u':') return none;
        const int h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2);
        int sec = 0;
        if (seconds) {
            if (text.at(16) != u':') return none;
            sec = digitsAt(text, 17, 2);
        }
        if (h < 0 || mi < 0 || sec < 0) return none;
        time = QTime(h, mi, sec);
        if (!time.isValid()) return none;
    }
    const QDateTime result(date, time, Qt::LocalTime);
    if (!result.isValid()) return none;
    return std::optional<QDateTime>(result);
}
} // namespace

std::optional<QDateTime> MyDateFormatter::dateFromString(const QString& text) const {
    if (mDateFormat.isEmpty() || text.isEmpty()) return std::nullopt;
    // Every field of the patterns is fixed-width: refuse texts of another length.
    if (text.size() != mDateFormat.size()) return std::nullopt;
    if (const auto fixed = parseFixedPattern(mDateFormat, text)) return *fixed;
    QDateTime d = QDateTime::fromString(text, mDateFormat);
    if (!d.isValid()) return std::nullopt;
    d.setTimeSpec(Qt::LocalTime);
    return d;
}

} // namespace lumi
