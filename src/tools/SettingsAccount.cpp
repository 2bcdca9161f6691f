// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences of the account: the stored user and the password in the keyring.
#include "tools/Settings.h"
#include "tools/SettingsState.h"
#include "tools/ToolsLog.h"

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QDebug>

namespace lumi {

using namespace settings_detail;

// ---- the user: account and keyring ----

namespace {
void setPasswordState(State::Password password, std::optional<QString> value) {
    QMutexLocker l(&state().lock);
    state().password = password;
    state().passWord = std::move(value);
}
} // namespace

void Settings::getUserInfo() {
    setMUserEmail(storedText(kUserEmail));
    setMNickName(storedText(kNickName));
    // The keyring is not asked here: the menus, the sync and the start-up only need the e-mail.
    if (const auto old = storedText(kPassWord)) {
        // Move a password left in the old plain form into the keyring; the plain copy is
        // removed only once the keyring holds it, so a failure loses nothing, and this run
        // knows the password meanwhile.
        setPasswordState(State::Password::known, *old);
        const QString moving = *old;
        platform::SecretStore::shared().writeSecret(kPasswordSecret, moving, [moving](bool stored) {
            if (!stored) {
                qCWarning(lcTools).noquote() << "the old password stays until the keyring accepts it";
                return;
            }
            if (storedText(kPassWord) == moving) defaults().remove(kPassWord);
        });
    }
}

void Settings::requestPassword(std::function<void(std::optional<QString>)> done) {
    State& s = state();
    {
        QMutexLocker l(&s.lock);
        if (s.password == State::Password::known || s.password == State::Password::refused) {
            const auto password = s.password == State::Password::known ? s.passWord : std::nullopt;
            l.unlock();
            if (done) done(password);
            return;
        }
        s.passwordWaiters.push_back(std::move(done));
        if (s.password == State::Password::reading) return;
        s.password = State::Password::reading;
    }
    platform::SecretStore::shared().readSecret(kPasswordSecret, [](platform::SecretStore::ReadResult result) {
        State& s = state();
        std::vector<std::function<void(std::optional<QString>)>> waiters;
        std::optional<QString> password;
        {
            QMutexLocker l(&s.lock);
            // A login or logout while the keyring was asked has the last word.
            if (s.password == State::Password::reading) {
                if (result.status == platform::SecretStore::ReadStatus::failed) {
                    qCWarning(lcTools).noquote()
                        << "the keyring gave no password; not asked again in this run";
                    s.password = State::Password::refused;
                    s.passWord.reset();
                } else {
                    s.password = State::Password::known;
                    s.passWord = result.status == platform::SecretStore::ReadStatus::found
                                     ? std::optional<QString>(result.secret)
                                     : std::nullopt;
                }
            }
            if (s.password == State::Password::known) password = s.passWord;
            waiters = std::move(s.passwordWaiters);
            s.passwordWaiters.clear();
        }
        for (auto& w : waiters)
            if (w) w(password);
    });
}

QString Settings::getUserEmailString() {
    const auto email = mUserEmail();
    return email ? *email : kUnknownUser;
}

void Settings::saveUserInfoWithUserEmail(const std::optional<QString>& userEmail,
                                         const std::optional<QString>& passWord,
                                         const std::optional<QString>& nickName) {
    setMUserEmail(userEmail);
    setMNickName(nickName);
    // This run knows the password from now on; the keyring is written without waiting.
    setPasswordState(State::Password::known, passWord);
    auto& secrets = platform::SecretStore::shared();
    if (userEmail || nickName) {
        if (userEmail)
            defaults().setString(kUserEmail, *userEmail);
        else
            defaults().remove(kUserEmail);
        if (passWord) {
            secrets.writeSecret(kPasswordSecret, *passWord, [](bool stored) {
                if (!stored) qCWarning(lcTools).noquote() << "the keyring did not take the password";
            });
        } else {
            secrets.removeSecret(kPasswordSecret);
        }
        if (nickName)
            defaults().setString(kNickName, *nickName);
        else
            defaults().remove(kNickName);
    } else {
        defaults().remove(kUserEmail);
        secrets.removeSecret(kPasswordSecret);
        defaults().remove(kNickName);
    }
}

} // namespace lumi
