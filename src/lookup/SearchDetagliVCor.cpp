// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SearchDetagliVCor.h"
#include "lookup/LookupLog.h"

#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "dictionary/SearchController.h"
#include "lookup/SearchDetagliRenderer.h"
#include "lookup/SpeechService.h"
#include "tools/Alert.h"
#include "tools/Extensions.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "web/MddSchemeHandler.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace lumi {

namespace {
// The function-local static is built on first use, so the setter can run during start-up without
// depending on the order in which other static objects are made. Until an opener is installed the
// std::function is empty and the notes button has no effect.
SearchDetagliVCor::AppuntiEditorOpener& appuntiEditorOpener() {
    static SearchDetagliVCor::AppuntiEditorOpener opener;
    return opener;
}

// One set of hooks serves all views, because currentList() is static and has no view to ask.
SearchDetagliVCor::WordListHooks& wordListHooks() {
    static SearchDetagliVCor::WordListHooks hooks;
    return hooks;
}

// The parent owns the button through Qt's object tree, so callers never delete it. The fixed 30 by
// 30 size keeps the row from shifting when the list button's text switches between ☆ and ★.
QToolButton* makeActionButton(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFixedSize(30, 30);
    return b;
}

// Whether an answer's records belong to the headword asked for.
bool recordsBelongTo(const QList<MdxParser::ResultModel>& records, const QString& headword) {
    // One matching record accepts the whole answer, including records whose own index differs.
    // Case is ignored, so a shown "Casa" accepts a record for "casa". Absent fields are skipped
    // and an empty list gives false.
    for (const auto& r : records) {
        if (r.searching && r.searching->compare(headword, Qt::CaseInsensitive) == 0) return true;
        if (r.result_index && r.result_index->compare(headword, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}
} // namespace

// Replaces the opener for existing views too, since it is looked up at each click and no view
// keeps a copy.
void SearchDetagliVCor::setAppuntiEditorOpener(AppuntiEditorOpener opener) {
    appuntiEditorOpener() = std::move(opener);
}

void SearchDetagliVCor::setWordListHooks(WordListHooks hooks) {
    wordListHooks() = std::move(hooks);
}

// Builds the action row and the connections but not the web view, which waits for the first
// showEvent. Connections to the shared sources use this view as their receiver or context, so Qt
// drops them when the view is destroyed.
SearchDetagliVCor::SearchDetagliVCor(QWidget* parent) : QWidget(parent) {
    // The list button follows the study data whenever it changes, whoever changed it.
    connect(&StudyDataController::signalSource(), &StudyDataController::studyDataChanged, this,
            &SearchDetagliVCor::setupTopAction_AddToListButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mActionsStackView = new QWidget(this);
    auto* row = new QHBoxLayout(mActionsStackView);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    theDefaultListButton =
        makeActionButton(mActionsStackView, QStringLiteral("☆"), QStringLiteral("添加或移除单词"));
    auto* notes = makeActionButton(mActionsStackView, QStringLiteral("✎"), QStringLiteral("笔记"));
    theAppuntiButton = notes;
    auto* speak = makeActionButton(mActionsStackView, QStringLiteral("读"), QStringLiteral("朗读"));
    auto* font = makeActionButton(mActionsStackView, QStringLiteral("Aa"), QStringLiteral("字体"));
    mActionCloseButton = makeActionButton(mActionsStackView, QStringLiteral("✕"), QStringLiteral("关闭"));
    theEnlargeButton = makeActionButton(mActionsStackView, QStringLiteral("✕"), QStringLiteral("关闭"));
    row->addWidget(theDefaultListButton);
    row->addWidget(notes);
    row->addWidget(speak);
    row->addWidget(font);
    row->addStretch(1);
    row->addWidget(mActionCloseButton);
    row->addWidget(theEnlargeButton);
    connect(theDefaultListButton, &QToolButton::clicked, this,
            [this] { clickAddToDefaulListWithSender(theDefaultListButton); });
    connect(notes, &QToolButton::clicked, this, [this] { clickShowAppuntiEditorWithSender(); });
    connect(speak, &QToolButton::clicked, this, [this] { readByLanguageWithSender(); });
    connect(font, &QToolButton::clicked, this, [this] { clickShowFontOptionWithSender(); });
    connect(theEnlargeButton, &QToolButton::clicked, this, [this] { clickEnlargeButtonWithSender(); });
    // window() is the top-level widget, so this closes whatever window holds the view, not just
    // the view. showEvent hides the button unless isEXMode is set.
    connect(mActionCloseButton, &QToolButton::clicked, this, [this] {
        if (window()) window()->close();
    });
    // The filter watches the pointer entering and leaving this button and changes the opacity of
    // the effect set on the next line. The button takes ownership of that effect.
    theEnlargeButton->installEventFilter(this);
    theEnlargeButton->setGraphicsEffect(new QGraphicsOpacityEffect(theEnlargeButton));
    layout->addWidget(mActionsStackView);
    auto* border = new QWidget(this);
    border->setFixedHeight(1);
    theFunctionButtonsViewBottomBorder = border;
    layout->addWidget(border);
    // A child QWidget does not paint its window colour by itself, so the white palette set below
    // shows only with auto fill on.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // No word is shown yet, so the list and notes buttons start disabled.
    updateWordActions();
    // The floating panel's fast search answers into the view it was asked for.
    connect(&SearchController::shared(), &SearchController::fastSearchResult, this,
            [this](QObject* context, const QString& wordString, const QString& wordKey) {
                // The signal comes from a shared controller and reaches each connected view, so
                // the context pointer picks the one that asked. It is only compared, not
                // dereferenced. wordKey arrives as a filled optional, so even an empty key counts
                // as given and no meaning is looked up in the word lists.
                if (context == this) redisplayWebViewWithWordString(wordString, wordKey);
            });
}

SearchDetagliVCor::~SearchDetagliVCor() = default;

// Runs on each show and reads isEXMode here, so that flag must be set before the view is shown for
// the close button and the border to follow it.
void SearchDetagliVCor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!mWebView) setupWebView();
    const bool embedded = !isEXMode;
    if (mActionCloseButton) mActionCloseButton->setVisible(!embedded);
    if (theFunctionButtonsViewBottomBorder)
        theFunctionButtonsViewBottomBorder->setStyleSheet(
            embedded ? QStringLiteral("background: #f5f5f5;") : QStringLiteral("background: transparent;"));
    setupTopAction_AddToListButton();
}

// Only observes: the event goes on to the base class, so the button still reacts normally. The
// hover dimming to 0.8 applies only outside the floating panel.
bool SearchDetagliVCor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == theEnlargeButton && !isEXMode) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(theEnlargeButton->graphicsEffect())) {
            if (event->type() == QEvent::Enter)
                effect->setOpacity(0.8);
            else if (event->type() == QEvent::Leave)
                effect->setOpacity(1.0);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Safe to call repeatedly: a second call returns while a web view exists. mWebView is a QPointer,
// so if the web view is destroyed it turns null and the next call builds a new one.
void SearchDetagliVCor::setupWebView() {
    if (mWebView) return;
    auto* view = new MyWKWebView(this);
    mWebView = view;
    layout()->addWidget(view);
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(view, 1);
    // The delegate and the pack resource scheme are set up before load(), so that they are in
    // place for the page's first navigation and requests. mPageLoaded is cleared for the same
    // reason: scripts must wait for this new page.
    view->enableCallDeviceWithDelegate(this);
    MddSchemeHandler::installOn(view->page()->profile());
    mPageLoaded = false;
    view->load(PageSchemes::urlForLocalPage(kPagePath));
}

// Marks the page ready and hands over the content that waited for it. From here on
// evaluatePageScript runs scripts directly.
void SearchDetagliVCor::mWKWebViewDidFinishWithWebView(MyWKWebView* webView) {
    if (webView != mWebView) return;
    mPageLoaded = true;
    if (mPendingScript) {
        // The script is taken out and the slot emptied before it runs, so a later finish of the
        // page does not replay an old word.
        const QString script = *mPendingScript;
        mPendingScript.reset();
        mWebView->page()->runJavaScript(script);
    }
}

// Returns no verdict for a web view that is not this one's; for its own view it answers yes or no.
std::optional<bool> SearchDetagliVCor::mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                                            const QUrl& request) {
    if (webView != mWebView) return std::nullopt;
    // Both conditions must hold. Ignoring the fragment lets a jump to an anchor within the page
    // pass, while the same address with a different query, or loaded in a sub-frame, is refused.
    const bool ownPage = webView->mDecidingAction.isMainFrame &&
                         request.adjusted(QUrl::RemoveFragment) == PageSchemes::urlForLocalPage(kPagePath);
    if (!ownPage)
        qCInfo(lcLookup).noquote() << "detail view: refused to leave its page for"
                                   << request.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo).left(120);
    return ownPage;
}

