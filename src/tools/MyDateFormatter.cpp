// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/MyDateFormatter.h"

#include <QLocale>

namespace lumi {

QString MyDateFormatter::stringFromDate(const QDateTime& date) const {
    if (mDateFormat.isEmpty() || !date.isValid()) return {};
    // The Chinese locale writes ASCII digits; C keeps the output free of locale surprises.
    return QLocale::c().toString(date.toLocalTime(), mDateFormat);
}

std::optional<QDateTime> MyDateFormatter::dateFromString(const QString& text) const {
    if (mDateFormat.isEmpty() || text.isEmpty()) return std::nullopt;
    // Every field of the patterns is fixed-width: refuse texts of another length.
    if (text.size() != mDateFormat.size()) return std::nullopt;
    QDateTime d = QDateTime::fromString(text, mDateFormat);
    if (!d.isValid()) return std::nullopt;
    d.setTimeSpec(Qt::LocalTime);
    return d;
}

} // namespace lumi
