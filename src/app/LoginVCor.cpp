// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LoginVCor.h"
#include "app/AppLog.h"

#include <QDebug>

namespace lumi {

void LoginVCor::showUPWithContext(QWidget* /*context*/, MyWKWebView* /*passingWebView*/) {
    qCInfo(lcApp).noquote() << "the login window is not part of this build yet";
}

} // namespace lumi