// isContent matters only while the page is loading. The font options call passes false so that it
// cannot overwrite the entry waiting in mPendingScript. If two words are shown before the page is
// ready, only the second one's content runs.
void SearchDetagliVCor::evaluatePageScript(const QString& script, bool isContent) {
    if (mWebView && mPageLoaded) {
        mWebView->page()->runJavaScript(script);
        return;
    }
    // Before the page is there only the latest content counts.
    if (isContent) mPendingScript = script;
}

// The headword and key text are set first because the button updates, the fast render and the
// later answer check all read them. The old main-part records are dropped at once so that
// mainpartRecords() does not return another word's entry.
void SearchDetagliVCor::redisplayWebViewWithWordString(const QString& wordString,
                                                       const std::optional<QString>& wordKey) {
    mDisplayingIndexString = wordString;
    // A given key is used as it is, even when empty; only an absent one is looked up among the
    // study words.
    mDisplayingKeyString =
        wordKey ? *wordKey
                : ListMembershipMenu::keyOfFirstLiveWord(wordString, StudyDataController::shared().allWords);
    mMainpartRecords.clear();
    setupTopAction_AddToListButton();
    updateWordActions();
    SearchDetagliRenderer::shared().doFastRenderWithResultIndex(this, mDisplayingIndexString,
                                                                mDisplayingKeyString);
    // Storing the new id makes answers to earlier calls fail the check in handleMdxParserEvent. An
    // answer delivered inside this very call would still meet the old id and be dropped.
    mMainpartRequestId = MdxParser::shared().callEngineFunction(
        MdxParser::MdxParserFunction::mdxFetchMainpart, wordString, this);
}

