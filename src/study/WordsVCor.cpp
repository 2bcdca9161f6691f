// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordsVCor.h"

#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/Word.h"
#include "lookup/EXSearchWindow.h"
#include "study/StudyLog.h"
#include "study/StudyVCor.h"
#include "study/WordCards.h"
#include "study/WordListRules.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsReading.h"
#include "study/WordsSelectionBar.h"
#include "tools/Alert.h"
#include "tools/MyDateFormatter.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>
#include <vector>

namespace lumi {

// Shows the words of the current list as cards, with a pie of their memory marks, a selection mode
// and reading aloud. The current list, its words and the displayed rows live in one static state,
// so the static methods work with or without a view; sHolder names the view to refresh if there is
// one. A refresh runs in a fixed order: find the list's words, fetch the rules, bring the curves
// up to now, then order and filter into ruledWords and feed the cards and the pie. Marks, menus
// and the reader use row numbers of ruledWords, so the marks are cleared whenever those rows are
// rebuilt.
QPointer<WordsVCor> WordsVCor::sHolder;

namespace {
struct ListState {
    // Unset until first asked for; mCurrentListIndexPath then fills it from the settings.
    std::optional<IndexPath> currentListIndexPath;
    // All words of the current list before ordering and filtering. The pie is computed from these,
    // the cards from ruledWords.
    QList<Word*> allNewAddWords;
    QList<Word*> ruledWords;
    WordsVCor::NotesEditorOpener notesEditor;
    std::function<std::unique_ptr<ReadingSpeechSink>()> sinkFactory;
};
// Built on first use and kept until the program ends, so it outlives each view and needs no
// initialisation order between source files.
ListState& state() {
    static ListState s;
    return s;
}
const QString kMemoUpdate = QStringLiteral("memo_update");

// The curve texts known to need no new forget point in the minute named: bringing such a text up to
// that minute gives the same text. Word → its text as it was left.
struct SettledCurves {
    QString minute;
    // The pointer serves only as a key and is never followed. An entry counts only while the
    // word's text still equals the stored one, so an edit made elsewhere is noticed.
    QHash<const Word*, QString> texts;
};
SettledCurves& settledCurves() {
    static SettledCurves s;
    return s;
}

// The forget point of one curve text brought up to now; none when the text is to stay as it is.
// `settled` tells whether the answer (or the text, when none) needs nothing more in this minute.
std::optional<QString> forgetPointUpToNow(const QString& text, const QDateTime& now, bool& settled) {
    // Stays false for a text that cannot be decoded, so that word is tried again on the next pass.
    settled = false;
    const auto curve = Curve::decodeWithCurveString(text);
    if (!curve) return std::nullopt;
    const auto out = SupportTools::encodeJsonFrom(Curve::curveAddForgetPointWithWordCurve(*curve, now));
    // A trailing forced forget point is where the next forget point is measured from, and it is
    // replaced by that point: such a curve moves again, so it is never taken as settled.
    const QJsonArray points = curve->value(QStringLiteral("points")).toArray();
    // An empty or missing points array gives an empty object, which matches neither value below,
    // so such a curve counts as settled.
    const QJsonObject last = points.isEmpty() ? QJsonObject() : points.last().toObject();
    // For example, a last point with type "forget" and mark "force" gives false, while "forget"
    // with another mark gives true.
    settled = !(last.value(QStringLiteral("type")) == QStringLiteral("forget") &&
                last.value(QStringLiteral("mark")) == QStringLiteral("force"));
    if (!out) return std::nullopt;
    // An unchanged text is reported as none, so the caller does not write to the word at all.
    if (*out == text) return std::nullopt;
    return out;
}

// Brings the forget point of every word's curve up to now (saved with the next save). The texts are
// worked on as plain values on several threads; a text already brought up to this minute is skipped.
void bringForgetPointsUpToNow(const QList<Word*>& words, const QDateTime& now) {
    SettledCurves& known = settledCurves();
    const QString minute = MyDateFormatter(MyDateFormatter::kMinuteTime).stringFromDate(now);
    // Settled answers hold for one minute only, so the first pass in a new minute starts from
    // nothing and looks at every curve again.
    if (known.minute != minute) {
        known.minute = minute;
        known.texts.clear();
    }
    struct Job {
        Word* word;
        QString text;
        std::optional<QString> out;
        bool settled = false;
    };
    std::vector<Job> jobs;
    jobs.reserve(size_t(words.size()));
    // Built afresh from the words of this pass, so entries of words that are no longer in the list
    // drop out when it replaces the old table at the end.
    QHash<const Word*, QString> settled;
    settled.reserve(words.size());
    for (Word* word : words) {
        const std::optional<QString> text = word->curve_points();
        // A word without a curve has nothing to bring forward and stays untouched.
        if (!text) continue;
        const auto it = known.texts.constFind(word);
        if (it != known.texts.cend() && *it == *text) {
            settled.insert(word, *text);
            continue;
        }
        jobs.push_back({word, *text, std::nullopt, false});
    }
    // Handles the half-open range from..to. The ranges of the threads do not overlap and jobs is
    // not resized while they run, so no lock is needed. now and jobs are captured by reference,
    // which is why the threads are joined before this function returns.
    const auto work = [&jobs, &now](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            jobs[i].out = forgetPointUpToNow(jobs[i].text, now, jobs[i].settled);
    };
    constexpr size_t kPerThread = 2000;
    // One thread per full 2000 jobs, at least 1 and at most 8 or the number of hardware threads:
    // 1999 jobs give 1, 5000 give 2, and 20000 give 10, cut to 8 or less. The inner max covers
    // hardware_concurrency(), which may return 0.
    const size_t threads = std::clamp<size_t>(
        jobs.size() / kPerThread, 1, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    if (threads == 1) {
        work(0, jobs.size());
    } else {
        std::vector<std::thread> pool;
        // Rounded up so the blocks cover every job: 5001 jobs on 2 threads give a step of 2501,
        // with blocks 0 to 2501 and 2501 to 5001.
        const size_t step = (jobs.size() + threads - 1) / threads;
        for (size_t from = step; from < jobs.size(); from += step)
            pool.emplace_back(work, from, std::min(jobs.size(), from + step));
        // The first block is left to the calling thread and started after the others, so it works
        // alongside them instead of only waiting.
        work(0, std::min(jobs.size(), step));
        // The results may be read only after every thread has finished; destroying a std::thread
        // that is still joinable would also end the program.
        for (std::thread& t : pool)
            t.join();
    }
    for (Job& job : jobs) {
        if (job.out) job.word->setCurve_points(*job.out);
        // Remembers the text the word now holds: the new one if it was written, otherwise the one
        // it had. The next pass in the same minute then skips it.
        if (job.settled) settled.insert(job.word, job.out ? *job.out : job.text);
    }
    known.texts = std::move(settled);
}
} // namespace

// ---- class-level state ----

void WordsVCor::registerStoryBoardController() {
    SupportTools::registerStoryBoardController(QStringLiteral("WordsVCor"), [] { return new WordsVCor(); });
}

// Null when no view exists or the last one has been destroyed, so callers have to test it.
WordsVCor* WordsVCor::holder() {
    return sHolder.data();
}

IndexPath WordsVCor::mCurrentListIndexPath() {
    if (!state().currentListIndexPath) state().currentListIndexPath = Settings::getCurrentLsitIndex();
    return *state().currentListIndexPath;
}

// Changes only the value in memory. The settings are not written here, and a later
// refetchThenResetCurrentList replaces the value with the stored one.
void WordsVCor::setMCurrentListIndexPath(const IndexPath& indexPath) {
    state().currentListIndexPath = indexPath;
}

QList<Word*> WordsVCor::all_new_add_words_in_the_list() {
    return state().allNewAddWords;
}

QList<Word*> WordsVCor::ruled_words_in_the_list() {
    return state().ruledWords;
}

void WordsVCor::setRuled_words_in_the_list(const QList<Word*>& words) {
    state().ruledWords = words;
}

// Refreshes only the unfiltered words. The displayed rows stay as they were until a redisplay
// orders and filters them again.
void WordsVCor::tryFindWordsInCurrentList() {
    state().allNewAddWords =
        WordListRules::wordsOfList(mCurrentListIndexPath(), StudyDataController::shared());
}

QString WordsVCor::getCurrentListName() {
    return WordListRules::listName(mCurrentListIndexPath(), StudyDataController::shared());
}

QString WordsVCor::getCurrentListUnicoID() {
    return WordListRules::listUnicoID(mCurrentListIndexPath(), StudyDataController::shared());
}

// The order matters: the words must be found before their curves are worked on, and rules and
// curves must be current before ordering and filtering, so that the rows and the pie come from the
// same state.
void WordsVCor::refetchRulesThenRedisplay() {
    tryFindWordsInCurrentList();
    WordsOptionsPopVCor::refetchRules();
    bringForgetPointsUpToNow(state().allNewAddWords, Curve::currentTime());
    if (WordsVCor* view = holder()) {
        view->redisplayTableViewByRule();
        view->redisplayItemsByRule();
    } else {
        // Without a view the rows still follow the list (the menus and reading read them).
        state().ruledWords = WordListRules::applyFilter(
            WordListRules::applyOrder(state().allNewAddWords, WordsOptionsPopVCor::order()),
            WordsOptionsPopVCor::curveMemos());
    }
}

void WordsVCor::tryRegroupAllDataThenDisplayByRule() {
    // The word list (while it exists) redisplays from the regroup's studyDataChanged.
    StudyDataController::shared().regroupData();
}

void WordsVCor::refetchThenResetCurrentList() {
    state().currentListIndexPath = Settings::getCurrentLsitIndex();
}

// Empties the list state and the notes opener; the speech sink factory stays as it was set.
void WordsVCor::resetForTests() {
    state().currentListIndexPath.reset();
    state().allNewAddWords.clear();
    state().ruledWords.clear();
    state().notesEditor = nullptr;
}

void WordsVCor::setNotesEditorOpener(NotesEditorOpener opener) {
    state().notesEditor = std::move(opener);
}

// Read once for each view, when its constructor sets up the reader, so it has to be set before the
// view is created.
void WordsVCor::setSpeechSinkFactoryForTests(std::function<std::unique_ptr<ReadingSpeechSink>()> factory) {
    state().sinkFactory = std::move(factory);
}

// ---- the view ----

WordsVCor::WordsVCor(QWidget* parent) : QWidget(parent), mMarking(std::make_unique<CardMarking>()) {
    setObjectName(QStringLiteral("WordsVCor"));
    // The newest view becomes the one the static methods refresh.
    sHolder = this;
    // Every change of the study data re-finds the current list's words and redisplays them.
    connect(&StudyDataController::signalSource(), &StudyDataController::studyDataChanged, this, [this] {
        // The study page then redisplays this list from the same announcement: once is enough.
        if (StudyVCor* page = StudyVCor::holder(); page && page->handsLearnedWordsOnLoad()) return;
        tryRefetchRulesThenRedisplay();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* pieContainer = new QWidget(this);
    pieContainer->setFixedHeight(int(mPieWebViewHeight));
    auto* pieLayout = new QVBoxLayout(pieContainer);
    pieLayout->setContentsMargins(0, 0, 0, 0);
    mPieWebView = new MyWKWebView(pieContainer);
    pieLayout->addWidget(mPieWebView);
    layout->addWidget(pieContainer);

    mWordsTableView = new WordCardsTable(this);
    layout->addWidget(mWordsTableView, 1);
    // Parented to the viewport so that it lies over the card area; the layout put on the viewport
    // below keeps it filling that area.
    mEmptyDataView = new QLabel(QStringLiteral("单词本当前没有显示内容"), mWordsTableView->viewport());
    mEmptyDataView->setAlignment(Qt::AlignCenter);
    mEmptyDataView->setStyleSheet(QStringLiteral("color: #888;"));
    mEmptyDataView->hide();
    (new QVBoxLayout(mWordsTableView->viewport()))->addWidget(mEmptyDataView);
    // The study page's empty notice follows the cards.
    mWordsTableView->installEventFilter(this);

    mActionsView = new QWidget(this);
    mActionsView->setObjectName(QStringLiteral("mActionsView"));
    auto* actions = new QHBoxLayout(mActionsView);
    actions->setContentsMargins(8, 4, 8, 4);
    mOptionsButton = new QToolButton(mActionsView);
    mOptionsButton->setText(QStringLiteral("设置"));
    mSelectButton = new QToolButton(mActionsView);
    mSelectButton->setObjectName(QStringLiteral("mSelectButton"));
    mSelectButton->setText(QStringLiteral("选择"));
    mSelectButton->setToolTip(QStringLiteral("选择单词以复制、移动、移除或标记"));
    mReadButton = new QToolButton(mActionsView);
    mReadButton->setText(QStringLiteral("朗读"));
    mPlayButton = new QToolButton(mActionsView);
    mPlayButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    mPlayButton->setToolTip(QStringLiteral("播放"));
    actions->addWidget(mOptionsButton);
    actions->addWidget(mSelectButton);
    actions->addStretch(1);
    actions->addWidget(mReadButton);
    actions->addWidget(mPlayButton);
    layout->addWidget(mActionsView);
    connect(mOptionsButton, &QToolButton::clicked, this,
            [this] { WordsOptionsPopVCor::shared().showWordsMenuWithSender(mOptionsButton); });
    connect(mSelectButton, &QToolButton::clicked, this, &WordsVCor::clickShowSelectionContainerWithSender);
    connect(mReadButton, &QToolButton::clicked, this, &WordsVCor::clickAutoReadWordsWithSender);
    connect(mPlayButton, &QToolButton::clicked, this, &WordsVCor::clickPlayButtonWithSender);

    // The reader's hooks use mReadingIndicator and mModel, which setupWordsTableView creates in
    // the next step, so no hook may run before that call has returned.
    setupSynthesizer();
    setupWordsTableView();
    // The first display once the event loop runs, when the study data is there; otherwise the
    // list stays empty until the load announces the data (start-up loads it after the window's
    // first paint).
    QTimer::singleShot(0, this, [] {
        if (StudyDataController::signalSource().isLoaded()) refetchRulesThenRedisplay();
    });
}

WordsVCor::~WordsVCor() {
    // The reader goes first, while the widgets and the model that its hooks use still exist.
    mReader.reset();
    // A newer view may already have taken the place; then it stays registered.
    if (sHolder == this) sHolder = nullptr;
}

void WordsVCor::setupWordsTableView() {
    const QString grey = QStringLiteral("background: rgb(240, 240, 240);");
    mWordsTableView->setStyleSheet(QStringLiteral("QTableView { %1 border: none; }").arg(grey));
    mModel = new WordCardsModel(this);
    mDelegate = new WordCardDelegate();
    mDelegate->setParent(this);
    // Marks are asked for at paint time and not stored in the model, so changing the selection
    // only needs a repaint of the viewport.
    mDelegate->isMarked = [this](int row) { return mMarking->isMarked(row); };
    mDelegate->showsMemoMark = [] { return WordsOptionsPopVCor::mark() == Settings::Value::mark_shown; };
    mWordsTableView->setModel(mModel);
    mWordsTableView->setItemDelegate(mDelegate);
    connect(mWordsTableView, &WordCardsTable::cardPressed, this, &WordsVCor::cardPressed);
    connect(mWordsTableView, &WordCardsTable::cardsDragged, this, &WordsVCor::cardsDragged);
    connect(mWordsTableView, &WordCardsTable::cardClicked, this, &WordsVCor::cardClicked);
    connect(mWordsTableView, &WordCardsTable::memoMarkClicked, this,
            [this](int row) { showWordMenu(row, QCursor::pos()); });
    connect(mWordsTableView, &WordCardsTable::cardMenuRequested, this, &WordsVCor::showWordMenu);

    // A child of the viewport, because visualRect, from which its position is computed, gives
    // viewport coordinates.
    mReadingIndicator = new QFrame(mWordsTableView->viewport());
    mReadingIndicator->setFixedSize(5, 32);
    mReadingIndicator->setStyleSheet(QStringLiteral("background: rgb(79, 201, 140); border: none;"));
    mReadingIndicator->hide();
    setupPieView();
}

void WordsVCor::setupPieView() {
    // Set before the page is loaded, so that this view is in place to receive the load's finish
    // and the page's messages.
    mPieWebView->enableCallDeviceWithDelegate(this);
    mPieWebView->page()->setBackgroundColor(Qt::transparent);
    mPieWebView->setStyleSheet(QStringLiteral("border-top: 1px solid lightgrey;"));
    mPieWebView->load(PageSchemes::urlForLocalPage(QStringLiteral("Curve/CurvePie.html")));
}

// Section -2 is the learning list, whose items stand for memory marks: item 3 selects
// "memo_familiar", while item 0 or an item above 4 falls back to "memo_all". That path hands over
// to the memo option click and does not redisplay here; every other section redisplays directly.
void WordsVCor::tryHandleIndexPathThenRedisplayWithCurrentIndex(const IndexPath& indexPath) {
    setMCurrentListIndexPath(indexPath);
    if (indexPath.section != -2) {
        refetchRulesThenRedisplay();
        return;
    }
    static const QStringList byItem = {QStringLiteral("memo_all"), QStringLiteral("memo_start"),
                                       QStringLiteral("memo_known"), QStringLiteral("memo_familiar"),
                                       QStringLiteral("memo_danger")};
    WordsOptionsPopVCor::trigerMemoOptionClickByMemoType(
        indexPath.item >= 1 && indexPath.item <= 4 ? byItem.at(indexPath.item) : byItem.first());
}

void WordsVCor::tryRefetchRulesThenRedisplay() {
    refetchRulesThenRedisplay();
}

// Rebuilds the rows from the words found last, so tryFindWordsInCurrentList has to run first when
// the list itself may have changed.
void WordsVCor::redisplayTableViewByRule() {
    state().ruledWords = WordListRules::applyFilter(
        WordListRules::applyOrder(state().allNewAddWords, WordsOptionsPopVCor::order()),
        WordsOptionsPopVCor::curveMemos());
    mModel->reload();
    // Marks are row numbers. After a new order or filter, row 3 may be another word, and a batch
    // action would hit that one.
    mMarking->clear();
    updateSelectionCount();
    updateEmptyDataView();
}

// The study page's notice is preferred when it exists. It is looked up on each call, since the
// page can appear or go during this view's life.
QWidget* WordsVCor::emptyDataView() const {
    StudyVCor* page = StudyVCor::holder();
    return page && page->mEmptyDataView ? page->mEmptyDataView : mEmptyDataView;
}

// Maps the card table into the container. mapTo needs a container that is an ancestor, so an
// unrelated one gives its own whole area and a null one an empty rectangle.
QRect WordsVCor::cardsAreaIn(const QWidget* container) const {
    if (!container || !container->isAncestorOf(mWordsTableView))
        return container ? container->rect() : QRect();
    return QRect(mWordsTableView->mapTo(container, QPoint(0, 0)), mWordsTableView->size());
}

void WordsVCor::updateEmptyDataView() {
    const bool empty = state().ruledWords.isEmpty();
    QWidget* notice = emptyDataView();
    // The page's notice is not in this view's layout, so it is placed over the cards by hand and
    // raised above them. The view's own label is hidden so that two notices never show together.
    if (notice != mEmptyDataView) {
        mEmptyDataView->hide();
        notice->setGeometry(cardsAreaIn(notice->parentWidget()));
        notice->raise();
    }
    notice->setVisible(empty);
}

bool WordsVCor::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the page's notice over the cards when the table moves or changes size. The own label
    // needs nothing here, because its layout in the viewport places it.
    if (watched == mWordsTableView && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        QWidget* notice = emptyDataView();
        if (notice != mEmptyDataView) notice->setGeometry(cardsAreaIn(notice->parentWidget()));
    }
    // The event is only watched: the table still receives it unless the base class filters it.
    return QWidget::eventFilter(watched, event);
}

// The pie is computed from all words of the list, with the filter passed along separately, so
// marks that are filtered out can still be counted. The call text is kept even if the page is not
// loaded yet.
void WordsVCor::redisplayItemsByRule() {
    const QJsonObject pie =
        WordListRules::pieObject(getCurrentListName(), WordsOptionsPopVCor::order(), state().allNewAddWords,
                                 WordsOptionsPopVCor::curveMemos());
    mLastPieCall = WordListRules::pieCallText(pie);
    feedPie();
}

void WordsVCor::feedPie() {
    // Until the page has finished loading its script cannot take the call. mLastPieCall keeps the
    // latest one, and mWKWebViewDidFinishWithWebView sends it then.
    if (!mPieLoaded || mLastPieCall.isEmpty()) return;
    mPieWebView->page()->runJavaScript(mLastPieCall);
}

void WordsVCor::mWKWebViewDidFinishWithWebView(MyWKWebView* webView) {
    if (webView != mPieWebView) return;
    mPieLoaded = true;
    // Before the study data is there the pie waits for the first redisplay.
    if (!StudyDataController::signalSource().isLoaded()) return;
    // An empty call means that no redisplay has prepared the pie yet, so it is built now;
    // otherwise the stored call is sent and nothing is computed again.
    if (mLastPieCall.isEmpty())
        redisplayItemsByRule();
    else
        feedPie();
}

void WordsVCor::mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) {
    if (action == QStringLiteral("click_memo")) {
        // A value that is not a string is ignored rather than read as an empty memo type.
        if (object.isString()) WordsOptionsPopVCor::trigerMemoOptionClickByMemoType(object.toString());
    } else if (action == QStringLiteral("click_option")) {
        // Under the order line the page reports (in page pixels), else under the pointer.
        const QJsonObject r = object.toObject();
        const double zoom = mPieWebView->zoomFactor();
        // Turns a page length into widget pixels: 40 at a zoom of 1.5 gives 60. A missing key
        // counts as 0, and the bound keeps an extreme number inside the range that qRound can
        // return as an int.
        const auto px = [&r, zoom](const char* key) {
            return qRound(qBound(-100000.0, r.value(QLatin1String(key)).toDouble() * zoom, 100000.0));
        };
        QRect anchor(px("x"), px("y"), px("width"), px("height"));
        // A missing width or height leaves the rectangle empty, and a stale position may lie
        // outside the pie; both fall back to a single pixel under the pointer.
        if (anchor.isEmpty() || !mPieWebView->rect().intersects(anchor))
            anchor = QRect(mPieWebView->mapFromGlobal(QCursor::pos()), QSize(1, 1));
        // Opened after the page's message handler has returned.
        QTimer::singleShot(0, this, [this, anchor] {
            WordsOptionsPopVCor::shared().showWordsMenuUnderAnchor(mPieWebView, anchor);
        });
    }
}

// ---- the cards ----

void WordsVCor::cardPressed(int row) {
    // Outside the selection mode a press changes nothing; the click that follows opens the word
    // instead.
    if (!mShowingSelectionView) return;
    mMarking->press(row);
    updateSelectionCount();
    mWordsTableView->viewport()->update();
}

void WordsVCor::cardsDragged(const QList<int>& rows) {
    // A drag across two or more cards starts the selection mode by itself. A drag within one card
    // does not, so a slightly moving click still opens its word.
    if (rows.size() > 1 && !mShowingSelectionView) {
        clickShowSelectionContainerWithSender();
        // The press that began this drag was ignored because the mode was still off, so it set no
        // select mode; it is set here before the rows are handed over.
        mMarking->mFirstSelectMode = QStringLiteral("ADD");
    }
    // The mode is read again because the step above may just have turned it on through the bar's
    // setSelectionMode callback.
    if (!mShowingSelectionView) return;
    mMarking->drag(rows);
    updateSelectionCount();
    mWordsTableView->viewport()->update();
}

void WordsVCor::cardClicked(int row) {
    if (mShowingSelectionView) return; // the press already toggled the card
    Word* word = mModel->wordAt(row);
    if (!word) return;
    const QString text = word->word_string().value_or(QString());
    if (!text.isEmpty()) showExSeachDetagliCardWithTheClickedWordString(text);
}

// ---- selection ----

WordsSelectionBar* WordsVCor::selectionBar() {
    WordsSelectionBar* bar = nullptr;
    if (StudyVCor* page = StudyVCor::holder()) bar = page->mSelectionBar;
    if (!bar) {
        // The word list on its own: a bar of its own under the cards.
        if (!mOwnSelectionBar) {
            mOwnSelectionBar = new WordsSelectionBar(this);
            // Ignored horizontally, so the buttons' widths do not force a minimum width on the
            // word list; the height is set by the bar's own animation.
            mOwnSelectionBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            // Inserted at the index of the actions row, which places it between the cards and that
            // row.
            static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(mActionsView),
                                                              mOwnSelectionBar);
        }
        bar = mOwnSelectionBar;
    }
    if (mInstalledBar != bar) {
        mInstalledBar = bar;
        // The bar may outlive this view (the study page keeps it).
        QPointer<WordsVCor> self(this);
        WordsSelection selection;
        selection.getSelectedWords = [self] { return self ? self->getSelectedWords() : QList<Word*>(); };
        selection.clearSelection = [self] {
            if (self) self->clearSelection();
        };
        selection.setSelectionMode = [self](bool on) {
            if (self) self->setSelectionMode(on);
        };
        selection.getCurrentListUnicoID = [] { return getCurrentListUnicoID(); };
        bar->setSelection(std::move(selection));
    }
    return bar;
}

// Turns the marked row numbers into words, in the order they were marked. With six rows displayed,
// marks 4, 1 and 9 give the words of rows 4 and 1; row 9 is skipped.
QList<Word*> WordsVCor::getSelectedWords() const {
    const QList<Word*>& words = state().ruledWords;
    QList<Word*> selected;
    for (int row : mMarking->mSelectedIndexs)
        if (row >= 0 && row < words.size()) selected.append(words.at(row));
    return selected;
}

void WordsVCor::clearSelection() {
    mMarking->clear();
    mModel->reload();
    updateSelectionCount();
}

// Called by the bar, not by the buttons here. Leaving the mode brings the actions row back, while
// entering does not hide it: clickShowSelectionContainerWithSender does that before it shows the
// bar.
void WordsVCor::setSelectionMode(bool on) {
    mShowingSelectionView = on;
    if (!on) showActionsView();
    updateSelectionCount();
    mWordsTableView->viewport()->update();
}

void WordsVCor::clickShowSelectionContainerWithSender() {
    hideActionsView();
    selectionBar()->showSelectionContainer();
}

void WordsVCor::hideSelectionContainer() {
    selectionBar()->hideSelectionContainer();
}

void WordsVCor::showActionsView() {
    mActionsView->show();
}

void WordsVCor::hideActionsView() {
    mActionsView->hide();
}

void WordsVCor::updateSelectionCount() {
    // Uses the installed bar rather than selectionBar(), which would create or connect a bar
    // during an ordinary redisplay. Before the first selection there is none to update.
    if (mInstalledBar) mInstalledBar->updateCount();
}

void WordsVCor::showExSeachDetagliCardWithTheClickedWordString(const QString& wordString) {
    EXSearchWindow::handleCatchWordWithWordString(wordString);
}

// Builds the menu without opening it and leaves its deletion to the caller. While selecting, its
// entries and separators are hidden rather than left out, and showWordMenu finds nothing to show.
QMenu* WordsVCor::makeWordMenu(int row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("WordCellMenu"));
    Word* word = mModel->wordAt(row); // null below the last card
    const bool on = word && !mShowingSelectionView;
    const auto add = [&](const QString& caption, const QString& identifier, std::function<void(Word*)> act) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(identifier);
        a->setEnabled(on);
        a->setVisible(!mShowingSelectionView);
        // The word itself travels with the action: the rows may change before it is chosen.
        connect(a, &QAction::triggered, this, [this, word, act] {
            // The pointer is only compared with the displayed words before it is used. If the word
            // has left the list while the menu was open, the choice does nothing.
            if (word && state().ruledWords.contains(word)) act(word);
        });
        return a;
    };
    QAction* title = menu->addAction(word ? word->word_string().value_or(QString()) : QString());
    title->setObjectName(QStringLiteral("word"));
    title->setEnabled(false);
    title->setVisible(word && !mShowingSelectionView);
    menu->addSeparator()->setVisible(!mShowingSelectionView);
    add(QStringLiteral("从这里开始朗读"), QStringLiteral("read_from_here"),
        [this](Word* w) { clickReadFromHereWithWord(w); });
    QAction* edit = add(QStringLiteral("编辑笔记"), QStringLiteral("edit_note"),
                        [this](Word* w) { clickEditWordWithWord(w); });
    // Narrows what add() enabled: a note needs an opener, the word's text and its key. on is
    // tested first because it is true only when word is not null, which makes the accesses after
    // it valid.
    edit->setEnabled(on && state().notesEditor && word->word_string() && word->word_key());
    add(QStringLiteral("删除"), QStringLiteral("delete_word"),
        [this](Word* w) { clickDeleteWordWithWord(w); });
    menu->addSeparator()->setVisible(!mShowingSelectionView);
    const QList<Settings::Value> values = WordListRules::allMemoValues();
    for (int i = 0; i < values.size(); ++i) {
        // Values and memo types are parallel lists: entry i of one names the same mark as entry i
        // of the other, so both must keep the same order and length.
        const QString type = WordListRules::memoTypes().at(i);
        add(Settings::getMenuTitleWithDisplayingValue(values.at(i)), type,
            [this, type](Word* w) { clickMarkWordWithWord(w, type); });
    }
    add(QStringLiteral("记忆 +1"), kMemoUpdate, [this](Word* w) { clickMarkWordWithWord(w, kMemoUpdate); });
    return menu;
}

