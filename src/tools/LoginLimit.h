// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check that comes before server work: a logged-in user. It sits with the preferences and
// alerts it uses, below every layer that does server work; app's LimitFunction (the update
// check) is a LoginLimit, so LimitFunction::checkLogin is the same check.
#include <QString>

class QWidget;

namespace lumi {

class LoginLimit {
public:
    // True when a user is logged in; otherwise shows the login-required prompt over the context.
    static bool checkLogin(QWidget* context, const QString& message);
};

} // namespace lumi
