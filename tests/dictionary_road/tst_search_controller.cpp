// SPDX-License-Identifier: GPL-3.0-or-later
// The look-up controller: routing, debounce, waiting texts, numbered searches, engine replies
// with Italian keys, the fast search, the built-in database paths and the mode label.
#include "RoadFixtures.h"

#include "data/dizio/DBManager.h"
#include "platform/Dispatch.h"
#include "support/DizioFixture.h"
#include "support/TestHome.h"
#include "tools/MioColor.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <sqlite3.h>

using namespace lumi;
using Mode = SearchController::SearchMode;
using DMode = SearchController::DisplayingMode;
// Test data columns travel in a QVariant, which needs these enums registered as metatypes. The
// macro belongs at global scope, with the full type name, and before the first addColumn or QFETCH
// that uses the type.
Q_DECLARE_METATYPE(lumi::SearchController::SearchMode)
Q_DECLARE_METATYPE(lumi::SearchController::DisplayingMode)

class SearchControllerTests : public QObject {
    Q_OBJECT
    test::RoadHarness h;

    // One database file in the test home serves the whole class; initTestCase fills it if it does
    // not exist yet.
    static QString dizioPath() { return test::testHome().root() + "/dizio-fixture.sqlite"; }
    // Finds a mode button by its visible caption, or gives nullptr. Tests set it as the list's
    // current button before typing, because the controller takes the search mode and the waiting
    // time from there.
    QPushButton* button(const QString& caption) {
        for (QPushButton* b : h.list->theModeButtons)
            if (b->text() == caption) return b;
        return nullptr;
    }
    // An entry of the Italian-Chinese dictionary whose head keys are `keys`.
    static QString italianEntry(const QString& keys) {
        // The keys stand in the first line, above the rule of dashes, with "★★" between them. The
        // controller turns "家★★房子" into the short meaning "家, 房子".
        return QStringList{keys, QString(30, u'-'), "★《意汉词典》★", "[I.] s.f.", "(1) 家", "la casa 家"}
            .join("<br>");
    }
    // The built-in database lacks the text: the packs are asked, and they have nothing either.
    void answerPacksWithNothing(const QString& text) {
        // Waits for the call because the database is asked first, on a background queue, and the
        // packs only after it came back without the text. Comparing at once would read an older
        // call.
        QTRY_COMPARE(h.host->lastText(), "mdxSearchNormal(\"" + text + "\");");
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack", QJsonArray{});
    }
    QString label() const { return h.list->theDisplayModeFlag->text(); }
    QColor labelColor() const { return h.list->theDisplayModeFlag->palette().color(QPalette::WindowText); }

private slots:
    // Runs once. The extra row "stella" holds both a double and a single star for
    // fullTextRowsTurnStarsIntoCommas. The connection used for the insert is closed before
    // DBManager is pointed at the file.
    void initTestCase() {
        if (!QFileInfo::exists(dizioPath())) {
            QVERIFY(test::writeDizioFixture(dizioPath()));
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(dizioPath().toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "insert into MainParts values ('stella', 'star', 'a★★b★c stellare');",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        DBManager::resetShared(dizioPath());
    }
    // The second argument switches the built-in database on (the "legacy" column in routing). It
    // starts off here; tests that need the database, or another language, call setUp again.
    void init() { h.setUp("it", false); }
    void cleanup() { h.tearDown(); }

    // ---- routing ----

    void routing_data() {
        // The rows show three rules. The built-in database replaces the engine for Italian alone:
        // French with the switch on still calls mdxSearchNormal. The base forms (origin) need no
        // engine in any language, with the switch on or off. Google only shows its waiting state.
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("given"); // the mode passed to the routing, or set as the current one
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("engineCall"); // empty: no engine call
        QTest::addColumn<DMode>("display");
        QTest::newRow("normal it legacy") << Mode::normal << false << "it" << true << "" << DMode::normal;
        QTest::newRow("normal it") << Mode::normal << false << "it" << false << "mdxSearchNormal"
                                   << DMode::normal;
        QTest::newRow("normal fr legacy")
            << Mode::normal << false << "fr" << true << "mdxSearchNormal" << DMode::normal;
        QTest::newRow("root it legacy") << Mode::root << false << "it" << true << "" << DMode::root;
        QTest::newRow("root it") << Mode::root << false << "it" << false << "mdxSearchRoot" << DMode::root;
        QTest::newRow("mainparte it legacy")
            << Mode::mainparte << false << "it" << true << "" << DMode::mainparte;
        QTest::newRow("mainparte en")
            << Mode::mainparte << false << "en" << false << "mdxSearchAll" << DMode::mainparte;
        QTest::newRow("origin fr") << Mode::origin << false << "fr" << false << "" << DMode::origin;
        QTest::newRow("origin given") << Mode::origin << true << "it" << false << "" << DMode::origin;
        QTest::newRow("google") << Mode::google << false << "it" << false << "" << DMode::google_waiting;
        // Without a mode, the panel's and the super search's modes search as "normal".
        QTest::newRow("super_search current")
            << Mode::super_search << false << "it" << false << "mdxSearchNormal" << DMode::normal;
        QTest::newRow("fast current")
            << Mode::fast << false << "fr" << false << "mdxSearchNormal" << DMode::normal;
    }
    // Each row calls the routing directly and compares the number of engine calls before and
    // after. One more call, with the right function and text, means the engine was chosen; no
    // change means the database or Google.
    void routing() {
        QFETCH(Mode, mode);
        QFETCH(bool, given);
        QFETCH(QString, language);
        QFETCH(bool, legacy);
        QFETCH(QString, engineCall);
        QFETCH(DMode, display);
        h.setUp(language, legacy);
        h.makeReady();
        h.list->ChangeEditingWithSearchingText("casa");
        // Typing has started the debounce count. It is stopped so that the direct call below is
        // the one thing that can start a search.
        h.c().stopBufferTimer();
        const int before = int(h.host->calls.size());
        if (given) {
            h.c().trigerSearchByMode(mode);
        } else {
            // With no mode given, the controller falls back on mSearchMode, so the row's mode goes
            // in there.
            h.c().mSearchMode = mode;
            h.c().trigerSearchByMode(std::nullopt);
        }
        QCOMPARE(h.c().mDisplayingMode(), display);
        if (engineCall.isEmpty()) {
            QCOMPARE(int(h.host->calls.size()), before);
        } else {
            QCOMPARE(int(h.host->calls.size()), before + 1);
            QCOMPARE(h.host->lastText(), engineCall + "(\"casa\");");
        }
        QVERIFY(h.c().isLoadingAnimating());
        // Google is left out of the wait: it makes no look-up here, so nothing would end its busy
        // flag.
        if (engineCall.isEmpty() && mode != Mode::google) {
            // The built-in database answers on the main queue and the busy flag ends.
            QTRY_VERIFY(!h.c().isLoadingAnimating());
            QVERIFY(!h.list->results.isEmpty());
        }
    }

    void explicitPanelModesStartNothing_data() {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("fast") << Mode::fast;
        QTest::newRow("super_search") << Mode::super_search;
    }
    // Passed explicitly, these two modes start neither a search nor the indicator. Without an
    // argument they run as a normal search, as the last two rows of routing show.
    void explicitPanelModesStartNothing() {
        QFETCH(Mode, mode);
        h.makeReady();
        h.list->ChangeEditingWithSearchingText("casa");
        h.c().stopBufferTimer();
        const int before = int(h.host->calls.size());
        h.c().trigerSearchByMode(mode);
        QVERIFY(!h.c().isLoadingAnimating());
        QCOMPARE(int(h.host->calls.size()), before);
    }

    void reloadInSuperSearchModeStillSearches() {
        // The packs are reloaded while the super search's mode is current: the waiting text runs
        // as a plain search and the indicator does not spin over nothing.
        h.makeReady();
        h.list->ChangeEditingWithSearchingText("casa");
        h.c().stopBufferTimer();
        h.c().mSearchMode = Mode::super_search;
        // A second engine object stands for the reload. Once it is ready, the text still in the
        // field is searched without any typing.
        h.makeReady();
        QCOMPARE(h.host->lastText(), QString("mdxSearchNormal(\"casa\");"));
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "casa", "casa", "m", "")});
        QTRY_VERIFY(!h.list->results.isEmpty());
        QVERIFY(!h.c().isLoadingAnimating());
        h.type("cane");
        QCOMPARE(h.host->lastText(), QString("mdxSearchNormal(\"cane\");")); // searched, not left waiting
        QVERIFY(h.c().mStackedSearchingTexts.isEmpty());
    }

    void emptyFieldOnlyChangesTheLabel() {
        h.makeReady();
        h.list->ChangeEditingWithSearchingText("casa");
        h.list->ChangeEditingWithSearchingText("");
        // An empty history shows its one row in the display mode "stopdisplaying".
        QCOMPARE(h.c().mDisplayingMode(), DMode::noresult_stop);
        QVERIFY(h.c().isBuffering()); // the count goes on
        const int before = int(h.host->calls.size());
        // Ticks the count by hand to its end. The end of the count then finds an empty field, so
        // it sets the label and starts no search.
        while (h.c().isBuffering())
            h.c().safeEnterFrame();
        QCOMPARE(int(h.host->calls.size()), before);
        QCOMPARE(label(), QString(" 请输入查词内容"));
        QCOMPARE(labelColor(), MioColor::shared().ThirdColor);
        QVERIFY(!h.c().isLoadingAnimating());
    }

    // ---- debounce ----

    void debounceCountsAndRestarts_data() {
        // The normal search waits 30 ticks after the last keystroke; the root and full-text
        // searches wait 50.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("ticks");
        QTest::newRow("查词") << "查词" << 30;
        QTest::newRow("词根") << "词根" << 50;
        QTest::newRow("全文") << "全文" << 50;
    }
    // For 30 ticks: "ca" gets 29 and is not searched. The next text puts timePass back to 0, so
    // another 29 ticks still do nothing, although 58 have passed in all. The 30th tick after the
    // last change starts the one search.
    void debounceCountsAndRestarts() {
        QFETCH(QString, caption);
        QFETCH(int, ticks);
        h.makeReady();
        h.list->mCurrentModeButton = button(caption);
        const int before = int(h.host->calls.size());
        h.list->ChangeEditingWithSearchingText("ca");
        for (int i = 0; i < ticks - 1; ++i)
            h.c().safeEnterFrame();
        QCOMPARE(int(h.host->calls.size()), before);
        // U+2006 is a narrow space. It is taken out before the search, so "cas", the space and "a"
        // are looked up as "casa".
        h.list->ChangeEditingWithSearchingText(QString("cas") + QChar(0x2006) +
                                               "a"); // a new text restarts the count
        QCOMPARE(h.c().timePass, 0);
        QCOMPARE(h.c().timeFine, qint64(ticks));
        for (int i = 0; i < ticks - 1; ++i)
            h.c().safeEnterFrame();
        QCOMPARE(int(h.host->calls.size()), before);
        h.c().safeEnterFrame();
        QVERIFY(!h.c().isBuffering());
        QCOMPARE(int(h.host->calls.size()), before + 1);
        QVERIFY(h.host->lastText().endsWith("(\"casa\");")); // searched once, without U+2006
    }

    // The translation mode skips the debounce: one placeholder row with the typed text appears at
    // once and nothing is asked.
    void googleModeShowsThePlaceholderAtOnce() {
        h.makeReady();
        h.list->mCurrentModeButton = button("翻译");
        const int before = int(h.host->calls.size());
        h.list->ChangeEditingWithSearchingText("ciao");
        QVERIFY(!h.c().isBuffering());
        QCOMPARE(h.c().mDisplayingMode(), DMode::google_waiting);
        QCOMPARE(h.shownIndexes(), QStringList{"ciao"});
        // The meaning is present but empty, which is not the same as an empty optional.
        QCOMPARE(h.list->results.first().result_mean, std::optional<QString>(QString()));
        QCOMPARE(int(h.host->calls.size()), before);
    }

    // ---- waiting texts ----

    void onlyTheLastWaitingTextSurvives() {
        // Before the engine is ready each typed text joins the waiting list and the indicator
        // spins. Readiness searches the current text; its answer then clears the list and searches
        // the last waiting text. Here both are "abc", hence two equal calls, while "a" and "ab"
        // are not asked at all.
        h.type("a");
        QCOMPARE(label(), QString(" 初始化词典"));
        QVERIFY(h.c().isLoadingAnimating());
        h.type("ab");
        h.type("abc");
        QCOMPARE(h.c().mStackedSearchingTexts, (QStringList{"a", "ab", "abc"}));
        QVERIFY(h.callsOf("mdxSearchNormal").isEmpty());
        h.makeReady(); // the current text is searched at once
        QCOMPARE(h.callsOf("mdxSearchNormal").size(), 1);
        QCOMPARE(h.host->lastText(), QString("mdxSearchNormal(\"abc\");"));
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "abc", "abc", "m", "")});
        // Those records give way to the last waiting text, which is searched again and shown.
        QTRY_COMPARE(h.callsOf("mdxSearchNormal").size(), 2);
        QVERIFY(h.c().mStackedSearchingTexts.isEmpty());
        QCOMPARE(h.host->lastText(), QString("mdxSearchNormal(\"abc\");"));
        // This answer has "abcd" but no headword equal to "abc", so the offer of a super search is
        // put in front as the first row.
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "abc", "abcd", "m", "")});
        QTRY_COMPARE(h.shownIndexes(), (QStringList{"abc", "abcd"})); // with the super-search row first
        QCOMPARE(h.c().mDisplayingMode(), DMode::normal_first_cell_super);
        for (const auto& call : h.host->calls)
            QVERIFY(!call.second.contains("(\"a\")") && !call.second.contains("(\"ab\")"));
    }

    // The busy flag ends by something else while a text waits; the next text starts a search at
    // once, and its answer is shown: the text that waited is older and is never searched.
    void theLatestTextWinsAfterTheBusyFlagEndedElsewhere_data() {
        QTest::addColumn<bool>("byRowClick"); // else by an engine message (the detail view's entry)
        QTest::newRow("row click") << true;
        QTest::newRow("engine message") << false;
    }
    // Four texts take part. "cas" only provides a row to select. "casa" is running when "casal"
    // starts to wait, and then the busy flag ends for another reason. "casale" therefore starts at
    // once, which must outdate both earlier texts: the answer for "casa" is dropped and "casal" is
    // taken off the waiting list unsearched.
    void theLatestTextWinsAfterTheBusyFlagEndedElsewhere() {
        QFETCH(bool, byRowClick);
        h.makeReady();
        h.list->mCurrentModeButton = button("全文");
        h.type("cas");
        h.host->reply(h.host->lastId(), "mdxSearchAllCallBack",
                      QJsonArray{test::record("D", "cas", "cassa", "x", "la cassa")});
        QTRY_COMPARE(h.shownIndexes(), QStringList{"cassa"});
        // Selects the first row as the timer would; the detail view's question is then the last
        // call on the host.
        h.list->fireFirstCellTimerForTests();
        const qint64 entry = h.host->lastId(); // the detail view asks for the entry of "cassa"
        h.type("casa");
        const qint64 casa = h.host->lastId();
        QCOMPARE(h.host->lastText(), QString("mdxSearchAll(\"casa\");"));
        h.type("casal"); // waits for "casa"
        QCOMPARE(h.c().mStackedSearchingTexts, QStringList{"casal"});
        if (byRowClick)
            h.list->tableViewSelectionDidChange(0);
        else
            h.host->reply(entry, "mdxFetchMainpartCallBack", QJsonArray{});
        QVERIFY(!h.c().isLoadingAnimating());
        h.type("casale"); // starts at once
        QCOMPARE(h.host->lastText(), QString("mdxSearchAll(\"casale\");"));
        // The outdated answer is delivered first, when the list still shows "cassa"; showing it
        // would leave "casa" there for a moment, and it could start the waiting text.
        h.host->reply(casa, "mdxSearchAllCallBack",
                      QJsonArray{test::record("D", "casa", "casa", "x", "casa")});
        h.host->reply(h.host->lastId(), "mdxSearchAllCallBack",
                      QJsonArray{test::record("D", "casale", "casaletto", "x", "un casale")});
        QTRY_COMPARE(h.shownIndexes(), QStringList{"casaletto"});
        // Several turns of the main queue give a late answer or a leftover text the chance to show
        // up before the final checks.
        for (int i = 0; i < 5; ++i)
            test::RoadHarness::settle();
        QCOMPARE(h.shownIndexes(), QStringList{"casaletto"});
        QCOMPARE(h.callsOf("mdxSearchAll").last().second, QString("mdxSearchAll(\"casale\");"));
        QVERIFY(!h.c().isLoadingAnimating());
        QVERIFY(h.c().mStackedSearchingTexts.isEmpty());
        QTRY_COMPARE(label(), QString("全文包含 casale 的词"));
        // A full-text row is one rich cell: the headword over the line that holds the text.
        QAbstractItemModel* model = h.list->theTableView->model();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 0).data().toString(), QString("casaletto"));
        // The role after Qt::UserRole carries the rich text of the cell. Column 1 is hidden
        // because headword and found line share the first one.
        QVERIFY(model->index(0, 0).data(Qt::UserRole + 1).toString().contains("casale"));
        QVERIFY(h.list->theTableView->isColumnHidden(1));
    }

    // Both calls are still open, so routing by id alone would let the older answer through. The
    // controller has to compare it with its newest search, and the order of arrival must not
    // matter: the newer answer comes first here.
    void anAnswerOfAnOlderSearchIsDropped() {
        h.makeReady();
        h.type("cas");
        const qint64 first = h.host->lastId();
        // Something stops the indicator (a selection, a main-part answer) and a new search starts.
        h.c().stopLoadingAimation();
        h.type("casa");
        const qint64 second = h.host->lastId();
        QVERIFY(first != second);
        h.host->reply(second, "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "casa", "casa", "house", "")});
        QTRY_COMPARE(h.shownIndexes(), QStringList{"casa"});
        h.host->reply(first, "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "cas", "cassa", "box", "")});
        test::RoadHarness::settle();
        QCOMPARE(h.shownIndexes(), QStringList{"casa"});
    }

    // ---- engine replies ----

    void italianRecordsTakeTheirKeysAsMeaning() {
        h.makeReady();
        h.type("casa");
        // The first record has keys in its entry, which replace the engine's "raw". The second has
        // an empty entry and so nothing to take keys from.
        const QJsonArray hits{test::record("D", "casa", "casa", "raw", italianEntry("家★★房子")),
                              test::record("D", "casa", "casale", "raw2", "")};
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack", hits);
        QTRY_COMPARE(h.list->results.size(), 2);
        QCOMPARE(h.list->results.at(0).result_mean, std::optional<QString>(QString("家, 房子")));
        // An entry outside the dictionary's format keeps the engine's short meaning.
        QCOMPARE(h.list->results.at(1).result_mean, std::optional<QString>(QString("raw2")));
        QCOMPARE(h.c().mDisplayingMode(), DMode::normal);
    }

    // The short meanings of an Italian answer are made on a worker; a search started meanwhile
    // owns the list and the panel, and the older answer never shows.
    void anOlderAnswerGivesWayWhileItsMeaningsAreMade() {
        h.makeReady();
        // Two hundred entries to convert give the worker enough to do that the next search can
        // begin before it is done.
        QJsonArray many;
        for (int i = 0; i < 200; ++i)
            many.append(test::record("D", "casa", QString("casa%1").arg(i), "", italianEntry("家★★房子")));
        // Counts the answers handed to the list. It must end at 1: the outdated answer sends no
        // signal, and neither do the panel's two searches.
        QSignalSpy shown(&h.c(), &SearchController::searchResults);
        h.type("casa");
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack", many);
        h.type("cane"); // the answer ended the busy flag: the newer search starts at once
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "cane", "cane", "", italianEntry("狗"))});
        QTRY_COMPARE(h.shownIndexes(), QStringList{"cane"});
        // The panel: a second caught word before the first one's meanings are made.
        h.c().trigerFastSearchWithContext(h.panel.get(), "casa0");
        // Sent without waiting, so the second caught word replaces the first while its meanings
        // may still be in the making.
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack", many);
        h.c().trigerFastSearchWithContext(h.panel.get(), "gatto");
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "gatto", "gatto", "", italianEntry("猫"))});
        QTRY_COMPARE(h.panel->wordString(), QString("gatto"));
        // The worker has to finish before the queue is turned. Otherwise the checks below could
        // pass simply because the old answer had not come back yet.
        platform::globalPool(platform::QueuePriority::Default).waitForDone();
        for (int i = 0; i < 3; ++i)
            test::RoadHarness::settle();
        QCOMPARE(h.shownIndexes(), QStringList{"cane"});
        QCOMPARE(h.list->results.first().result_mean, std::optional<QString>("狗"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(h.panel->wordString(), QString("gatto"));
        QCOMPARE(h.panel->wordKey(), QString("猫"));
    }

    // The entry holds starred keys here too, but they are read for Italian alone, so "house"
    // stays.
    void otherLanguagesKeepTheEnginesMeaning() {
        h.setUp("fr", false);
        h.makeReady();
        h.type("maison");
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "maison", "maison", "house", QString("家★★房子"))});
        QTRY_COMPARE(h.list->results.size(), 1);
        QCOMPARE(h.list->results.at(0).result_mean, std::optional<QString>("house"));
    }

    // An array of numbers yields no record. The answer still ends the search: the indicator stops
    // and the list stays empty.
    void contentsOfAnotherShapeAreIgnored() {
        h.makeReady();
        h.type("casa");
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack", QJsonArray{1, 2});
        test::RoadHarness::settle();
        QVERIFY(!h.c().isLoadingAnimating());
        QVERIFY(h.list->results.isEmpty());
    }

    // ---- the fast search ----

    void fastSearchShowsTheLastExactHeadword() {
        // The page is given its own text, mode and display state first, with its count stopped, so
        // that any change caused by the panel's search would be noticed.
        h.makeReady();
        h.list->mCurrentModeButton = button("词根");
        h.list->ChangeEditingWithSearchingText("pagina");
        h.c().stopBufferTimer();
        h.c().setMDisplayingMode(DMode::root);
        // The caught word is put in lower case before it is asked, "Casa" as "casa".
        h.c().trigerFastSearchWithContext(h.panel.get(), "Casa");
        QCOMPARE(h.host->lastText(), QString("mdxSearchNormal(\"casa\");"));
        // The search page keeps its own text, mode and list.
        QCOMPARE(h.c().mSearchingText, QString("pagina"));
        QCOMPARE(h.c().mSearchMode, Mode::root);
        QVERIFY(!h.c().isLoadingAnimating());
        // Records A and C match the word exactly, B does not. The last exact one wins, so the
        // panel shows C's keys "家, 屋" and not A's "一, 二". The panel then asks for the main part of
        // that headword.
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("A", "casa", "casa", "x", italianEntry("一★★二")),
                                 test::record("B", "casa", "casale", "y", italianEntry("三")),
                                 test::record("C", "casa", "casa", "z", italianEntry("家★★屋"))});
        QTRY_COMPARE(h.panel->wordString(), QString("casa"));
        QCOMPARE(h.panel->wordKey(), QString("家, 屋"));
        QCOMPARE(h.host->lastText(), QString("mdxFetchMainpart(\"casa\");"));
        QCOMPARE(h.c().mDisplayingMode(), DMode::root);
        QVERIFY(h.list->results.isEmpty());
        // A mode button now searches the page's text, not the caught word.
        h.list->clickAdvanceSearchButtonWithSender(button("查词"));
        QCOMPARE(h.host->lastText(), QString("mdxSearchNormal(\"pagina\");"));
    }

    // The engine call for "gatto" goes out first and the page's search is repeated after it, so
    // mdxSearchAll is the last call and has a new id. The page's result must arrive under that id.
    void aFastSearchDoesNotSwallowThePagesFullTextSearch() {
        h.makeReady();
        h.list->mCurrentModeButton = button("全文");
        h.type("casa");
        QCOMPARE(h.host->lastText(), QString("mdxSearchAll(\"casa\");"));
        const qint64 page = h.host->lastId();
        // A newer engine search cancels a running full-text search: the page's is asked again.
        h.c().trigerFastSearchWithContext(h.panel.get(), "gatto");
        QCOMPARE(h.callsOf("mdxSearchAll").size(), 2);
        QCOMPARE(h.host->lastText(), QString("mdxSearchAll(\"casa\");"));
        QVERIFY(h.host->lastId() != page);
        h.host->reply(h.host->lastId(), "mdxSearchAllCallBack",
                      QJsonArray{test::record("D", "casa", "casale", "x", "la casa")});
        QTRY_COMPARE(h.shownIndexes(), QStringList{"casale"});
        QCOMPARE(h.c().mDisplayingMode(), DMode::mainparte);
    }

    // A caught word is not put on the waiting list as a typed text is: before the engine is ready
    // the user gets an alert and the word is dropped.
    void fastSearchWhileNotReadyAlerts() {
        h.c().trigerFastSearchWithContext(h.panel.get(), "casa");
        QCOMPARE(h.alerts, QStringList{"正在初始化词典"});
        QVERIFY(h.host->calls.isEmpty());
        QVERIFY(h.panel->wordString().isEmpty());
    }

    // ---- the built-in database ----

    void fullTextRowsTurnStarsIntoCommas() {
        h.setUp("it", true);
        h.makeReady();
        h.list->mCurrentModeButton = button("全文");
        h.type("stellare");
        QTRY_VERIFY(!h.c().isLoadingAnimating());
        QCOMPARE(h.list->results.size(), 1);
        const auto& r = h.list->results.first();
        QCOMPARE(r.result_index, std::optional<QString>("stella"));
        // The stored text is "a★★b★c stellare". A double star becomes ", " and a single one
        // disappears, which gives "a, bc stellare"; replacing single stars first would lose the
        // comma.
        QCOMPARE(r.result_mainpart, std::optional<QString>("a, bc stellare"));
        QCOMPARE(r.dizio_name, std::optional<QString>(QString()));
        QCOMPARE(r.searching, std::optional<QString>("stellare"));
        QCOMPARE(h.c().mDisplayingMode(), DMode::mainparte);
        QVERIFY(h.host->calls.size() == 1); // only the engine object
    }

    // The built-in database is small: a word it does not have goes to the packs, as with the
    // database switched off; what they answer replaces its rows, which stay when they have none.
    void aWordTheDatabaseLacksIsAskedOfThePacks_data() {
        // "packWords" are the headwords the packs answer with, and "rows" the list expected at the
        // end, including the offer or notice row the controller adds.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("engineCall"); // empty: the packs are not asked
        QTest::addColumn<QStringList>("packWords");
        QTest::addColumn<DMode>("display");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a headword of the database")
            << "查词"
            << "casa"
            << "" << QStringList{} << DMode::normal << QStringList{"casale", "casa"};
        QTest::newRow("the packs have it") << "查词"
                                           << "perché"
                                           << "mdxSearchNormal" << QStringList{"perché", "perciò"}
                                           << DMode::normal << QStringList{"perché", "perciò"};
        // The database has words that begin with "cas" but not "cas" itself, so the packs are
        // asked. They have nothing, so the database's two rows stay, below the super-search offer.
        QTest::newRow("only the database's rows")
            << "查词"
            << "cas"
            << "mdxSearchNormal" << QStringList{} << DMode::normal_first_cell_super
            << QStringList{"cas", "casale", "casa"};
        QTest::newRow("nowhere: the super search is offered")
            << "查词"
            << "qqqz"
            << "mdxSearchNormal" << QStringList{} << DMode::noresult_supersearch << QStringList{"qqqz"};
        // The super search is offered after a normal search alone. A root search without results
        // ends with one row of advice.
        QTest::newRow("nowhere by root: nothing more")
            << "词根"
            << "qqqz"
            << "mdxSearchRoot" << QStringList{} << DMode::noresult_stop
            << QStringList{"没有找到结果, 试试其它查词模式吧"};
    }
    void aWordTheDatabaseLacksIsAskedOfThePacks() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, engineCall);
        QFETCH(QStringList, packWords);
        QFETCH(DMode, display);
        QFETCH(QStringList, rows);
        h.setUp("it", true);
        h.makeReady();
        const int before = int(h.host->calls.size());
        h.list->mCurrentModeButton = button(caption);
        h.type(text);
        if (engineCall.isEmpty()) {
            QTRY_VERIFY(!h.c().isLoadingAnimating());
            QTRY_COMPARE(h.shownIndexes(), rows);
            QCOMPARE(int(h.host->calls.size()), before);
        } else {
            QTRY_COMPARE(h.host->lastText(), engineCall + "(\"" + text + "\");");
            // The busy flag stays on from the database search into the question to the packs, so
            // the user sees one search, not two.
            QVERIFY(h.c().isLoadingAnimating());
            QJsonArray records;
            for (const QString& w : packWords)
                records.append(test::record("Mio", text, w, "释义 " + w, ""));
            h.host->reply(h.host->lastId(), engineCall + "CallBack", records);
            QTRY_COMPARE(h.shownIndexes(), rows);
            QVERIFY(!h.c().isLoadingAnimating());
            // The records come with an empty main part, so the meaning shown is the one the packs
            // sent.
            if (!packWords.isEmpty())
                QCOMPARE(h.list->results.first().result_mean,
                         std::optional<QString>("释义 " + packWords.first()));
        }
        QCOMPARE(h.c().mDisplayingMode(), display);
    }

    void overlappingDatabaseSearchesShowOnlyTheLatest() {
        h.setUp("it", true);
        h.makeReady();
        // Which of the two background look-ups finishes first is a matter of timing, so the
        // overlap is tried five times.
        for (int round = 0; round < 5; ++round) {
            h.type("zeta");
            h.c().stopLoadingAimation(); // stopped by something else; a newer search starts at once
            h.type("casa");
            QTRY_VERIFY(!h.c().isLoadingAnimating());
            QTRY_VERIFY(!h.list->results.isEmpty());
            // Gives the answer for "zeta" time to arrive after the one for "casa"; it must not
            // replace the rows.
            for (int i = 0; i < 10; ++i)
                test::RoadHarness::settle();
            QCOMPARE(h.shownIndexes(), (QStringList{"casale", "casa"}));
        }
    }

    void historyWinsOverADatabaseAnswerWhenTheBoxIsEmptied() {
        h.setUp("it", true);
        h.makeReady();
        h.type("casa"); // the look-up runs on the background queue
        h.list->ChangeEditingWithSearchingText("");
        // Taken right after emptying the box, as the state that the late answer must leave alone.
        const DMode history = h.c().mDisplayingMode();
        const QStringList rows = h.shownIndexes();
        // The answer arrives after the box was emptied: the history stays, with its mode and label.
        platform::globalPool(platform::QueuePriority::Background).waitForDone();
        for (int i = 0; i < 3; ++i)
            test::RoadHarness::settle();
        QCOMPARE(h.c().mDisplayingMode(), history);
        QCOMPARE(h.shownIndexes(), rows);
        QVERIFY(!h.c().isLoadingAnimating());
    }

    // Follows the whole way to the base forms: the database lacks "fui", the packs have nothing,
    // the offer row appears, and selecting it starts the super search. "fui" is a form of both
    // "essere" and "andare", so both must be listed.
    void superSearchListsBaseForms() {
        h.setUp("it", true);
        h.makeReady();
        h.type("fui");
        answerPacksWithNothing("fui");
        QTRY_COMPARE(h.c().mDisplayingMode(), DMode::noresult_supersearch);
        h.list->tableViewSelectionDidChange(0); // the offer row: the super search follows 0.1 s later
        QTRY_COMPARE(h.c().mDisplayingMode(), DMode::origin);
        QTRY_VERIFY(!h.c().isLoadingAnimating());
        QCOMPARE(h.c().mSearchMode, Mode::super_search);
        QVERIFY(h.shownIndexes().contains("essere") && h.shownIndexes().contains("andare"));
        // A base-form row carries its own headword as the searched text, not "fui", and has no
        // meaning yet.
        for (const auto& r : h.list->results) {
            QCOMPARE(r.searching, r.result_index);
            QCOMPARE(r.result_mean, std::optional<QString>(QString()));
        }
        QTRY_COMPARE(label(), QString("与 fui 对应的原型"));
        QCOMPARE(labelColor(), SearchController::highlightLabelColor());
    }

    void aSuperSearchAnswerGivesWayToANewerSearch() {
        h.setUp("it", true);
        h.makeReady();
        h.type("fui");
        answerPacksWithNothing("fui");
        QTRY_COMPARE(h.c().mDisplayingMode(), DMode::noresult_supersearch);
        // Called directly, without the delay that follows a click on the offer row, so the state
        // right after the start can be checked.
        h.c().doSuperSearch();
        // The base forms come from the background queue: nothing has changed yet.
        QVERIFY(h.c().isLoadingAnimating());
        QCOMPARE(h.c().mDisplayingMode(), DMode::noresult_supersearch);
        h.c().stopLoadingAimation(); // stopped by something else; a newer search starts at once
        h.type("casa");
        platform::globalPool(platform::QueuePriority::Background).waitForDone();
        QTRY_COMPARE(h.shownIndexes(), (QStringList{"casale", "casa"}));
        for (int i = 0; i < 5; ++i)
            test::RoadHarness::settle();
        // The turns above may have put new work on the background queue, so it is emptied once
        // more and its result delivered before the last look at the list.
        platform::globalPool(platform::QueuePriority::Background).waitForDone();
        test::RoadHarness::settle();
        QCOMPARE(h.shownIndexes(), (QStringList{"casale", "casa"}));
        QCOMPARE(h.c().mDisplayingMode(), DMode::normal);
        QVERIFY(!h.c().isLoadingAnimating());
    }

    // ---- the mode label ----

    void modeLabel_data() {
        // "pair" is the caption of a translation pair. It replaces the general Google text in the
        // two translation modes: "英译意" alone while waiting, with "结果" added for the result.
        QTest::addColumn<DMode>("display");
        QTest::addColumn<QString>("pair"); // empty: no pair chosen
        QTest::addColumn<QString>("text");
        QTest::newRow("normal") << DMode::normal << ""
                                << "快速查词结果";
        QTest::newRow("first cell super") << DMode::normal_first_cell_super << ""
                                          << "快速查词结果";
        QTest::newRow("mainparte") << DMode::mainparte << ""
                                   << "全文包含 casa 的词";
        QTest::newRow("root") << DMode::root << ""
                              << "与 casa 前后缀相同的词";
        QTest::newRow("origin") << DMode::origin << ""
                                << "与 casa 对应的原型";
        QTest::newRow("google") << DMode::google << ""
                                << "Google翻译结果";
        QTest::newRow("google en_it") << DMode::google << "英译意"
                                      << "英译意结果";
        QTest::newRow("google zh_it") << DMode::google << "意汉互译"
                                      << "意汉互译结果";
        QTest::newRow("waiting") << DMode::google_waiting << ""
                                 << "Google翻译";
        QTest::newRow("waiting en_it") << DMode::google_waiting << "英译意"
                                       << "英译意";
        QTest::newRow("history") << DMode::history << ""
                                 << "查词历史记录";
        QTest::newRow("supersearch") << DMode::noresult_supersearch << ""
                                     << "强力搜索结果";
        QTest::newRow("stop") << DMode::noresult_stop << ""
                              << "未找到 casa";
        // This mode has no text of its own, so the label keeps what it showed before.
        QTest::newRow("finish leaves it") << DMode::finish_super_search << ""
                                          << "before";
    }
    // The label starts as "before" and the indicator is running, so the test can tell an update
    // from no update and see which modes end the indicator.
    void modeLabel() {
        QFETCH(DMode, display);
        QFETCH(QString, pair);
        QFETCH(QString, text);
        // An empty column clears the pair, because one left set would change the two translation
        // texts.
        h.c().mCustomLanguage = pair.isEmpty() ? std::nullopt : customLanguageFromRawValue(pair);
        h.c().setSearchingTextWithSearchingText("casa");
        h.list->theDisplayModeFlag->setText("before");
        h.c().startLoadingAnimation();
        h.c().setMDisplayingMode(display);
        QCOMPARE(label(), QString("before")); // refreshed on a later turn of the main queue
        test::RoadHarness::settle();
        QCOMPARE(label(), text);
        QCOMPARE(labelColor(), SearchController::plainLabelColor());
        const bool history = display == DMode::history;
        // isHidden asks for the button's own state; isVisible would also be false just because the
        // window is not on screen.
        QCOMPARE(!h.list->mCleanHistoryButton->isHidden(), history);
        QCOMPARE(h.c().isLoadingAnimating(), !history); // the history stops a search that still spins
    }

    // The typed text goes into the label as it is. A label that guesses the format would take
    // "<b>" for markup and show less than was typed.
    void theLabelShowsTheTypedTextAsText() {
        h.c().setSearchingTextWithSearchingText("<b>zz</b> &amp;");
        h.c().setMDisplayingMode(DMode::noresult_stop);
        test::RoadHarness::settle();
        QCOMPARE(label(), QString("未找到 <b>zz</b> &amp;"));
        // Laid out as the very characters, not as markup.
        QLabel plain;
        // A second label with the same font and text, fixed to plain text, gives the size of the
        // bare characters. Reading the text back would not be enough, since text() returns the
        // same string in either format.
        plain.setFont(h.list->theDisplayModeFlag->font());
        plain.setTextFormat(Qt::PlainText);
        plain.setText(label());
        QCOMPARE(h.list->theDisplayModeFlag->sizeHint(), plain.sizeHint());
    }

    // The raw values are not the names of the enumerators: noresult_stop is "stopdisplaying".
    // Reading them back accepts the raw value alone, so the enumerator's name gives an empty
    // optional.
    void rawValues() {
        QCOMPARE(SearchController::rawValue(DMode::noresult_supersearch), QString("supersearch"));
        QCOMPARE(SearchController::rawValue(DMode::noresult_stop), QString("stopdisplaying"));
        QCOMPARE(SearchController::displayingModeFromRawValue("stopdisplaying"),
                 std::optional(DMode::noresult_stop));
        QVERIFY(!SearchController::displayingModeFromRawValue("noresult_stop"));
        QCOMPARE(SearchController::searchModeFromRawValue("super_search"), std::optional(Mode::super_search));
        QCOMPARE(h.c().mAllSearchModes.value("原型"), Mode::origin);
        QCOMPARE(h.c().mAllSearchModes.size(), 5);
    }
};

LUMI_TEST_MAIN(SearchControllerTests)
#include "tst_search_controller.moc"
