// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainVCor.h"
#include "app/AppLog.h"

#include "app/DiscoverVCor.h"
#include "app/LimitFunction.h"
#include "app/LoginVCor.h"
#include "app/MainWCor.h"
#include "app/StudyDataHooks.h"
#include "data/StudyDataController.h"
#include "dictionary/MdxFileManager.h"
#include "dictionary/MdxParser.h"
#include "lookup/CatchGlobalSearchText.h"
#include "lookup/SearchDetagliVCor.h"
#include "lookup/SearchVCor.h"
#include "platform/UserDefaults.h"
#include "study/StudyVCor.h"
#include "study/WordsVCor.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/ViewAnimator.h"
#include "tools/ViewTools.h"
#include "web/MyWKWebView.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumi {

// Builds the main window's content: a top bar with tab buttons, a search box and the screen-lookup
// switch, above a stack of three pages. Tab buttons, typing in the search box and the show and
// hide methods change pages through SwitchTabWithSender, which also remembers the last tab outside
// the search so that leaving the search can return to it. The settings menu leads to sync,
// dictionary packs, the update check and logging out, where a backup must succeed before local
// data is cleared. The constructor builds the widgets, then the pages, then the first state, and
// each step uses what the one before made.
QPointer<MainVCor> MainVCor::sHolder;

// A dynamic property carries the tab's identity, so a button that is in no layout can select a tab
// too, as showSearchTab does.
static const char* kIdentifierProperty = "lumiIdentifier";
static const QString kScreenDizioOnImage = QStringLiteral("SceenSelectionON@25X25");
static const QString kScreenDizioOffImage = QStringLiteral("SceenSelectionOFF@25X25");

// A null button, or one without the property, gives an empty string, because an unset property is
// an invalid QVariant.
QString MainVCor::identifierOf(const QAbstractButton* button) {
    return button ? button->property(kIdentifierProperty).toString() : QString();
}

// Black at one tenth opacity: 0.1 * 255 + 0.5 is 26, so the alpha is 26 of 255.
static QColor selectedTabColor() {
    return QColor(0, 0, 0, int(0.1 * 255 + 0.5));
}

// The order is fixed: prepareForSegues puts its pages into theTabView, which buildLayout makes,
// and viewDidLoad selects page 1, which has no effect on a stack that is still empty.
MainVCor::MainVCor(QWidget* parent) : QWidget(parent) {
    buildLayout();
    prepareForSegues();
    viewDidLoad();
}

MainVCor::~MainVCor() = default;

// Answers null until viewDidLoad has run and again after the window is destroyed, since sHolder is
// a QPointer that clears itself. Callers have to check the answer.
MainVCor* MainVCor::holder() {
    return sHolder.data();
}

static QToolButton* makeBarButton(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(44, 30);
    return b;
}

