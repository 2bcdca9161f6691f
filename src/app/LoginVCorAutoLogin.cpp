// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic login: the stored account is posted once per run to "/api/login" by the HTTP
// client, whose cookie jar the web profile shares, so the pages get the session without the
// password being posted a second time.
#include "app/AppLog.h"
#include "app/LoginVCor.h"
#include "app/MainVCor.h"

#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "web/MyWKWebView.h"
#include "web/ZMRWKProcessPool.h"

#include <QDebug>

namespace lumi {

namespace {

void autoLoginFailed() {
    Alert::hideProgressingAlert();
    SupportTools::showToastByMessage(QStringLiteral("需要重新登录哦"));
    SupportTools::delay(1.0, [] {
        if (auto* main = MainVCor::holder()) LoginVCor::showUPWithContext(main, nullptr);
    });
}

void handleAutoLoginReply(const std::optional<QString>& reply, QPointer<MyWKWebView> view) {
    std::optional<QJsonObject> answer;
    if (reply) answer = SupportTools::decodeJsonToDictionaryWithJsonString(*reply);
    const bool success =
        answer && answer->value(QStringLiteral("result_code")).isString() &&
        answer->value(QStringLiteral("result_code")).toString() == QLatin1String("LOGIN_SUCCESS");
    if (!success) {
        qCWarning(lcApp).noquote() << "automatic login failed; the login window is offered";
        autoLoginFailed();
        return;
    }
    // The reply's session cookie is in the HTTP client's jar; the pages get it from there.
    if (auto* bridge = ZMRWKProcessPool::cookieBridge()) bridge->copyJarIntoStore();
    SupportTools::delay(1.0, [view] {
        Alert::hideProgressingAlert();
        if (view) view->reloadIgnoringCache();
    });
}

} // namespace

bool& LoginVCor::syncWaitsForLogin() {
    static bool waits = false;
    return waits;
}

void LoginVCor::renewSessionForSync(std::function<void(bool renewed)> done) {
    auto askForLogin = [done] {
        syncWaitsForLogin() = true;
        SupportTools::showToastByMessage(QStringLiteral("需要重新登录哦"));
        SupportTools::delay(1.0, [] {
            if (auto* main = MainVCor::holder()) showUPWithContext(main, nullptr);
        });
        done(false);
    };
    const auto email = Settings::mUserEmail();
    const QString address = ServerInfo::addShortChain(ServerInfo::serverBaseAddress() + "/api/login");
    if (!email || email->isEmpty() || !ServerInfo::isSafeForSecrets(QUrl(address))) {
        askForLogin();
        return;
    }
    // The stored password stays in the keyring until a login asks for it (as here, after a
    // restart).
    Settings::requestPassword(
        [done, askForLogin, email = *email, address](const std::optional<QString>& password) {
            if (!password || password->isEmpty()) {
                askForLogin();
                return;
            }
            postSyncLogin(email, *password, address, done, askForLogin);
        });
}

void LoginVCor::postSyncLogin(const QString& email, const QString& password, const QString& address,
                              std::function<void(bool renewed)> done, std::function<void()> askForLogin) {
    auto request = SupportTools::makeHttpRequestWithMethod(
        QStringLiteral("POST"), address, std::nullopt,
        TextDict{{QStringLiteral("user_email"), email}, {QStringLiteral("password"), password}});
    if (!request) {
        askForLogin();
        return;
    }
    SupportTools::sendHttpRequest(std::move(*request), [done, askForLogin](std::optional<QString> reply) {
        std::optional<QJsonObject> answer;
        if (reply) answer = SupportTools::decodeJsonToDictionaryWithJsonString(*reply);
        const bool success = answer && answer->value(QStringLiteral("result_code")).toString() ==
                                           QLatin1String("LOGIN_SUCCESS");
        if (!success) {
            qCWarning(lcApp).noquote()
                << "the automatic login for the sync failed; the login window is offered";
            askForLogin();
            return;
        }
        // The new session cookie is in the HTTP client's jar; the pages get it from there too.
        if (auto* bridge = ZMRWKProcessPool::cookieBridge()) bridge->copyJarIntoStore();
        done(true);
    });
}

void LoginVCor::tryAutoLoginWithWebView(MyWKWebView* webView) {
    auto* main = MainVCor::holder();
    if (!main) {
        Alert::showWarningAlertByTitle(QStringLiteral("暂时无法自动登录"),
                                       QStringLiteral("请重新通过APP手动登录"), QStringLiteral("好的"));
        return;
    }
    const auto email = Settings::mUserEmail();
    const QString address = ServerInfo::addShortChain(ServerInfo::serverBaseAddress() + "/api/login");
    if (!email || email->isEmpty() || !ServerInfo::isSafeForSecrets(QUrl(address)) ||
        MyWKWebView::hasTryedAutoLogin()) {
        showUPWithContext(main, webView);
        return;
    }
    // The password comes from the keyring, which may first ask the user to unlock it; the
    // program goes on meanwhile.
    QPointer<MyWKWebView> page = webView;
    Settings::requestPassword([page, email, address](std::optional<QString> password) {
        postAutoLogin(page, *email, address, password);
    });
}

void LoginVCor::postAutoLogin(QPointer<MyWKWebView> webView, const QString& email, const QString& address,
                              const std::optional<QString>& password) {
    auto* main = MainVCor::holder();
    if (!main) return;
    if (!password || password->isEmpty() || MyWKWebView::hasTryedAutoLogin()) {
        showUPWithContext(main, webView);
        return;
    }
    MyWKWebView::hasTryedAutoLogin() = true;
    Alert::showProgressingAlertWithTitle(
        QStringLiteral("正在验证账号信息"),
        QStringLiteral("这需要一些时间\n\n页面自动刷新后, 您可能需要重新操作一下哦"));
    QPointer<MyWKWebView> view = webView;
    auto request = SupportTools::makeHttpRequestWithMethod(
        QStringLiteral("POST"), address, std::nullopt,
        TextDict{{QStringLiteral("user_email"), email}, {QStringLiteral("password"), *password}});
    if (!request) {
        handleAutoLoginReply(std::nullopt, view);
        return;
    }
    SupportTools::sendHttpRequest(
        std::move(*request), [view](std::optional<QString> reply) { handleAutoLoginReply(reply, view); });
}

} // namespace lumi
