// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/LoginVCor.h"

#include <QDebug>

namespace lumi {

void LoginVCor::showUPWithContext(QWidget* /*context*/, MyWKWebView* /*passingWebView*/) {
    qInfo().noquote() << "login: the login window is not part of this build yet";
}

} // namespace lumi
