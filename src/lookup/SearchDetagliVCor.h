// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word detail view: the detail page in a web view under a row of actions (add to or remove
// from word lists, notes, reading aloud, font options, enlarge/close). Used on the search page
// and inside the floating panel (isEXMode). Showing a word is two-staged: the headword and its
// meaning at once, then the entry's main parts from the engine, rendered in full.
#include "dictionary/MdxParser.h"
#include "lookup/ListMembershipMenu.h"
#include "tools/IndexPath.h"
#include "web/MyWKWebViewDelegate.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QToolButton;

namespace lumi {

class MyWKWebView;

class SearchDetagliVCor : public QWidget, public MdxParserDelegate, public MyWKWebViewDelegate {
    Q_OBJECT
public:
    static inline const QString kPagePath = QStringLiteral("SearchDetail/index.html");
    static inline const QString kInBookImage = QStringLiteral("SDetail - InBook@30X30");
    static inline const QString kUnBookImage = QStringLiteral("SDetail - UnBook@30X30");
    static inline const QString kCloseImage = QStringLiteral("SDetail - Close@30X30");

    explicit SearchDetagliVCor(QWidget* parent = nullptr);
    ~SearchDetagliVCor() override;

    QPointer<MyWKWebView> mWebView;
    QPointer<QWidget> theFunctionButtonsViewBottomBorder;
    QPointer<QToolButton> theEnlargeButton;
    QPointer<QToolButton> theDefaultListButton;
    QPointer<QToolButton> theAppuntiButton; // the notes editor (✎)
    QPointer<QWidget> mActionsStackView;
    QPointer<QToolButton> mActionCloseButton;
    bool isEXMode = false;
    QString mDisplayingIndexString;
    QString mDisplayingKeyString;
    // The image the list button shows (kInBookImage or kUnBookImage).
    QString mListImageName;

    // Shows a word: its meaning as given, else the meaning in its first live list.
    void redisplayWebViewWithWordString(const QString& wordString, const std::optional<QString>& wordKey);
    // Shows no word: the page is emptied, and the list and notes actions are unavailable.
    void clearDisplayedWord();
    // Whether a headword is shown (the list and notes actions need one).
    bool hasDisplayedWord() const;
    // Acts on the main part answering this view's latest call for the word shown; anything else
    // (another event, a late answer, records of another word) is dropped.
    void handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents,
                              qint64 requestId) override;
    void mWKWebViewDidFinishWithWebView(MyWKWebView* webView) override;
    // The view never leaves its own page: an entry's HTML (a refresh, a link, a form) cannot take
    // it to any other address, and no frame is loaded inside it. "entry://" and "word://" links
    // are turned into look-ups by the view before this is asked.
    std::optional<bool> mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                             const QUrl& request) override;

    void setupTopAction_AddToListButton();
    // The list menu ("添加或移除单词"); none (after the warning) when there is no word list.
    virtual QMenu* makeListMenu();
    void clickAddToDefaulListWithSender(QWidget* sender);
    virtual void clickAddItemWithSender(const std::optional<QString>& listUnicoID);
    virtual void clickRemoveItemWithSender(const std::optional<QString>& listUnicoID);
    void clickRemoveAllItemWithSender();
    void clickShowAppuntiEditorWithSender();
    void readByLanguageWithSender();
    void leggeTextWithTEXT(const QString& text);
    void clickShowFontOptionWithSender();
    void clickEnlargeButtonWithSender();

    // The page view, made on first need (showing the view makes it).
    virtual void setupWebView();
    // Runs a script in the page; before the page has loaded, the latest content script waits
    // for it and other scripts are dropped.
    void evaluatePageScript(const QString& script, bool isContent = true);
    // What the renderer last gave this view's page.
    QString shownHtml() const { return mShownHtml; }
    void setShownHtml(const QString& html) { mShownHtml = html; }

    // Accessors kept for the look-up road.
    QString wordString() const { return mDisplayingIndexString; }
    QString wordKey() const { return mDisplayingKeyString; }
    QList<MdxParser::ResultModel> mainpartRecords() const { return mMainpartRecords; }

    // The notes editor opens itself through this (it is installed by the editor).
    using AppuntiEditorOpener =
        std::function<void(SearchDetagliVCor* context, const QString& word, const QString& key)>;
    static void setAppuntiEditorOpener(AppuntiEditorOpener opener);

    // What the view needs of the word-list page, installed by the program's start-up: the list
    // open there (unset: the stored choice).
    struct WordListHooks {
        std::function<IndexPath()> currentListIndexPath;
    };
    static void setWordListHooks(WordListHooks hooks);
    // The list open on the word-list page: its unico_id (none for the special lists) and name.
    static std::pair<std::optional<QString>, QString> currentList();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list and notes buttons are available only with a headword.
    void updateWordActions();

    qint64 mMainpartRequestId = 0;
    QList<MdxParser::ResultModel> mMainpartRecords;
    QString mShownHtml;
    std::optional<QString> mPendingScript;
    bool mPageLoaded = false;
};

} // namespace lumi