void SearchDetagliVCor::clearDisplayedWord() {
    mDisplayingIndexString.clear();
    mDisplayingKeyString.clear();
    mMainpartRecords.clear();
    mMainpartRequestId = 0; // an answer still on its way is for a word no longer shown
    setupTopAction_AddToListButton();
    updateWordActions();
    // The empty content goes through as a content script, so if the page is still loading it
    // replaces the entry that was waiting.
    mShownHtml.clear();
    evaluatePageScript(QStringLiteral("displayContent([]);"));
}

// A headword made only of blanks counts as none.
bool SearchDetagliVCor::hasDisplayedWord() const {
    return !mDisplayingIndexString.trimmed().isEmpty();
}

void SearchDetagliVCor::updateWordActions() {
    const bool word = hasDisplayedWord();
    if (theDefaultListButton) theDefaultListButton->setEnabled(word);
    if (theAppuntiButton) theAppuntiButton->setEnabled(word);
}

// Checks the answer in steps and returns at the first that fails, leaving the fast render on the
// page. One element that is not an object rejects the whole answer.
void SearchDetagliVCor::handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents,
                                             qint64 requestId) {
    if (event != MdxParser::MdxParserEvents::mdxFetchMainpartCallBack) return;
    if (requestId != mMainpartRequestId) return; // the answer to an earlier word
    if (!contents.isArray()) return;
    for (const QJsonValue& v : contents.toArray())
        if (!v.isObject()) return;
    QList<MdxParser::ResultModel> records = MdxParser::makeResultModels(contents.toArray());
    if (records.isEmpty()) return;
    if (!recordsBelongTo(records, mDisplayingIndexString)) return; // not the word shown
    // A pack's pictures, styles and sounds come through the pack resource scheme.
    for (auto& r : records)
        if (r.result_mainpart && r.dizio_name)
            r.result_mainpart = MddSchemeHandler::rewriteResourceLinks(*r.result_mainpart, *r.dizio_name);
    // Kept after the links are rewritten, so mainpartRecords() returns the same HTML that the
    // renderer gets.
    mMainpartRecords = records;
    SearchDetagliRenderer& renderer = SearchDetagliRenderer::shared();
    if (Settings::mPreferredLanguage() == QLatin1String("it"))
        renderer.doFullRenderWithResults(this, records); // the view that asked
    else
        renderer.doPlainRenderWithResults(this, records);
}