void WordsVCor::showWordMenu(int row, const QPoint& globalPos) {
    // exec() runs its own event loop and returns when the menu closes, so the menu can be deleted
    // directly afterwards.
    QMenu* menu = makeWordMenu(row);
    // While selecting the menu has nothing to show: it is not opened.
    if (SupportTools::menuHasItemToShow(menu)) menu->exec(globalPos);
    delete menu; // the row goes with the menu
}

// The mark is changed first and the memo type is read from the word afterwards, so the notice
// tells about the new mark under the current filter.
void WordsVCor::clickMarkWordWithWord(Word* word, const QString& memoType) {
    StudyDataController& model = StudyDataController::shared();
    if (memoType == kMemoUpdate)
        model.updateMemoByWords({word}, 1);
    else
        model.remarkWordsByWords({word}, memoType);
    // The model's commit has redisplayed the list and the study page; the notice follows.
    WordsSelectionBar::checkVisibilyByWordString(word->word_string().value_or(QString()),
                                                 Curve::curveFindMemoTypeWithWord(word), this);
}

void WordsVCor::clickDeleteWordWithWord(Word* word) {
    // The model's commit announces the change; this list and the study page follow from it.
    StudyDataController::shared().archiveWordByWord(word);
}

void WordsVCor::clickEditWordWithWord(Word* word) {
    // Repeats the conditions of the menu entry, because the values are dereferenced below and this
    // method can be reached without the menu.
    if (!state().notesEditor || !word->word_string() || !word->word_key()) return;
    state().notesEditor(this, *word->word_string(), *word->word_key(), word);
}

