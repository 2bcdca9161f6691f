// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks that come before server work: a logged-in user, and the version check.
#include <QString>

class QWidget;

namespace lumi {

class LimitFunction {
public:
    // True when a user is logged in; otherwise shows the login-required prompt over the context.
    static bool checkLogin(QWidget* context, const QString& message);
    // Asks the server whether a newer version exists (manual: tell the user either way).
    static void checkUpdate(bool isManual);
    // The check above, once a day.
    static void checkUpdateDaily();
};

} // namespace lumi
