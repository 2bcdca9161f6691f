#include "lookup/SearchVCor.h"

#include "dictionary/SearchController.h"
#include "lookup/SearchDetagliVCor.h"
#include "platform/Dispatch.h"
#include "tools/MioColor.h"
#include "tools/Settings.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace lumi {

using Mode = SearchController::SearchMode;
using Display = SearchController::DisplayingMode;

QPointer<SearchVCor> SearchVCor::sShared;

SearchVCor::SearchVCor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout();
    for (const char* caption : {"查词", "原型", "全文", "词根", "翻译"}) {
        auto* button = new QPushButton(QString::fromUtf8(caption), this);
        connect(button, &QPushButton::clicked, this, [this, button] { clickAdvanceSearchButtonWithSender(button); });
        buttons->addWidget(button);
        theModeButtons.append(button);
    }
    mCurrentModeButton = theModeButtons.first();
    theDisplayModeFlag = new QLabel(this);
    mLoadingIndicator = new QProgressBar(this);
    mLoadingIndicator->setRange(0, 0); // spinning
    mLoadingIndicator->setMaximumHeight(4);
    mLoadingIndicator->setTextVisible(false);
    mLoadingIndicator->hide();
    theTableView = new QTableView(this);
    mModel = new QStandardItemModel(0, 2, this);
    theTableView->setModel(mModel);
    theTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    theTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    theTableView->horizontalHeader()->hide();
    theTableView->horizontalHeader()->setStretchLastSection(true);
    theTableView->verticalHeader()->hide();
    connect(theTableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { tableViewSelectionDidChange(current.isValid() ? current.row() : -1); });
    mCleanHistoryButton = new QPushButton(QStringLiteral("清空历史"), this);
    mFirstCellTimer = new QTimer(this);
    mFirstCellTimer->setSingleShot(true);
    mFirstCellTimer->setInterval(300);
    connect(mFirstCellTimer, &QTimer::timeout, this, [this] { trigerSelectFirstCellWithMomentWord(mFirstCellWord, false); });
    layout->addLayout(buttons);
    layout->addWidget(theDisplayModeFlag);
    layout->addWidget(mLoadingIndicator);
    layout->addWidget(theTableView, 1);
    layout->addWidget(mCleanHistoryButton);
    sShared = this;
}

SearchVCor::~SearchVCor() = default;

SearchVCor* SearchVCor::shared() { return sShared.data(); }

bool SearchVCor::isEmptySearchingText() const { return QString(mTypedText).remove(' ').isEmpty(); }

void SearchVCor::resetSerchModeBySender(QPushButton* sender) {
    SearchController& c = SearchController::shared();
    c.mSearchMode = sender ? c.mAllSearchModes.value(sender->text(), Mode::normal) : Mode::normal;
}

void SearchVCor::ChangeEditingWithSearchingText(const QString& text) {
    SearchController& c = SearchController::shared();
    resetSerchModeBySender(mCurrentModeButton);
    mTypedText = text;
    if (text.isEmpty()) {
        refetchAllHistoriedThenReload();
        return;
    }
    c.setSearchingTextWithSearchingText(text);
    switch (c.mSearchMode) {
    case Mode::normal: c.doSearchWithBufferTimerAfterTimes(30); break;
    case Mode::google: {
        c.setMDisplayingMode(Display::google_waiting);
        ResultModel r;
        r.dizio_name = QString();
        r.searching = QString();
        r.result_index = text;
        r.result_mean = QString();
        r.result_mainpart = QString();
        results = {r};
        reloadTable();
        break;
    }
    default: c.doSearchWithBufferTimerAfterTimes(50); break;
    }
}

void SearchVCor::clickAdvanceSearchButtonWithSender(QPushButton* sender) {
    SearchController& c = SearchController::shared();
    mCurrentModeButton = sender;
    c.stopLoadingAimation();
    for (QPushButton* b : theModeButtons) {
        const QColor back = b == sender ? MioColor::shared().MainColor : QColor::fromRgbF(0.93f, 0.93f, 0.93f);
        b->setStyleSheet(QStringLiteral("background-color: %1;").arg(back.name()));
    }
    resetSerchModeBySender(sender);
    c.trigerSearchByMode(std::nullopt);
}

void SearchVCor::refetchAllHistoriedThenReload() {
    // The search history store is not part of this list yet: it shows its empty state.
    ResultModel r;
    r.result_index = QStringLiteral("还没有查词历史");
    results = {r};
    SearchController::shared().setMDisplayingMode(Display::history);
    reloadTable();
}

