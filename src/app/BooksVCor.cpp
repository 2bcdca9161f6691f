// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BooksVCor.h"
#include "app/AppLog.h"

#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/SupportTools.h"
#include "tools/ViewTools.h"
#include "web/MyWKWebView.h"

#include <QDebug>
#include <QShowEvent>

namespace lumi {

// Runs the store window: showing it loads the store page into one reused web view, navigation
// requests are filtered, and a page message can start an import. Filter and import share the
// isStorePage test, so the address allowed to stay in the window is also the one allowed to write
// study data. The import answers through a callback, which reports the outcome and, on success,
// makes the new list current. showUPWithContext finds the window by the name that
// registerStoryBoardController registers, so registration comes first.
static const QString kDownloadedResults = QStringLiteral("DOWNLOADED-RESULTS");

BooksVCor::BooksVCor(QWidget* parent) : QWidget(parent) {
    resize(650, 450);
}

void BooksVCor::registerStoryBoardController() {
    SupportTools::registerStoryBoardController(QStringLiteral("BooksVCor"), []() -> QWidget* {
        // The window frees itself when closed, so code that keeps a pointer to it past that point
        // needs a QPointer.
        auto* books = new BooksVCor();
        books->setAttribute(Qt::WA_DeleteOnClose);
        return books;
    });
}

BooksVCor* BooksVCor::showUPWithContext(QWidget* context) {
    auto* books = qobject_cast<BooksVCor*>(
        SupportTools::getStoryBoardControllerByIDWithIdentifier(QStringLiteral("BooksVCor")));
    // Null when the lookup gives nothing or a widget of another class; callers have to expect it.
    if (!books) return nullptr;
    // A card without title: only the close button stays.
    books->setParent(context ? context->window() : nullptr,
                     Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Modality must be set before show(): Qt does not apply a change to a window that is already
    // visible.
    books->setWindowModality(Qt::WindowModal);
    books->show();
    return books;
}

QString BooksVCor::storePageAddress() {
    return ServerInfo::addFullChain(ServerInfo::serverBaseAddress() + "/coverlist?is_v2=true");
}

bool BooksVCor::isStorePage(const QUrl& url) {
    // The store page lies under the server's base address, which may have a path of its own;
    // the page's own query variants stay, its sub-pages ("/coverlist/42") do not.
    QString basePath = QUrl(ServerInfo::serverBaseAddress()).path();
    // A base path of "/app/" becomes "/app", so the comparison below expects "/app/coverlist"; a
    // base of just "/" becomes empty and gives "/coverlist".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    return ServerInfo::isServerOrigin(url) &&
           url.path().compare(basePath + QLatin1String("/coverlist"), Qt::CaseInsensitive) == 0;
}

void BooksVCor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised;
    // loading again then would throw away the page the user is on.
    if (event->spontaneous()) return;
    enbaleDragMove(this);
    resize(650, 450);
    if (QWidget* w = window()) w->setWindowTitle(QString());
    if (!mWebView) {
        mWebView = new MyWKWebView(this);
        // The delegate is set before the first load, so that load already passes through the
        // filter.
        mWebView->enableCallDeviceWithDelegate(this);
        mWebView->setGeometry(0, 0, width(), height());
        mWebView->show();
    }
    const QUrl url(storePageAddress());
    if (!url.isValid()) {
        qCWarning(lcApp).noquote() << "the store address" << storePageAddress()
                                   << "is no URL; nothing is loaded";
        return;
    }
    mWebView->load(url);
}

std::optional<bool> BooksVCor::mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                                    const QUrl& request) {
    if (request.isEmpty()) return false;
    // A request without a view counts as main frame, so the store page is still accepted, but it
    // can never open the browser, since that branch also asks for a view.
    const bool mainFrame = !webView || webView->mDecidingAction.isMainFrame;
    if (mainFrame && isStorePage(request)) return true;
    // Sub-pages and other sites go to the browser, but only when the user clicked a link to a
    // web address in the page itself: a frame or a script cannot open the browser.
    const QString scheme = request.scheme().toLower();
    const bool webAddress = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (mainFrame && webView && webView->mDecidingAction.isLinkClick && webAddress)
        SupportTools::openUrlWithUrlString(request.toString(QUrl::FullyEncoded));
    return false;
}

void BooksVCor::mWKWebViewDidFinishWithWebView(MyWKWebView* /*webView*/) {}

void BooksVCor::mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) {
    if (action != kDownloadedResults) return;
    // Only the server's store page may write into the study data.
    if (!mWebView || !isStorePage(mWebView->url())) {
        qCWarning(lcApp).noquote() << "store: ignored a download from"
                                   << (mWebView ? mWebView->url().adjusted(QUrl::RemoveQuery).toString()
                                                : QString());
        return;
    }
    handleDownloadedResults(object);
}

void BooksVCor::handleDownloadedResults(const QJsonValue& contents) {
    // The window may be closed and deleted while the import is running, so the callback holds a
    // guarded pointer and not `this`.
    QPointer<BooksVCor> self(this);
    importDownloadedResultsInBackground(contents, [self](const ImportResult& result) {
        switch (result.outcome) {
        case ImportOutcome::Ignored:
            return;
        case ImportOutcome::Stopped:
            Alert::showWarningAlertByTitle(QStringLiteral("下载单词本失败"),
                                           QStringLiteral("单词本没能保存到学习数据里, 请稍后再试"),
                                           QStringLiteral("好的"));
            return;
        case ImportOutcome::Selected:
            break;
        case ImportOutcome::NotSelected: {
            Alert::Spec spec;
            spec.informativeText = QStringLiteral("自动打开下载单词本失败");
            spec.style = Alert::Style::Warning;
            spec.buttons = {QStringLiteral("好的")};
            Alert::runModal(spec);
            // Tested only after the alert returns, as the window may have gone while it was up.
            if (self) lumi::tryExit(self);
            return;
        }
        }
        if (self) lumi::tryExit(self);
        // Selected must come with an index path, which is dereferenced here untested. The call is
        // static, so the list becomes current even if the window has closed meanwhile.
        selectImportedList(*result.indexPath);
        SupportTools::showToastByMessage(QStringLiteral("下载完成"));
    });
}

} // namespace lumi
