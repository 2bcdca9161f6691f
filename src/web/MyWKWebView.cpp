// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/MyWKWebView.h"
#include "web/WebLog.h"

#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/SupportTools.h"
#include "web/PageSchemes.h"
#include "web/ZMRWKProcessPool.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QToolButton>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace lumi {

static const QString kCallDeviceName = QStringLiteral("call_device");
static const QString kGlobalMark = QStringLiteral("GLOBAL:");

// ---- the page ----

MyWKWebPage::MyWKWebPage(MyWKWebView* view)
    : QWebEnginePage(ZMRWKProcessPool::sharedProcessPool(), view), mView(view) {}

bool MyWKWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    mView->mDecidingAction.isLinkClick = type == NavigationTypeLinkClicked;
    const bool allowed =
        mView->decidePolicyForNavigationAction(url, type == NavigationTypeFormSubmitted, isMainFrame);
    mView->mDecidingAction.isLinkClick = false;
    return allowed;
}

namespace {
// The page a link asking for a new window gets: it hands the first address to its view and
// never shows anything itself.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, MyWKWebView* view)
        : QWebEnginePage(profile, view), mView(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (isMainFrame && mView && !url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) {
            QPointer<MyWKWebView> view = mView;
            const QUrl target = url;
            QMetaObject::invokeMethod(
                view,
                [view, target] {
                    if (view) view->load(target);
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<MyWKWebView> mView;
};
} // namespace

QWebEnginePage* MyWKWebPage::createWindow(WebWindowType) {
    return new NewWindowCatcher(profile(), mView);
}

void MyWKWebPage::javaScriptAlert(const QUrl&, const QString& msg) {
    if (auto* d = mView->delegate(); d && d->mWKWebViewDidReceiveAlertWithMessage(msg)) return;
    SupportTools::showToastByMessage(msg);
}

bool MyWKWebPage::javaScriptConfirm(const QUrl&, const QString& msg) {
    if (auto* d = mView->delegate()) {
        if (auto answer = d->mWKWebViewDidReceiveConfirmWithMessage(msg)) return *answer;
    }
    Alert::Spec spec;
    spec.messageText = QString();
    spec.informativeText = msg;
    spec.style = Alert::Style::Warning;
    spec.buttons = {QStringLiteral("取消"), QStringLiteral("确认")};
    return Alert::runModal(spec) == Alert::kSecondButton;
}

bool MyWKWebPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue,
                                   QString* result) {
    std::optional<QString> answer;
    bool answered = false;
    if (auto* d = mView->delegate()) {
        if (auto a = d->mWKWebViewDidReceivePromptWithMessage(msg, defaultValue)) {
            answer = *a;
            answered = true;
        }
    }
    if (!answered) answer = Alert::showInputAlertByTitle(msg, defaultValue);
    if (!answer) return false;
    if (result) *result = *answer;
    return true;
}

// ---- the bridge object ----

CallDeviceBridge::CallDeviceBridge(MyWKWebView* view) : QObject(view), mView(view) {}

void CallDeviceBridge::postMessage(const QString& bodyJson, const QString& origin) {
    mView->userContentControllerDidReceiveScriptMessage(bodyJson, origin);
}

// ---- the view ----

bool& MyWKWebView::hasTryedAutoLogin() {
    static bool tried = false;
    return tried;
}

static std::function<void(MyWKWebView*)>& autoLoginHandler() {
    static std::function<void(MyWKWebView*)> handler;
    return handler;
}

void MyWKWebView::setAutoLoginHandlerForTests(std::function<void(MyWKWebView*)> handler) {
    autoLoginHandler() = std::move(handler);
}

static MyWKWebView::Seams& seams() {
    static MyWKWebView::Seams s;
    return s;
}

void MyWKWebView::setSeams(Seams s) {
    seams() = std::move(s);
}

static void runAutoLogin(MyWKWebView* view) {
    if (autoLoginHandler())
        autoLoginHandler()(view);
    else
        MyWKWebView::tryAutoLoginWithWebView(view);
}

MyWKWebView::MyWKWebView(QWidget* parent) : QWebEngineView(parent) {
    setPage(new MyWKWebPage(this));
    setContextMenuPolicy(Qt::NoContextMenu);
    wireNavigationSignals();
}

MyWKWebView::~MyWKWebView() = default;

void MyWKWebView::wireNavigationSignals() {
    connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        auto* d = delegate();
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            mCommitted = false;
            if (d) d->mWKWebViewDidStartWithWebView(this);
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            if (mPurgeHistoryOnLoad) {
                mPurgeHistoryOnLoad = false;
                history()->clear();
            }
            if (!mCommitted) {
                mCommitted = true;
                if (d) d->mWKWebViewDidCommitWithWebView(this);
            }
            if (d) d->mWKWebViewDidFinishWithWebView(this);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            mPurgeHistoryOnLoad = false;
            // A failure before the commit (no connection, refused) is not passed on.
            if (mCommitted && d) d->mWKWebViewDidFailWithWebView(this, info.errorString());
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });
    connect(page(), &QWebEnginePage::urlChanged, this, [this](const QUrl&) {
        if (mCommitted) return;
        mCommitted = true;
        if (auto* d = delegate()) d->mWKWebViewDidCommitWithWebView(this);
    });
}

