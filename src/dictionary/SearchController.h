// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one look-up controller of the program: it waits until typing pauses, routes the text by
// its search mode to the engine, the built-in database or the server translation, keeps one
// search running at a time with the texts that arrive meanwhile, and hands the records to the
// result list or to the floating panel's word detail view.
//
// Every search of the search page gets a number; an answer that does not belong to the latest
// search is dropped, and a look-up that was cut short is never shown as a complete result. The
// floating panel's fast search keeps its own text, context and number, apart from the page's.
//
// A word the built-in database does not have is looked up in the packs, as with the database
// switched off. The short meaning of an Italian record is always plain text, made on a worker
// (the keys of an entry in the Italian-Chinese format, else the engine's own short meaning).
//
// Bodies: SearchController.cpp (state, debounce, routing, replies, fast and super search),
// SearchControllerLabel.cpp (the mode label), SearchControllerGoogle.cpp (translation pairs and
// answers), SearchControllerCandidates.cpp (the Italian word-form candidates).
#include "dictionary/MdxParser.h"
#include "dictionary/SearchControllerTypes.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;

namespace lumi {

class DBManager;

class SearchController : public QObject, public MdxParserDelegate {
    Q_OBJECT
public:
    using CustomLanguage = lumi::CustomLanguage;
    using ResultModel = MdxParser::ResultModel;

    // What a query does; the raw value is the case name.
    enum class SearchMode { normal, origin, mainparte, root, google, fast, super_search };
    // What the result list shows.
    enum class DisplayingMode {
        normal,
        normal_first_cell_super,
        history,
        mainparte,
        origin,
        root,
        google,
        google_waiting,
        noresult_supersearch, // "supersearch"
        noresult_stop,        // "stopdisplaying"
        finish_super_search,
    };
    static QString rawValue(SearchMode mode);
    static QString rawValue(DisplayingMode mode);
    static std::optional<SearchMode> searchModeFromRawValue(const QString& text);
    static std::optional<DisplayingMode> displayingModeFromRawValue(const QString& text);

    static SearchController& shared();
    // Tests: a new instance on the next use. Views made before keep no connection to it: a result
    // list or detail view connects to the instance alive when it is made.
    static void resetForTests();
    // Tests: the debounce timer is made but never started; tests call safeEnterFrame themselves.
    static void setManualTicksForTests(bool manual);

    // ---- state ----
    SearchMode mSearchMode = SearchMode::normal;
    void setSearchMode(SearchMode mode) { mSearchMode = mode; }
    DisplayingMode mDisplayingMode() const { return mDisplaying; }
    // Every assignment, also of the same value, schedules the mode label's refresh.
    void setMDisplayingMode(DisplayingMode mode);
    std::optional<CustomLanguage> mCustomLanguage;
    const QMap<QString, SearchMode> mAllSearchModes;
    QString mSearchingText;
    QPointer<QTimer> timer;
    qint64 timePass = 0;
    qint64 timeFine = 50;
    QStringList mStackedSearchingTexts;
    // The result list drops what waited (the box was emptied: the history wins).
    void clearStackedSearchingTexts() { mStackedSearchingTexts.clear(); }
    // The view that receives fast-search and its translation results.
    QPointer<QObject> mFastSearchContext;
    DBManager& mDBManager() const;

    // ---- the text and the debounce ----
    // What the search box holds, told by the result list on every change; an empty box (blanks
    // aside) searches nothing and takes no answer.
    void setTypedText(const QString& text) { mTypedText = text; }
    bool isEmptyTypedText() const;
    void setSearchingTextWithSearchingText(const QString& text);
    QString getSearchingText() const { return mSearchingText; }
    void doSearchWithBufferTimerAfterTimes(qint64 times);
    void safeEnterFrame();
    void stopBufferTimer();
    bool isBuffering() const;
    bool isSearching() const;

    // ---- routing and the busy flag ----
    // No mode: mSearchMode, with "fast" and "super_search" taken as "normal".
    void trigerSearchByMode(std::optional<SearchMode> mode);
    void startLoadingAnimation();
    void stopLoadingAimation();
    bool isLoadingAnimating() const { return mLoading; }
    // The number of the latest search of the search page.
    quint64 currentSearchNumber() const { return mSearchNumber; }

    // ---- the floating panel, the super search, the built-in database ----
    void trigerFastSearchWithContext(QObject* context, const QString& searchingText);
    QString fastSearchingText() const { return mFastSearchingText; }
    void doSuperSearch();
    void doNormalSearchThenReload();
    void doRootSearchThenReload();
    void doMainPartSearchThenReload();
    void doOriginSearchThenReload();

    // ---- engine replies ----
    void handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents,
                              qint64 requestId) override;
    // The bridge's own notices: every engine message ends the busy flag; a ready engine searches
    // the text typed meanwhile.
    void mdxParserDidReceiveMessage() override;
    void mdxParserDidBecomeReady() override;

