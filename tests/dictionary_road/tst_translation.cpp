// SPDX-License-Identifier: GPL-3.0-or-later
// The server translation: the pair table, the request on loopback, the reply classes, and how
// answers reach the result list or the floating panel.
#include "RoadFixtures.h"
#include "TranslateServer.h"
#include "platform/Dispatch.h"

#include "dictionary/GoogleSearchController.h"
#include "support/StandInServer.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using namespace lumi;
using Mode = SearchController::SearchMode;
using DMode = SearchController::DisplayingMode;

// Runs translation searches through the controller, result list and floating panel of the harness,
// answered by loopback servers, and checks both what was sent and what was shown. Most tests go
// through translate(), which types a text, stops the buffer and triggers the search, then wait in
// the event loop for hits, rows or alerts. The server address travels in the process-wide
// LUMIVOCARE_SERVER variable, so it has to be set before the harness is set up. init() prepares an
// Italian setup for each test and data row; tests that need another language, pair or address set
// up again on top of it.
class TranslationTests : public QObject {
    Q_OBJECT
    test::RoadHarness h;
    // Created in initTestCase(), ahead of the first init(), because setUp() dereferences it
    // without a check.
    std::unique_ptr<test::TranslateServer> server;
    // Stays null until the first row of standInServer() creates it; the later rows reuse the same
    // instance.
    std::unique_ptr<test::StandInServer> standIn;

    // The order matters: the address goes into the environment before the harness starts, and the
    // pair is stored after h.setUp() but before makeReady(). The server is reset last, so
    // hitCount() starts from zero for the test body. Tests that use another server call h.setUp()
    // directly, as this method would put the address of `server` back.
    void setUp(const QString& language, const QString& pair = {}) {
        qputenv("LUMIVOCARE_SERVER", server->base().toUtf8());
        h.setUp(language, false);
        // An empty pair leaves mCustomLanguage as h.setUp() left it, which is how the "no pair"
        // rows run.
        if (!pair.isEmpty()) h.c().mCustomLanguage = customLanguageFromRawValue(pair);
        h.makeReady();
        server->reset();
    }
    // Finds a mode button by its exact visible caption; the first match wins, and the result is
    // null when no caption matches.
    QPushButton* button(const QString& caption) {
        for (QPushButton* b : h.list->theModeButtons)
            if (b->text() == caption) return b;
        return nullptr;
    }
    // Starts a translation search of the result list: in the translation mode (the user's
    // pair applies) or as an explicit request (it does not).
    void translate(const QString& text, bool isCustomLan) {
        h.list->ChangeEditingWithSearchingText(text);
        // The typed text is still waiting in the buffer here. Stopping the timer leaves the
        // explicit trigger below as the one thing that starts a search.
        h.c().stopBufferTimer();
        if (isCustomLan) {
            h.c().mSearchMode = Mode::google;
            // No mode is passed, so the search takes the one stored in mSearchMode on the line
            // before.
            h.c().trigerSearchByMode(std::nullopt);
        } else {
            h.c().trigerSearchByMode(Mode::google);
        }
        // A failed QVERIFY returns from this helper alone; the calling test goes on to its next
        // statement.
        QVERIFY(h.c().isLoadingAnimating());
    }

private slots:
    void initTestCase() { server = std::make_unique<test::TranslateServer>(); }
    // These are the smart pointers' reset(), which destroys the servers; server->reset() elsewhere
    // clears the recorded hits. Resetting standIn does nothing if no row created it.
    void cleanupTestCase() {
        server.reset();
        standIn.reset();
    }
    void init() { setUp("it"); }
    void cleanup() { h.tearDown(); }

