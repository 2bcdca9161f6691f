// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one date formatter for stored and compared dates: locale zh_Hans_CN, the machine's
// current time zone, and the patterns "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd".
#include <QDateTime>
#include <QString>
#include <optional>

namespace lumi {

class MyDateFormatter {
public:
    static constexpr const char* kFullTime = "yyyy-MM-dd HH:mm:ss";
    static constexpr const char* kMinuteTime = "yyyy-MM-dd HH:mm";
    static constexpr const char* kDayTime = "yyyy-MM-dd";

    MyDateFormatter() = default;
    explicit MyDateFormatter(QString format) : mDateFormat(std::move(format)) {}

    void setDateFormat(const QString& format) { mDateFormat = format; }
    QString dateFormat() const { return mDateFormat; }
    // Local time of this machine, with zero-padded fields.
    QString stringFromDate(const QDateTime& date) const;
    // Accepts only a text that matches the pattern in full.
    std::optional<QDateTime> dateFromString(const QString& text) const;

private:
    QString mDateFormat;
};

} // namespace lumi