void SearchVCor::showSearchResults(const QList<ResultModel>& records, bool offerSuperSearch) {
    QPointer<SearchVCor> self(this);
    platform::dispatchMain([self, records, offerSuperSearch] {
        if (!self) return;
        SearchController& c = SearchController::shared();
        c.stopLoadingAimation();
        if (c.isBuffering()) return; // a newer text is on its way
        if (!c.mStackedSearchingTexts.isEmpty()) {
            // Only the last text that waited is searched; these records are dropped.
            const QString last = c.mStackedSearchingTexts.last();
            c.mStackedSearchingTexts.clear();
            c.setSearchingTextWithSearchingText(last);
            c.trigerSearchByMode(std::nullopt);
            return;
        }
        const QString searched = c.mSearchingText;
        QList<ResultModel> rows = records;
        if (!rows.isEmpty()) {
            if (c.mSearchMode == Mode::normal && c.mDisplayingMode() == Display::normal) {
                bool exact = false;
                for (const ResultModel& r : rows)
                    if (r.result_index && r.result_index->compare(searched, Qt::CaseInsensitive) == 0) exact = true;
                if (!exact) {
                    c.setMDisplayingMode(Display::normal_first_cell_super);
                    ResultModel super;
                    super.dizio_name = QString();
                    super.searching = searched;
                    super.result_index = searched;
                    super.result_mean = QString();
                    super.result_mainpart = QString();
                    rows.prepend(super);
                }
            }
        } else {
            ResultModel one;
            one.dizio_name = QString();
            one.searching = searched;
            one.result_mean = QString();
            one.result_mainpart = QString();
            if (offerSuperSearch) {
                c.setMDisplayingMode(Display::noresult_supersearch);
                one.result_index = searched;
            } else {
                c.setMDisplayingMode(Display::noresult_stop);
                one.result_index = QStringLiteral("没有找到结果, 试试其它查词模式吧");
            }
            rows.append(one);
        }
        self->results = rows;
        self->reloadTable();
        if (!rows.isEmpty() && rows.first().result_index) {
            self->mFirstCellWord = *rows.first().result_index;
            self->mFirstCellTimer->start(); // each reload replaces the pending one
        }
    });
}

void SearchVCor::fireFirstCellTimerForTests() {
    if (!mFirstCellTimer->isActive()) return;
    mFirstCellTimer->stop();
    trigerSelectFirstCellWithMomentWord(mFirstCellWord, false);
}

void SearchVCor::reloadTable() {
    const QSignalBlocker blocker(theTableView->selectionModel());
    theTableView->clearSelection();
    theTableView->selectionModel()->clearCurrentIndex();
    mModel->removeRows(0, mModel->rowCount());
    for (const ResultModel& r : results) {
        QList<QStandardItem*> row{new QStandardItem(r.result_index.value_or(QString())),
                                  new QStandardItem(r.result_mean.value_or(QString()))};
        for (QStandardItem* item : row) item->setEditable(false);
        mModel->appendRow(row);
    }
}

void SearchVCor::trigerSelectFirstCellWithMomentWord(const QString& momentWord, bool userClick) {
    const Display display = SearchController::shared().mDisplayingMode();
    if (!userClick && (display == Display::google_waiting || display == Display::noresult_supersearch ||
                       display == Display::normal_first_cell_super))
        return;
    if (results.isEmpty()) return;
    if (momentWord.compare(SearchController::shared().mSearchingText, Qt::CaseInsensitive) == 0 || results.size() == 1)
        theTableView->selectRow(0);
}

void SearchVCor::tableViewSelectionDidChange(int row) {
    SearchController& c = SearchController::shared();
    c.stopLoadingAimation();
    if (row < 0 || row >= results.size()) return;
    switch (c.mDisplayingMode()) {
    case Display::noresult_stop: return;
    case Display::noresult_supersearch:
    case Display::normal_first_cell_super:
        if (c.mDisplayingMode() == Display::normal_first_cell_super && row != 0) break;
        platform::dispatchAfter(0.1, [] {
            SearchController& controller = SearchController::shared();
            if (Settings::mPreferredLanguage() == QLatin1String("it")) controller.doSuperSearch();
            else controller.trigerSearchByMode(Mode::google);
        });
        return;
    case Display::google_waiting: c.trigerSearchByMode(Mode::google); return;
    default: break;
    }
    const ResultModel& r = results.at(row);
    if (mSearchDetagliVCor && r.result_index) mSearchDetagliVCor->redisplayWebViewWithWordString(*r.result_index, r.result_mean);
}

} // namespace lumi
