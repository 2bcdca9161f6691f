// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks that come before server work: a logged-in user, and the version check.
#include <QString>
#include <optional>

class QWidget;

namespace lumi {

class LimitFunction {
public:
    // The standard text of the login-required prompt (the message "default").
    static inline const QString kDefaultLoginMessage =
        QStringLiteral("登录后可以管理您的个人学习数据\n还有更多有趣的原创功能等着您哦 😛");

    // True when a non-empty user e-mail is stored. Otherwise, given both a context and a
    // message, shows the login-required prompt over the context ("default" gives the standard
    // text, any other message is said as "此刻" followed by it) and answers false.
    static bool checkLogin(QWidget* context, const std::optional<QString>& message);

    // The version check (defined with the program frame, in app/LimitFunctionUpdate.cpp).
    // Asks the server whether a newer version exists; a manual check tells the user either way.
    static void checkUpdate(bool isManual);
    // The check above, unless "LATEST-SKIP-DAY" is today.
    static void checkUpdateDaily();
    // "澜图可以更新啦" with "不再提醒" and "下载更新".
    static void showUpdateAlert(const QString& description, const QString& downloadUrl);
};

} // namespace lumi