MyWKWebViewDelegate* MyWKWebView::delegate() const {
    if (mDelegateIsQObject && !mDelegateObject) return nullptr;
    return mDelegate;
}

void MyWKWebView::setDelegate(MyWKWebViewDelegate* delegate) {
    mDelegate = delegate;
    mDelegateObject = dynamic_cast<QObject*>(delegate);
    mDelegateIsQObject = mDelegateObject != nullptr;
}

void MyWKWebView::enableCallDeviceWithDelegate(MyWKWebViewDelegate* delegate) {
    setDelegate(delegate);
    if (mChannel) return;
    mChannel = new QWebChannel(this);
    mChannel->registerObject(kCallDeviceName, new CallDeviceBridge(this));
    // The channel lives in the program's own script world: page scripts cannot reach it and
    // talk to it only through the shim below, from the main frame.
    page()->setWebChannel(mChannel, QWebEngineScript::ApplicationWorld);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("lumivocare-call-device-shim"));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(pageShimScript());
    page()->scripts().insert(shim);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("lumivocare-call-device-bridge"));
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::ApplicationWorld);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(bridgeScript());
    page()->scripts().insert(bridge);
}

QString MyWKWebView::lookupLinkScript() {
    // A URL keeps a host only in lower case and without blanks, so a clicked "entry://Roma"
    // or "entry://a b" is sent on as "entry:Roma" / "entry:a%20b", whose word survives.
    return QStringLiteral(R"JS(
(function () {
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    var m = /^(entry|word):\/\/([\s\S]*)$/i.exec(a.getAttribute('href') || '');
    if (!m) return;
    e.preventDefault();
    location.href = m[1].toLowerCase() + ':' + m[2];
  }, true);
})();
)JS");
}

QString MyWKWebView::pageShimScript() {
    return QStringLiteral(R"JS(
(function () {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.call_device) return;
  var queue = [], ready = false;
  function send(text) { document.dispatchEvent(new CustomEvent('lumivocare-call-device', { detail: text })); }
  document.addEventListener('lumivocare-call-device-ready', function () {
    if (ready) return;
    ready = true;
    var waiting = queue; queue = [];
    waiting.forEach(send);
  });
  var handler = {
    postMessage: function (body) {
      var text;
      try { text = JSON.stringify(body); } catch (e) { return; }
      if (typeof text !== 'string') return;
      if (ready) send(text); else queue.push(text);
    }
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.call_device = handler;
  document.dispatchEvent(new CustomEvent('lumivocare-call-device-hello'));
})();
)JS");
}

QString MyWKWebView::bridgeScript() {
    static const QString channelJs = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return channelJs + QStringLiteral(R"JS(
(function () {
  if (window.top !== window) return;
  var bridge = null, pending = [];
  function announce() { document.dispatchEvent(new CustomEvent('lumivocare-call-device-ready')); }
  document.addEventListener('lumivocare-call-device', function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    if (bridge) bridge.postMessage(text, location.origin); else pending.push(text);
  });
  document.addEventListener('lumivocare-call-device-hello', function () { if (bridge) announce(); });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.call_device;
    var waiting = pending; pending = [];
    waiting.forEach(function (text) { bridge.postMessage(text, location.origin); });
    announce();
  });
})();
)JS");
}

