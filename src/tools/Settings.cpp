// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences: constants, the store, per-user and per-version keys, class-level state and the
// legacy-search switch. The other topics are in Settings<Topic>.cpp.
#include "tools/Settings.h"
#include "tools/SettingsState.h"

#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

#include <QLocale>
#include <QMutex>

namespace lumi {

using namespace settings_detail;

namespace settings_detail {
// Reached through a function so that the state exists at its first use, whatever the order in
// which static objects are initialized.
State& state() {
    static State s; // one-time creation is thread-safe
    return s;
}
} // namespace settings_detail

// ---- constants ----

QString Settings::APP_NAME() {
    return QStringLiteral("lumivocare_mul");
}

double Settings::CURRENT_VERSION() {
    return platform::Bundle::shortVersion().toDouble();
}
double Settings::CURRENT_BUILD() {
    return platform::Bundle::buildNumber().toDouble();
}

QString Settings::versionText() {
    // Going through a double drops trailing zeros: "1.0" becomes 1 and prints as "1", and the next
    // line restores "1.0"; 1.25 stays "1.25". The text is part of stored keys, so another format
    // would no longer find the options saved under them.
    QString text = QString::number(CURRENT_VERSION(), 'g', QLocale::FloatingPointShortest);
    if (!text.contains('.') && !text.contains('e')) text += QStringLiteral(".0");
    return text;
}

platform::UserDefaults& Settings::defaults() {
    return platform::UserDefaults::standard();
}

void Settings::resetForTests() {
    State& s = state();
    // One lock for the whole reset, so no reader sees a half-cleared state.
    QMutexLocker l(&s.lock);
    s.userEmail.reset();
    s.passWord.reset();
    s.password = State::Password::unread;
    // Callbacks still waiting for the password are dropped without being called.
    s.passwordWaiters.clear();
    s.nickName.reset();
    s.preferredLanguage = QStringLiteral("it");
    s.legacy = State::Legacy::NotRead;
    // The installed queries stay: they are the program's wiring, not preferences.
}

// ---- keys ----

static QString refreshedUserPart() {
    // Read before the lock is taken, which then covers only the assignment. Building any per-user
    // key thus also brings the class-level e-mail in line with the store.
    const std::optional<QString> email = storedText(Settings::kUserEmail);
    State& s = state();
    {
        QMutexLocker l(&s.lock);
        s.userEmail = email;
    }
    return email ? *email : kUnknownUser;
}

QString Settings::makeUniqueKeyWithPreferenceKey(const QString& stem, bool withVersion) {
    // No separator stands between user and version: the stem "STEM" without a stored e-mail at
    // version 1.0 gives "STEM-unknown_user1.0".
    return stem + "-" + refreshedUserPart() + (withVersion ? versionText() : QString());
}

QString Settings::userVersionSuffix() {
    // Appended to a stem such as "SKIPED-DAYS-", this gives the same form as
    // makeUniqueKeyWithPreferenceKey with the version.
    return refreshedUserPart() + versionText();
}

// ---- class-level state ----

std::optional<QString> Settings::mUserEmail() {
    // The value is copied out while the lock is held, so the caller's copy is unaffected by a
    // later set from another thread. The other getters here do the same.
    QMutexLocker l(&state().lock);
    return state().userEmail;
}
// Changes only this run's copy and writes nothing to the store; the setters below are alike, while
// setLegacySearchWithLegacy does both.
void Settings::setMUserEmail(const std::optional<QString>& email) {
    QMutexLocker l(&state().lock);
    state().userEmail = email;
}
std::optional<QString> Settings::mPassWord() {
    QMutexLocker l(&state().lock);
    return state().passWord;
}
void Settings::setMPassWord(const std::optional<QString>& password) {
    QMutexLocker l(&state().lock);
    state().passWord = password;
}
std::optional<QString> Settings::mNickName() {
    QMutexLocker l(&state().lock);
    return state().nickName;
}
void Settings::setMNickName(const std::optional<QString>& nickName) {
    QMutexLocker l(&state().lock);
    state().nickName = nickName;
}
QString Settings::mPreferredLanguage() {
    QMutexLocker l(&state().lock);
    return state().preferredLanguage;
}
void Settings::setMPreferredLanguage(const QString& language) {
    QMutexLocker l(&state().lock);
    state().preferredLanguage = language;
}

// ---- legacy search ----

void Settings::setLegacySearchWithLegacy(bool legacy) {
    {
        // The inner block releases the lock before the store is written. Readers get the new
        // choice from memory at once.
        QMutexLocker l(&state().lock);
        state().legacy = legacy ? State::Legacy::On : State::Legacy::Off;
    }
    defaults().setBool(kLegacySearch, legacy);
}

bool Settings::getLegacySearch() {
    {
        QMutexLocker l(&state().lock);
        // NotRead is a state of its own, so a remembered "off" is not taken for a value still to
        // be loaded.
        if (state().legacy != State::Legacy::NotRead) return state().legacy == State::Legacy::On;
    }
    // The lock is not held during the store read; it is taken again below just to remember the
    // answer.
    const auto stored = defaults().boolean(kLegacySearch);
    if (!stored) return true; // not cached: the store is read again next time
    QMutexLocker l(&state().lock);
    state().legacy = *stored ? State::Legacy::On : State::Legacy::Off;
    return *stored;
}

} // namespace lumi
