// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study page of the study tab: the table of study lists and word-book chapters with a
// memory ring per row, the plan chart page, the word-list view of the current list, the list
// menus and buttons, and the selection bar of the word list.
//
// StudyVCor.cpp: layout, the select-list sequence and the reloads; StudyVCorTable.cpp: the
// lists table; StudyVCorPlan.cpp: the plan chart; StudyVCorMenus.cpp: list menus and buttons.
#include "study/StudyPageRules.h"
#include "tools/IndexPath.h"
#include "web/MyWKWebViewDelegate.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class QPushButton;
class QTableView;

namespace lumi {

class MyWKWebView;
class StudyListsTableModel;
class ListCellDelegate;
class WordsSelectionBar;
class WordsVCor;

// What one row of the lists table shows.
struct ListCellContent {
    std::optional<QString> sectionTitle; // the first row of a section: "单词本" or "单词书"
    QString listName;
    QString numText; // the number of words; "0" for a list without words
    int numFontSize = 10;
    bool ringVisible = false;
    QList<RingSegment> ring;
};

class StudyVCor : public QWidget, public MyWKWebViewDelegate {
    Q_OBJECT
public:
    explicit StudyVCor(QWidget* parent = nullptr);
    ~StudyVCor() override;
    // The live study page; null before its view has loaded.
    static StudyVCor* holder();
    // Shown before the study data was there with the learned words current: the load's
    // announcement hands the word list the learned words again (with their memory filter), so
    // the word list need not redisplay for the announcement itself.
    bool handsLearnedWordsOnLoad() const;

    QTableView* theListsTableView = nullptr;
    QWidget* theListContainerView = nullptr;
    QWidget* theWordsContainerView = nullptr;
    // Shown over the word area while the current list has no words (by the word list).
    QWidget* mEmptyDataView = nullptr;
    QWidget* theListMenuLine = nullptr;
    QMenu* theListMenu = nullptr;
    QPushButton* theNewListButton = nullptr;
    QMenu* theNewListMenu = nullptr;
    QPushButton* theSynicButton = nullptr;
    QPushButton* theOptionsButton = nullptr;
    QPointer<WordsVCor> mWordsVC;
    WordsSelectionBar* mSelectionBar = nullptr;
    bool isReady = false;
    QPointer<MyWKWebView> mPlanWebView;
    // The plan chart page has loaded and answered its height.
    bool mPlanPageReady = false;
    QWidget* mPlanWebViewContainer = nullptr;
    int mPlanWebViewContainerHeight = 0;
    // None until the first count has been applied; then one stack per study list and chapter.
    std::optional<MemoStacks> mMemoStacks;
    // The list being renamed, by identifier (rows move when the lists regroup).
    std::optional<QString> mEditingListID;
    static constexpr int mStudyPlanHeight = 200;

    // ---- the page ----
    void reloadLists();
    // Sends the plan data to the page: that of the last count (made with it on the worker), or
    // counted here before the first count.
    void refreshPlanData();
    void regroupAllDataThenReloadLists();
    void highlightCellWithIndexPath(const IndexPath& indexPath);
    IndexPath highlightedIndexPath() const { return mHighlighted; }
    std::optional<qsizetype> highlightedRow() const;
    // The select-list sequence: store, set the word list's path, highlight, redisplay.
    void setMainWordsVCorByIndexPath(const IndexPath& indexPath, const QString& mode = QString());
    std::optional<IndexPath> convertRowToIndexPathWithRow(qsizetype row) const;
    StudyListRows rows() const;
    int numberOfRows() const;
    ListCellContent cellContentForRow(qsizetype row) const;
    // A count has been asked for and its answer is not applied yet.
    bool isCounting() const { return mCountGate.isWaiting(); }
    // A click on a row of the table (its selection).
    void tableViewSelectionDidChange(qsizetype row);

    // ---- the plan chart ----
    void mWKWebViewDidFinishWithWebView(MyWKWebView* webView) override;
    void mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) override;
    // The plan data last sent to the page (tests and diagnostics).
    QJsonObject mLastPlanData;

    // ---- list menus and buttons ----
    void menuWillOpen(QMenu* menu);
    void clickEditListNameWithSender();
    void cellTextFieldDidBlurWithSender(const QString& text);
    void clickDeleteListWithSender();
    static bool confirmRemoveListWithListName(const QString& listName);
    void clickAddListButtonWithSender();
    void clickCreatListWithSender();
    void clickDownloadListWithSender();
    void clickSynicButtonWithSender();
    void clickShowOptionsViewWithSender();
    // The row that the list menu was opened on; -1 when none.
    qsizetype mClickedRow = -1;
    // Starts renaming the study list at the row (nothing for another row).
    void beginRenameAtRow(qsizetype row);

    // The word-book grouping menu of the word-list options, shown at the sender; installed at
    // start-up with the other seams (the button is hidden while none is installed).
    static void setGroupingMenuSeam(std::function<void(QWidget* sender)> showMenu);

    // Tests: where the counting runs (default: the global queue), and whether the plan chart
    // page is made.
    static void setCountRunnerForTests(std::function<void(std::function<void()>)> runner);
    static void setPlanChartEnabledForTests(bool enabled);

signals:
    // A count was applied to the table (tests and diagnostics).
    void listsReloaded();
    // The plan chart page answered its height and was sent its data.
    void planChartReady();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupListTableView();
    void setupPlanWebView();
    void setupWordsVCorContainer();
    void setupMenus();
    void postReloadLists();
    void applyMemoStacks(quint64 generation, MemoStacks stacks, const QJsonObject& plan);
    void sendPlanScaleThenData();
    void showListMenuAt(const QPoint& pos);
    std::optional<qsizetype> studyListIndexOfID(const QString& unicoID) const;

    IndexPath mHighlighted{-4, 0};
    // Shown before the study data was loaded: the select-list step waits for the load.
    bool mSelectWhenLoaded = false;
    // The table's row is being set to the current list's (no list is chosen by it).
    bool mFollowingCurrentList = false;
    // The plan data of the last applied count; none before the first.
    std::optional<QJsonObject> mCountedPlanData;
    LatestRequestGate mCountGate;
    // A reload is waiting on the main queue (several changes in one turn count once).
    bool mReloadPosted = false;
    StudyListsTableModel* mTableModel = nullptr;
    ListCellDelegate* mCellDelegate = nullptr;
    static QPointer<StudyVCor> sHolder;
};

} // namespace lumi
