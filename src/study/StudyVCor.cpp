// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/StudyVCor.h"

#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "platform/Dispatch.h"
#include "study/StudyListsTable.h"
#include "study/StudyLog.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsSelectionBar.h"
#include "study/WordsVCor.h"
#include "tools/MioColor.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace lumi {

QPointer<StudyVCor> StudyVCor::sHolder;

namespace {
std::function<void(std::function<void()>)>& countRunner() {
    static std::function<void(std::function<void()>)> runner;
    return runner;
}
} // namespace

void StudyVCor::setCountRunnerForTests(std::function<void(std::function<void()>)> runner) {
    countRunner() = std::move(runner);
}

StudyVCor::StudyVCor(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StudyVCor"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The left column: plan chart, the buttons, the lists table.
    theListContainerView = new QWidget(this);
    theListContainerView->setObjectName(QStringLiteral("theListContainerView"));
    theListContainerView->setFixedWidth(260);
    auto* left = new QVBoxLayout(theListContainerView);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    mPlanWebViewContainer = new QWidget(theListContainerView);
    mPlanWebViewContainer->setObjectName(QStringLiteral("mPlanWebViewContainer"));
    auto* planLayout = new QVBoxLayout(mPlanWebViewContainer);
    planLayout->setContentsMargins(0, 0, 0, 0);
    left->addWidget(mPlanWebViewContainer);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(10, 4, 10, 4);
    auto* title = new QLabel(QStringLiteral("学习列表"), theListContainerView);
    title->setStyleSheet(QStringLiteral("font-weight: 600; color: #555;"));
    buttons->addWidget(title);
    buttons->addStretch(1);
    theSynicButton = new QPushButton(QStringLiteral("同步"), theListContainerView);
    theSynicButton->setObjectName(QStringLiteral("theSynicButton"));
    theSynicButton->setToolTip(QStringLiteral("上传并下载学习数据"));
    theOptionsButton = new QPushButton(QStringLiteral("分组"), theListContainerView);
    theOptionsButton->setObjectName(QStringLiteral("theOptionsButton"));
    theNewListButton = new QPushButton(QStringLiteral("＋"), theListContainerView);
    theNewListButton->setObjectName(QStringLiteral("theNewListButton"));
    for (QPushButton* b : {theSynicButton, theOptionsButton, theNewListButton}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    left->addLayout(buttons);
    theListMenuLine = new QWidget(theListContainerView);
    theListMenuLine->setFixedHeight(1);
    left->addWidget(theListMenuLine);

    theListsTableView = new QTableView(theListContainerView);
    theListsTableView->setObjectName(QStringLiteral("theListsTableView"));
    left->addWidget(theListsTableView, 1);
    outer->addWidget(theListContainerView);

    auto* separator = new QWidget(this);
    separator->setFixedWidth(1);
    separator->setAutoFillBackground(true);
    separator->setStyleSheet(QStringLiteral("background: rgba(0,0,0,26);"));
    outer->addWidget(separator);

    // The right side: the word-list view, its empty notice and the selection bar.
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    theWordsContainerView = new QWidget(right);
    theWordsContainerView->setObjectName(QStringLiteral("theWordsContainerView"));
    auto* wordsLayout = new QVBoxLayout(theWordsContainerView);
    wordsLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(theWordsContainerView, 1);
    // Lies over the word area; the word list shows it while its list has no words.
    mEmptyDataView = new QLabel(QStringLiteral("当前列表没有单词"), theWordsContainerView);
    mEmptyDataView->setObjectName(QStringLiteral("mEmptyDataView"));
    static_cast<QLabel*>(mEmptyDataView)->setAlignment(Qt::AlignCenter);
    mEmptyDataView->hide();
    theWordsContainerView->installEventFilter(this);
    mSelectionBar = new WordsSelectionBar(right);
    // The bar's buttons do not widen the window: a narrow window clips them.
    mSelectionBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    rightLayout->addWidget(mSelectionBar);
    outer->addWidget(right, 1);

    // viewDidLoad
    sHolder = this;
    setupListTableView();
    setupPlanWebView();
    {
        QPalette p = mEmptyDataView->palette();
        p.setColor(QPalette::Window, MioColor::shared().SmokeWhite);
        mEmptyDataView->setPalette(p);
        mEmptyDataView->setAutoFillBackground(true);
    }
    setupWordsVCorContainer();
    setupMenus();

    // The page reloads its lists, on a later turn of the main queue, whenever the study data
    // changed or its rings are to be counted again.
    StudyDataController& model = StudyDataController::signalSource();
    connect(&model, &StudyDataController::studyDataChanged, this, [this] {
        // Shown before the study data was there: the select-list step runs once the current
        // list can be checked against the lists. The word list shows an ordinary list from this
        // same announcement, so only the learned words (whose memory filter the step sets) are
        // handed to it again.
        if (mSelectWhenLoaded) {
            mSelectWhenLoaded = false;
            const IndexPath current = WordsVCor::mCurrentListIndexPath();
            if (current.section == -2)
                setMainWordsVCorByIndexPath(current);
            else
                Settings::setCurrentListIndexWithIndexPath(current);
        }
        postReloadLists();
    });
    connect(&model, &StudyDataController::studyListsNeedReload, this, &StudyVCor::postReloadLists);
}

StudyVCor::~StudyVCor() = default;

void StudyVCor::postReloadLists() {
    if (mReloadPosted) return;
    mReloadPosted = true;
    QPointer<StudyVCor> self(this);
    platform::dispatchMain([self] {
        if (!self) return;
        self->mReloadPosted = false;
        self->reloadLists();
    });
}

bool StudyVCor::eventFilter(QObject* watched, QEvent* event) {
    // Over the cards: the pie header and the word list's buttons stay within reach.
    if (watched == theWordsContainerView && event->type() == QEvent::Resize)
        mEmptyDataView->setGeometry(mWordsVC ? mWordsVC->cardsAreaIn(theWordsContainerView)
                                             : theWordsContainerView->rect());
    return QWidget::eventFilter(watched, event);
}

bool StudyVCor::handsLearnedWordsOnLoad() const {
    return mSelectWhenLoaded && WordsVCor::mCurrentListIndexPath().section == -2;
}

StudyVCor* StudyVCor::holder() {
    return sHolder.data();
}

void StudyVCor::setupListTableView() {
    QPalette white = theListContainerView->palette();
    white.setColor(QPalette::Window, Qt::white);
    theListContainerView->setPalette(white);
    theListContainerView->setAutoFillBackground(true);
    QPalette line = theListMenuLine->palette();
    line.setColor(QPalette::Window, palette().color(QPalette::Window));
    theListMenuLine->setPalette(line);
    theListMenuLine->setAutoFillBackground(true);

    mTableModel = new StudyListsTableModel(this);
    mCellDelegate = new ListCellDelegate(this);
    QTableView* t = theListsTableView;
    t->setModel(mTableModel);
    t->setItemDelegate(mCellDelegate);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->setShowGrid(false);
    t->setFrameShape(QFrame::NoFrame);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setFocusPolicy(Qt::ClickFocus);
    t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The current list is marked by the row background, not by the table's selection.
    t->setStyleSheet(
        QStringLiteral("QTableView { background: white; selection-background-color: transparent; "
                       "selection-color: palette(text); outline: 0; }"));
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(t, &QTableView::customContextMenuRequested, this, &StudyVCor::showListMenuAt);
    // Any change of the table's row, by click or by arrow key, chooses the list; the table's row
    // follows the current list (highlightCellWithIndexPath), which chooses nothing.
    // (The table's own choice of a first row when it takes the focus selects nothing.)
    connect(t->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!mFollowingCurrentList && !selected.isEmpty())
                    tableViewSelectionDidChange(selected.indexes().first().row());
            });
    // An editor closed without a commit (Escape) ends the rename.
    connect(mCellDelegate, &QAbstractItemDelegate::closeEditor, this, [this](QWidget*, auto hint) {
        if (hint == QAbstractItemDelegate::RevertModelCache) mEditingListID.reset();
    });
    mPlanWebViewContainerHeight = mStudyPlanHeight;
    mPlanWebViewContainer->setFixedHeight(mPlanWebViewContainerHeight);
}

