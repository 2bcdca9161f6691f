// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/SearchController.h"
#include "dictionary/DictionaryLog.h"

#include "data/dizio/DBManager.h"
#include "dictionary/WordShell.h"
#include "platform/Dispatch.h"
#include "tools/Alert.h"
#include "tools/Extensions.h"
#include "tools/MioColor.h"
#include "tools/Settings.h"

#include <QDebug>
#include <QTimer>

namespace lumi {

namespace {

SearchController*& sharedSlot() {
    static SearchController* instance = nullptr;
    return instance;
}

bool& manualTicks() {
    static bool manual = false;
    return manual;
}

// A look-up the database cut short is tried again this many times before it is given up.
constexpr int kDbAttempts = 3;

ResultModel plainRecord(const QString& searching, const QString& index, const QString& mean,
                        const QString& mainpart = QString()) {
    ResultModel r;
    r.dizio_name = QString();
    r.searching = searching;
    r.result_index = index;
    r.result_mean = mean;
    r.result_mainpart = mainpart;
    return r;
}

} // namespace

// ---- enumerations ----

QString SearchController::rawValue(SearchMode mode) {
    switch (mode) {
    case SearchMode::normal:
        return QStringLiteral("normal");
    case SearchMode::origin:
        return QStringLiteral("origin");
    case SearchMode::mainparte:
        return QStringLiteral("mainparte");
    case SearchMode::root:
        return QStringLiteral("root");
    case SearchMode::google:
        return QStringLiteral("google");
    case SearchMode::fast:
        return QStringLiteral("fast");
    case SearchMode::super_search:
        return QStringLiteral("super_search");
    }
    return {};
}

QString SearchController::rawValue(DisplayingMode mode) {
    switch (mode) {
    case DisplayingMode::normal:
        return QStringLiteral("normal");
    case DisplayingMode::normal_first_cell_super:
        return QStringLiteral("normal_first_cell_super");
    case DisplayingMode::history:
        return QStringLiteral("history");
    case DisplayingMode::mainparte:
        return QStringLiteral("mainparte");
    case DisplayingMode::origin:
        return QStringLiteral("origin");
    case DisplayingMode::root:
        return QStringLiteral("root");
    case DisplayingMode::google:
        return QStringLiteral("google");
    case DisplayingMode::google_waiting:
        return QStringLiteral("google_waiting");
    case DisplayingMode::noresult_supersearch:
        return QStringLiteral("supersearch");
    case DisplayingMode::noresult_stop:
        return QStringLiteral("stopdisplaying");
    case DisplayingMode::finish_super_search:
        return QStringLiteral("finish_super_search");
    }
    return {};
}

std::optional<SearchController::SearchMode> SearchController::searchModeFromRawValue(const QString& text) {
    for (SearchMode m : {SearchMode::normal, SearchMode::origin, SearchMode::mainparte, SearchMode::root,
                         SearchMode::google, SearchMode::fast, SearchMode::super_search})
        if (rawValue(m) == text) return m;
    return std::nullopt;
}

std::optional<SearchController::DisplayingMode>
SearchController::displayingModeFromRawValue(const QString& text) {
    using D = DisplayingMode;
    for (D m :
         {D::normal, D::normal_first_cell_super, D::history, D::mainparte, D::origin, D::root, D::google,
          D::google_waiting, D::noresult_supersearch, D::noresult_stop, D::finish_super_search})
        if (rawValue(m) == text) return m;
    return std::nullopt;
}

// ---- the instance ----

SearchController& SearchController::shared() {
    SearchController*& slot = sharedSlot();
    if (!slot) slot = new SearchController();
    return *slot;
}

void SearchController::resetForTests() {
    SearchController*& slot = sharedSlot();
    delete slot;
    slot = nullptr;
}

void SearchController::setManualTicksForTests(bool manual) {
    manualTicks() = manual;
}

SearchController::SearchController(QObject* parent)
    : QObject(parent), mAllSearchModes{{QStringLiteral("查词"), SearchMode::normal},
                                       {QStringLiteral("原型"), SearchMode::origin},
                                       {QStringLiteral("全文"), SearchMode::mainparte},
                                       {QStringLiteral("词根"), SearchMode::root},
                                       {QStringLiteral("翻译"), SearchMode::google}} {
    mCustomLanguage = Settings::getCustomSearchLanguage();
    // The bridge tells this controller of every engine message and of a ready engine.
    MdxParser::shared().setMdxParserDelegate(this);
}

void SearchController::mdxParserDidReceiveMessage() {
    stopLoadingAimation();
}

void SearchController::mdxParserDidBecomeReady() {
    if (!getSearchingText().isEmpty()) trigerSearchByMode(std::nullopt);
}

bool SearchController::isEmptyTypedText() const {
    return QString(mTypedText).remove(' ').isEmpty();
}

DBManager& SearchController::mDBManager() const {
    return DBManager::shared();
}

void SearchController::setMDisplayingMode(DisplayingMode mode) {
    mDisplaying = mode;
    QPointer<SearchController> self(this);
    platform::dispatchMain([self] {
        if (self) self->updateSearchModeLabel();
    });
}

// ---- the text and the debounce ----

void SearchController::setSearchingTextWithSearchingText(const QString& text) {
    mSearchingText = QString(text).remove(QChar(0x2006));
}

void SearchController::doSearchWithBufferTimerAfterTimes(qint64 times) {
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timePass = 0;
    timeFine = times;
    timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, &SearchController::safeEnterFrame);
    if (!manualTicks()) timer->start();
}

