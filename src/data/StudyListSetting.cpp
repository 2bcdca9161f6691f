// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/StudyListSetting.h"

#include <cmath>

namespace lumi {

// Turns the setting into a JSON object and back. Writing copies the values as they are, while
// reading checks each key by itself, so one bad value costs only its own field and the others
// still load.
QJsonObject StudyListSetting::toDictionary() const {
    QJsonObject o;
    if (parent_user_email) o.insert("parent_user_email", *parent_user_email);
    if (parent_study_list_unico_id) o.insert("parent_study_list_unico_id", *parent_study_list_unico_id);
    o.insert("split_mode", split_mode);
    o.insert("split_interval", split_interval);
    if (remind_time) o.insert("remind_time", *remind_time);
    return o;
}

StudyListSetting StudyListSetting::fromDictionary(const QJsonObject& dict) {
    StudyListSetting s;
    // A missing key and a value that is not a string both give nullopt, so the caller picks the
    // default.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = dict.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    s.parent_user_email = text("parent_user_email");
    s.parent_study_list_unico_id = text("parent_study_list_unico_id");
    s.split_mode = text("split_mode").value_or(QStringLiteral("NUMBER"));
    const QJsonValue interval = dict.value(QLatin1String("split_interval"));
    const double d = interval.toDouble();
    // JSON numbers are doubles, so the value must be whole and within 1 to 1e9, which keeps the
    // cast to int in range: 20 is taken, while 20.5, 0 and 2e9 leave the 30 set by the struct.
    if (interval.isDouble() && std::trunc(d) == d && d >= 1 && d <= 1e9) s.split_interval = int(d);
    s.remind_time = std::nullopt;
    return s;
}

} // namespace lumi
