// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/MyWKWebView.h"
#include "web/WebLog.h"

#include <QDebug>

namespace lumi {

// The automatic login signs in through a hidden view with the stored account; it belongs to the
// login window, which is not part of this build yet.
void MyWKWebView::tryAutoLoginWithWebView(MyWKWebView* /*webView*/) {
    qCInfo(lcWeb).noquote() << "the automatic login is not part of this build yet";
}

} // namespace lumi
