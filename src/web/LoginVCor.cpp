// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/LoginVCor.h"
#include "web/WebLog.h"

#include <QDebug>

namespace lumi {

void LoginVCor::showUPWithContext(QWidget* /*context*/, MyWKWebView* /*passingWebView*/) {
    qCInfo(lcWeb).noquote() << "the login window is not part of this build yet";
}

} // namespace lumi