// ---- word lists ----

void SearchDetagliVCor::setupTopAction_AddToListButton() {
    // Before the study data is loaded no word is held (the load's announcement comes back here).
    const bool held = ListMembershipMenu::isHeldByNewAddWords(
        mDisplayingIndexString, StudyDataController::signalSource().allNewAddWords);
    mListImageName = held ? kInBookImage : kUnBookImage;
    if (theDefaultListButton) theDefaultListButton->setText(held ? QStringLiteral("★") : QStringLiteral("☆"));
}

// Section 0 indexes studyLists and section 1 studyBookChapters. The index may come from stored
// settings, so it is checked against the present sizes: item 3 of section 0 with three lists gives
// no id and an empty name, as does another section.
std::pair<std::optional<QString>, QString> SearchDetagliVCor::currentList() {
    const WordListHooks& hooks = wordListHooks();
    const IndexPath index =
        hooks.currentListIndexPath ? hooks.currentListIndexPath() : Settings::getCurrentLsitIndex();
    StudyDataController& model = StudyDataController::shared();
    List* list = nullptr;
    if (index.section == 0 && index.item >= 0 && index.item < model.studyLists.size())
        list = model.studyLists[index.item];
    if (index.section == 1 && index.item >= 0 && index.item < model.studyBookChapters.size())
        list = model.studyBookChapters[index.item];
    if (!list) return {std::nullopt, QString()};
    return {list->unico_id(), list->list_name().value_or(QString())};
}

// Built afresh for each click, so the ticks reflect the study data at that moment. Callers must
// handle the null returned when there is no list.
QMenu* SearchDetagliVCor::makeListMenu() {
    StudyDataController& model = StudyDataController::shared();
    if (model.allNewAddLists.isEmpty()) {
        Alert::showWarningAlertByTitle(
            QStringLiteral("暂时无法添加单词"),
            QStringLiteral("您需要在App主界面创建一个自己的单词本, 然后就可以收藏单词啦"),
            QStringLiteral("好的"));
        return nullptr;
    }
    auto [currentID, currentName] = currentList();
    auto* menu = new QMenu(ListMembershipMenu::kMenuTitle, this);
    // The menu frees itself once it has been shown and closed; until then the view is its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ListMenuItem& item : ListMembershipMenu::makeItems(
             mDisplayingIndexString, model.allNewAddLists, model.allWords, currentID, currentName)) {
        QAction* action = menu->addAction(item.title);
        // The remove-all row is a command without a state, so it carries no tick.
        action->setCheckable(item.action != ListMenuItem::Action::RemoveAll);
        action->setChecked(item.checked);
        if (item.identifier) action->setData(*item.identifier);
        // The lambdas capture this copy by value, because the item list is gone by the time an
        // action is triggered.
        const std::optional<QString> id = item.identifier;
        switch (item.action) {
        case ListMenuItem::Action::Add:
            connect(action, &QAction::triggered, this, [this, id] { clickAddItemWithSender(id); });
            break;
        case ListMenuItem::Action::Remove:
            connect(action, &QAction::triggered, this, [this, id] { clickRemoveItemWithSender(id); });
            break;
        case ListMenuItem::Action::RemoveAll:
            connect(action, &QAction::triggered, this, [this] { clickRemoveAllItemWithSender(); });
            break;
        }
    }
    return menu;
}

