// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SearchVCor.h"

#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "dictionary/SearchController.h"
#include "lookup/SearchDetagliVCor.h"
#include "lookup/SearchListLogic.h"
#include "lookup/SearchResultsModel.h"
#include "platform/Dispatch.h"
#include "tools/Alert.h"
#include "tools/MioColor.h"
#include "tools/Settings.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace lumi {

using Mode = SearchController::SearchMode;
using Display = SearchController::DisplayingMode;
using L = SearchListLogic;

namespace {

// Read from the controller at the moment of the call. Code that changes the display mode must
// therefore do so before it calls reloadTable() or resizeColumnByDiplayingMode(), which both take
// the mode from here.
QString displayRaw() {
    return SearchController::rawValue(SearchController::shared().mDisplayingMode());
}

constexpr int kRichRole = SearchResultsModel::kRichRole;

// Paints the formatted rows (rich text) and measures their height. Every other row (the history,
// headword and meaning columns) is one line, cut with an ellipsis however long its text is.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Works for measuring as well as painting, since the base class's sizeHint() also goes through
    // it. Turning wrapping off is not enough for one line: the base class turns a newline into a
    // line separator, which still forces a break, so every such character becomes a space.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(kRichRole).toString().isEmpty()) return;
        option->features &= ~QStyleOptionViewItem::WrapText;
        option->textElideMode = Qt::ElideRight;
        QString& text = option->text;
        for (QChar& c : text)
            if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString rich = index.data(kRichRole).toString();
        if (rich.isEmpty()) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // With its text cleared, the style draws just the background and the selection; the
        // document is then painted over them.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        doc.setHtml(rich);
        // The 8 pixels are the left margin of 4 used in the translate below and the same on the
        // right. The 5 above the text pairs with the 10 that sizeHint() adds to the height.
        doc.setTextWidth(option.rect.width() - 8);
        painter->save();
        painter->translate(option.rect.topLeft() + QPoint(4, 5));
        doc.drawContents(painter);
        painter->restore();
    }
    // The rows' heights come from here, because the vertical header resizes to contents. A
    // formatted row is laid out at the cell's width to learn how far its text wraps.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString rich = index.data(kRichRole).toString();
        QSize base = QStyledItemDelegate::sizeHint(option, index);
        if (rich.isEmpty()) return {base.width(), base.height() + 10}; // one line
        QTextDocument doc;
        doc.setHtml(rich);
        // A cell 280 wide gives 272 for the text, one 50 wide gives the minimum of 100, and an
        // option without a width falls back to 300.
        doc.setTextWidth(qMax(100, option.rect.width() > 0 ? option.rect.width() - 8 : 300));
        return {base.width(), int(doc.size().height()) + 10};
    }
};

} // namespace

// A QPointer, so it turns null by itself when the page is destroyed; shared() returns null then,
// and also before the first page is constructed.
QPointer<SearchVCor> SearchVCor::sShared;