void MainVCor::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QFrame(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 6);
    barLayout->setSpacing(6);

    theMenuBarStack = new QWidget(bar);
    auto* stack = new QHBoxLayout(theMenuBarStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    mTabSettingButton = makeBarButton(QStringLiteral("设置"), theMenuBarStack);
    mTabStudyButton = makeBarButton(QStringLiteral("学习"), theMenuBarStack);
    mTabStudyButton->setProperty(kIdentifierProperty, kTabStudy);
    // The refresh button stands in the discover button's place while the discover tab shows.
    auto* discoverSlot = new QWidget(theMenuBarStack);
    // StackAll keeps both buttons laid out in the same cell, with the current one on top. While
    // the refresh button is hidden, clicks reach the discover button under it.
    auto* slotLayout = new QStackedLayout(discoverSlot);
    slotLayout->setStackingMode(QStackedLayout::StackAll);
    mTabDiscoverButton = makeBarButton(QStringLiteral("发现"), discoverSlot);
    mTabDiscoverButton->setProperty(kIdentifierProperty, kTabShare);
    mTabRefreshButton = makeBarButton(QString(), discoverSlot);
    mTabRefreshButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setButtonImageName(mTabRefreshButton, DiscoverVCor::kRefreshImage);
    slotLayout->addWidget(mTabDiscoverButton);
    slotLayout->addWidget(mTabRefreshButton);
    slotLayout->setCurrentWidget(mTabRefreshButton);
    stack->addWidget(mTabSettingButton);
    stack->addWidget(mTabStudyButton);
    stack->addWidget(discoverSlot);
    barLayout->addWidget(theMenuBarStack);

    theMenuBarRightBorder = new QFrame(bar);
    theMenuBarRightBorder->setFrameShape(QFrame::VLine);
    barLayout->addWidget(theMenuBarRightBorder);

    theSearchBarBox = new QFrame(bar);
    auto* searchBar = new QHBoxLayout(theSearchBarBox);
    searchBar->setContentsMargins(0, 0, 0, 0);
    theSearchTextFieldBox = new QFrame(theSearchBarBox);
    // The style sheet below selects by this object name, so the border and the round corners apply
    // to the frame alone and not to the text field and button inside it.
    theSearchTextFieldBox->setObjectName(QStringLiteral("theSearchTextFieldBox"));
    theSearchTextFieldBox->setStyleSheet(QStringLiteral(
        "#theSearchTextFieldBox { border: 1px solid #d0d0d0; border-radius: 15px; background: white; }"));
    theSearchTextFieldBox->setFixedHeight(34);
    auto* boxLayout = new QHBoxLayout(theSearchTextFieldBox);
    boxLayout->setContentsMargins(12, 2, 6, 2);
    theSearchTextField = new SearchTextField(theSearchTextFieldBox);
    theSearchTextField->setPlaceholderText(QStringLiteral("查词"));
    theSearchTextField->setFrame(false);
    theSearchTextField->setClearButtonEnabled(true);
    theEnlargeButton = new QPushButton(QStringLiteral("放大"), theSearchTextFieldBox);
    theEnlargeButton->setFlat(true);
    boxLayout->addWidget(theSearchTextField, 1);
    boxLayout->addWidget(theEnlargeButton);
    searchBar->addWidget(theSearchTextFieldBox, 1);
    theExitSearchButton = new QPushButton(QStringLiteral("取消"), theSearchBarBox);
    theExitSearchButton->setFlat(true);
    searchBar->addWidget(theExitSearchButton);
    barLayout->addWidget(theSearchBarBox, 1);

    theScreenDizioButton = makeBarButton(QString(), bar);
    // A checkable button flips its check mark by itself on a click, before the handler runs; the
    // methods that change the switch therefore set the mark again to match the real state.
    theScreenDizioButton->setCheckable(true);
    theScreenDizioLabel = new QLabel(bar);
    barLayout->addWidget(theScreenDizioButton);
    barLayout->addWidget(theScreenDizioLabel);
    root->addWidget(bar);

    theTopBarBorder = new QFrame(this);
    theTopBarBorder->setFrameShape(QFrame::HLine);
    root->addWidget(theTopBarBorder);

    theTabView = new QStackedWidget(this);
    root->addWidget(theTabView, 1);

    buildSettingMenu();

    connect(mTabSettingButton, &QToolButton::clicked, this,
            [this] { clickSettingMenuWithSender(mTabSettingButton); });
    connect(mTabStudyButton, &QToolButton::clicked, this, [this] { SwitchTabWithSender(mTabStudyButton); });
    connect(mTabDiscoverButton, &QToolButton::clicked, this,
            [this] { SwitchTabWithSender(mTabDiscoverButton); });
    connect(mTabRefreshButton, &QToolButton::clicked, this,
            [this] { clickRefreshButtonWithSender(mTabRefreshButton); });
    connect(theExitSearchButton, &QPushButton::clicked, this, [this] { hideSearchTab(); });
    connect(theEnlargeButton, &QPushButton::clicked, this,
            [this] { MaxMizeSearchTextFieldBoxWithSender(theEnlargeButton); });
    connect(theScreenDizioButton, &QToolButton::clicked, this, [this] { SwitchScreenDizioWithSender(); });
    // textEdited comes from the user's edits and not from setText, so text put in by the program
    // neither opens the search page nor starts a search through this connection.
    connect(theSearchTextField, &QLineEdit::textEdited, this,
            [this](const QString& t) { controlTextDidChange(t); });
}

