// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LoginVCor.h"
#include "app/AppLog.h"

#include "app/DiscoverVCor.h"
#include "data/StudyDataController.h"
#include "tools/Alert.h"
#include "tools/Extensions.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/ViewTools.h"
#include "web/MyWKWebView.h"

#include <QDebug>
#include <QShowEvent>
#include <utility>

namespace lumi {

LoginVCor::LoginVCor(QWidget* parent) : QWidget(parent) {
    resize(350, 550);
}

std::optional<QUrl> LoginVCor::loginPageURL() {
    return ServerInfo::makeQueryURL(ServerInfo::addShortChain(ServerInfo::serverBaseAddress() + "/login"));
}

LoginVCor* LoginVCor::showUPWithContext(QWidget* context, MyWKWebView* passingWebView) {
    // The page posts the password to the server: only over https or to this computer.
    if (!ServerInfo::isSafeForSecrets(QUrl(ServerInfo::serverBaseAddress()))) {
        qCWarning(lcApp).noquote() << "login refused: the server" << ServerInfo::serverBaseAddress()
                                   << "is neither https nor on this computer";
        Alert::showWarningAlertByTitle(QStringLiteral("暂时无法登录"),
                                       QStringLiteral("服务器地址不是 https 地址, 密码无法安全发送"),
                                       QStringLiteral("好的"));
        return nullptr;
    }
    auto* login = new LoginVCor(context ? context->window() : nullptr);
    login->mContenxt = context;
    login->mPassingWebView = passingWebView;
    login->setWindowFlags(Qt::Dialog);
    login->setWindowModality(Qt::WindowModal);
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->resize(350, 550);
    if (context) login->move(context->mapToGlobal(QPoint(0, 0)));
    login->show();
    return login;
}

void LoginVCor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tryMakePureCardStyle(this);
    tryDisableResize(this);
    if (!mWebView) setUpWebView();
}

void LoginVCor::setUpWebView() {
    mWebView = new MyWKWebView(this);
    mWebView->setGeometry(0, 0, width(), height());
    mWebView->enableCallDeviceWithDelegate(this);
    mWebView->mParentVCor = this;
    mWebView->show();
    if (const auto url = loginPageURL()) {
        mWebView->load(*url);
    } else {
        qCWarning(lcApp).noquote() << "the login page address" << ServerInfo::serverBaseAddress()
                                   << "is no URL; the window stays empty";
    }
}

std::optional<bool> LoginVCor::mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                                    const QUrl& request) {
    if (request.isEmpty()) return false;
    // The result address names "params" in its path or query (a server host that happens to
    // hold the word must not turn the login page itself into a result).
    if (!request.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded)
             .contains(QLatin1String("params")))
        return true;
    // A result counts only from the server's own login page, navigating its main frame to the
    // server: a frame, another site's page shown in the window (it can send the window to the
    // server's result address too), a hop of another site that redirects there, or a plain-http
    // network in between cannot log the program in as someone else. The page that asks is the
    // one shown at this moment; the hop before a redirect is the last request allowed.
    const bool mainFrame = webView && webView->mDecidingAction.isMainFrame;
    const bool fromServerPage =
        webView && ServerInfo::isServerOrigin(webView->url()) &&
        (!webView->mLoadingRequest || ServerInfo::isServerOrigin(*webView->mLoadingRequest));
    if (!mainFrame || !fromServerPage || !ServerInfo::isServerOrigin(request)) {
        const QUrl from = webView ? webView->url() : QUrl();
        qCWarning(lcApp).noquote() << "login window: ignored a result address to"
                                   << request.adjusted(QUrl::RemoveQuery | QUrl::RemovePath).toString()
                                   << "from the page"
                                   << from.adjusted(QUrl::RemoveQuery | QUrl::RemovePath).toString();
        return false;
    }
    const auto params = queryParameters(request);
    if (!params) return false;
    QPointer<LoginVCor> self = this;
    const TextDict result = *params;
    QMetaObject::invokeMethod(
        this,
        [self, result] {
            if (self) self->handleLoginResult(result);
        },
        Qt::QueuedConnection);
    return false;
}

void LoginVCor::mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) {
    if (action != QLatin1String("SET-PASSWORD")) return;
    if (!mWebView || !ServerInfo::isServerOrigin(mWebView->url())) return;
    mPassWord = object.isString() ? std::optional<QString>(object.toString()) : std::nullopt;
}

void LoginVCor::handleLoginResult(const TextDict& result) {
    const auto value = [&result](const char* name) -> std::optional<QString> {
        auto it = result.constFind(QLatin1String(name));
        if (it == result.constEnd()) return std::nullopt;
        return *it;
    };
    const auto code = value("result_code");
    const auto email = value("user_email");
    const auto nickName = value("nick_name");
    if (!code) return;

    const bool loggedIn =
        *code == QLatin1String("LOGIN_OVERWRITE_SUCCESS") || *code == QLatin1String("LOGIN_SUCCESS");
    const bool registered = *code == QLatin1String("REGIST_SUCCESS");
    if (loggedIn || registered) {
        // Without an account there is nobody to store: the login did not happen.
        if (!email || email->trimmed().isEmpty()) {
            qCWarning(lcApp).noquote()
                << "login window:" << *code << "came without an e-mail; nobody is stored, the window stays";
            Alert::showNotificationByTitle(QStringLiteral("登录没有成功, 请再试一次"), std::nullopt, 1.0);
            return;
        }
        Settings::saveUserInfoWithUserEmail(*email, mPassWord, nickName);
        StudyDataController::shared().tryCastUnloginDataIntoCurrentUser();
        SupportTools::showToastByMessage(loggedIn ? QStringLiteral("登录成功")
                                                  : QStringLiteral("欢迎来到澜图"));
        QPointer<LoginVCor> self = this;
        SupportTools::delay(1.0, [self, loggedIn] {
            if (self) self->tryExit();
            // A sync that stopped for this login goes on; otherwise the sync is offered.
            if (loggedIn && std::exchange(syncWaitsForLogin(), false))
                StudyDataController::shared().uploadDataWithShouldDownload(true);
            else if (loggedIn)
                Alert::showAutoSyncAlert();
        });
        return;
    }
    if (*code == QLatin1String("LOGIN_FAIL")) {
        Alert::showNotificationByTitle(QStringLiteral("密码错误啦"), std::nullopt, 1.0);
        return;
    }
    if (*code == QLatin1String("LOGIN_EMPTY")) {
        const QString who = email && !email->isEmpty() ? *email : QStringLiteral("这个邮箱");
        Alert::showNotificationByTitle(who + QStringLiteral(" 还没注册哦"), std::nullopt, 1.0);
        return;
    }
}

void LoginVCor::tryExit() {
    if (mPassingWebView) mPassingWebView->reloadIgnoringCache();
    if (DiscoverVCor::shared()) {
        SupportTools::delay(2.0, [] {
            if (auto* discover = DiscoverVCor::shared()) discover->reloadContentView();
        });
    }
    lumi::tryExit(this);
}

void LoginVCor::installSeams() {
    MyWKWebView::setAutoLoginSeam(&LoginVCor::tryAutoLoginWithWebView);
    StudyDataController::setSessionRenewer(&LoginVCor::renewSessionForSync);
}

} // namespace lumi
