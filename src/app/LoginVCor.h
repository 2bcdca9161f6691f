// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The login and registration window over the server's "/login" page, the handling of the
// page's result, and the automatic login with the stored account.
#include "tools/SupportTools.h"
#include "web/MyWKWebViewDelegate.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace lumi {

class MyWKWebView;

class LoginVCor : public QWidget, public MyWKWebViewDelegate {
    Q_OBJECT
public:
    explicit LoginVCor(QWidget* parent = nullptr);

    // The controller that presented the window.
    QPointer<QWidget> mContenxt;
    // A page that asked for the login; reloaded when the window closes.
    QPointer<MyWKWebView> mPassingWebView;
    // The view of the login page, made on the first appearance.
    MyWKWebView* mWebView = nullptr;
    // The password the page reported with "SET-PASSWORD".
    std::optional<QString> mPassWord;

    // Opens a new login window over the context; the passed page view, when given, is reloaded
    // when the window closes. Answers the window, or none when the server address is not one a
    // password may be sent to (the user is told so).
    static LoginVCor* showUPWithContext(QWidget* context, MyWKWebView* passingWebView);
    // The automatic login for a page that needs one (at most one try per run; else the window).
    static void tryAutoLoginWithWebView(MyWKWebView* webView);
    // The automatic login for a sync whose session expired: the stored account is posted again;
    // done(true) when a new session came. Otherwise "需要重新登录哦", the login window opens and
    // the sync goes on after a successful login; done(false).
    static void renewSessionForSync(std::function<void(bool renewed)> done);
    // A sync waits for the login window's success.
    static bool& syncWaitsForLogin();
    // Installs the automatic logins into the page host and the study sync (once, at start-up).
    static void installSeams();
    // The login page: the server base address, "/login" and the short query chain.
    static std::optional<QUrl> loginPageURL();

    // The result of the page, read from the query items of its result address.
    void handleLoginResult(const TextDict& result);
    // Reloads the passing page, schedules the discover page's reload and closes the window.
    void tryExit();

    std::optional<bool> mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                             const QUrl& request) override;
    void mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The automatic login once the password is known (none: the login window instead).
    // The sync's automatic login with the known account.
    static void postSyncLogin(const QString& email, const QString& password, const QString& address,
                              std::function<void(bool renewed)> done, std::function<void()> askForLogin);
    static void postAutoLogin(QPointer<MyWKWebView> webView, const QString& email, const QString& address,
                              const std::optional<QString>& password);
    void setUpWebView();
};

} // namespace lumi
