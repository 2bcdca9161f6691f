// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/StudyPlanPicker.h"

#include "platform/UserDefaults.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <memory>

namespace lumi {

namespace {
// Keeps one picker for the whole process, built on the first call to shared(). Loading replaces
// mSetting as a whole, from the stored JSON text or from defaults. Saving edits mSetting in memory
// and then writes all of it back under the same key.
std::unique_ptr<StudyPlanPicker>& instance() {
    static std::unique_ptr<StudyPlanPicker> picker;
    return picker;
}
} // namespace

StudyPlanPicker& StudyPlanPicker::shared() {
    auto& p = instance();
    if (!p) p.reset(new StudyPlanPicker());
    return *p;
}

void StudyPlanPicker::resetForTests() {
    // References obtained from shared() before this dangle; the next shared() builds a picker with
    // no setting loaded.
    instance().reset();
}

void StudyPlanPicker::refetchSetting() {
    platform::UserDefaults& defaults = Settings::defaults();
    if (const auto stored = defaults.string(kSettingKey)) {
        // Text that does not decode falls through to the defaults below, just as a missing entry
        // does.
        if (const auto dict = SupportTools::decodeJsonToDictionaryWithJsonString(*stored)) {
            mSetting = StudyListSetting::fromDictionary(*dict);
            return;
        }
    }
    StudyListSetting fallback;
    fallback.parent_user_email = Settings::getUserEmailString();
    mSetting = fallback;
}

void StudyPlanPicker::saveSetting(const std::optional<QString>& splitMode,
                                  const std::optional<int>& splitInterval) {
    // Loading first keeps the stored fields that the caller did not pass; it also makes the
    // dereferences below valid.
    if (!mSetting) refetchSetting();
    if (splitMode) mSetting->split_mode = *splitMode;
    if (splitInterval) mSetting->split_interval = *splitInterval;
    if (const auto json = SupportTools::encodeJsonFrom(mSetting->toDictionary()))
        Settings::defaults().setString(kSettingKey, *json);
}

} // namespace lumi