void StudyVCor::setupWordsVCorContainer() {
    if (mWordsVC) return;
    // The word list comes from its registered scene when there is one, else it is made here.
    QWidget* made = SupportTools::getStoryBoardControllerByIDWithIdentifier(QStringLiteral("WordsVCor"));
    auto* words = qobject_cast<WordsVCor*>(made);
    if (!words) {
        delete made;
        words = new WordsVCor();
    }
    mWordsVC = words;
    words->setParent(theWordsContainerView);
    theWordsContainerView->layout()->addWidget(words);
}

void StudyVCor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // viewDidAppear: each time the page comes into view (its tab chosen).
    isReady = true;
    // The current list is shown, and lists regrouped before the page existed (or while it was
    // away) are counted, on the next turn, once the page is on screen: the page is first shown
    // with the main window, and the study store is not opened before start-up has finished.
    QPointer<StudyVCor> self(this);
    platform::dispatchMain([self] {
        if (!self) return;
        // Not before the study data is there: the current list cannot be checked yet, and the
        // load's announcement reloads the page and the word list.
        if (!StudyDataController::signalSource().isLoaded()) {
            self->mSelectWhenLoaded = true;
            return;
        }
        self->setMainWordsVCorByIndexPath(WordsVCor::mCurrentListIndexPath());
        if (!self->mMemoStacks || StudyDataController::shared().shouldReloadLists()) self->reloadLists();
    });
}