static QString originText(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return {};
    QString text = url.scheme() + "://" + url.host(QUrl::FullyEncoded);
    if (url.port() != -1) text += ':' + QString::number(url.port());
    return text;
}

bool MyWKWebView::isTrustedPageOrigin(const QUrl& url) {
    if (url.scheme() == QString::fromLatin1(PageSchemes::kLocalPageScheme))
        return url.host() == PageSchemes::kLocalPageHost;
    const QUrl server(ServerInfo::serverBaseAddress());
    if (!server.isValid() || server.host().isEmpty()) return false;
    return url.scheme() == server.scheme() && url.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == "https" ? 443 : 80) == server.port(server.scheme() == "https" ? 443 : 80);
}

void MyWKWebView::reloadIgnoringCache() {
    // The engine's cache clearing (clearCache) stalls for good every load that starts while it
    // runs, and it gives no word when it is done: a reload right after it would never end. The
    // reload therefore asks the engine to bypass its cache instead, which gives the same fresh page.
    if (!mLoadingRequest) {
        triggerPageAction(QWebEnginePage::ReloadAndBypassCache);
        return;
    }
    QWebEngineHttpRequest request(*mLoadingRequest);
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    page()->load(request);
}

void MyWKWebView::clearCache() {
    ZMRWKProcessPool::sharedProcessPool()->clearHttpCache();
}

void MyWKWebView::clearCookie() {
    if (auto* bridge = ZMRWKProcessPool::cookieBridge()) bridge->clearAll();
}

void MyWKWebView::loadInSameView(const QUrl& url) {
    load(url);
}

// Decodes the word of a look-up link as UTF-8; none when the percent-encoding does not stand
// for UTF-8 text.
static std::optional<QString> wordOfLookupLink(const QString& rest) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString word = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return word;
}

// The text the policy tests. QUrl keeps hosts lowercased and in ACE form; for look-up links the
// word stands in the host, so it is given back in Unicode.
static QString policyTextOf(const QUrl& url) {
    const QString scheme = url.scheme();
    if ((scheme == QLatin1String("entry") || scheme == QLatin1String("word")) && !url.host().isEmpty()) {
        QString text = scheme + "://" +
                       QUrl::fromAce(url.host(QUrl::FullyEncoded).toLatin1(), QUrl::IgnoreIDNWhitelist) +
                       url.path(QUrl::FullyEncoded);
        if (url.hasQuery()) text += '?' + url.query(QUrl::FullyEncoded);
        if (url.hasFragment()) text += '#' + url.fragment(QUrl::FullyEncoded);
        return text;
    }
    return url.toString(QUrl::FullyEncoded);
}

bool MyWKWebView::decidePolicyForNavigationAction(const QUrl& url, bool isFormSubmission, bool isMainFrame) {
    // 0. The HTTP client's cookies reach the pages before any request is made.
    if (auto* bridge = ZMRWKProcessPool::cookieBridge()) bridge->copyJarIntoStore();

    if (!url.isEmpty()) {
        // An address that does not parse cannot be loaded (a look-up link whose word does not
        // make a host name ends here too).
        if (!url.isValid()) return false;
        const QString text = policyTextOf(url);
        // 1. The login page: only the login window and the automatic-login view may show it.
        if (text.contains(ServerInfo::serverBaseAddress() + "/login")) {
            const bool loginWindow = seams().isLoginWindow && seams().isLoginWindow(mParentVCor.data());
            if (!loginWindow && !isAutoLogin) {
                runAutoLogin(this);
                return false;
            }
        }
        // 2, 3. Headword and word links look the word up in the floating panel. Links clicked
        // in a page arrive as "entry:<word>" (see lookupLinkScript), with the word intact.
        for (const QString& scheme : {QStringLiteral("entry"), QStringLiteral("word")}) {
            const QString prefix = scheme + "://";
            QString rest;
            if (text.contains(prefix)) {
                rest = text;
                rest.remove(prefix);
            } else if (url.scheme() == scheme) {
                rest = text.mid(scheme.size() + 1);
            } else {
                continue;
            }
            if (auto word = wordOfLookupLink(rest)) {
                if (seams().lookUpWord)
                    seams().lookUpWord(*word);
                else
                    qCWarning(lcWeb).noquote()
                        << "no floating panel is installed; the look-up link was dropped";
            }
            return false;
        }
    }
    // 4. A form post empties the history it would otherwise be replayed from.
    // The page the post leads to would still have the one it left behind it, so the history is
    // emptied again once that page is there.
    const bool purged = isFormSubmission && history()->canGoBack();
    if (purged) history()->clear();
    // 5. The owner's veto.
    mDecidingAction.isMainFrame = isMainFrame;
    if (auto* d = delegate()) {
        if (auto answer = d->mWKWebViewShouldStartLoadWithWebView(this, url); answer && !*answer)
            return false;
    }
    // 6. Allowed. Only a main-frame post that is going to load empties the history again once
    // its page is there; a refused one must not empty the history of whatever loads next.
    if (isMainFrame) {
        mLoadingRequest = url;
        if (purged) mPurgeHistoryOnLoad = true;
    }
    return true;
}