void SearchController::safeEnterFrame() {
    timePass += 1;
    if (timePass < timeFine) return;
    stopBufferTimer();
    trigerSearchByMode(std::nullopt);
}

void SearchController::stopBufferTimer() {
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
    timePass = 0;
}

bool SearchController::isBuffering() const {
    return !timer.isNull();
}

bool SearchController::isSearching() const {
    return isLoadingAnimating() || isBuffering() || !mStackedSearchingTexts.isEmpty();
}

// ---- the busy flag ----

void SearchController::startLoadingAnimation() {
    mLoading = true;
    emit searchStarted(mSearchNumber);
}

void SearchController::stopLoadingAimation() {
    mLoading = false;
    emit searchFinished(mSearchNumber);
}

void SearchController::setLabelText(const QString& text, const QColor& color) {
    emit searchModeLabelTextChanged(text);
    emit searchModeLabelColorChanged(color);
}

// ---- routing ----

void SearchController::trigerSearchByMode(std::optional<SearchMode> mode) {
    SearchMode effective = mode.value_or(mSearchMode);
    // The floating panel's mode and the super search never route a plain search of their own.
    if (!mode && (effective == SearchMode::fast || effective == SearchMode::super_search))
        effective = SearchMode::normal;
    const bool ready = MdxParser::shared().isMdxReady();
    qCDebug(lcDictionary).noquote() << "mode" << rawValue(effective) << "ready" << ready << "busy"
                                    << isLoadingAnimating() << "waiting" << mStackedSearchingTexts.size()
                                    << "text" << mSearchingText;

    if (isEmptyTypedText()) {
        setLabelText(QStringLiteral(" 请输入查词内容"), MioColor::shared().ThirdColor);
        return;
    }
    // These two run through their own operations: no route, so the indicator stays off.
    if (effective == SearchMode::fast || effective == SearchMode::super_search) return;
    if (!ready) {
        mStackedSearchingTexts.append(mSearchingText);
        emit searchModeLabelTextChanged(QStringLiteral(" 初始化词典"));
        startLoadingAnimation();
        return;
    }
    if (isLoadingAnimating()) {
        mStackedSearchingTexts.append(mSearchingText);
        return;
    }

    dropStaleWaitingTexts();
    const quint64 number = ++mSearchNumber;
    startLoadingAnimation();
    const bool legacy = Settings::mPreferredLanguage() == QLatin1String("it") && Settings::getLegacySearch();
    auto engine = [this, number, effective](MdxParser::MdxParserFunction function) {
        if (!callEngineSearch(function, mSearchingText, number, effective)) stopLoadingAimation();
    };
    switch (effective) {
    case SearchMode::normal:
        setMDisplayingMode(DisplayingMode::normal);
        if (legacy)
            doNormalSearchThenReload();
        else
            engine(MdxParser::MdxParserFunction::mdxSearchNormal);
        break;
    case SearchMode::root:
        setMDisplayingMode(DisplayingMode::root);
        if (legacy)
            doRootSearchThenReload();
        else
            engine(MdxParser::MdxParserFunction::mdxSearchRoot);
        break;
    case SearchMode::mainparte:
        setMDisplayingMode(DisplayingMode::mainparte);
        if (legacy)
            doMainPartSearchThenReload();
        else
            engine(MdxParser::MdxParserFunction::mdxSearchAll);
        break;
    case SearchMode::origin:
        setMDisplayingMode(DisplayingMode::origin);
        doOriginSearchThenReload();
        break;
    case SearchMode::google:
        setMDisplayingMode(DisplayingMode::google_waiting);
        trigerGoogleSearchWithSeachText(mSearchingText, !mode.has_value(), nullptr);
        break;
    case SearchMode::fast:
    case SearchMode::super_search:
        break;
    }
}

