// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/LimitFunction.h"
#include "web/WebLog.h"

#include "tools/Alert.h"
#include "tools/Settings.h"

#include <QDebug>

namespace lumi {

// Decides whether work may go on by the stored user e-mail, where missing and empty both count as
// logged out and lead to the alert. The update checks only write a log line.
bool LimitFunction::checkLogin(QWidget* context, const QString& message) {
    const auto email = Settings::mUserEmail();
    if (email && !email->isEmpty()) return true;
    Alert::showUnloginAlertWithContext(context, message);
    return false;
}

void LimitFunction::checkUpdate(bool /*isManual*/) {
    qCInfo(lcWeb).noquote() << "the version check is not part of this build yet";
}

void LimitFunction::checkUpdateDaily() {
    checkUpdate(false);
}

} // namespace lumi
