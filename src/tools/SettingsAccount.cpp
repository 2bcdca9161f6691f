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

void Settings::getUserInfo() {
    setMUserEmail(storedText(kUserEmail));
    auto& secrets = platform::SecretStore::shared();
    if (const auto old = storedText(kPassWord)) {
        // Move a password left in the old plain form into the keyring; the plain copy is
        // removed only once the keyring holds it, so a failure loses nothing, and this run
        // still knows the password.
        if (secrets.writeSecret(kPasswordSecret, *old)) {
            defaults().remove(kPassWord);
        } else {
            qCWarning(lcTools).noquote() << "the old password stays until the keyring accepts it";
            setMPassWord(*old);
            setMNickName(storedText(kNickName));
            return;
        }
    }
    setMPassWord(secrets.readSecret(kPasswordSecret));
    setMNickName(storedText(kNickName));
}

QString Settings::getUserEmailString() {
    const auto email = mUserEmail();
    return email ? *email : kUnknownUser;
}

void Settings::saveUserInfoWithUserEmail(const std::optional<QString>& userEmail,
                                         const std::optional<QString>& passWord,
                                         const std::optional<QString>& nickName) {
    setMUserEmail(userEmail);
    setMPassWord(passWord);
    setMNickName(nickName);
    auto& secrets = platform::SecretStore::shared();
    if (userEmail || nickName) {
        if (userEmail)
            defaults().setString(kUserEmail, *userEmail);
        else
            defaults().remove(kUserEmail);
        if (passWord) {
            if (!secrets.writeSecret(kPasswordSecret, *passWord))
                qCWarning(lcTools).noquote() << "the keyring did not take the password";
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