bool SearchController::callEngineSearch(MdxParser::MdxParserFunction function, const QString& text,
                                        quint64 number, SearchMode mode,
                                        std::optional<QList<ResultModel>> databaseRows) {
    const qint64 id = MdxParser::shared().callEngineFunction(function, text, this);
    if (id == 0) return false;
    // Older searches can no longer show anything; a cancelled one never answers.
    for (auto it = mEngineSearches.begin(); it != mEngineSearches.end();)
        it = it->number != number ? mEngineSearches.erase(it) : std::next(it);
    mEngineSearches.insert(id, EngineSearch{number, mode, std::move(databaseRows)});
    return true;
}

void SearchController::dropStaleWaitingTexts() {
    // The text searched now is the latest one typed. A text that waited for a search the busy
    // flag no longer marks (ended by a row click or an engine message) is older: left waiting,
    // it would take this search's answer and show its own.
    mStackedSearchingTexts.removeIf([this](const QString& text) { return text != mSearchingText; });
}

// ---- the built-in database ----

void SearchController::doNormalSearchThenReload() {
    runDbSearch(DbQuery::normal, mSearchingText, mSearchNumber, 1);
}
void SearchController::doRootSearchThenReload() {
    runDbSearch(DbQuery::root, mSearchingText, mSearchNumber, 1);
}
void SearchController::doMainPartSearchThenReload() {
    runDbSearch(DbQuery::mainparte, mSearchingText, mSearchNumber, 1);
}
void SearchController::doOriginSearchThenReload() {
    runDbSearch(DbQuery::origin, mSearchingText, mSearchNumber, 1);
}

void SearchController::runDbSearch(DbQuery query, const QString& text, quint64 number, int attempt) {
    QPointer<SearchController> self(this);
    platform::dispatchGlobal(
        [self, query, text, number, attempt] {
            // Only the text and the database are touched here; the records go back to the main queue.
            DBManager& db = DBManager::shared();
            QList<ResultModel> records;
            bool interrupted = false;
            switch (query) {
            case DbQuery::normal:
            case DbQuery::root: {
                const DizioRows rows = query == DbQuery::normal ? db.getNormalResultsWithParoleIndice(text)
                                                                : db.getRootResultsWithParoleIndice(text);
                interrupted = rows.interrupted;
                for (const QStringList& row : rows.rows)
                    if (row.size() >= 2) records.append(plainRecord(text, row.at(0), row.at(1)));
                break;
            }
            case DbQuery::mainparte: {
                const DizioRows rows = db.getMainPartByIndiceWithParoleIndice(text);
                interrupted = rows.interrupted;
                for (const QStringList& row : rows.rows) {
                    if (row.size() < 3) continue;
                    QString mainpart = row.at(2);
                    mainpart.replace(QStringLiteral("★★"), QStringLiteral(", ")).remove(QChar(u'★'));
                    records.append(plainRecord(text, row.at(0), row.at(1), mainpart));
                }
                break;
            }
            case DbQuery::origin: {
                doOriginSearchWithRelatedWordsWithParoleIndice(
                    text, [&](const QList<QStringList>& pairs, bool cut) {
                        interrupted = cut;
                        for (const QStringList& pair : pairs)
                            if (pair.size() >= 2) records.append(plainRecord(text, pair.at(0), pair.at(1)));
                    });
                break;
            }
            case DbQuery::super_search: {
                // The base forms only, each standing for itself (no meaning).
                doOriginSearchWithRelatedWordsWithParoleIndice(
                    text, [&](const QList<QStringList>& pairs, bool cut) {
                        interrupted = cut;
                        for (const QStringList& pair : pairs)
                            if (!pair.isEmpty())
                                records.append(plainRecord(pair.at(0), pair.at(0), QString()));
                    });
                break;
            }
            }
            platform::dispatchMain([self, query, text, number, attempt, records, interrupted] {
                if (self) self->deliverDbSearch(query, text, number, attempt, records, interrupted);
            });
        },
        platform::QueuePriority::Background);
}

bool SearchController::lacksTheText(DbQuery query, const QString& text, const QList<ResultModel>& records) {
    switch (query) {
    case DbQuery::normal:
        // A headword search without the headword itself.
        for (const ResultModel& r : records)
            if (r.result_index && r.result_index->compare(text, Qt::CaseInsensitive) == 0) return false;
        return true;
    case DbQuery::root:
    case DbQuery::mainparte:
        return records.isEmpty();
    case DbQuery::origin:
    case DbQuery::super_search:
        return false; // base forms come from the database's own table of forms
    }
    return false;
}

