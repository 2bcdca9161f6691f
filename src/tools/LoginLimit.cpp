// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/LoginLimit.h"

#include "tools/Alert.h"
#include "tools/Settings.h"

namespace lumi {

// A missing and an empty e-mail both count as logged out. Only the class-level copy is consulted
// here, not the stored preference.
bool LoginLimit::checkLogin(QWidget* context, const std::optional<QString>& message) {
    const auto email = Settings::mUserEmail();
    if (email && !email->isEmpty()) return true;
    // With either one missing, the check answers silently.
    if (context && message) {
        const QString text =
            *message == QLatin1String("default") ? kDefaultLoginMessage : QStringLiteral("此刻") + *message;
        Alert::showUnloginAlertWithContext(context, text);
    }
    return false;
}

} // namespace lumi
