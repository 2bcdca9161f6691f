// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every modal alert and desktop notice that the program shows outside its pages.
// Modal alerts answer the button numbers 1000, 1001, 1002 in the order the buttons were added.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace lumi {

class Alert {
public:
    enum class Style { Warning, Informational };
    static constexpr int kFirstButton = 1000;
    static constexpr int kSecondButton = 1001;
    static constexpr int kThirdButton = 1002;

    // What one modal alert shows; tests can answer it instead of a person.
    struct Spec {
        QString messageText;
        QString informativeText;
        Style style = Style::Warning;
        QStringList buttons;
        bool hasInputField = false;
        QString inputText; // the field's content; a test presenter may change it
    };
    using Presenter = std::function<int(Spec&)>;

    static void showSuccessAlertByTitle(const QString& title, const std::optional<QString>& message,
                                        const QString& actionText);
    static void showWarningAlertByTitle(const QString& title, const std::optional<QString>& message,
                                        const QString& actionText);

    // "取消" (1000) and the action (1001); the completion runs once, before this returns.
    static void showConfirmByTitle(const QString& title, const std::optional<QString>& message,
                                   const QString& actionText,
                                   const std::function<void(bool)>& completionHandler);
    // "好的" answers the field's text (possibly empty); "取消" answers none.
    static std::optional<QString> showInputAlertByTitle(const QString& title,
                                                        const std::optional<QString>& defaultText);
    // "您还没有登录哦": "登录 | 注册" opens the login window over the context.
    static void showUnloginAlertWithContext(QWidget* context, const QString& message);
    // "欢迎回到澜图": "现在同步" uploads the study data and downloads the server's.
    static void showAutoSyncAlert();
    // Notices: each removes the notices delivered before it.
    static void showProgressingAlertWithTitle(const QString& title, const std::optional<QString>& message);
    static void hideProgressingAlert();
    static void showNotificationByTitle(const QString& title,
                                        const std::optional<QString>& subtitle = std::nullopt,
                                        const std::optional<double>& removeDelay = std::nullopt);

    // What the alerts start in the layers above them (the login window, the study-data sync).
    // app installs these at start-up (LayerSeams); unset, the answer starts nothing.
    struct Actions {
        std::function<void(QWidget* context)> showLogin; // opens the login window over the context
        std::function<void()> syncStudyData;             // uploads, then downloads the study data
    };
    static void setActions(Actions actions);

    // Runs the alert modally: the presenter for tests, else a QMessageBox whose buttons keep
    // the order in which they were added.
    static int runModal(Spec& spec);
    static void setPresenterForTests(Presenter presenter);
};

} // namespace lumi
