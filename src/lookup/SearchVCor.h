#pragma once
// The search page's result and history list.
#include "dictionary/ResultModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace lumi {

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

    // The search field's text changed.
    virtual void ChangeEditingWithSearchingText(const QString& text);
    // The text last typed, and whether it is empty once blanks are removed.
    QString typedText() const { return mTypedText; }
    bool isEmptySearchingText() const;

protected:
    QString mTypedText;

private:
    static QPointer<SearchVCor> sShared;
};

} // namespace lumi
