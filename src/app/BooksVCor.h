// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word-book store: the server's "/coverlist" page in a modal window. A download reaches the
// program as the page message "DOWNLOADED-RESULTS" and becomes a list of the study data, which
// is then made the current list.
#include "tools/IndexPath.h"
#include "web/MyWKWebViewDelegate.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace lumi {

class MyWKWebView;

class BooksVCor : public QWidget, public MyWKWebViewDelegate {
    Q_OBJECT
public:
    explicit BooksVCor(QWidget* parent = nullptr);

    MyWKWebView* mWebView = nullptr;

    // Registers the store under "BooksVCor" for getStoryBoardControllerByIDWithIdentifier.
    static void registerStoryBoardController();
    // Presents the store from the storyboard as a modal window over the context.
    static BooksVCor* showUPWithContext(QWidget* context);
    // The store page: the server base address, "/coverlist?is_v2=true" and the full query chain.
    static QString storePageAddress();

    // What an import came to.
    enum class ImportOutcome {
        Ignored,    // the message is not a download (no list, no is_book, no cover id)
        Stopped,    // the list could not be made; nothing was imported (the user is told)
        Selected,   // imported and made the current list
        NotSelected // imported, but the list is in no group of the study page (the user is told)
    };
    struct ImportResult {
        ImportOutcome outcome = ImportOutcome::Ignored;
        std::optional<QString> listId;
        std::optional<IndexPath> indexPath;
    };
    // Steps 1 to 8 of the import without any window: writes the list and its words into the
    // study data, saves, reloads the study model and finds the list's index path.
    static ImportResult importDownloadedResults(const QJsonValue& contents);
    // The same with the words read and matched off the main thread; `done` runs on the main
    // thread once the study data holds them.
    static void importDownloadedResultsInBackground(const QJsonValue& contents,
                                                    std::function<void(const ImportResult&)> done);
    // The order of a word at position p in the download: the given order unless it is missing,
    // not a whole number, -1 or 999; clamped into the 16-bit range of the attribute.
    static int orderIdForPosition(const QJsonValue& orderId, qsizetype position);
    // Makes the index path the current list of the study page and shows it (when the page exists).
    static void selectImportedList(const IndexPath& indexPath);

    // The veto: the store page itself stays in the window, a link clicked to anywhere else opens
    // in the browser, everything else (frames, scripts, other schemes) is refused.
    std::optional<bool> mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                             const QUrl& request) override;
    void mWKWebViewDidFinishWithWebView(MyWKWebView* webView) override;
    void mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) override;

    // True for the store page's own addresses: the server's origin and the base address's path
    // followed by "/coverlist" (in any case), with any query.
    static bool isStorePage(const QUrl& url);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void handleDownloadedResults(const QJsonValue& contents);
};

} // namespace lumi