SearchVCor::SearchVCor(QWidget* parent) : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    auto* listSide = new QWidget(splitter);
    auto* layout = new QVBoxLayout(listSide);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(4);
    // The captions are more than labels: resetSerchModeBySender() looks the search mode up by the
    // button's text, and a caption missing from the controller's table means the normal mode. The
    // order counts too, as the first and second buttons are picked by position below.
    for (const char* caption : {"查词", "原型", "全文", "词根", "翻译"}) {
        auto* button = new QPushButton(QString::fromUtf8(caption), listSide);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this,
                [this, button] { clickAdvanceSearchButtonWithSender(button); });
        buttons->addWidget(button);
        theModeButtons.append(button);
    }
    theOriginSearchButton = theModeButtons.at(1);
    // The first button is highlighted although mCurrentModeButton is still null;
    // resetSerchModeBySender() treats null as the normal mode.
    for (QPushButton* b : theModeButtons)
        b->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; border-radius: 3px; padding: 3px 8px; }")
                .arg(b == theModeButtons.first() ? MioColor::shared().MainColor.name()
                                                 : MioColor::shared().SmokeWhite.name()));
    auto* flagRow = new QHBoxLayout();
    theDisplayModeFlag = new QLabel(listSide);
    theDisplayModeFlag->setTextFormat(Qt::PlainText); // it quotes the typed text
    mLoadingIndicator = new QProgressBar(listSide);
    mLoadingIndicator->setRange(0, 0); // spinning
    mLoadingIndicator->setMaximumSize(60, 6);
    mLoadingIndicator->setTextVisible(false);
    mLoadingIndicator->hide();
    mCleanHistoryButton = new QPushButton(QStringLiteral("清除历史"), listSide);
    mCleanHistoryButton->setFlat(true);
    mCleanHistoryButton->setToolTip(QStringLiteral("清除历史记录"));
    connect(mCleanHistoryButton, &QPushButton::clicked, this, [this] { clickClearHistoryWithSender(); });
    flagRow->addWidget(theDisplayModeFlag, 1);
    flagRow->addWidget(mLoadingIndicator);
    flagRow->addWidget(mCleanHistoryButton);

    theTableView = new QTableView(listSide);
    mModel = new SearchResultsModel(this);
    theTableView->setModel(mModel);
    theTableView->setItemDelegate(new RowDelegate(theTableView));
    theTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    theTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    theTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    theTableView->setShowGrid(false);
    theTableView->setWordWrap(true);
    theTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theTableView->horizontalHeader()->hide();
    theTableView->verticalHeader()->hide();
    theTableView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // setModel() gives the view a new selection model, so this connection has to be made after it.
    // Clicks, arrow keys and selections made in code all arrive here, with -1 when no row is
    // current.
    connect(theTableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                tableViewSelectionDidChange(current.isValid() ? current.row() : -1);
            });
    layout->addLayout(buttons);
    layout->addLayout(flagRow);
    layout->addWidget(theTableView, 1);

    auto* detailSide = new QWidget(splitter);
    auto* detailLayout = new QVBoxLayout(detailSide);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    // "containSearchDetagliVCor"
    mSearchDetagliVCor = new SearchDetagliVCor(detailSide);
    detailLayout->addWidget(mSearchDetagliVCor);
    // The cover is in no layout. It lies over the detail view as a sibling, which is why it is
    // raised here and why resizeEvent() and showEmptyDetail() set its geometry by hand.
    mEmptySearchView = new QWidget(detailSide);
    mEmptySearchView->setAutoFillBackground(true);
    QPalette white = mEmptySearchView->palette();
    white.setColor(QPalette::Window, Qt::white);
    mEmptySearchView->setPalette(white);
    mEmptySearchView->raise();
    splitter->addWidget(listSide);
    splitter->addWidget(detailSide);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 5);
    splitter->setSizes({280, 700});

    // Single shot and restarted by each reload that has a headword, so the automatic choice comes
    // only once the list has stood unchanged for 300 ms. While someone types quickly, the rows in
    // between are not opened.
    mFirstCellTimer = new QTimer(this);
    mFirstCellTimer->setSingleShot(true);
    mFirstCellTimer->setInterval(300);
    connect(mFirstCellTimer, &QTimer::timeout, this,
            [this] { trigerSelectFirstCellWithMomentWord(mFirstCellWord, false); });
    sShared = this;
    connectToSearchController();
}