// Builds the menu once. The name item is disabled because it serves as a heading; its text stays
// empty until clickSettingMenuWithSender fills it before each popup.
void MainVCor::buildSettingMenu() {
    theSettingMenu = new QMenu(this);
    theUserNameItem = theSettingMenu->addAction(QString());
    theUserNameItem->setEnabled(false);
    theSettingMenu->addSeparator();
    connect(theSettingMenu->addAction(QStringLiteral("同步学习数据")), &QAction::triggered, this,
            [this] { clickSynicWithSender(); });
    connect(theSettingMenu->addAction(QStringLiteral("词典包")), &QAction::triggered, this,
            [this] { clickMdxWithSender(); });
    connect(theSettingMenu->addAction(QStringLiteral("检查更新")), &QAction::triggered, this,
            [this] { clickCheckUpdateWithSender(); });
    connect(theSettingMenu->addAction(QStringLiteral("退出登录")), &QAction::triggered, this,
            [this] { clickLogOutWithSender(); });
    theSettingMenu->addSeparator();
    // The window only announces the wish to quit; ending the program is left to whoever is
    // connected to the signal.
    connect(theSettingMenu->addAction(QStringLiteral("退出澜图")), &QAction::triggered, this,
            [this] { emit quitRequested(); });
}

void MainVCor::prepareForSegues() {
    // The word detail views (the search page's and the floating panel's) ask the word-list page
    // for its current list through this.
    SearchDetagliVCor::setWordListHooks({[] { return WordsVCor::mCurrentListIndexPath(); }});
    // "containSearchVCor", "containStudyVCor", "containDiscoverVCor"
    mSearchVCor = new SearchVCor(theTabView);
    theStudyVCor = new StudyVCor(theTabView);
    // The order of adding gives the page numbers that SwitchTabWithSender uses: 0 is the search, 1
    // the study page and 2 the discover page. A page inserted between them would shift those
    // numbers, also for the checks of index 0 elsewhere.
    theTabView->addWidget(mSearchVCor);
    theTabView->addWidget(theStudyVCor);
    auto* discover = new DiscoverVCor(theTabView);
    discover->theParentMainVCor = this;
    theDiscoverVCor = discover;
    theTabView->addWidget(discover);
}

void MainVCor::viewDidLoad() {
    sHolder = this;
    theSearchTextField->searchDelegate = this;

    // With no stored choice, AllowScreenDizio keeps the value it already has, and the branch below
    // then stores that value as the choice.
    const auto stored = platform::UserDefaults::standard().boolean(kScreenDizioKey);
    if (stored) AllowScreenDizio = *stored;
    // Whether capture is possible here is asked once the mouse monitors are installed.
    if (AllowScreenDizio)
        applyScreenDizioOn();
    else
        SwitchOFFScreenDizio();

    ViewAnimator::setAlpha(theEnlargeButton, 0);
    theExitSearchButton->hide();

    setBackgroundColor(mTabRefreshButton, selectedTabColor());
    ViewAnimator::setAlpha(mTabRefreshButton, 0);
    mTabRefreshButton->hide();

    // Matches page 1 chosen below, so leaving the search before a tab was ever clicked returns to
    // the study page.
    mPreSelectedButton = mTabStudyButton;
    for (QWidget* b : {static_cast<QWidget*>(mTabSettingButton), static_cast<QWidget*>(mTabStudyButton),
                       static_cast<QWidget*>(mTabDiscoverButton), static_cast<QWidget*>(mTabRefreshButton)})
        setCornerWithRadius(b, 6);
    theTabView->setCurrentIndex(1);

    const auto email = Settings::mUserEmail();
    // Without a stored account the discover page starts in the same logged-out state that doLogOut
    // gives it.
    if (!email || email->isEmpty()) DiscoverVCor::logoutContentView();
}

// Qt sends a show event each time the widget is shown again, so mAppeared limits viewDidAppear to
// the first one.
void MainVCor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!mAppeared) {
        mAppeared = true;
        viewDidAppear();
    }
}

// A plain QFrame line is drawn in the WindowText colour, so giving that role the softer Mid colour
// turns both separators into light grid lines.
void MainVCor::viewDidAppear() {
    const QColor grid = palette().color(QPalette::Mid);
    for (QFrame* border : {theTopBarBorder, theMenuBarRightBorder}) {
        QPalette p = border->palette();
        p.setColor(QPalette::WindowText, grid);
        border->setPalette(p);
    }
}

