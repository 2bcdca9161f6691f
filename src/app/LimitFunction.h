// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks that come before server work: the version check here, and the login check, which
// lower layers reach as LoginLimit::checkLogin (tools/LoginLimit.h).
#include "tools/LoginLimit.h"

namespace lumi {

class LimitFunction : public LoginLimit {
public:
    // Asks the server whether a newer version exists; a manual check tells the user either way.
    static void checkUpdate(bool isManual);
    // The check above, unless "LATEST-SKIP-DAY" is today.
    static void checkUpdateDaily();
    // "澜图可以更新啦" with "不再提醒" and "下载更新".
    static void showUpdateAlert(const QString& description, const QString& downloadUrl);
};

} // namespace lumi