// The page is the context object of each connection, so they end with it. A starting search hides
// the clear-history button, and the end of the search does not bring it back: that is left to
// cleanHistoryButtonShown.
void SearchVCor::connectToSearchController() {
    SearchController* c = &SearchController::shared();
    connect(c, &SearchController::searchStarted, this, [this](quint64) {
        if (mLoadingIndicator) mLoadingIndicator->show();
        if (mCleanHistoryButton) mCleanHistoryButton->hide();
    });
    connect(c, &SearchController::searchFinished, this, [this](quint64) {
        if (mLoadingIndicator) mLoadingIndicator->hide();
    });
    connect(c, &SearchController::searchResults, this,
            [this](const QList<ResultModel>& records, bool offerSuperSearch, quint64) {
                showSearchResults(records, offerSuperSearch);
            });
    connect(c, &SearchController::searchModeLabelTextChanged, this, [this](const QString& text) {
        if (theDisplayModeFlag) theDisplayModeFlag->setText(text);
    });
    connect(c, &SearchController::searchModeLabelColorChanged, this, [this](const QColor& color) {
        if (!theDisplayModeFlag) return;
        QPalette palette = theDisplayModeFlag->palette();
        palette.setColor(QPalette::WindowText, color);
        theDisplayModeFlag->setPalette(palette);
    });
    connect(c, &SearchController::cleanHistoryButtonShown, this, [this](bool shown) {
        if (mCleanHistoryButton) mCleanHistoryButton->setVisible(shown);
    });
}

SearchVCor::~SearchVCor() = default;

SearchVCor* SearchVCor::shared() {
    return sShared.data();
}

// Removes plain spaces only, so a tab still counts as text. The copy is needed because remove()
// edits the string in place.
bool SearchVCor::isEmptySearchingText() const {
    return QString(mTypedText).remove(' ').isEmpty();
}

// Runs each time the page appears, so a changed language setting takes effect on the next showing.
// The history is read again only when the box is empty; otherwise the results already listed stay.
void SearchVCor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setupSegmentControl();
    if (mCleanHistoryButton) mCleanHistoryButton->setWindowOpacity(0.6);
    if (isEmptySearchingText()) refetchAllHistoriedThenReload();
}

void SearchVCor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mEmptySearchView && mEmptySearchView->parentWidget())
        mEmptySearchView->setGeometry(mEmptySearchView->parentWidget()->rect());
    resizeColumnByDiplayingMode();
}

void SearchVCor::setupSegmentControl() {
    if (!theOriginSearchButton) return;
    theOriginSearchButton->setVisible(Settings::mPreferredLanguage() != QLatin1String("en"));
}

// Depends on the current display mode as well as the width, so it has to run again after either
// changes. With a viewport of 286 the usable width is 280: a formatted mode gives it all to the
// headword, any other mode splits it into 200 for the headword and 80 for the meaning.
void SearchVCor::resizeColumnByDiplayingMode() {
    FixTableViewWidth = qMax(0, theTableView->viewport()->width() - 6);
    const int width = int(FixTableViewWidth);
    if (L::isFormattedMode(displayRaw())) {
        theTableView->setColumnWidth(0, width);
        theTableView->setColumnHidden(1, true);
    } else {
        theTableView->setColumnHidden(1, false);
        theTableView->setColumnWidth(0, qMax(0, width - 80));
        theTableView->setColumnWidth(1, 80);
    }
}

void SearchVCor::resetSerchModeBySender(QPushButton* sender) {
    SearchController& c = SearchController::shared();
    c.setSearchMode(sender ? c.mAllSearchModes.value(sender->text(), Mode::normal) : Mode::normal);
}

// Takes each edit of the search field. The search mode is set again from the current button first,
// so a mode the controller was left in by something else does not carry over into the new text.
void SearchVCor::ChangeEditingWithSearchingText(const QString& text) {
    SearchController& c = SearchController::shared();
    resetSerchModeBySender(mCurrentModeButton);
    // Has to come before mTypedText and results are replaced: the decision compares the new text
    // with the previous one and takes the word from the rows still listed. Remembering the
    // headword lets the next check refuse to record it twice running.
    if (auto record = L::recordOnClearing(text, mTypedText, displayRaw(), results, mInsertedHistoryString)) {
        mInsertedHistoryString = record->first;
        CoreDataManager::shared().insertHistoryWithHistoryParoleString(record->first, record->second);
    }
    mTypedText = text;
    c.setTypedText(text);
    if (text.isEmpty()) {
        // The history wins: what waited is not searched, and an answer still to come is dropped
        // (by the controller); the running count ends on the empty text and searches nothing.
        c.clearStackedSearchingTexts();
        refetchAllHistoriedThenReload();
        return;
    }
    c.setSearchingTextWithSearchingText(text);
    switch (c.mSearchMode) {
    case Mode::normal:
        c.doSearchWithBufferTimerAfterTimes(30);
        break;
    case Mode::google:
        // The mode must be set before presentRows(), which reads it to decide on rich text and
        // column widths.
        c.setMDisplayingMode(Display::google_waiting);
        presentRows({L::placeholderRow(text)}, true); // at once; the translation runs when chosen
        break;
    default:
        c.doSearchWithBufferTimerAfterTimes(50);
        break;
    }
}