void MyWKWebView::userContentControllerDidReceiveScriptMessage(const QString& bodyJson,
                                                               const QString& origin) {
    // Messages count only from the main frame of a page of the server or of the local scheme.
    const QUrl pageUrl = url();
    if (!isTrustedPageOrigin(pageUrl) || origin != originText(pageUrl)) {
        qCInfo(lcWeb).noquote() << "call_device: dropped a message from"
                                << (origin.isEmpty() ? QStringLiteral("?") : origin);
        emit callDeviceHandled(QString(), false);
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bodyJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        emit callDeviceHandled(QString(), false);
        return;
    }
    const QJsonObject body = doc.object();
    const QJsonValue name = body.value(QStringLiteral("name"));
    if (!name.isString()) {
        emit callDeviceHandled(QString(), false);
        return;
    }
    const QString action = name.toString();
    const QJsonValue contents = body.value(QStringLiteral("contents"));
    if (mHandlesGlobalMessages && action.contains(kGlobalMark)) {
        handleGlobalMessage(action, contents);
        return;
    }
    if (auto* d = delegate()) {
        d->mWKWebViewDidReceiveCallDeviceWithAction(action, contents);
        emit callDeviceHandled(action, true);
    } else {
        emit callDeviceHandled(action, false);
    }
}

void MyWKWebView::handleGlobalMessage(const QString& name, const QJsonValue& contents) {
    bool acted = true;
    if (name == QLatin1String("GLOBAL:DOWNLOAD")) {
        if (contents.isString())
            SupportTools::openUrlWithUrlString(contents.toString());
        else
            acted = false;
    } else if (name == QLatin1String("GLOBAL:RELOAD")) {
        reloadIgnoringCache();
    } else if (name == QLatin1String("GLOBAL:LOGIN-REQUIRED")) {
        runAutoLogin(this);
    } else if (name == QLatin1String("GLOBAL:RELOAD-DISCOVER")) {
        if (seams().reloadDiscover) seams().reloadDiscover();
    } else if (name == QLatin1String("GLOBAL:TOAST")) {
        if (contents.isString())
            SupportTools::showToastByMessage(contents.toString());
        else
            acted = false;
    } else if (name == QLatin1String("GLOBAL:ALERT")) {
        acted = false;
        if (contents.isObject()) {
            const QJsonObject dict = contents.toObject();
            bool allTexts = true;
            for (auto it = dict.begin(); it != dict.end(); ++it)
                allTexts = allTexts && it.value().isString();
            if (allTexts) {
                Alert::showWarningAlertByTitle(dict.value(QStringLiteral("title")).toString(),
                                               dict.value(QStringLiteral("message")).toString(),
                                               QStringLiteral("好的"));
                acted = true;
            }
        }
    } else {
        acted = false; // an unknown GLOBAL: name never reaches the owner
    }
    emit callDeviceHandled(name, acted);
}

} // namespace lumi