// ---- reading aloud ----

void WordsVCor::setupSynthesizer() {
    WordsReader::Hooks hooks;
    // Reads the static rows on each call, so the reader gets the present order and filter rather
    // than a copy from when it was set up.
    hooks.words = [] { return state().ruledWords; };
    hooks.moveIndicator = [this](int row) { UpdateReadingIndicatorWithIndex(row); };
    hooks.readingChanged = [this](bool reading) {
        mReadingIndicator->setVisible(reading);
        mPlayButton->setIcon(style()->standardIcon(reading ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        mPlayButton->setToolTip(reading ? QStringLiteral("暂停") : QStringLiteral("播放"));
    };
    hooks.emptyAlert = [this] { callEmptyAlert(); };
    hooks.noVoice = [this] { SupportTools::showToastByMessage(QStringLiteral("没有可用的朗读语音"), this); };
    hooks.delay = [this](int ms, std::function<void()> closure) {
        // This view is the timer's context, so a closure still waiting when the view is destroyed
        // is dropped.
        QTimer::singleShot(ms, this, std::move(closure));
    };
    auto sink = state().sinkFactory ? state().sinkFactory() : makeSpeechServiceSink();
    mReader = std::make_unique<WordsReader>(std::move(sink), std::move(hooks));
}

void WordsVCor::clickAutoReadWordsWithSender() {
    // The row at the top edge of the viewport, so reading starts at the first visible card. rowAt
    // gives -1 when no row is there, and reading then starts at 0.
    const int first = mWordsTableView->rowAt(0);
    mReader->clickAutoReadWords(first < 0 ? 0 : first);
}

void WordsVCor::clickPlayButtonWithSender() {
    mReader->clickPlayButton();
}

void WordsVCor::clickReadFromHereWithWord(Word* word) {
    // The row is looked up at the moment of the click, since a redisplay may have moved the word;
    // a word no longer displayed gives -1 and is not read.
    const qsizetype row = state().ruledWords.indexOf(word);
    if (row >= 0) mReader->clickReadFromHere(int(row));
}

void WordsVCor::callEmptyAlert() {
    Alert::showWarningAlertByTitle(QStringLiteral("\n单词本当前没有显示内容"), std::nullopt,
                                   QStringLiteral("确定"));
}

// A row outside the model is ignored, which covers a list that became shorter while being read.
// The list scrolls first and the indicator is placed afterwards.
void WordsVCor::UpdateReadingIndicatorWithIndex(int row) {
    const int rows = mModel->rowCount();
    if (row < 0 || row >= rows) return;
    // Three rows of look-ahead below the row being read, as long as that row itself stays in view.
    mWordsTableView->scrollTo(mModel->index(row + 3 < rows ? row + 3 : row, 0));
    // The whole card has to lie within the viewport. If tall cards pushed it out during the
    // look-ahead, or it is taller than the viewport, it is put at the top.
    if (!mWordsTableView->viewport()->rect().contains(mWordsTableView->visualRect(mModel->index(row, 0))))
        mWordsTableView->scrollTo(mModel->index(row, 0), QAbstractItemView::PositionAtTop);
    // Taken only now, because both scroll steps above can change where the row lies.
    const QRect rect = mWordsTableView->visualRect(mModel->index(row, 0));
    // Subtracting 16, half of the indicator's height of 32, centres it on the card: a centre at y
    // = 100 puts its top at 84.
    mReadingIndicator->move(2, rect.center().y() - 16);
    mReadingIndicator->raise();
}

} // namespace lumi