void SearchDetagliVCor::clickAddToDefaulListWithSender(QWidget* sender) {
    if (!hasDisplayedWord()) return;
    QMenu* menu = makeListMenu();
    if (!menu) return;
    if (!SupportTools::menuHasItemToShow(menu)) {
        // A menu that never opens never closes, so its delete-on-close attribute would not free it
        // before the view goes.
        delete menu;
        return;
    }
    // Opens at the lower left corner of the button, or at the pointer when there is no sender.
    // popup() returns at once, without waiting for a choice.
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, sender->height())) : QCursor::pos();
    menu->popup(at);
}

// Stores the key text as it stands, which after a full render may be the parsed entry's keys. The
// star is not touched here: it follows the studyDataChanged connection.
void SearchDetagliVCor::clickAddItemWithSender(const std::optional<QString>& listUnicoID) {
    if (!listUnicoID || !hasDisplayedWord()) return;
    const QJsonObject word = CoreDataManager::shared().makeSafeWordDictionaryWithParentListUnicoID(
        *listUnicoID, mDisplayingIndexString, mDisplayingKeyString, 0);
    StudyDataController::shared().insertWordWithSafeDictWithOneWord(word, false);
    SupportTools::showToastByMessage(QStringLiteral("已添加"));
}

// Works by headword and list id; the key text plays no part.
void SearchDetagliVCor::clickRemoveItemWithSender(const std::optional<QString>& listUnicoID) {
    if (!listUnicoID || !hasDisplayedWord()) return;
    StudyDataController::shared().archiveWordInListWithWordString(mDisplayingIndexString, *listUnicoID);
    SupportTools::showToastByMessage(QStringLiteral("已移除"));
}

void SearchDetagliVCor::clickRemoveAllItemWithSender() {
    if (!hasDisplayedWord()) return;
    StudyDataController::shared().archiveAllWordsFormAllListsWithIndexString(mDisplayingIndexString);
    SupportTools::showToastByMessage(QStringLiteral("已从所有单词本移除 ") + mDisplayingIndexString);
}

// ---- notes, speech, fonts, the enlarge button ----

void SearchDetagliVCor::clickShowAppuntiEditorWithSender() {
    if (!hasDisplayedWord()) return; // no headword to keep a note on
    if (appuntiEditorOpener()) appuntiEditorOpener()(this, mDisplayingIndexString, mDisplayingKeyString);
}

// A Chinese headword is not read itself; its key text is. With "casa" the headword is spoken, with
// "房子" the key text. The voice is the preferred one in both cases.
void SearchDetagliVCor::readByLanguageWithSender() {
    leggeTextWithTEXT(containsChinese(mDisplayingIndexString) ? mDisplayingKeyString
                                                              : mDisplayingIndexString);
}

void SearchDetagliVCor::leggeTextWithTEXT(const QString& text) {
    SpeechService::shared().speak(text, Settings::getPreferredVoiceLanguage());
}

void SearchDetagliVCor::clickShowFontOptionWithSender() {
    evaluatePageScript(QStringLiteral("clickFontOptions();"), false);
}

// Does nothing outside the floating panel, or when the view is itself the top-level window.
void SearchDetagliVCor::clickEnlargeButtonWithSender() {
    if (isEXMode && window() && window() != this) window()->close();
}

} // namespace lumi