void StudyVCor::setMainWordsVCorByIndexPath(const IndexPath& indexPath, const QString& /*mode*/) {
    Settings::setCurrentListIndexWithIndexPath(indexPath);
    WordsVCor::setMCurrentListIndexPath(indexPath);
    highlightCellWithIndexPath(indexPath);
    if (WordsVCor* words = WordsVCor::holder())
        words->tryHandleIndexPathThenRedisplayWithCurrentIndex(indexPath);
}

StudyListRows StudyVCor::rows() const {
    return StudyListRows::ofModel(StudyDataController::signalSource());
}

int StudyVCor::numberOfRows() const {
    if (!mMemoStacks) return 0;
    return int(mMemoStacks->lists.size() + mMemoStacks->chapters.size());
}

std::optional<IndexPath> StudyVCor::convertRowToIndexPathWithRow(qsizetype row) const {
    return rows().convertRowToIndexPathWithRow(row);
}

std::optional<qsizetype> StudyVCor::highlightedRow() const {
    return rows().rowOfIndexPath(mHighlighted);
}

void StudyVCor::highlightCellWithIndexPath(const IndexPath& indexPath) {
    mHighlighted = indexPath;
    if (mTableModel) mTableModel->repaintAll();
    // The table's own row goes with it, so that the arrow keys go on from the current list.
    if (QItemSelectionModel* selection = theListsTableView ? theListsTableView->selectionModel() : nullptr) {
        const auto row = rows().rowOfIndexPath(indexPath);
        mFollowingCurrentList = true;
        if (row && *row < mTableModel->rowCount())
            selection->setCurrentIndex(mTableModel->index(int(*row), 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            selection->clear();
        mFollowingCurrentList = false;
    }
}

ListCellContent StudyVCor::cellContentForRow(qsizetype row) const {
    ListCellContent c;
    const auto path = convertRowToIndexPathWithRow(row);
    if (!path) return c;
    const StudyDataController& model = StudyDataController::signalSource();
    const QList<List*>& lists = path->section == 1 ? model.studyBookChapters : model.studyLists;
    if (path->item == 0)
        c.sectionTitle = path->section == 0 ? QStringLiteral("单词本") : QStringLiteral("单词书");
    if (path->item < lists.size()) c.listName = studyListDisplayName(lists.at(path->item)->list_name());
    const MemoStack* stack = mMemoStacks ? mMemoStacks->at(*path) : nullptr;
    const int total = stack ? stack->total : 0;
    // A list without words (or not counted yet) shows 0 and no ring.
    c.numText = QString::number(total);
    c.numFontSize = listNumFontSize(total);
    if (!stack || total <= 0) return c;
    c.ringVisible = true;
    c.ring = ringSegments(double(stack->memo_start) / total, double(stack->memo_known) / total,
                          double(stack->memo_familiar) / total, double(stack->memo_danger) / total);
    return c;
}

void StudyVCor::tableViewSelectionDidChange(qsizetype row) {
    if (row < 0) return;
    if (const auto path = convertRowToIndexPathWithRow(row)) setMainWordsVCorByIndexPath(*path);
}

void StudyVCor::reloadLists() {
    StudyDataController& model = StudyDataController::shared();
    model.setShouldReloadLists(false);
    const bool curveMode =
        Settings::getDisplayingValueWithKey(Settings::Key::MemoMode) == Settings::Value::memo_mode_curve;
    // The words' values are copied here, on the main thread; the worker never sees the objects.
    auto input = std::make_shared<MemoCountInput>(MemoCountInput::copyFromModel(model, curveMode));
    input->memoMode = WordsOptionsPopVCor::memoMode();
    input->now = Curve::currentTime();
    const quint64 generation = mCountGate.begin();
    QPointer<StudyVCor> self(this);
    // The plan chart's data is counted with the stacks, from the same copies.
    auto job = [self, input, generation] {
        QJsonObject plan;
        MemoStacks stacks = preMakeListsData(*input, &plan);
        platform::dispatchMain([self, generation, stacks = std::move(stacks), plan]() mutable {
            if (self) self->applyMemoStacks(generation, std::move(stacks), plan);
        });
    };
    if (countRunner())
        countRunner()(job);
    else
        platform::dispatchGlobal(job);
}

void StudyVCor::applyMemoStacks(quint64 generation, MemoStacks stacks, const QJsonObject& plan) {
    // Only the latest request's count is shown: an older one that finishes last is dropped.
    if (!mCountGate.isLatest(generation)) {
        qCDebug(lcStudy) << "dropped the memory stacks of an older reload";
        return;
    }
    mCountGate.finish(generation);
    mMemoStacks = std::move(stacks);
    mCountedPlanData = plan;
    mTableModel->reload();
    if (holder()) refreshPlanData();
    highlightCellWithIndexPath(WordsVCor::mCurrentListIndexPath());
    emit listsReloaded();
}

void StudyVCor::regroupAllDataThenReloadLists() {
    StudyDataController::shared().regroupData();
}

} // namespace lumi
