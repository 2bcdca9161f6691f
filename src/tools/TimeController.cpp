// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/TimeController.h"
#include "tools/ToolsLog.h"

#include "tools/MyDateFormatter.h"

#include <QDebug>
#include <cmath>

namespace lumi {

// Turns times into text and text into times through MyDateFormatter, and compares or subtracts the
// results. Each "current" text is built from makeCurrentDate, which answers the one process-wide
// pinned value while that is valid and the system clock otherwise. Parsing yields no value on
// failure, and the comparisons taking texts turn that into a fixed answer.
static QDateTime& pinnedNow() {
    static QDateTime now;
    return now;
}

void TimeController::setNowForTests(const QDateTime& now) {
    pinnedNow() = now;
}

QDateTime TimeController::makeCurrentDate() {
    return pinnedNow().isValid() ? pinnedNow() : QDateTime::currentDateTime();
}

QString TimeController::makeCurrentTimeString() {
    return MyDateFormatter(MyDateFormatter::kFullTime).stringFromDate(makeCurrentDate());
}
QString TimeController::makeCurrentTimeStringByDay() {
    return MyDateFormatter(MyDateFormatter::kDayTime).stringFromDate(makeCurrentDate());
}
QString TimeController::makeCurrentTimeStringByMinite() {
    return MyDateFormatter(MyDateFormatter::kMinuteTime).stringFromDate(makeCurrentDate());
}

std::optional<QDateTime> TimeController::decodeWithTimeStringOfMinites(const QString& text) {
    return MyDateFormatter(MyDateFormatter::kMinuteTime).dateFromString(text);
}

std::optional<QDateTime> TimeController::decodeWithTimeString(const QString& text, const QString& format) {
    return MyDateFormatter(format).dateFromString(text);
}

double TimeController::countDistanceWithCurrentTimeString(const QString& current, const QString& start) {
    const auto c = MyDateFormatter(MyDateFormatter::kMinuteTime).dateFromString(current);
    const auto s = MyDateFormatter(MyDateFormatter::kMinuteTime).dateFromString(start);
    if (!c || !s) {
        qCWarning(lcTools).noquote() << "cannot measure days between" << current << "and" << start;
        return 0.0;
    }
    return countDistanceWithCurrent(*c, *s);
}

double TimeController::countDistanceWithCurrent(const QDateTime& current, const QDateTime& start) {
    // The difference is taken in epoch milliseconds, so it measures elapsed time rather than
    // calendar days, and it is negative when current lies before start. 36 hours give 129600000 /
    // 86400000 = 1.5; 100 minutes give 0.0694, rounded to 0.07.
    const qint64 diff = current.toMSecsSinceEpoch() - start.toMSecsSinceEpoch();
    const double days = static_cast<double>(diff) / 86400000.0;
    return std::round(days * 100.0) / 100.0;
}

bool TimeController::isDateAfterToday(const QString& day, const QString& deadline) {
    const auto d = MyDateFormatter(MyDateFormatter::kDayTime).dateFromString(day);
    const auto l = MyDateFormatter(MyDateFormatter::kDayTime).dateFromString(deadline);
    // An unreadable day or deadline counts as past the deadline, so callers cannot tell that case
    // from a real "after". Equal days answer false.
    if (!d || !l) return true;
    return d->date() > l->date();
}

} // namespace lumi
