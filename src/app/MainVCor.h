// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main view: the search box, the tab bar with the study and discover tabs, the settings
// menu and the capture switch, and the three tab pages (result list, study page, discover page).
#include "app/SearchTextField.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace lumi {

class DiscoverVCor;
class SearchVCor;
class StudyVCor;

class MainVCor : public QWidget, public SearchTextFieldDelegate {
    Q_OBJECT
public:
    explicit MainVCor(QWidget* parent = nullptr);
    ~MainVCor() override;
    // The live main view controller: the presenting context of alerts and prompts.
    static MainVCor* holder();

    static inline const QString kTabSearch = QStringLiteral("TAB-SEARCH");
    static inline const QString kTabStudy = QStringLiteral("TAB-STUDY");
    static inline const QString kTabShare = QStringLiteral("TAB-SHARE");
    static inline const QString kScreenDizioKey = QStringLiteral("SCREEN-DIZIO");

    QFrame* theSearchTextFieldBox = nullptr;
    QFrame* theSearchBarBox = nullptr;
    SearchTextField* theSearchTextField = nullptr;
    QPushButton* theExitSearchButton = nullptr;
    QPushButton* theEnlargeButton = nullptr;
    QFrame* theMenuBarRightBorder = nullptr;
    QFrame* theTopBarBorder = nullptr;
    QStackedWidget* theTabView = nullptr;
    QWidget* theMenuBarStack = nullptr;
    QToolButton* mTabSettingButton = nullptr;
    QToolButton* mTabStudyButton = nullptr;
    QToolButton* mTabDiscoverButton = nullptr;
    QToolButton* mTabRefreshButton = nullptr;
    QPointer<QAbstractButton> mPreSelectedButton;
    QMenu* theSettingMenu = nullptr;
    QAction* theUserNameItem = nullptr;
    bool AllowScreenDizio = false;
    QToolButton* theScreenDizioButton = nullptr;
    QLabel* theScreenDizioLabel = nullptr;
    QPointer<StudyVCor> theStudyVCor;
    QPointer<SearchVCor> mSearchVCor;
    QPointer<DiscoverVCor> theDiscoverVCor;

    // A tab button's identifier ("TAB-SEARCH", "TAB-STUDY", "TAB-SHARE").
    static QString identifierOf(const QAbstractButton* button);

    // ---- tabs ----
    void SwitchTabWithSender(QAbstractButton* sender);
    void showSearchTab();
    void showStudyTab();
    void showDiscoverTab();
    void hideSearchTab();
    void clickRefreshButtonWithSender(QAbstractButton* sender);

    // ---- the search box ----
    void MaxMizeSearchTextFieldBoxWithSender(QAbstractButton* sender);
    void searchTextFieldDidBecomeFirstResponderWithTextField(SearchTextField* textField) override;
    void searchTextFieldDidResignFirstResponderWithTextField(SearchTextField* textField) override;
    void controlTextDidChange(const QString& text);
    bool controlTextViewDoCommandBySelector(SearchTextField* textField, const QString& selector) override;
    // A key typed on the search tab that no view took (Return took the focus from the search
    // box): a letter goes back into the box, so that typing goes on there. False for other keys.
    bool resumeTypingWithKeyEvent(QKeyEvent* event);

    // ---- actions ----
    void clickMdxWithSender();
    void clickSettingMenuWithSender(QAbstractButton* sender);
    void clickSynicWithSender();
    void clickCheckUpdateWithSender();
    void clickLogOutWithSender();
    void askLogOut();
    int callLogoutAlert();
    void doLogOut();
    void SwitchScreenDizioWithSender();
    void SwitchONScreenDizio();
    // The saved switch on, as the view loads (capture is checked at start-up, after).
    void applyScreenDizioOn();
    // Capture is not possible here: the switch shows off and says so.
    void showScreenDizioUnavailable();
    void SwitchOFFScreenDizio();
    void reloadAppDataByLanguage();

    // The settings menu's user line: the e-mail (or "unknown_user"), a blank, the nick-name.
    static QString userNameTitle();

signals:
    // The settings menu asked to quit the program.
    void quitRequested();

private:
    void prepareForSegues();
    void viewDidLoad();
    void viewDidAppear();
    void buildLayout();
    void buildSettingMenu();

    bool mAppeared = false;
    static QPointer<MainVCor> sHolder;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace lumi
