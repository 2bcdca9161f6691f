// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences of notices: the days of the update check and of the upload, and the one-time notices.
#include "tools/Settings.h"
#include "tools/SettingsState.h"

#include "platform/UserDefaults.h"
#include "tools/TimeController.h"

namespace lumi {

using namespace settings_detail;

// ---- update check and upload days ----

std::optional<QString> Settings::getLatestSkipDay() {
    // No day stored is reported as an empty optional, whereas getSkipedDays turns it into an empty
    // text.
    return storedText(kLatestSkipDay);
}
void Settings::setLatestSkipDayWithDateString(const QString& day) {
    defaults().setString(kLatestSkipDay, day);
}
// The suffix must be the same in the getter and the setter, or the saved days would not be found
// again.
QString Settings::getSkipedDays() {
    return storedText(kSkipedDays + userVersionSuffix()).value_or(QString());
}
void Settings::setSkipedDaysWithDaysString(const QString& days) {
    defaults().setString(kSkipedDays + userVersionSuffix(), days);
}
// Stores the day's text instead of a flag, so nothing has to be reset later.
void Settings::setTodayHasAutoUploaded() {
    defaults().setString(kAutoUploadedDate, TimeController::makeCurrentTimeStringByDay());
}
bool Settings::getTodayHasAutoUploaded() {
    const auto stored = storedText(kAutoUploadedDate);
    // Both sides come from the same function, so the answer turns false by itself once the text
    // for the day changes.
    return stored && *stored == TimeController::makeCurrentTimeStringByDay();
}

// ---- one-time notices ----

void Settings::setNoticedForTouchDownVoiceButtonWithValue(bool v) {
    defaults().setBool(kNoticeTouchDownVoiceButton, v);
}
bool Settings::getNoticedForTouchDownVoiceButton() {
    // A flag that was never stored reads as false, meaning the notice has not been given yet; the
    // other notices follow the same rule.
    return defaults().boolean(kNoticeTouchDownVoiceButton).value_or(false);
}
void Settings::setNoticedForVoiceMenuWithValue(bool v) {
    defaults().setBool(kNoticeVoiceMenu, v);
}
bool Settings::getNoticedForVoiceMenu() {
    return defaults().boolean(kNoticeVoiceMenu).value_or(false);
}
void Settings::setNoticedForCookieWithValue(bool v) {
    defaults().setBool(kNoticeCookie, v);
}
bool Settings::getNoticedForCookie() {
    return defaults().boolean(kNoticeCookie).value_or(false);
}

} // namespace lumi
