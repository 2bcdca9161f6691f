// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The view of every page the user sees. All views share one profile (ZMRWKProcessPool), one
// user agent and one navigation policy; pages talk to the program through
// window.webkit.messageHandlers.call_device.postMessage({name, contents}).
#include "web/MyWKWebViewDelegate.h"

#include <QJsonValue>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <optional>

class QWebChannel;

namespace lumi {

class MyWKWebView;

// The page of a MyWKWebView: hands navigations and script panels to its view.
class MyWKWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit MyWKWebPage(MyWKWebView* view);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    MyWKWebView* mView;
};

// The script side of "call_device": receives the message text and the sending page's origin.
class CallDeviceBridge : public QObject {
    Q_OBJECT
public:
    explicit CallDeviceBridge(MyWKWebView* view);
    Q_INVOKABLE void postMessage(const QString& bodyJson, const QString& origin);

private:
    MyWKWebView* mView;
};

class MyWKWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit MyWKWebView(QWidget* parent = nullptr);
    ~MyWKWebView() override;

    // The last request that the navigation policy allowed in the main frame.
    std::optional<QUrl> mLoadingRequest;
    // The controller that owns the view; only the login window sets it.
    QPointer<QWidget> mParentVCor;
    // The hidden view that performs the automatic login.
    bool isAutoLogin = false;
    // The automatic login has been tried in this run; never reset.
    static bool& hasTryedAutoLogin();
    // The view acts on the "GLOBAL:" page messages itself; when false, every message of its
    // page goes to the owner (a local page whose controller takes all of them).
    bool mHandlesGlobalMessages = true;

    MyWKWebViewDelegate* delegate() const;
    void setDelegate(MyWKWebViewDelegate* delegate);

    // Sets the owner and adds the "call_device" handler; pages loaded after this can post messages.
    void enableCallDeviceWithDelegate(MyWKWebViewDelegate* delegate);
    bool isCallDeviceEnabled() const { return mChannel != nullptr; }

    // Loads the last allowed request again without using cached data (a reload of the current
    // page, bypassing the cache, when none).
    void reloadIgnoringCache();
    // The cached website data other than cookies and local storage. Loads that start while it
    // runs stall, so no load should follow it at once.
    static void clearCache();
    // Every cookie of the pages and of the HTTP client.
    static void clearCookie();

    // The navigation policy; true allows. isFormSubmission stands for an HTTP POST.
    bool decidePolicyForNavigationAction(const QUrl& url, bool isFormSubmission, bool isMainFrame);
    // One page message: its JSON body and the origin of the page that sent it.
    void userContentControllerDidReceiveScriptMessage(const QString& bodyJson, const QString& origin);
    // True for the configured server's origin and the local page scheme.
    static bool isTrustedPageOrigin(const QUrl& url);

    // The navigation the policy is deciding, readable by the owner inside its veto.
    struct NavigationAction {
        bool isMainFrame = true;
        bool isLinkClick = false; // a link the user clicked (not a script, a redirect or a frame)
    };
    NavigationAction mDecidingAction;

    // The automatic login with the stored account (installed by the program at start-up).
    static void tryAutoLoginWithWebView(MyWKWebView* webView);
    static void setAutoLoginSeam(std::function<void(MyWKWebView*)> autoLogin);
    // Replaces the automatic login (tests); an empty function restores it.
    static void setAutoLoginHandlerForTests(std::function<void(MyWKWebView*)> handler);

    // What the page host asks of the layers above it, installed by app at start-up (LayerSeams).
    // Unset, look-up links and the discover reload do nothing and no owner is the login window.
    struct Seams {
        std::function<void(const QString& word)> lookUpWord; // the floating panel looks the word up
        std::function<void()> reloadDiscover;                // shows the discover tab and reloads it
        std::function<bool(const QWidget* owner)> isLoginWindow;
    };
    static void setSeams(Seams seams);

    // The scripts that give pages window.webkit.messageHandlers.call_device.
    static QString pageShimScript();
    // Given to every page: look-up links clicked in a page keep their word intact.
    static QString lookupLinkScript();
    static QString bridgeScript();

signals:
    // A page message was acted on or dropped (tests and diagnostics).
    void callDeviceHandled(const QString& name, bool accepted);

private:
    friend class MyWKWebPage;
    void handleGlobalMessage(const QString& name, const QJsonValue& contents);
    void loadInSameView(const QUrl& url);
    void wireNavigationSignals();

    QPointer<QObject> mDelegateObject; // guards mDelegate when the owner is a QObject
    MyWKWebViewDelegate* mDelegate = nullptr;
    bool mDelegateIsQObject = false;
    QWebChannel* mChannel = nullptr;
    bool mCommitted = false;
    bool mPurgeHistoryOnLoad = false;
};

} // namespace lumi
