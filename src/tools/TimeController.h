// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Class-level time operations: the current time as text, texts to dates, the distance in
// days between two times, and day comparisons.
#include <QDateTime>
#include <QString>
#include <optional>

namespace lumi {

class TimeController {
public:
    static QDateTime makeCurrentDate();
    static QString makeCurrentTimeString();         // "yyyy-MM-dd HH:mm:ss"
    static QString makeCurrentTimeStringByDay();    // "yyyy-MM-dd"
    static QString makeCurrentTimeStringByMinite(); // "yyyy-MM-dd HH:mm"
    static std::optional<QDateTime> decodeWithTimeStringOfMinites(const QString& text);
    static std::optional<QDateTime> decodeWithTimeString(const QString& text, const QString& format);
    // Days from the start to the current minute text, to two decimal places. A text that does
    // not parse answers 0.0 (and prints one console line).
    static double countDistanceWithCurrentTimeString(const QString& current, const QString& start);
    static double countDistanceWithCurrent(const QDateTime& current, const QDateTime& start);
    // True when the day text lies strictly after the deadline, or when either does not parse.
    static bool isDateAfterToday(const QString& day, const QString& deadline);

    // Tests: pin "now" (an invalid date restores the clock).
    static void setNowForTests(const QDateTime& now);
};

} // namespace lumi