    // The codes column is source>target. A two-way pair picks its direction from the text: Chinese
    // text goes out of zh, other text into zh. A one-way pair has a fixed direction. Without a
    // pair, or when it does not apply, the study language takes the place of the foreign side
    // against zh.
    void pairTable_data() {
        QTest::addColumn<QString>("pair"); // empty: none chosen
        QTest::addColumn<bool>("isCustomLan");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("codes");
        QTest::newRow("zh_it chinese") << "意汉互译" << true << "it"
                                       << "房子"
                                       << "zh>it";
        QTest::newRow("zh_it italian") << "意汉互译" << true << "it"
                                       << "casa"
                                       << "it>zh";
        QTest::newRow("zh_en chinese") << "英汉互译" << true << "it"
                                       << "房子"
                                       << "zh>en";
        QTest::newRow("zh_en english") << "英汉互译" << true << "it"
                                       << "house"
                                       << "en>zh";
        QTest::newRow("zh_fr chinese") << "法汉互译" << true << "it"
                                       << "房子"
                                       << "zh>fr";
        QTest::newRow("zh_fr french") << "法汉互译" << true << "it"
                                      << "maison"
                                      << "fr>zh";
        // Chinese text under a one-way pair: 房子 is still sent as it>en, so the script of the text
        // has no say here.
        QTest::newRow("it_en chinese still it") << "意译英" << true << "fr"
                                                << "房子"
                                                << "it>en";
        QTest::newRow("en_it") << "英译意" << true << "it"
                               << "house"
                               << "en>it";
        QTest::newRow("fr_en") << "法译英" << true << "it"
                               << "maison"
                               << "fr>en";
        QTest::newRow("en_fr") << "英译法" << true << "it"
                               << "house"
                               << "en>fr";
        // The pair it>en is stored, but isCustomLan is false, so the study language fr decides and
        // the request is fr>zh.
        QTest::newRow("pair ignored when not asked") << "意译英" << false << "fr"
                                                     << "casa"
                                                     << "fr>zh";
        // An Italian word is sent as French: the source comes from the study language and not from
        // detecting the language of the text.
        QTest::newRow("no pair fr italian") << "" << true << "fr"
                                            << "casa"
                                            << "fr>zh";
        QTest::newRow("no pair fr chinese") << "" << true << "fr"
                                            << "房子"
                                            << "zh>fr";
        // A full-width comma follows the Chinese character; the text must still count as Chinese
        // and give zh>en.
        QTest::newRow("no pair en chinese mark") << "" << false << "en"
                                                 << "好，"
                                                 << "zh>en";
    }
    void pairTable() {
        QFETCH(QString, pair);
        QFETCH(bool, isCustomLan);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, codes);
        setUp(language, pair);
        translate(text, isCustomLan);
        // The answer arrives through the event loop, so the mode and the row are polled; what
        // follows can then be compared at once.
        QTRY_COMPARE(h.c().mDisplayingMode(), DMode::google);
        QTRY_COMPARE(h.list->results.size(), 1);
        QCOMPARE(server->hitCount(), 1);
        const auto hit = server->hits().first();
        QCOMPARE(hit.source + ">" + hit.target, codes);
        const auto& row = h.list->results.first();
        QCOMPARE(row.result_index, std::optional<QString>(text));
        // The test server answers with the codes, a colon and the text, for example "zh>it:房子", so
        // the row itself proves which direction was requested.
        QCOMPARE(row.result_mean, std::optional<QString>(codes + ":" + text));
        // The field must hold an empty string, which is different from an optional without a
        // value.
        QCOMPARE(row.searching, std::optional<QString>(QString()));
        QVERIFY(!h.c().isLoadingAnimating());
    }

    // The pair it>en stays stored throughout. Picking the placeholder row sends it>zh, while the
    // mode button sends it>en for the same word.
    void theUsersPairOnlyForTheModeButton() {
        setUp("it", "意译英");
        // Setting the current button directly puts the list in translation mode without a click,
        // which would trigger a search of its own.
        h.list->mCurrentModeButton = button("翻译");
        h.list->ChangeEditingWithSearchingText("casa"); // the placeholder row, nothing sent
        QCOMPARE(h.c().mDisplayingMode(), DMode::google_waiting);
        // Gives a wrongly sent request time to reach the server; without it the zero below would
        // prove little.
        test::RoadHarness::settle();
        QCOMPARE(server->hitCount(), 0);
        h.list->tableViewSelectionDidChange(0); // picking it: the pair follows the study language
        QTRY_COMPARE(server->hitCount(), 1);
        QTRY_COMPARE(h.c().mDisplayingMode(), DMode::google);
        h.list->clickAdvanceSearchButtonWithSender(button("翻译")); // the button: the user's pair
        QTRY_COMPARE(server->hitCount(), 2);
        QCOMPARE(server->hits().at(0).source + ">" + server->hits().at(0).target, QString("it>zh"));
        QCOMPARE(server->hits().at(1).source + ">" + server->hits().at(1).target, QString("it>en"));
        // The label names the user's pair followed by 结果, so it shows which of the two searches
        // the list now holds.
        QTRY_COMPARE(h.list->theDisplayModeFlag->text(), QString("意译英结果"));
    }

    void textArrivesIntact() {
        // Holds characters with a meaning in URLs, a double space and a literal "%20". A plus sign
        // must not turn into a space, nor "%20" be decoded once too often.
        const QString text = "a+b & c=d #e  中文 ?x=1/2%20";
        translate(text, false);
        QTRY_COMPARE(server->hitCount(), 1);
        QCOMPARE(server->hits().first().text, text);
        const auto url = GoogleSearchController::makeTranslateUrl(text, "it", "zh");
        QVERIFY(url);
        QCOMPARE(url->path(), QString("/translate"));
        // An unescaped # would begin a fragment, and the rest of the text would not be sent to the
        // server.
        QVERIFY(!url->hasFragment());
    }

    // The text selects the kind of reply the test server gives. Each kind ends as a row in the
    // list, and of these the oversized reply alone also raises an alert.
    void replyClasses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("alerted");
        QTest::newRow("translation") << "casa"
                                     << "it>zh:casa" << false;
        QTest::newRow("server failure") << "错误 in casa"
                                        << "😰 此时无法进行Google翻译 - 错误 in casa" << false;
        // The three trailing spaces belong to the message, as the comparison is exact.
        QTest::newRow("blank") << "blank"
                               << "😰 似乎没有找到合适的结果   " << false;
        QTest::newRow("not utf-8") << "latin1"
                                   << "😰 Google翻译失败" << false;
        QTest::newRow("too large") << "huge"
                                   << "😰 Google翻译失败 - reply too large" << true;
    }
    void replyClasses() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, alerted);
        translate(text, false);
        QTRY_COMPARE(h.list->results.size(), 1);
        QCOMPARE(h.list->results.first().result_mean, std::optional<QString>(shown));
        // Checks whether there was an alert at all, not its wording.
        QCOMPARE(!h.alerts.isEmpty(), alerted);
        QVERIFY(!h.c().isLoadingAnimating());
    }

    void networkErrorEndsTheSearchAndRunsTheWaitingText() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Listening on a free port and closing it again yields a port where a connection should be
        // refused.
        const quint16 closed = probe.serverPort();
        probe.close();
        qputenv("LUMIVOCARE_SERVER", QString("http://127.0.0.1:%1").arg(closed).toUtf8());
        h.setUp("it", false);
        h.makeReady();
        translate("casa", false);
        h.list->ChangeEditingWithSearchingText("cane"); // typed while the translation runs
        // Runs frames until the buffer has handed the text on. The translation is still busy, so
        // "cane" is stacked instead of searched.
        while (h.c().isBuffering())
            h.c().safeEnterFrame();
        QCOMPARE(h.c().mStackedSearchingTexts, QStringList{"cane"});
        QTRY_COMPARE(h.alerts, QStringList{"😰 Google翻译失败"});
        // The busy flag is cleared and the waiting text is searched.
        QTRY_COMPARE(h.host->lastText(), QString("mdxSearchNormal(\"cane\");"));
        QVERIFY(h.c().mStackedSearchingTexts.isEmpty());
        // The reply carries the id of the latest engine call, which ties it to the search for
        // "cane".
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "cane", "cane", "dog", "")});
        QTRY_COMPARE(h.shownIndexes(), QStringList{"cane"});
    }

    void failureShowsAsARow() {
        qputenv("LUMIVOCARE_SERVER", "http://127.0.0.1:1");
        h.setUp("it", false);
        h.makeReady();
        translate("casa", false);
        QTRY_COMPARE(h.list->results.size(), 1);
        // Compares the start alone, so a detail after the message may vary.
        QVERIFY(h.list->results.first().result_mean->startsWith("😰 Google翻译失败"));
        QCOMPARE(h.list->results.first().result_index, std::optional<QString>("casa"));
        QVERIFY(!h.c().isLoadingAnimating());
    }

    void emptyTextEndsTheSearch() {
        h.list->ChangeEditingWithSearchingText("x");
        h.c().stopBufferTimer();
        // Marks the controller busy by hand, because an empty text sends no request whose end
        // could be observed.
        h.c().startLoadingAnimation();
        h.c().mStackedSearchingTexts = {"old", "cane"};
        h.c().trigerGoogleSearchWithSeachText("", false, h.list.get());
        // Checked without waiting: the empty text ends the search within the call, and the last of
        // the two stacked texts, "cane", goes to the engine.
        QCOMPARE(h.host->lastText(), QString("mdxSearchNormal(\"cane\");"));
        test::RoadHarness::settle();
        QCOMPARE(server->hitCount(), 0);
    }

    void anAnswerCarriesItsTextAndAStaleOneIsDropped() {
        translate("hold one", false);
        QTRY_COMPARE(server->hitCount(), 1);
        // The text changes while the request is out: the answer is shown under its own text.
        h.c().setSearchingTextWithSearchingText("something else");
        // The server keeps back the answer to a "hold" text until this call, which lets the test
        // change the state while the request is out.
        server->release();
        QTRY_COMPARE(h.list->results.size(), 1);
        QCOMPARE(h.list->results.first().result_index, std::optional<QString>("hold one"));

        // Clears the first request from the count, so that the wait below is for "hold two".
        server->reset();
        translate("hold two", false);
        QTRY_COMPARE(server->hitCount(), 1);
        h.c().stopLoadingAimation(); // a row selection stops it; a newer search starts
        translate("casa", false);
        QTRY_COMPARE(h.shownIndexes(), QStringList{"casa"});
        // Read before the release, so the test can wait until the held request has really
        // finished. Otherwise the unchanged list could be checked before the old answer arrived.
        const int finished = GoogleSearchController::finishedRequestCount();
        server->release();
        // The older answer arrives and changes nothing.
        QTRY_COMPARE(GoogleSearchController::finishedRequestCount(), finished + 1);
        test::RoadHarness::settle();
        QCOMPARE(h.shownIndexes(), QStringList{"casa"});
    }

    // Emptying the box brings up another display while a translation is out. Mode, rows and label
    // are recorded then and must be the same after the late answer, which must also leave the
    // controller idle.
    void historyWinsOverATranslationWhenTheBoxIsEmptied() {
        translate("hold one", false);
        QTRY_COMPARE(server->hitCount(), 1);
        h.list->ChangeEditingWithSearchingText("");
        const DMode history = h.c().mDisplayingMode();
        const QStringList rows = h.shownIndexes();
        test::RoadHarness::settle();
        const QString label = h.list->theDisplayModeFlag->text();
        const int finished = GoogleSearchController::finishedRequestCount();
        server->release();
        QTRY_COMPARE(GoogleSearchController::finishedRequestCount(), finished + 1);
        // Several rounds let work queued by the late answer run before the comparison.
        for (int i = 0; i < 3; ++i)
            test::RoadHarness::settle();
        QCOMPARE(h.c().mDisplayingMode(), history);
        QCOMPARE(h.shownIndexes(), rows);
        QCOMPARE(h.list->theDisplayModeFlag->text(), label);
        QVERIFY(!h.c().isLoadingAnimating());
    }

    // The stand-in server's "/translate": the text arrives whole and its replies are classified.
    void standInServer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("contains");
        QTest::addColumn<bool>("failurePrefix");
        const QString odd = QString::fromUtf8("Zorglub+Zorglab & Zq=Zw #Zx  中文 ");
        // The expected part is the whole text sent, so a character lost or changed on the way
        // fails the row.
        QTest::newRow("intact") << odd << odd << false;
        QTest::newRow("translated") << "casa"
                                    << "house" << false;
        // 6000 letters draw a failure reply whose message contains 5000.
        QTest::newRow("server failure") << QString(6000, 'a') << "5000" << true;
    }
    void standInServer() {
        QFETCH(QString, text);
        QFETCH(QString, contains);
        QFETCH(bool, failurePrefix);
        if (!standIn) {
            standIn = std::make_unique<test::StandInServer>();
            QVERIFY2(standIn->start(), qPrintable(standIn->errorText()));
        }
        qputenv("LUMIVOCARE_SERVER", standIn->baseUrl().toUtf8());
        h.setUp("it", false);
        h.c().mCustomLanguage = CustomLanguage::YiYing; // it → en, whatever the text holds
        h.makeReady();
        // Passing true makes the pair stored above apply; with false the study language would
        // decide.
        translate(text, true);
        QTRY_COMPARE(h.list->results.size(), 1);
        const QString shown = h.list->results.first().result_mean.value_or(QString());
        QVERIFY2(shown.contains(contains), qPrintable(shown));
        // Compared with a flag, so successful rows also prove that the failure prefix is absent.
        QCOMPARE(shown.startsWith(QString::fromUtf8("😰 此时无法进行Google翻译 - ")), failurePrefix);
        QCOMPARE(h.list->results.first().result_index, std::optional<QString>(text));
        QVERIFY(!h.c().isLoadingAnimating());
    }

    // A caught word must fill the panel and leave the search page's mode, text and list untouched.
    void panelTranslationStaysInThePanel() {
        h.list->ChangeEditingWithSearchingText("pagina");
        h.c().stopBufferTimer();
        h.c().setMDisplayingMode(DMode::root);
        h.c().trigerFastSearchWithContext(h.panel.get(), "Due Parole");
        // The phrase is lowercased and translated without any engine reply from the test.
        // wordString() holds the word and wordKey() the translation.
        QTRY_COMPARE(h.panel->wordString(), QString("due parole"));
        QCOMPARE(h.panel->wordKey(), QString("it>zh:due parole"));
        QCOMPARE(h.c().mDisplayingMode(), DMode::root);
        QCOMPARE(h.c().mSearchingText, QString("pagina"));
        QVERIFY(h.list->results.isEmpty());

        // A single word without an exact headword falls back to the translation too.
        h.c().trigerFastSearchWithContext(h.panel.get(), "Gatto");
        // The engine offers "gattone" for "gatto", which is not an exact headword, so the
        // translation is requested after all.
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "gatto", "gattone", "big cat", "")});
        QTRY_COMPARE(h.panel->wordString(), QString("gatto"));
        QCOMPARE(h.panel->wordKey(), QString("it>zh:gatto"));
    }

    void aPanelThatWentAwayTakesNoTranslation() {
        qputenv("LUMIVOCARE_SERVER", "no address"); // a request would end at once, as a failure
        h.setUp("it", false);
        h.makeReady();
        h.list->ChangeEditingWithSearchingText("pagina");
        h.c().stopBufferTimer();
        h.c().trigerFastSearchWithContext(h.panel.get(), "Gatto");
        // The id is kept so that this very call can be answered after the panel is gone.
        const qint64 call = h.host->lastId();
        h.panel.reset(); // the floating panel closes before the engine answers
        // A request to the unusable address would finish as a failure and raise this count, so an
        // unchanged count shows that none was made.
        const int finished = GoogleSearchController::finishedRequestCount();
        h.host->reply(call, "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "gatto", "gattone", "big cat", "")});
        platform::globalPool(platform::QueuePriority::Default).waitForDone(); // the meanings are made
        for (int i = 0; i < 3; ++i)
            test::RoadHarness::settle();
        // No translation for nobody, and nothing of the caught word in the search page's list.
        QCOMPARE(GoogleSearchController::finishedRequestCount(), finished);
        QVERIFY(h.list->results.isEmpty());
        QCOMPARE(h.c().mSearchingText, QString("pagina"));
    }
};

// The class is declared in a source file, so its moc output is included below; without it the
// definitions behind Q_OBJECT would be missing when linking.
LUMI_TEST_MAIN(TranslationTests)
#include "tst_translation.moc"