// ---- tabs ----

void MainVCor::SwitchTabWithSender(QAbstractButton* sender) {
    if (!sender) return;
    // The search is recursive, so it also finds the discover and refresh buttons, which sit one
    // level deeper in their shared slot. Clearing them all first leaves at most the chosen tab
    // coloured.
    for (QAbstractButton* b : theMenuBarStack->findChildren<QAbstractButton*>())
        setBackgroundColor(b, QColor(Qt::transparent));
    const QString id = identifierOf(sender);
    // The search does not touch mPreSelectedButton: hideSearchTab needs the tab from before, and
    // the sender may be the temporary button of showSearchTab, which is gone right after the call.
    if (id == kTabSearch) {
        // The page changes before the field takes the focus, because gaining the focus can lead
        // back to showSearchTab, which returns at once when page 0 is already current.
        theTabView->setCurrentIndex(0);
        theSearchTextField->setFocus(Qt::OtherFocusReason);
        theExitSearchButton->show();
    } else if (id == kTabStudy) {
        theTabView->setCurrentIndex(1);
        mPreSelectedButton = sender;
        setBackgroundColor(sender, selectedTabColor());
    } else if (id == kTabShare) {
        theTabView->setCurrentIndex(2);
        mPreSelectedButton = sender;
        setBackgroundColor(mTabRefreshButton, selectedTabColor());
        setBackgroundColor(mTabDiscoverButton, selectedTabColor());
        // The discover button turns transparent but stays in place, and the refresh button is
        // shown and raised over it, so a second click on the same spot refreshes the page instead
        // of switching tabs.
        ViewAnimator::setAlpha(mTabDiscoverButton, 0);
        ViewAnimator::setAlpha(mTabRefreshButton, 1);
        mTabRefreshButton->show();
        mTabRefreshButton->raise();
    }
    // Undoes the swap for the other tabs, including the search; hiding the refresh button is what
    // makes the discover button clickable again.
    if (id != kTabShare) {
        ViewAnimator::setAlpha(mTabDiscoverButton, 1);
        ViewAnimator::setAlpha(mTabRefreshButton, 0);
        mTabRefreshButton->hide();
    }
}

void MainVCor::showSearchTab() {
    // Called for each edit and each focus gain, so it has to do nothing when the search already
    // shows; otherwise the switch would run again with each typed letter.
    if (theTabView->currentIndex() == 0) return;
    // The search has no button in the bar, so a temporary one carries its identifier into
    // SwitchTabWithSender. It may live on the stack because that branch keeps no pointer to the
    // sender.
    QPushButton fresh;
    fresh.setProperty(kIdentifierProperty, kTabSearch);
    SwitchTabWithSender(&fresh);
}

void MainVCor::showStudyTab() {
    SwitchTabWithSender(mTabStudyButton);
}
void MainVCor::showDiscoverTab() {
    SwitchTabWithSender(mTabDiscoverButton);
}

// Goes back to the last tab outside the search, or to the study tab when that button no longer
// exists.
void MainVCor::hideSearchTab() {
    theSearchTextField->clearFocus();
    // The focus may have moved from the field to another widget, such as the result list, so the
    // window's focus widget is cleared as well.
    if (QWidget* w = window(); w && w->focusWidget()) w->focusWidget()->clearFocus();
    theExitSearchButton->hide();
    SwitchTabWithSender(mPreSelectedButton ? mPreSelectedButton.data() : mTabStudyButton);
}

void MainVCor::clickRefreshButtonWithSender(QAbstractButton* sender) {
    if (theDiscoverVCor) theDiscoverVCor->clickRefreshButtonWithSender(sender);
}

// ---- the search box ----

void MainVCor::MaxMizeSearchTextFieldBoxWithSender(QAbstractButton* sender) {
    if (!sender) return;
    const double from = theSearchTextFieldBox->height();
    double to = 50;
    // The button's own text is the state: it names the next action, so \"放大\" means the box is
    // small now. In a content area 700 high, the first click animates the box from 34 to 700.
    if (sender->text() == QLatin1String("放大")) {
        to = height();
        sender->setText(QStringLiteral("缩小"));
    } else {
        sender->setText(QStringLiteral("放大"));
    }
    ViewAnimator::animate(theSearchTextFieldBox, QStringLiteral("height"), from, to, 0.2,
                          [box = theSearchTextFieldBox](double v) { box->setFixedHeight(int(v)); });
}

