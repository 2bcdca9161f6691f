// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The login and registration window.
#include <QWidget>

namespace lumi {

class MyWKWebView;

class LoginVCor : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Opens the login window over the context; the passed page view, when given, is reloaded
    // after a successful login.
    static void showUPWithContext(QWidget* context, MyWKWebView* passingWebView);
};

} // namespace lumi