void SearchController::deliverDbSearch(DbQuery query, const QString& text, quint64 number, int attempt,
                                       const QList<ResultModel>& records, bool interrupted) {
    if (number != mSearchNumber) return; // a newer search owns the list
    if (interrupted) {
        // Cut short by another look-up: the rows are incomplete and are never shown as an answer.
        if (attempt < kDbAttempts) {
            runDbSearch(query, text, number, attempt + 1);
            return;
        }
        qCWarning(lcDictionary).noquote()
            << "the database look-up of" << text << "was cut short; nothing shown";
        endOfListRequest();
        return;
    }
    // An emptied box shows the history: the answer is dropped before it changes the display mode.
    if (isEmptyTypedText()) {
        endOfListRequest();
        return;
    }
    if (query == DbQuery::super_search && records.isEmpty()) {
        // No base form: the text is translated instead.
        trigerGoogleSearchWithSeachText(text, false, nullptr);
        return;
    }
    if (lacksTheText(query, text, records)) {
        // The built-in database is a small one: a word it does not have is looked up in the
        // packs, as with the database switched off; their answer replaces these rows (which are
        // shown when the packs have nothing).
        const auto function = query == DbQuery::normal ? MdxParser::MdxParserFunction::mdxSearchNormal
                              : query == DbQuery::root ? MdxParser::MdxParserFunction::mdxSearchRoot
                                                       : MdxParser::MdxParserFunction::mdxSearchAll;
        const SearchMode mode = query == DbQuery::normal ? SearchMode::normal
                                : query == DbQuery::root ? SearchMode::root
                                                         : SearchMode::mainparte;
        if (callEngineSearch(function, text, number, mode, records)) return;
    }
    DisplayingMode mode = DisplayingMode::normal;
    bool offer = false;
    switch (query) {
    case DbQuery::normal:
        mode = DisplayingMode::normal;
        offer = true;
        break;
    case DbQuery::root:
        mode = DisplayingMode::root;
        break;
    case DbQuery::mainparte:
        mode = DisplayingMode::mainparte;
        break;
    case DbQuery::origin:
    case DbQuery::super_search:
        mode = DisplayingMode::origin;
        break;
    }
    setMDisplayingMode(mode);
    deliverSearchResults(records, offer, number);
}

void SearchController::deliverSearchResults(const QList<ResultModel>& records, bool offerSuperSearch,
                                            quint64 number) {
    QPointer<SearchController> self(this);
    platform::dispatchMain([self, records, offerSuperSearch, number] {
        if (!self) return;
        if (number != self->mSearchNumber) return; // a newer search owns the list and the busy flag
        self->stopLoadingAimation();
        // An emptied box shows the history; an answer to what was typed before is stale.
        if (self->isEmptyTypedText()) return;
        if (self->isBuffering()) return; // a newer text is on its way
        if (!self->mStackedSearchingTexts.isEmpty()) {
            // Only the last text that waited is searched; these records are dropped.
            self->endOfListRequest();
            return;
        }
        emit self->searchResults(records, offerSuperSearch, number);
    });
}

void SearchController::endOfListRequest() {
    stopLoadingAimation();
    if (mStackedSearchingTexts.isEmpty()) return;
    const QString last = mStackedSearchingTexts.last();
    mStackedSearchingTexts.clear();
    setSearchingTextWithSearchingText(last);
    trigerSearchByMode(std::nullopt);
}

// ---- engine replies ----