// The button is stored as current so that later typing keeps its mode. The controller's search
// mode is set before the search is triggered, as that call passes no mode of its own.
void SearchVCor::clickAdvanceSearchButtonWithSender(QPushButton* sender) {
    SearchController& c = SearchController::shared();
    mCurrentModeButton = sender;
    c.stopLoadingAimation();
    for (QPushButton* b : theModeButtons) {
        const QColor back =
            b == sender ? MioColor::shared().MainColor : QColor::fromRgbF(0.93f, 0.93f, 0.93f);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; border-radius: 3px; padding: 3px 8px; }")
                .arg(back.name()));
    }
    resetSerchModeBySender(sender);
    resizeColumnByDiplayingMode();
    c.trigerSearchByMode(std::nullopt);
}

// Reads the history from the store on each call and also leaves it in the shared study data. The
// display mode is set before presentRows(), since the rows are built and later chosen according to
// it. An empty history still gives one row, under a mode of its own, so the list is never blank.
void SearchVCor::refetchAllHistoriedThenReload() {
    results.clear();
    // The history is no part of the study data's load: it is read here, loaded or not.
    StudyDataController& model = StudyDataController::signalSource();
    model.allHistorys = CoreDataManager::shared().fetchAllHistorys();
    QList<ResultModel> rows;
    for (History* h : model.allHistorys)
        rows.append(L::historyRow(h->historyParoleString(), h->historyKey(), h->historyID()));
    SearchController& c = SearchController::shared();
    if (rows.isEmpty()) {
        c.setMDisplayingMode(Display::noresult_stop);
        rows.append(L::emptyHistoryRow());
    } else {
        c.setMDisplayingMode(Display::history);
    }
    c.stopLoadingAimation();
    // Passed as no answer, so the detail view keeps the word it shows.
    presentRows(rows, false);
}

// Blocks until the dialog is answered; anything but the first button leaves the history untouched.
// Afterwards the list is built from a fresh read, which supplies the row for an empty history.
void SearchVCor::clickClearHistoryWithSender() {
    Alert::Spec spec;
    spec.messageText = QString();
    spec.informativeText = QStringLiteral("清除历史记录");
    spec.style = Alert::Style::Warning;
    spec.buttons = {QStringLiteral("确认清除"), QStringLiteral("取消")};
    if (Alert::runModal(spec) != Alert::kFirstButton) return;
    CoreDataManager::shared().clearHistory();
    refetchAllHistoriedThenReload();
}

void SearchVCor::showSearchResults(const QList<ResultModel>& records, bool offerSuperSearch) {
    SearchController& c = SearchController::shared();
    // The box may have been emptied since the controller let these through: the history stays.
    if (isEmptySearchingText()) return;
    resizeColumnByDiplayingMode();
    // The rows are arranged with the display mode as it stands before the answer. If the
    // arrangement asks for another mode, that one is set before presentRows() reads it; a raw
    // value the controller does not know leaves the mode unchanged.
    const L::Arranged arranged =
        L::arrangeResults(records, offerSuperSearch, SearchController::rawValue(c.mSearchMode), displayRaw(),
                          c.getSearchingText());
    if (arranged.displayMode) {
        if (auto mode = SearchController::displayingModeFromRawValue(*arranged.displayMode))
            c.setMDisplayingMode(*mode);
    }
    presentRows(arranged.rows, true);
}

