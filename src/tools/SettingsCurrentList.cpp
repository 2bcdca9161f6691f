// SPDX-License-Identifier: GPL-3.0-or-later
// The preference of the current list of the study page, per user and version.
#include "tools/Settings.h"
#include "tools/SettingsState.h"

#include "platform/UserDefaults.h"
#include "tools/SupportTools.h"

#include <QJsonObject>
#include <QMutex>

namespace lumi {

using namespace settings_detail;

// ---- what the preferences ask of the study pages ----

void Settings::setStudyQueries(StudyQueries queries) {
    QMutexLocker l(&state().lock);
    state().studyQueries = std::move(queries);
}

static Settings::StudyQueries studyQueries() {
    QMutexLocker l(&state().lock);
    return state().studyQueries;
}

// ---- the current list ----

void Settings::setCurrentListIndexWithIndexPath(const IndexPath& indexPath) {
    const auto text =
        SupportTools::encodeJsonFrom(QJsonObject{{"section", indexPath.section}, {"row", indexPath.item}});
    if (!text) return;
    defaults().setString(kCurrentListIndexPath + userVersionSuffix(), *text);
}

IndexPath Settings::getCurrentLsitIndex() {
    const IndexPath fallback{0, 0};
    const auto text = storedText(kCurrentListIndexPath + userVersionSuffix());
    if (!text) return fallback;
    const auto object = SupportTools::decodeJsonToDictionaryWithJsonString(*text);
    if (!object) return fallback;
    // The object must map texts to integers only, and hold both members.
    for (auto it = object->begin(); it != object->end(); ++it) {
        const QJsonValue v = it.value();
        if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger())) return fallback;
    }
    if (!object->contains("section") || !object->contains("row")) return fallback;
    const IndexPath path{static_cast<int>(object->value("section").toInteger()),
                         static_cast<int>(object->value("row").toInteger())};
    if (path.section < 0) return path;
    const StudyQueries queries = studyQueries();
    if (path.section == 0)
        return queries.studyListCount && path.item < queries.studyListCount() ? path : fallback;
    if (path.section == 1)
        return queries.studyBookChapterCount && path.item < queries.studyBookChapterCount() ? path : fallback;
    return fallback;
}

} // namespace lumi
