// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the words of the word books are cut into chapters: chapters of split_interval words
// ("NUMBER") or one chapter per initial letter ("ALPHA"; any other mode cuts by letter too).
// Its JSON form is an object with the field names as keys; absent optional fields are left out.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lumi {

struct StudyListSetting {
    std::optional<QString> parent_user_email;
    std::optional<QString> parent_study_list_unico_id;
    QString split_mode = QStringLiteral("NUMBER");
    int split_interval = 30;
    std::optional<QString> remind_time;

    QJsonObject toDictionary() const;
    // From a stored object, key by key: a wrong-typed split_mode or split_interval takes its
    // default, a split_interval below 1 is taken as 30, remind_time is never loaded.
    static StudyListSetting fromDictionary(const QJsonObject& dict);
};

} // namespace lumi