void SearchController::handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents,
                                            qint64 requestId) {
    using E = MdxParser::MdxParserEvents;
    const bool fast = requestId != 0 && requestId == mFastRequestId;
    const auto search = mEngineSearches.take(requestId);
    if (!fast) stopLoadingAimation();
    if (event != E::mdxSearchNormalCallBack && event != E::mdxSearchRootCallBack &&
        event != E::mdxSearchAllCallBack)
        return;
    if (!contents.isArray()) return;
    for (const QJsonValue& v : contents.toArray())
        if (!v.isObject()) return;
    QList<ResultModel> records = MdxParser::makeResultModels(contents.toArray());

    if (Settings::mPreferredLanguage() != QLatin1String("it")) {
        answerWithRecords(fast, search, records);
        return;
    }
    // The short meanings of Italian entries are made on a worker: parsing up to 200 entries of
    // the main dictionary's format takes the main thread too long. Only the answer of the latest
    // search (of the page, or of the panel) is shown once they are made.
    if (fast) mFastRequestId = 0;
    if (!fast && (search.number == 0 || search.number != mSearchNumber)) return; // an older search's
    const quint64 fastNumber = mFastNumber;
    QPointer<SearchController> self(this);
    platform::dispatchGlobal([self, fast, fastNumber, search, records]() mutable {
        for (ResultModel& r : records) {
            if (!r.result_index || !r.result_mainpart) continue;
            r.result_mean = WordShell::shortMeaningOfEntry(*r.result_index, *r.result_mainpart,
                                                           r.result_mean.value_or(QString()));
        }
        platform::dispatchMain([self, fast, fastNumber, search, records] {
            if (!self) return;
            if (fast ? fastNumber != self->mFastNumber : search.number != self->mSearchNumber) return;
            self->answerWithRecords(fast, search, records);
        });
    });
}

void SearchController::answerWithRecords(bool fast, const EngineSearch& search,
                                         const QList<ResultModel>& records) {
    if (fast) {
        mFastRequestId = 0;
        // The panel's view went away: nothing to show, and no translation for the page's list.
        if (!mFastSearchContext) return;
        const ResultModel* found = nullptr;
        for (const ResultModel& r : records)
            if (r.result_index && *r.result_index == mFastSearchingText) found = &r;
        if (!found) {
            trigerGoogleSearchWithSeachText(mFastSearchingText, false, mFastSearchContext.data());
            return;
        }
        if (!found->result_mean) return;
        emit fastSearchResult(mFastSearchContext.data(), *found->result_index, *found->result_mean);
        return;
    }

    // Only the latest search of the page shows its answer.
    if (search.number == 0 || search.number != mSearchNumber) return;
    // Asked in place of the built-in database: with nothing in the packs, its rows are shown.
    if (records.isEmpty() && search.databaseRows) {
        deliverSearchResults(*search.databaseRows, search.mode == SearchMode::normal, search.number);
        return;
    }
    deliverSearchResults(records, search.mode == SearchMode::normal && mSearchMode == SearchMode::normal,
                         search.number);
}

// ---- the floating panel ----

void SearchController::trigerFastSearchWithContext(QObject* context, const QString& searchingText) {
    MdxParser& parser = MdxParser::shared();
    if (!parser.hasEngine() || !parser.isMdxReady()) {
        Alert::showWarningAlertByTitle(QStringLiteral("正在初始化词典"), QStringLiteral("请稍后重试一下哦"),
                                       QStringLiteral("好的"));
        return;
    }
    // The search page's text, mode and list stay as they are.
    mFastSearchingText = searchingText.toLower();
    mFastSearchContext = context;
    ++mFastNumber;
    mFastRequestId = 0;
    if (mFastSearchingText.contains(u' ')) {
        trigerGoogleSearchWithSeachText(mFastSearchingText, false, context);
        return;
    }
    // The engine cancels a running full-text search for any newer search, the page's too.
    std::optional<SearchMode> cancelled;
    if (isLoadingAnimating())
        for (auto it = mEngineSearches.cbegin(); it != mEngineSearches.cend(); ++it)
            if (it->number == mSearchNumber && it->mode == SearchMode::mainparte) cancelled = it->mode;
    mFastRequestId =
        parser.callEngineFunction(MdxParser::MdxParserFunction::mdxSearchNormal, mFastSearchingText, this);
    if (!cancelled) return;
    // It would never answer: the page's search runs again (the last waiting text, if one waits).
    for (auto it = mEngineSearches.begin(); it != mEngineSearches.end();)
        it = it->number == mSearchNumber ? mEngineSearches.erase(it) : std::next(it);
    stopLoadingAimation();
    if (!mStackedSearchingTexts.isEmpty())
        endOfListRequest();
    else
        trigerSearchByMode(*cancelled);
}

// ---- the super search ----

void SearchController::doSuperSearch() {
    mSearchMode = SearchMode::super_search;
    dropStaleWaitingTexts();
    const quint64 number = ++mSearchNumber;
    startLoadingAnimation();
    const QString text = mSearchingText;
    if (text.contains(u' ') || containsChinese(text)) {
        trigerGoogleSearchWithSeachText(text, false, nullptr);
        return;
    }
    // The base forms come from the built-in database on the background queue, as every other
    // database search; no base form turns into a translation (deliverDbSearch).
    runDbSearch(DbQuery::super_search, text, number, 1);
}

} // namespace lumi
