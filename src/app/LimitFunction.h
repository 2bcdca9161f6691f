// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks that come before server work: the version check here, and the login check, which
// lower layers reach as LoginLimit::checkLogin (tools/LoginLimit.h).
#include "tools/LoginLimit.h"

namespace lumi {

class LimitFunction : public LoginLimit {
public:
    // Asks the server whether a newer version exists (manual: tell the user either way).
    static void checkUpdate(bool isManual);
    // The check above, once a day.
    static void checkUpdateDaily();
};

} // namespace lumi
