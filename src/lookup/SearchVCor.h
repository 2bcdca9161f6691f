#pragma once
// The search page's result and history list: it hands typed texts to the look-up controller,
// lists the records it gets back and opens the chosen one in the word detail view.
#include "dictionary/ResultModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTimer;

namespace lumi {

class SearchDetagliVCor;

class SearchVCor : public QWidget {
    Q_OBJECT
public:
    explicit SearchVCor(QWidget* parent = nullptr);
    ~SearchVCor() override;
    // The live list; set when its view is made, before any look-up runs.
    static SearchVCor* shared();

    // The records shown.
    QList<ResultModel> results;
    QTableView* theTableView = nullptr;
    QPointer<QProgressBar> mLoadingIndicator;   // shown while a search runs
    QPointer<QLabel> theDisplayModeFlag;        // the one-line mode label
    QPointer<QPushButton> mCleanHistoryButton;  // shown with the history only
    // The mode buttons, captioned "查词", "原型", "全文", "词根", "翻译"; the current one.
    QList<QPushButton*> theModeButtons;
    QPointer<QPushButton> mCurrentModeButton;
    // The word detail view of the search page.
    QPointer<SearchDetagliVCor> mSearchDetagliVCor;

    // The search field's text changed.
    virtual void ChangeEditingWithSearchingText(const QString& text);
    // The text last typed, and whether it is empty once blanks are removed.
    QString typedText() const { return mTypedText; }
    bool isEmptySearchingText() const;

    // A mode button was clicked.
    void clickAdvanceSearchButtonWithSender(QPushButton* sender);
    // The controller's search mode from the button's caption ("normal" without a button).
    void resetSerchModeBySender(QPushButton* sender);
    // Lists the search history and sets the display mode "history".
    void refetchAllHistoriedThenReload();
    // Takes the records of a look-up; the rest runs on a later turn of the main queue.
    void showSearchResults(const QList<ResultModel>& records, bool offerSuperSearch);
    // The selected row changed (-1: none).
    void tableViewSelectionDidChange(int row);
    void trigerSelectFirstCellWithMomentWord(const QString& momentWord, bool userClick);
    // Tests: fire the pending automatic selection of the first row now.
    void fireFirstCellTimerForTests();

protected:
    QString mTypedText;

private:
    void reloadTable();
    QStandardItemModel* mModel = nullptr;
    QTimer* mFirstCellTimer = nullptr;
    QString mFirstCellWord;
    static QPointer<SearchVCor> sShared;
};

} // namespace lumi
