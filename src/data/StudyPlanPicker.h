// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study-list setting in memory, loaded from the preference "STUDY-LIST-SETTING" (one per
// installation: no user or version in the key) before every regrouping of the study model and
// written back when the user picks a chapter mode or size.
#include "data/StudyListSetting.h"

#include <optional>

namespace lumi {

class StudyPlanPicker {
public:
    static inline const QString kSettingKey = QStringLiteral("STUDY-LIST-SETTING");

    static StudyPlanPicker& shared();
    static void resetForTests();

    // Absent until the first refetchSetting, present ever after.
    std::optional<StudyListSetting> mSetting;

    // The stored setting, or the defaults (owner: the current user or "unknown_user", "NUMBER",
    // 30) when nothing usable is stored.
    void refetchSetting();
    // Changes the given fields and stores the whole setting; before any load, loads it first.
    void saveSetting(const std::optional<QString>& splitMode, const std::optional<int>& splitInterval);

private:
    StudyPlanPicker() = default;
};

} // namespace lumi
