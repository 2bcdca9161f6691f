// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/LoginLimit.h"

#include "tools/Alert.h"
#include "tools/Settings.h"

namespace lumi {

bool LoginLimit::checkLogin(QWidget* context, const QString& message) {
    const auto email = Settings::mUserEmail();
    if (email && !email->isEmpty()) return true;
    Alert::showUnloginAlertWithContext(context, message);
    return false;
}

} // namespace lumi