// A row outside the list is ignored. If the row is already the current one, no currentRowChanged
// follows and the detail view is not refreshed.
void SearchVCor::selectResultRow(int row) {
    if (row < 0 || row >= mModel->rowCount()) return;
    // The current row is what the list follows (currentRowChanged); selecting alone shows nothing.
    theTableView->selectionModel()->setCurrentIndex(
        mModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The one place where the list's rows are replaced on screen, for history and answers alike. It
// expects the display mode to be set already. A first row without a headword stops the timer, so a
// choice pending from the earlier rows cannot act on these.
void SearchVCor::presentRows(const QList<ResultModel>& rows, bool isAnswer) {
    results = rows;
    reloadTable();
    resizeColumnByDiplayingMode(); // a reset model shows every column again
    const bool headword = !results.isEmpty() && results.first().result_index;
    if (headword) {
        mFirstCellWord = *results.first().result_index;
        mFirstCellTimer->start(); // each reload replaces the pending one
    } else {
        mFirstCellTimer->stop();
    }
    // The rows of a new text: the detail view shows the first row when it is chosen by itself
    // (the exact headword, or the only row), and no word at all otherwise, never the word of an
    // earlier text.
    if (!isAnswer) return;
    SearchController& c = SearchController::shared();
    const QString display = displayRaw();
    // Asks the same question the timer will ask when it fires, with userClick false in both. If
    // the first row is about to be shown, the cover stays as it is instead of flashing up for 300
    // ms. A first row that would start a deeper search or a translation does not count as shown.
    const bool firstShown =
        headword &&
        L::shouldSelectFirstRow(mFirstCellWord, false, display, c.getSearchingText(), results.size()) &&
        L::choiceForRow(0, results.size(), display) == L::Choice::Show;
    if (!firstShown) showEmptyDetail();
}

void SearchVCor::showEmptyDetail() {
    if (mSearchDetagliVCor && mSearchDetagliVCor->hasDisplayedWord())
        mSearchDetagliVCor->clearDisplayedWord();
    if (mEmptySearchView) {
        // The splitter may have changed the detail side's size since the last resizeEvent() of the
        // page, so the geometry is taken afresh.
        if (QWidget* side = mEmptySearchView->parentWidget()) mEmptySearchView->setGeometry(side->rect());
        mEmptySearchView->show();
        mEmptySearchView->raise();
    }
}

// Does nothing unless a choice is pending. The timer is stopped first so that the same choice
// cannot happen a second time.
void SearchVCor::fireFirstCellTimerForTests() {
    if (!mFirstCellTimer->isActive()) return;
    mFirstCellTimer->stop();
    trigerSelectFirstCellWithMomentWord(mFirstCellWord, false);
}

// Touches no widget state, which lets the model call it for each row during a reset. When there
// are no context lines the result is the headword alone.
QString SearchVCor::GenerateDisPlayAttrStringWithIndex(const QString& index, const QString& mainPart,
                                                       const QString& searching, const QString& displayMode) {
    QString html =
        QStringLiteral("<div style='line-height:120%'><span style='font-size:14px; font-weight:500'>") +
        index.toHtmlEscaped() + QStringLiteral("</span>");
    const QStringList lines = L::contextLines(index, mainPart, searching, displayMode);
    if (!lines.isEmpty()) {
        QString context = lines.join(QLatin1Char('\n'));
        QString marked;
        // Found without regard to case, then cut from the original text so its spelling is kept:
        // for "La casa" and "CASA" the position is 3 and "casa" is marked. Only the first
        // occurrence is marked. An empty search is excluded because it would match at 0 and mark
        // nothing.
        const qsizetype at = searching.isEmpty() ? -1 : context.toLower().indexOf(searching.toLower());
        if (at >= 0) {
            // The three pieces are escaped after the cut. Escaping first would shift the position
            // and let a search match inside an entity such as "&amp;".
            marked = context.left(at).toHtmlEscaped() +
                     QStringLiteral("<span style='color:#333; background-color:") +
                     MioColor::shared().MainColor.name() + QStringLiteral("'>") +
                     context.mid(at, searching.size()).toHtmlEscaped() + QStringLiteral("</span>") +
                     context.mid(at + searching.size()).toHtmlEscaped();
        } else {
            marked = context.toHtmlEscaped();
        }
        // Comes after the escaping, or the inserted break tags would be shown as text.
        marked.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += QStringLiteral("<br><span style='font-size:12px; color:#878787'>") + marked +
                QStringLiteral("</span>");
    }
    return html + QStringLiteral("</div>");
}

void SearchVCor::reloadTable() {
    // Clearing the current row would otherwise emit currentRowChanged with no row, and the handler
    // would stop the loading animation for a mere reload. With no current row left, choosing row 0
    // afterwards is a real change and does reach the handler.
    const QSignalBlocker blocker(theTableView->selectionModel());
    theTableView->clearSelection();
    theTableView->selectionModel()->clearCurrentIndex();
    mModel->setResults(results, displayRaw());
}

// Called by the timer with the headword stored when the rows were listed, and with userClick true
// for an explicit request. The rule is checked against the present mode, searched text and rows,
// not those of the moment the timer started.
void SearchVCor::trigerSelectFirstCellWithMomentWord(const QString& momentWord, bool userClick) {
    SearchController& c = SearchController::shared();
    if (results.isEmpty()) return;
    if (!L::shouldSelectFirstRow(momentWord, userClick, displayRaw(), c.getSearchingText(), results.size()))
        return;
    // Selecting a row that is already current emits no currentRowChanged, so the handler is called
    // directly.
    if (theTableView->currentIndex().row() == 0) {
        tableViewSelectionDidChange(0); // choosing the chosen row again acts again
        return;
    }
    theTableView->selectRow(0);
}

// The single handler for a chosen row, however it was chosen. The row may be -1 or a row that
// stands for an action, so choiceForRow() decides first, and only Show goes on to read the record.
void SearchVCor::tableViewSelectionDidChange(int row) {
    SearchController& c = SearchController::shared();
    c.stopLoadingAimation();
    const QString display = displayRaw();
    switch (L::choiceForRow(row, results.size(), display)) {
    case L::Choice::Nothing:
        return;
    case L::Choice::SuperSearch:
        // Delayed by 0.1 s, so the new search replaces the rows after this selection signal has
        // been handled. The lambda captures nothing of the page and stays valid if the page is
        // destroyed meanwhile. Italian gets the deeper search, other languages the translation.
        platform::dispatchAfter(0.1, [] {
            SearchController& controller = SearchController::shared();
            if (Settings::mPreferredLanguage() == QLatin1String("it"))
                controller.doSuperSearch();
            else
                controller.trigerSearchByMode(Mode::google);
        });
        return;
    case L::Choice::Translate:
        c.trigerSearchByMode(Mode::google);
        return;
    case L::Choice::Show:
        break;
    }
    // A copy, so the record stays intact even if a call below leads to results being replaced.
    // Reading it relies on choiceForRow() giving Show only for a row inside the list.
    const ResultModel r = results.at(row);
    if (mEmptySearchView && !mEmptySearchView->isHidden()) mEmptySearchView->hide();
    // Both optionals are dereferenced below without a test, so shouldRecordChosenRow() may say yes
    // only when the row has a headword and a meaning. The check uses the mode read before the row
    // was acted on.
    if (L::shouldRecordChosenRow(row, r, display, mInsertedHistoryString)) {
        mInsertedHistoryString = r.result_index;
        CoreDataManager::shared().insertHistoryWithHistoryParoleString(*r.result_index, *r.result_mean);
    }
    if (mSearchDetagliVCor) {
        mSearchDetagliVCor->isEXMode = false;
        // A missing headword becomes an empty string, while the meaning is passed on as an
        // optional, so its absence remains visible to the detail view.
        mSearchDetagliVCor->redisplayWebViewWithWordString(r.result_index.value_or(QString()), r.result_mean);
    }
}

} // namespace lumi
