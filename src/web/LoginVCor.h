#pragma once
// The login and registration window.
class QWidget;

namespace lumi {

class MyWKWebView;

class LoginVCor {
public:
    // Opens the login window over the context; the passed page view, when given, is reloaded
    // after a successful login.
    static void showUPWithContext(QWidget* context, MyWKWebView* passingWebView);
};

} // namespace lumi
