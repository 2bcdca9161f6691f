// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The discover tab: the server's page "/ciao" with a second page view that slides in over it,
// and the tab bar's refresh button, which turns into a back button while the second view shows.
#include "app/MainWCorDelegate.h"
#include "web/MyWKWebViewDelegate.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace lumi {

class MainVCor;
class MyWKWebView;

class DiscoverVCor : public QWidget, public MyWKWebViewDelegate, public MainWCorDelegate {
    Q_OBJECT
public:
    static inline const QString kRefreshImage = QStringLiteral("MenuBarICON-Refresh@60X60");
    static inline const QString kBackImage = QStringLiteral("MenuBarICON-Back@60X60");

    explicit DiscoverVCor(QWidget* parent = nullptr);
    ~DiscoverVCor() override;
    // The live discover page; null before its view has loaded.
    static DiscoverVCor* shared();

    MyWKWebView* theWebView = nullptr;
    MyWKWebView* theSecWebView = nullptr;
    // Leading offset of the secondary view: 0 shown, the view's width hidden to the right.
    double theSecWebViewLeftLeading() const { return mSecLeading; }
    QPointer<MainVCor> theParentMainVCor;

    void viewDidAppear();
    void viewWillDisappear();
    void mainWCorDidResize() override {}

    // Loads "/ciao" with the full query chain and hides the secondary view.
    void reloadContentView();
    void hideSecWebView();
    void loadSecWebViewByURLStringWithURLString(const QString& urlString);
    bool isSecWebViewShown() const { return mSecShown; }
    // Refresh (reload "/ciao") or back (in the secondary view), by the button's image.
    void clickRefreshButtonWithSender(QAbstractButton* sender);

    std::optional<bool> mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                             const QUrl& request) override;

    // Loads "/api/logout" in a new zero-size view inside the main view; the answer is not watched.
    static MyWKWebView* logoutContentView();
    // The address of the main page.
    static QString contentAddress();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void viewDidLoad();
    void setSecLeading(double leading);
    void placeViews();

    double mSecLeading = 0;
    bool mSecShown = false;
    static QPointer<DiscoverVCor> sShared;
};

// The image name a button shows (the refresh button's mode is read from it).
QString buttonImageName(const QAbstractButton* button);
void setButtonImageName(QAbstractButton* button, const QString& imageName);

} // namespace lumi