    // ---- translation (SearchControllerGoogle.cpp) ----
    // The fast search's view as context is the fast search's; anything else (none, the list) is
    // the result list's.
    void trigerGoogleSearchWithSeachText(const QString& seachText, bool isCustomLan, QObject* context);
    // Routes an answer: a context is the fast search's view, none the result list; `searching`
    // is the text that was translated, `number` the search it belongs to; an answer for a search
    // that is no longer current is dropped.
    void googleSearchCallBackWithContext(QObject* context, const QString& searching,
                                         const QString& resultString, quint64 number);
    void fastSearchCallBackWithSearching(const QString& searching, const QString& resultString);

    // ---- the mode label (SearchControllerLabel.cpp) ----
    void updateSearchModeLabel();
    static QColor highlightLabelColor();
    static QColor plainLabelColor();

    // ---- Italian word-form candidates (SearchControllerCandidates.cpp) ----

    // Strips enclitic pronouns from the end of a verb form and rebuilds infinitives.
    static QStringList covertCombinedWordsWithParole(const std::optional<QString>& parole);
    // Masculine and singular forms of a plural or feminine form.
    static QStringList convertPlurWords(const std::optional<QString>& parole);
    // Both generators, each text kept at its first occurrence.
    static QStringList generateAllRelatedWords(const std::optional<QString>& parole);

    // The text itself when it is a headword, its base forms from the inflection table and every
    // candidate that is a headword, as [word, short meaning] pairs. The completion is called once,
    // on the calling thread, before this returns; `interrupted` is true when a newer look-up cut
    // a database answer short, and the pairs are then incomplete.
    // It touches only the database, so it runs on the background queue.
    using OriginCompletion = std::function<void(const QList<QStringList>& pairs, bool interrupted)>;
    static void doOriginSearchWithRelatedWordsWithParoleIndice(const QString& paroleIndice,
                                                               const OriginCompletion& completion);

signals:
    // The busy indicator of the search page: a search started, or the busy flag ended; with the
    // number of the latest search.
    void searchStarted(quint64 searchNumber);
    void searchFinished(quint64 searchNumber);
    // The records of the latest search, on a later turn of the main queue, once no newer text is
    // on its way; offerSuperSearch: a plain search that may offer the super search.
    void searchResults(const QList<lumi::ResultModel>& records, bool offerSuperSearch, quint64 searchNumber);
    // The mode label of the search page: its text, its colour.
    void searchModeLabelTextChanged(const QString& text);
    void searchModeLabelColorChanged(const QColor& color);
    // The clear-history button is shown with the history only.
    void cleanHistoryButtonShown(bool shown);
    // The fast search's word and its meaning (or its translation), for the view given as context.
    void fastSearchResult(QObject* context, const QString& wordString, const QString& wordKey);

private:
    explicit SearchController(QObject* parent = nullptr);

    enum class DbQuery { normal, root, mainparte, origin, super_search };
    void runDbSearch(DbQuery query, const QString& text, quint64 number, int attempt);
    void deliverDbSearch(DbQuery query, const QString& text, quint64 number, int attempt,
                         const QList<ResultModel>& records, bool interrupted);
    // Whether a database answer misses the text, so that the packs are asked instead.
    static bool lacksTheText(DbQuery query, const QString& text, const QList<ResultModel>& records);
    void endOfListRequest();
    // A new search starts: every waiting text other than the one it searches is dropped.
    void dropStaleWaitingTexts();
    // Hands records to the result list on a later turn of the main queue: dropped when a newer
    // search owns the list, the box was emptied or a newer text is on its way; a text that waited
    // is searched in their place.
    void deliverSearchResults(const QList<ResultModel>& records, bool offerSuperSearch, quint64 number);
    void setLabelText(const QString& text, const QColor& color);

    DisplayingMode mDisplaying = DisplayingMode::normal;
    bool mLoading = false;
    QString mTypedText;
    quint64 mSearchNumber = 0;
    // Engine calls of the search page: request id → (search number, mode routed in, and for a
    // call made in place of the built-in database the rows it had).
    struct EngineSearch {
        quint64 number = 0;
        SearchMode mode = SearchMode::normal;
        std::optional<QList<ResultModel>> databaseRows;
    };
    // The engine's records (their short meanings made) for the page's search or the panel's.
    void answerWithRecords(bool fast, const EngineSearch& search, const QList<ResultModel>& records);
    // Sends a search of the page to the engine; false when there is no engine to send it to.
    bool callEngineSearch(MdxParser::MdxParserFunction function, const QString& text, quint64 number,
                          SearchMode mode, std::optional<QList<ResultModel>> databaseRows = std::nullopt);
    QHash<qint64, EngineSearch> mEngineSearches;
    // The fast search of the floating panel.
    QString mFastSearchingText;
    quint64 mFastNumber = 0;
    qint64 mFastRequestId = 0;
};

} // namespace lumi