// Runs when the search box gets the focus: it opens the search page and fetches the history anew,
// so words looked up since the last time are listed.
void MainVCor::searchTextFieldDidBecomeFirstResponderWithTextField(SearchTextField* textField) {
    showSearchTab();
    if (mSearchVCor) mSearchVCor->refetchAllHistoriedThenReload();
    QPointer<SearchTextField> field = textField;
    // A mouse click that gives the focus also places the cursor, which would undo a selection made
    // right away, so the text is selected 0.05 seconds later. By then the field may be gone or
    // have lost the focus, hence both checks.
    SupportTools::delay(0.05, [field] {
        if (field && field->hasFocus()) field->selectAll();
    });
}

void MainVCor::searchTextFieldDidResignFirstResponderWithTextField(SearchTextField*) {}

// Opens the search page first, so typing from another tab shows its results, then hands the whole
// current text to the search page.
void MainVCor::controlTextDidChange(const QString& text) {
    showSearchTab();
    if (mSearchVCor) mSearchVCor->ChangeEditingWithSearchingText(text);
}

bool MainVCor::controlTextViewDoCommandBySelector(SearchTextField*, const QString& selector) {
    // Selectors are matched by a part of their name. Return opens the first result if there is one
    // with an index, and gives up the focus either way; with an empty list nothing is opened.
    if (selector.contains(QLatin1String("insertNewline"))) {
        if (mSearchVCor && !mSearchVCor->results.isEmpty() && mSearchVCor->results.first().result_index)
            mSearchVCor->trigerSelectFirstCellWithMomentWord(*mSearchVCor->results.first().result_index,
                                                             true);
        theSearchTextField->clearFocus();
    } else if (selector.contains(QLatin1String("Up")) || selector.contains(QLatin1String("Down"))) {
        if (mSearchVCor && mSearchVCor->theTableView) {
            // Row 1 becomes the current row, so the detail view shows it too. It is chosen before
            // the list takes the focus: a list without a current row makes row 0 current when
            // it gets the focus, and row 0 may be the super-search offer, which would run.
            if (mSearchVCor->results.size() >= 2) mSearchVCor->selectResultRow(1);
            mSearchVCor->theTableView->setFocus(Qt::OtherFocusReason);
        }
    }
    // The answer is false for each selector, including those acted on above.
    return false;
}

// Lets the user go on typing while another widget on the search page has the focus. Answers true
// only when the key was passed to the search field, so the caller can handle the others itself.
bool MainVCor::resumeTypingWithKeyEvent(QKeyEvent* event) {
    if (!event || !theSearchTextField || theTabView->currentIndex() != 0) return false;
    // Shift is left out of the test on purpose, as it makes capital letters: Shift+A goes to the
    // field, while Ctrl+C remains a shortcut.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event->text();
    // Keys such as the arrows have no text, and Return, Backspace and Escape give control
    // characters, which are not printable; they all keep their usual meaning in the focused
    // widget.
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    theSearchTextField->resumeTypingWithKeyEvent(event);
    return true;
}

// ---- actions ----

void MainVCor::clickMdxWithSender() {
    // Closing the page after a change reloads the packs and the other per-language data.
    connect(MdxFileManager::holder(), &MdxFileManager::closedAfterChange, this,
            &MainVCor::reloadAppDataByLanguage, Qt::UniqueConnection);
    // This runs at each opening of the page. The unique connection above keeps one link however
    // often that happens, so a change reloads the data once; Qt supports this for member functions
    // but not for lambdas.
    MdxFileManager::showUPWithContext(this);
}

// Joins the email and the nickname with a space. A missing email reads \"unknown_user\"; a missing
// nickname leaves just the space at the end.
QString MainVCor::userNameTitle() {
    return Settings::mUserEmail().value_or(QStringLiteral("unknown_user")) + " " +
           Settings::mNickName().value_or(QString());
}

