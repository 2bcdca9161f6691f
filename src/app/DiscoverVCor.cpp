// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DiscoverVCor.h"

#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "tools/ServerInfo.h"
#include "tools/SupportTools.h"
#include "tools/ViewAnimator.h"
#include "web/MyWKWebView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QToolButton>
#include <QWebEngineHistory>

namespace lumi {

// Stacks two web views: the lower one holds the server's page, the upper one slides between offset
// 0, where it covers the lower, and the page's width, where it is out of sight. The image name
// kept on the refresh button is the mode switch: hiding the upper view sets the refresh image,
// opening it sets the back image, and a click reads the name to choose between reloading and going
// back. mSecShown tells a resize whether the upper view must stay parked at the right edge.
QPointer<DiscoverVCor> DiscoverVCor::sShared;

static const char* kImageProperty = "lumiImageName";

QString buttonImageName(const QAbstractButton* button) {
    return button ? button->property(kImageProperty).toString() : QString();
}

void setButtonImageName(QAbstractButton* button, const QString& imageName) {
    if (!button) return;
    // The name is kept as a property because it cannot be read back from the icon. A name other
    // than the two below is stored but leaves icon and tooltip as they were.
    button->setProperty(kImageProperty, imageName);
    QStyle* style = QApplication::style();
    if (imageName == DiscoverVCor::kRefreshImage) {
        button->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
        button->setToolTip(QStringLiteral("刷新"));
    } else if (imageName == DiscoverVCor::kBackImage) {
        button->setIcon(style->standardIcon(QStyle::SP_ArrowBack));
        button->setToolTip(QStringLiteral("返回"));
    }
}

DiscoverVCor::DiscoverVCor(QWidget* parent) : QWidget(parent) {
    theWebView = new MyWKWebView(this);
    theSecWebView = new MyWKWebView(this);
    theSecWebView->raise();
    mSecLeading = 10000; // hidden to the right until the first layout
    // Comes last because it sets delegates on both views and starts the first load.
    viewDidLoad();
}

DiscoverVCor::~DiscoverVCor() = default;

DiscoverVCor* DiscoverVCor::shared() {
    return sShared.data();
}

void DiscoverVCor::viewDidLoad() {
    sShared = this;
    theWebView->enableCallDeviceWithDelegate(this);
    theSecWebView->enableCallDeviceWithDelegate(this);
    reloadContentView();
}

void DiscoverVCor::viewDidAppear() {
    hideSecWebView();
    if (auto* w = MainWCor::holder()) w->mMainWCorDelegate = this;
}

void DiscoverVCor::viewWillDisappear() {
    // The delegate is cleared only while this page still sits in the main window.
    if (auto* w = MainWCor::holder(); w && window() == w) w->mMainWCorDelegate = nullptr;
}

void DiscoverVCor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    viewDidAppear();
}

void DiscoverVCor::hideEvent(QHideEvent* event) {
    viewWillDisappear();
    QWidget::hideEvent(event);
}

QString DiscoverVCor::contentAddress() {
    return ServerInfo::addFullChain(ServerInfo::serverBaseAddress() + "/ciao");
}

void DiscoverVCor::reloadContentView() {
    const QUrl url(contentAddress(), QUrl::StrictMode);
    // QUrl accepts a relative address such as "/ciao" as valid, so a missing scheme needs its own
    // test.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    theWebView->load(url);
    hideSecWebView();
}

void DiscoverVCor::setSecLeading(double leading) {
    mSecLeading = leading;
    placeViews();
}

void DiscoverVCor::placeViews() {
    theWebView->setGeometry(rect());
    theSecWebView->setGeometry(int(mSecLeading), 0, width(), height());
    // At a width of 900, an offset of 450 leaves the right half covered, and 900 hides the view.
    theSecWebView->setVisible(mSecLeading < width());
}

void DiscoverVCor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A hidden view has to follow the width: left at 600 when the page grows to 900, it would
    // cover the last 300 pixels.
    if (!mSecShown) mSecLeading = width();
    placeViews();
}

void DiscoverVCor::hideSecWebView() {
    MainVCor* main = MainVCor::holder();
    // Without the main view's button neither mSecShown nor the offset changes. During construction
    // this leaves the offset at its large starting value, which still counts as hidden.
    if (!main || !main->mTabRefreshButton) return;
    setButtonImageName(main->mTabRefreshButton, kRefreshImage);
    mSecShown = false;
    ViewAnimator::animate(this, QStringLiteral("sec"), mSecLeading, width(), 0.2,
                          [this](double v) { setSecLeading(v); });
}

void DiscoverVCor::loadSecWebViewByURLStringWithURLString(const QString& urlString) {
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;
    theSecWebView->load(url);
    // Without the button the address is loaded but the view does not slide in, as the button is
    // the way back out of it.
    if (theParentMainVCor && theParentMainVCor->mTabRefreshButton) {
        setButtonImageName(theParentMainVCor->mTabRefreshButton, kBackImage);
        mSecShown = true;
        ViewAnimator::animate(this, QStringLiteral("sec"), mSecLeading, 0, 0.2,
                              [this](double v) { setSecLeading(v); });
    }
}

void DiscoverVCor::clickRefreshButtonWithSender(QAbstractButton* sender) {
    if (buttonImageName(sender) == kRefreshImage) {
        reloadContentView();
        SupportTools::showToastByMessage(QStringLiteral("刷新页面"), this);
        return;
    }
    // The view's own history is used up first: with A as its first page and B after it, one click
    // returns to A and the next slides the view out.
    if (theSecWebView->history()->canGoBack())
        theSecWebView->back();
    else
        hideSecWebView();
}

std::optional<bool> DiscoverVCor::mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                                       const QUrl& request) {
    if (request.isEmpty()) return false;
    // The store opens in its own window and the request is refused, so the main page stays where
    // it was. The second view is not redirected.
    if (webView == theWebView &&
        request.toString(QUrl::FullyEncoded).contains(QStringLiteral("/coverlist"))) {
        QWidget* books = SupportTools::getStoryBoardControllerByIDWithIdentifier(QStringLiteral("BooksVCor"));
        // The class is compared by its full name with namespace, so this string must follow any
        // rename.
        if (books && books->inherits("lumi::BooksVCor")) {
            books->setParent(window(), Qt::Dialog);
            books->setWindowModality(Qt::WindowModal);
            books->show();
        }
        return false;
    }
    return true;
}

MyWKWebView* DiscoverVCor::logoutContentView() {
    auto* view = new MyWKWebView(nullptr);
    view->setGeometry(0, 0, 0, 0);
    // The main view, when there is one, becomes the owner; otherwise the returned view has no
    // parent and belongs to the caller.
    if (auto* main = MainVCor::holder()) {
        view->setParent(main);
        view->setGeometry(0, 0, 0, 0);
        view->show();
    }
    const QString address = ServerInfo::addShortChain(ServerInfo::serverBaseAddress() + "/api/logout");
    const auto url = ServerInfo::makeQueryURL(address);
    if (!url) return view;
    view->load(*url);
    return view;
}

} // namespace lumi
