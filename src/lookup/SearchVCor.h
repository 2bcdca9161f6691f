// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search page: a row of search-mode buttons, the mode label with the loading indicator and
// the clear-history button, the list of results or of the search history, and the word detail
// view beside it. It hands typed texts to the look-up controller, lists the records the
// controller's signals bring back (through a model of its own), chooses the best first row and
// shows the chosen word in the detail view.
//
// When the search box is empty the history is shown, and an answer to a search that was still
// running is dropped rather than shown over it.
#include "dictionary/ResultModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace lumi {

class SearchDetagliVCor;
class SearchResultsModel;

class SearchVCor : public QWidget {
    Q_OBJECT
public:
    explicit SearchVCor(QWidget* parent = nullptr);
    ~SearchVCor() override;
    // The live list; set when its view is made, before any look-up runs.
    static SearchVCor* shared();

    // The rows shown.
    QList<ResultModel> results;
    QTableView* theTableView = nullptr;
    QPointer<QProgressBar> mLoadingIndicator;  // shown while a search runs
    QPointer<QLabel> theDisplayModeFlag;       // the one-line mode label
    QPointer<QPushButton> mCleanHistoryButton; // shown with the history only
    // The mode buttons, captioned "查词", "原型", "全文", "词根", "翻译"; the current one.
    QList<QPushButton*> theModeButtons;
    QPointer<QPushButton> theOriginSearchButton;
    QPointer<QPushButton> mCurrentModeButton;
    // The word detail view of the search page.
    QPointer<SearchDetagliVCor> mSearchDetagliVCor;
    // The cover over the detail side until a word is shown.
    QPointer<QWidget> mEmptySearchView;
    // The headword this list last wrote to the history.
    std::optional<QString> mInsertedHistoryString;
    // The list's width less its margin; the column widths follow it.
    double FixTableViewWidth = 0;

    // The search field's text changed.
    virtual void ChangeEditingWithSearchingText(const QString& text);
    // The text last typed, and whether it is empty once blanks are removed.
    QString typedText() const { return mTypedText; }
    bool isEmptySearchingText() const;

    void clickAdvanceSearchButtonWithSender(QPushButton* sender);
    void resetSerchModeBySender(QPushButton* sender);
    // Lists the search history (newest first) and sets the display mode "history".
    virtual void refetchAllHistoriedThenReload();
    // Asks, then deletes every history record and shows the (empty) history.
    void clickClearHistoryWithSender();
    // Lists the records of the latest look-up (the controller's searchResults).
    void showSearchResults(const QList<ResultModel>& records, bool offerSuperSearch);
    // Makes a row the current one (and selects it), as a click does; the detail view follows.
    void selectResultRow(int row);
    // The selected row changed (-1: none).
    void tableViewSelectionDidChange(int row);
    virtual void trigerSelectFirstCellWithMomentWord(const QString& momentWord, bool userClick);
    // Shows the "原型" button except for English.
    void setupSegmentControl();
    void resizeColumnByDiplayingMode();
    // The rich text of a formatted row: the headword, then the lines of the main part around the
    // first one that holds the searched text, that text marked. Escaped.
    static QString GenerateDisPlayAttrStringWithIndex(const QString& index, const QString& mainPart,
                                                      const QString& searching, const QString& displayMode);
    // Tests: fire the pending automatic selection of the first row now.
    void fireFirstCellTimerForTests();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QString mTypedText;

private:
    // isAnswer: the rows answer a text (not the history list).
    void presentRows(const QList<ResultModel>& rows, bool isAnswer);
    // The detail side shows no word: its cover is up and the detail view is emptied.
    void showEmptyDetail();
    void reloadTable();
    void connectToSearchController();
    SearchResultsModel* mModel = nullptr;
    QTimer* mFirstCellTimer = nullptr;
    QString mFirstCellWord;
    static QPointer<SearchVCor> sShared;
};

} // namespace lumi