void MainVCor::clickSettingMenuWithSender(QAbstractButton* sender) {
    const auto email = Settings::mUserEmail();
    // The stored email decides whether someone counts as logged in. Without it the same button
    // opens the login window and the menu is not shown, so logging out is offered to logged-in
    // users only.
    if (email && !email->isEmpty()) {
        Settings::getUserInfo();
        theUserNameItem->setText(userNameTitle());
        // The point is taken from the button's top left corner, 50 pixels down, and mapped to the
        // screen because popup expects global coordinates.
        if (sender) theSettingMenu->popup(sender->mapToGlobal(QPoint(0, 50)));
        return;
    }
    LoginVCor::showUPWithContext(this, nullptr);
}

void MainVCor::clickSynicWithSender() {
    StudyDataController::shared().uploadDataWithShouldDownload(true);
}

void MainVCor::clickCheckUpdateWithSender() {
    LimitFunction::checkUpdate(true);
}

// Blocks until the user answers and returns the pressed button's code. It changes nothing itself;
// askLogOut acts on the answer.
int MainVCor::callLogoutAlert() {
    Alert::Spec spec;
    spec.messageText = QStringLiteral("登出当前账号");
    // Logging out clears the study data after a backup; the question says how much of it the
    // server does not have yet.
    const qsizetype unsynced = StudyDataHooks::countUnsyncedRecords();
    spec.informativeText =
        unsynced > 0
            ? QStringLiteral("\n我们建议在注销前进行一次同步\n还有%1条学习记录没有同步, 注销时它们会先备份到"
                             "「单词本备份」, 然后从本机删除\n")
                  .arg(unsynced)
            : QStringLiteral("\n我们建议在注销前进行一次同步\n本机的学习记录都已同步\n");
    spec.style = Alert::Style::Warning;
    // The order matters: askLogOut takes the first button as the sync and the second as the
    // logout. Moving them here without changing the switch there would log out a user who asked
    // for a sync.
    spec.buttons = {QStringLiteral("同步"), QStringLiteral("注销"), QStringLiteral("取消")};
    return Alert::runModal(spec);
}

void MainVCor::clickLogOutWithSender() {
    askLogOut();
}

void MainVCor::askLogOut() {
    switch (callLogoutAlert()) {
    case Alert::kFirstButton:
        // Choosing the sync does not continue to the logout; the user has to ask for that again
        // afterwards.
        clickSynicWithSender();
        break;
    case Alert::kSecondButton:
        doLogOut();
        break;
    default:
        break;
    }
}

void MainVCor::doLogOut() {
    // Words that were never uploaded would be lost with the clearing: the backup comes first,
    // and without it nothing is cleared and the user stays logged in.
    if (!StudyDataHooks::writeBackupBeforeLogout()) {
        Alert::showWarningAlertByTitle(QStringLiteral("无法备份学习数据"),
                                       QStringLiteral("为了不丢失单词, 这次没有注销"),
                                       QStringLiteral("好的"));
        return;
    }
    // The account goes before the study data. From here on the settings button opens the login
    // window, and an automatic login finds no email and asks the user instead.
    Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
    Settings::setMUserEmail(std::nullopt);
    Settings::setMNickName(std::nullopt);

    DiscoverVCor::logoutContentView();

    // The result is kept for the end: a failed clearing does not stop the logout, it only changes
    // the final message.
    const bool cleared = StudyDataHooks::clearAllStudyData();

    // Both pages are needed to show the emptied lists. The records are regrouped first, so the
    // views are redrawn from the data as it is after the clearing.
    if (WordsVCor::holder() && StudyVCor::holder()) {
        StudyDataHooks::regroupStudyData();
        const IndexPath learned{-2, 0};
        // The same index path goes into the settings, the word page's current value and the
        // highlighted cell, so that the stored list, the shown list and the marked row agree.
        Settings::setCurrentListIndexWithIndexPath(learned);
        WordsVCor::setMCurrentListIndexPath(learned);
        StudyVCor::holder()->highlightCellWithIndexPath(learned);
        WordsVCor::holder()->tryHandleIndexPathThenRedisplayWithCurrentIndex(learned);
    }

    const QString address = ServerInfo::addShortChain(ServerInfo::serverBaseAddress() + "/doLogout");
    const QUrl url(address);
    // The server's logout is requested by loading its address in the discover page's view. When
    // that page is missing or the address is invalid this is left out, and the local logout
    // stands.
    if (auto* discover = DiscoverVCor::shared(); discover && url.isValid()) discover->theWebView->load(url);

    if (cleared) {
        Alert::showNotificationByTitle(QStringLiteral("已退出登录"), std::nullopt, 2.0);
    } else {
        Alert::showWarningAlertByTitle(QStringLiteral("本机的学习数据没有清除"),
                                       QStringLiteral("已退出账号, 但删除本机单词本时出错"),
                                       QStringLiteral("好的"));
    }
}

