// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/MyWKWebView.h"
#include "web/WebLog.h"

#include <QDebug>

namespace lumi {

// The automatic login needs the login window and the main view, which sit above the page
// host: the program installs it at start-up.
static std::function<void(MyWKWebView*)>& autoLoginSeam() {
    static std::function<void(MyWKWebView*)> seam;
    return seam;
}

void MyWKWebView::setAutoLoginSeam(std::function<void(MyWKWebView*)> autoLogin) {
    autoLoginSeam() = std::move(autoLogin);
}

void MyWKWebView::tryAutoLoginWithWebView(MyWKWebView* webView) {
    if (autoLoginSeam()) {
        autoLoginSeam()(webView);
        return;
    }
    qCWarning(lcWeb).noquote() << "a page asked for a login, but no login is installed: the page stays";
}

} // namespace lumi
