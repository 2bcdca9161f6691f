// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the owner of a page view may answer or be told. Every operation is optional: the
// defaults mean "not implemented", and the view then does its own thing.
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>

namespace lumi {

class MyWKWebView;

class MyWKWebViewDelegate {
public:
    virtual ~MyWKWebViewDelegate() = default;
    // 1-4: a navigation started, was committed, finished, failed after its commit.
    virtual void mWKWebViewDidStartWithWebView(MyWKWebView* /*webView*/) {}
    virtual void mWKWebViewDidCommitWithWebView(MyWKWebView* /*webView*/) {}
    virtual void mWKWebViewDidFinishWithWebView(MyWKWebView* /*webView*/) {}
    virtual void mWKWebViewDidFailWithWebView(MyWKWebView* /*webView*/, const QString& /*error*/) {}
    // 5: the veto before a load; false cancels. None: not implemented.
    virtual std::optional<bool> mWKWebViewShouldStartLoadWithWebView(MyWKWebView* /*webView*/,
                                                                     const QUrl& /*request*/) {
        return std::nullopt;
    }
    // 6: true when the owner showed the alert itself.
    virtual bool mWKWebViewDidReceiveAlertWithMessage(const QString& /*message*/) { return false; }
    // 7: the page's answer to confirm(); none: not implemented.
    virtual std::optional<bool> mWKWebViewDidReceiveConfirmWithMessage(const QString& /*message*/) {
        return std::nullopt;
    }
    // 8: the page's answer to prompt() (the inner none is a cancel); the outer none: not implemented.
    virtual std::optional<std::optional<QString>>
    mWKWebViewDidReceivePromptWithMessage(const QString& /*message*/,
                                          const std::optional<QString>& /*defaultText*/) {
        return std::nullopt;
    }
    // 9: a page message whose name holds no "GLOBAL:"; contents is undefined when absent.
    virtual void mWKWebViewDidReceiveCallDeviceWithAction(const QString& /*action*/,
                                                          const QJsonValue& /*object*/) {}
};

} // namespace lumi