// Decides by AllowScreenDizio and not by the button's check mark, which the click has already
// flipped.
void MainVCor::SwitchScreenDizioWithSender() {
    if (AllowScreenDizio)
        SwitchOFFScreenDizio();
    else
        SwitchONScreenDizio();
}

// Without a main window that has a central widget there is nowhere to show the toast, so the
// message is dropped and the switch still changes.
static void showSwitchToast(const QString& text) {
    if (auto* w = MainWCor::holder(); w && w->centralWidget())
        SupportTools::showToastByMessage(text, w->centralWidget());
}

// A click tests the access first and tells the user when capture is impossible. viewDidLoad calls
// applyScreenDizioOn directly instead, without this test.
void MainVCor::SwitchONScreenDizio() {
    if (!CatchGlobalSearchText::shared().checkAccess()) {
        showScreenDizioUnavailable();
        showSwitchToast(QStringLiteral("屏幕取词需要 X11 桌面 (Wayland 下需 XWayland)"));
        return;
    }
    applyScreenDizioOn();
}

void MainVCor::applyScreenDizioOn() {
    AllowScreenDizio = true;
    setButtonImageName(theScreenDizioButton, kScreenDizioOnImage);
    // Setting the mark from code emits toggled but not clicked, so it does not run
    // SwitchScreenDizioWithSender again.
    theScreenDizioButton->setChecked(true);
    theScreenDizioButton->setText(QStringLiteral("取词"));
    theScreenDizioLabel->setText(QStringLiteral("屏幕取词开启"));
    platform::UserDefaults::standard().setBool(kScreenDizioKey, true);
    showSwitchToast(QStringLiteral("已开启屏幕取词"));
}

void MainVCor::showScreenDizioUnavailable() {
    // No X11 display or no XInput 2 (Wayland without XWayland): the switch shows off. The
    // stored choice stays, for a later start on X11.
    AllowScreenDizio = false;
    setButtonImageName(theScreenDizioButton, kScreenDizioOffImage);
    // The click that led here has just checked the button, so the mark is taken back.
    theScreenDizioButton->setChecked(false);
    theScreenDizioButton->setText(QStringLiteral("取词"));
    theScreenDizioLabel->setText(QStringLiteral("屏幕取词不可用"));
}

// Unlike showScreenDizioUnavailable, this stores the off state, so the switch is also off at the
// next start.
void MainVCor::SwitchOFFScreenDizio() {
    AllowScreenDizio = false;
    setButtonImageName(theScreenDizioButton, kScreenDizioOffImage);
    theScreenDizioButton->setChecked(false);
    theScreenDizioButton->setText(QStringLiteral("取词"));
    theScreenDizioLabel->setText(QStringLiteral("屏幕取词关闭"));
    platform::UserDefaults::standard().setBool(kScreenDizioKey, false);
    showSwitchToast(QStringLiteral("已关闭屏幕取词"));
}

// The dictionary engine collects the packs of the study language and remakes its object.
static void refetchDictionaryPacksThenReload() {
    MdxParser::shared().refetchMdxFilesThenReload();
}

// Runs when the dictionary page closes after a change. The packs are always collected again, while
// the discover page and the study lists are renewed only if they exist.
void MainVCor::reloadAppDataByLanguage() {
    refetchDictionaryPacksThenReload();
    if (auto* discover = DiscoverVCor::shared()) discover->reloadContentView();
    if (StudyVCor::holder()) StudyDataHooks::regroupStudyData();
}

} // namespace lumi
