// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check that comes before server work: a logged-in user. It sits with the preferences and
// alerts it uses, below every layer that does server work; app's LimitFunction (the update
// check) is a LoginLimit, so LimitFunction::checkLogin is the same check.
#include <QString>
#include <optional>

class QWidget;

namespace lumi {

class LoginLimit {
public:
    // The standard text of the login-required prompt (the message "default").
    static inline const QString kDefaultLoginMessage =
        QStringLiteral("登录后可以管理您的个人学习数据\n还有更多有趣的原创功能等着您哦 😛");

    // True when a non-empty user e-mail is stored. Otherwise, given both a context and a
    // message, shows the login-required prompt over the context ("default" gives the standard
    // text, any other message is said as "此刻" followed by it) and answers false.
    static bool checkLogin(QWidget* context, const std::optional<QString>& message);
};

} // namespace lumi
