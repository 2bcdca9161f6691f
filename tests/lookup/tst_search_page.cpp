// SPDX-License-Identifier: GPL-3.0-or-later
// The search page over the look-up road with an engine that answers when told: the detail view
// drops late answers and renders into the view that asked, the list records the history without
// repeating the last headword, the history wins over a stale answer when the box is emptied, and
// the page shows a rendered entry in the web engine (LUMI_SEARCH_SCREENSHOT=<file.png> saves it).
#include "../dictionary_road/RoadFixtures.h"
#include "../web/WebTestTools.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "lookup/AppuntiEditorVCor.h"
#include "lookup/SearchDetagliRenderer.h"
#include "lookup/SearchListLogic.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "support/WebTestMain.h"
#include "web/MddSchemeHandler.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QWebEnginePage>
#include <QtTest>

using namespace lumi;

namespace {

// Joins the headwords in the order the manager fetches them, which the tests below expect to be
// newest first. An empty string means no history.
QString historyWords() {
    QStringList out;
    for (History* h : CoreDataManager::shared().fetchAllHistorys())
        out << h->historyParoleString().value_or("<none>");
    return out.join(",");
}

} // namespace

// The tests share one pattern: an action makes the harness send a request, h.host->lastId() gives
// the id of that request, h.host->reply() answers it when the test chooses, and h.settle() comes
// before the checks. An id has to be kept before the next request replaces it.
class SearchPageTests : public QObject {
    Q_OBJECT
    test::RoadHarness h;

    // An answer with one record whose body names its word, so a test can tell from the shown HTML
    // which answer was rendered.
    QJsonArray mainpart(const QString& word) {
        return QJsonArray{test::record("Other", word, word, "m", "<p>" + word + " body</p>")};
    }

private slots:
    // The store is emptied before the harness is set up, so nothing an earlier test saved is there
    // when its views start.
    void init() {
        test::resetStudyData();
        h.setUp("it", false);
        h.makeReady();
    }
    void cleanup() { h.tearDown(); }

    void lateAnswerIsDroppedAndRendersIntoTheViewThatAsked() {
        h.detail->redisplayWebViewWithWordString("alfa", QString("a"));
        // Kept now because the request for beta, just below, changes what lastId() returns.
        const qint64 first = h.host->lastId();
        h.detail->redisplayWebViewWithWordString("beta", QString("b"));
        const qint64 second = h.host->lastId();
        // The view already shows beta before any answer has come. This first HTML is the yardstick
        // for the three answers below, none of which may change it.
        const QString fastBeta = h.detail->shownHtml();
        QVERIFY(fastBeta.contains("beta"));

        h.host->reply(first, "mdxFetchMainpartCallBack", mainpart("alfa")); // late: for the earlier word
        h.settle();
        QCOMPARE(h.detail->shownHtml(), fastBeta);
        QCOMPARE(h.detail->wordKey(), QString("b"));
        // The id is the current one, but the record is for alfa. A matching id is not enough: the
        // word has to fit too.
        h.host->reply(second, "mdxFetchMainpartCallBack", mainpart("alfa")); // right call, wrong word
        h.settle();
        QCOMPARE(h.detail->shownHtml(), fastBeta);
        // An element that is not a record is dropped without clearing what is on screen.
        h.host->reply(second, "mdxFetchMainpartCallBack", QJsonArray{"not a record"});
        h.settle();
        QCOMPARE(h.detail->shownHtml(), fastBeta);

        // The panel asks, then the page's view: the panel's answer still renders in the panel.
        h.panel->redisplayWebViewWithWordString("gatto", QString("猫"));
        // Taken before the detail view asks for cane, since that request becomes the last one.
        const qint64 panelCall = h.host->lastId();
        h.detail->redisplayWebViewWithWordString("cane", QString("狗"));
        const QString fastCane = h.detail->shownHtml();
        // Answered after the other view has sent a newer request. The answer has to go to the view
        // that made the call, not to the one that asked last.
        h.host->reply(panelCall, "mdxFetchMainpartCallBack", mainpart("gatto"));
        h.settle();
        QVERIFY(h.panel->shownHtml().contains("<p>gatto body</p>"));
        QCOMPARE(h.detail->shownHtml(), fastCane);
        // The last request is the detail view's own, for cane, so this answer belongs there.
        h.host->reply(h.host->lastId(), "mdxFetchMainpartCallBack", mainpart("cane"));
        h.settle();
        QVERIFY(h.detail->shownHtml().contains("<p>cane body</p>"));
    }

    void meaningOfAWordWithoutKeyComesFromItsList() {
        auto& context = CoreDataManager::shared().managedObjectContext();
        auto* w = static_cast<Word*>(context.insertNewObject("Word"));
        w->setWord_string(QString("casa"));
        w->setWord_key(QString("房子"));
        w->setParent_list_unico_id(QString("L1"));
        w->setPreferred_language(QString("it"));
        w->setBeing(QString("NewAdd"));
        QVERIFY(!context.save());
        // The record was written straight to the store, so the controller's words are fetched
        // again before the view looks for a meaning.
        StudyDataController::shared().refetchAllWords();
        // No key is passed, so the view has to take it from the live record: 房子 becomes both
        // wordKey() and the text of the theKeys element.
        h.detail->redisplayWebViewWithWordString("casa", std::nullopt);
        QCOMPARE(h.detail->wordKey(), QString("房子"));
        QVERIFY(h.detail->shownHtml().contains("<p id='theKeys' class='Fast TouchAction'>房子</p>"));
    }

    void historyRecordingAndClearing() {
        h.type("casa");
        // The first record is the exact headword, so no deeper-search row is added and the two
        // records are the two rows.
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "casa", "casa", "房子", ""),
                                 test::record("D", "casa", "casale", "农舍", "")});
        QTRY_COMPARE(h.shownIndexes(), QStringList({"casa", "casale"}));
        // Runs the delayed choice of the first row at once, so the test need not wait for the
        // timer.
        h.list->fireFirstCellTimerForTests(); // row 0 is shown, not recorded
        QCOMPARE(h.detail->wordString(), QString("casa"));
        QCOMPARE(historyWords(), QString());
        h.list->theTableView->selectRow(1); // a chosen later row is recorded
        QCOMPARE(historyWords(), QString("casale"));
        // Showing row 0 records nothing, so casale is still the last recorded headword when row 1
        // is chosen again, and it is refused as a repetition.
        h.list->theTableView->selectRow(0);
        h.list->theTableView->selectRow(1); // not twice in a row
        QCOMPARE(historyWords(), QString("casale"));

        // Without the pause casa might not sort as newer than casale, and the order "casa,casale"
        // checked below would not be certain.
        QTest::qWait(20);                           // history records are ordered by their time
        h.list->ChangeEditingWithSearchingText(""); // emptying records the first row
        h.settle();
        QCOMPARE(historyWords(), QString("casa,casale"));
        // Emptying the box also switches the list to the history, whose rows show the new record
        // first.
        QCOMPARE(h.c().mDisplayingMode(), SearchController::DisplayingMode::history);
        QCOMPARE(h.shownIndexes(), QStringList({"casa", "casale"}));
        // Choosing a history row shows it and records nothing.
        h.list->theTableView->selectRow(1);
        QCOMPARE(h.detail->wordString(), QString("casale"));
        QCOMPARE(historyWords(), QString("casa,casale"));

        // Answers alerts without opening a dialog. The first button is pressed only when the
        // buttons are exactly these two, in this order; any other alert gets its second button.
        Alert::setPresenterForTests([](Alert::Spec& spec) {
            return spec.buttons == QStringList({"确认清除", "取消"}) ? Alert::kFirstButton
                                                                     : Alert::kSecondButton;
        });
        h.list->clickClearHistoryWithSender();
        QCOMPARE(historyWords(), QString());
        // Clearing leaves one placeholder row, not an empty table, and the mode changes with it.
        QCOMPARE(h.shownIndexes(), QStringList({SearchListLogic::kEmptyHistoryText}));
        QCOMPARE(h.c().mDisplayingMode(), SearchController::DisplayingMode::noresult_stop);
    }

    void historyWinsOverAStaleAnswerWhenTheBoxIsEmptied() {
        // Gives the emptied box something to show that cannot be confused with the answer for
        // casa.
        CoreDataManager::shared().insertHistoryWithHistoryParoleString("vecchio", "old");
        h.type("casa"); // the engine is asked and has not answered yet
        const qint64 call = h.host->lastId();
        h.list->ChangeEditingWithSearchingText("");
        h.settle();
        QCOMPARE(h.shownIndexes(), QStringList({"vecchio"}));
        // The search was sent before the box was emptied. Its answer may change neither the rows
        // nor the mode, and the loading animation must not be left running.
        h.host->reply(call, "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "casa", "casa", "房子", "")});
        h.settle();
        QCOMPARE(h.shownIndexes(), QStringList({"vecchio"}));
        QCOMPARE(h.c().mDisplayingMode(), SearchController::DisplayingMode::history);
        QVERIFY(!h.c().isLoadingAnimating());
    }

    // After a word was shown, a new text whose first row is not chosen by itself leaves the
    // detail side empty: it never keeps showing the earlier word.
    void detailFollowsTheNewText_data() {
        // The caption of the mode button to use. It picks the search mode, and through it the kind
        // of request that gets answered.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QString>("shown"); // empty: no word
        QTest::newRow("no exact headword") << "查词"
                                           << "water" << QStringList{"waterloo", "watt"} << "";
        QTest::newRow("nothing found") << "查词"
                                       << "parlavano" << QStringList{} << "";
        QTest::newRow("nothing found by root") << "词根"
                                               << "qqz" << QStringList{} << "";
        // casale is not the typed "asal", but a single row is chosen by itself, so the detail side
        // does show a word.
        QTest::newRow("the only row") << "词根"
                                      << "asal" << QStringList{"casale"} << "casale";
        QTest::newRow("the exact headword") << "查词"
                                            << "cane" << QStringList{"cane", "canestro"} << "cane";
    }
    void detailFollowsTheNewText() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QStringList, answer);
        QFETCH(QString, shown);
        // Every row starts with casa on display, so there is an earlier word that could wrongly
        // stay behind.
        h.type("casa");
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("D", "casa", "casa", "房子", "")});
        QTRY_COMPARE(h.shownIndexes(), QStringList{"casa"});
        h.list->fireFirstCellTimerForTests();
        QCOMPARE(h.detail->wordString(), QString("casa"));
        QVERIFY(h.detail->theAppuntiButton->isEnabled());
        // The window is not shown in this test, and isVisible() would be false for any child.
        // isVisibleTo() tells whether the widget would appear together with the list.
        QVERIFY(!h.list->mEmptySearchView->isVisibleTo(h.list.get()));

        // The button becomes the current one by assignment, without a click. This has to happen
        // before the new text is typed.
        for (QPushButton* b : h.list->theModeButtons)
            if (b->text() == caption) h.list->mCurrentModeButton = b;
        h.type(text);
        QJsonArray records;
        for (const QString& w : answer)
            records.append(test::record("D", text, w, w + " m", ""));
        // The callback name is taken from the request, because it depends on the mode: the part
        // before the first "(" plus "CallBack". A request that starts with "mdxSearchNormal(" is
        // answered as "mdxSearchNormalCallBack".
        h.host->reply(h.host->lastId(), h.host->lastText().section('(', 0, 0) + "CallBack", records);
        // Waits until the old rows are gone; otherwise the timer call below could choose the
        // earlier casa row again. An empty answer changes the rows as well, so the wait also ends
        // for the rows that find nothing.
        QTRY_VERIFY(h.shownIndexes() != QStringList{"casa"});
        h.list->fireFirstCellTimerForTests();
        QCOMPARE(h.detail->wordString(), shown);
        // The empty view and the two buttons follow one condition: without a word the view is
        // visible and both buttons are disabled, and with a word it is the other way round.
        QCOMPARE(h.list->mEmptySearchView->isVisibleTo(h.list.get()), shown.isEmpty());
        QCOMPARE(h.detail->theAppuntiButton->isEnabled(), !shown.isEmpty());
        QCOMPARE(h.detail->theDefaultListButton->isEnabled(), !shown.isEmpty());
        // Checked only when no word is expected, since the page for casale rightly contains
        // "casa".
        if (shown.isEmpty()) QVERIFY(!h.detail->shownHtml().contains("casa"));
    }

    // A detail view that shows no headword (a fresh start) offers neither the notes editor nor the
    // list actions.
    void noHeadwordNoNotesNorLists() {
        // The list exists, so the missing headword is the only thing that can keep the click on L1
        // from adding a word.
        test::insertList("Uno", "L1");
        test::saveAndRefetch();
        // The editor is registered first, so its absence after the click is due to the missing
        // headword and not to an unknown controller.
        AppuntiEditorVCor::registerStoryBoardController();
        SearchDetagliVCor fresh;
        QVERIFY(!fresh.theAppuntiButton->isEnabled());
        QVERIFY(!fresh.theDefaultListButton->isEnabled());
        // Calls the handler directly, because a disabled button would not pass a click on. The
        // handler itself has to refuse.
        fresh.clickShowAppuntiEditorWithSender();
        QVERIFY(!fresh.findChild<AppuntiEditorVCor*>());
        fresh.clickAddItemWithSender(QString("L1"));
        test::restartStudyData();
        QCOMPARE(StudyDataController::shared().allWords.size(), 0);
        // The counterpart: a headword is all it takes to enable both buttons.
        fresh.redisplayWebViewWithWordString("forno", QString("oven"));
        QVERIFY(fresh.theAppuntiButton->isEnabled());
        QVERIFY(fresh.theDefaultListButton->isEnabled());
    }

    // The history shows a long entry (a translated text) on one line, like every other entry.
    void aLongHistoryEntryIsOneLine() {
        CoreDataManager::shared().insertHistoryWithHistoryParoleString("casa", "房子");
        QTest::qWait(20); // history records are ordered by their time
        QString longText;
        // A line break follows every 50th word, at i = 49, 99 and so on up to 499, which makes
        // ten. The words take 80 + 810 + 4000 characters, so the text has 4900 and passes the
        // check below.
        for (int i = 0; i < 500; ++i)
            longText += QString("parola%1 ").arg(i) + (i % 50 == 49 ? "\n" : "");
        QVERIFY(longText.size() > 4000);
        CoreDataManager::shared().insertHistoryWithHistoryParoleString(longText, longText + " 翻译");
        h.list->resize(1000, 640);
        h.list->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.list.get()));
        h.list->refetchAllHistoriedThenReload();
        QCOMPARE(h.c().mDisplayingMode(), SearchController::DisplayingMode::history);
        // The row keeps the whole text as its headword; only its height is limited. The long entry
        // was inserted last and therefore comes first.
        QCOMPARE(h.shownIndexes(), (QStringList{longText, "casa"}));
        QTableView* table = h.list->theTableView;
        // Row heights mean something only once the table is laid out, so the comparison waits for
        // that.
        QTRY_VERIFY(table->rowHeight(1) > 0);
        QCOMPARE(table->rowHeight(0), table->rowHeight(1));
        // Equal heights alone would also hold if both rows were tall, so the long one must also
        // stay below a quarter of the visible table.
        QVERIFY(table->rowHeight(0) < table->viewport()->height() / 4);
        h.list->hide();
    }

    void pageShowsARenderedEntryInTheWebEngine() {
        Settings::setMPreferredLanguage("it");
        // The same name as the dictionary in the records below, so their entries count as those of
        // the main dictionary.
        SearchDetagliRenderer::setMMainDizioTitle("意汉词典");
        // The page's own detail view (the harness had put a free-standing one in its place).
        for (SearchDetagliVCor* own : h.list->findChildren<SearchDetagliVCor*>())
            if (own != h.detail.get()) h.list->mSearchDetagliVCor = own;
        // The web engine needs a window that is really on screen, with a real size, before the
        // page can be inspected or grabbed.
        h.list->resize(1000, 640);
        h.list->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.list.get()));
        h.type("casa");
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("意汉词典", "casa", "casa", "房子, 家", ""),
                                 test::record("意汉词典", "casa", "casale", "农舍", "")});
        QTRY_COMPARE(h.shownIndexes(), (QStringList{"casa", "casale"}));
        h.list->fireFirstCellTimerForTests();
        SearchDetagliVCor* detail = h.list->mSearchDetagliVCor;
        QCOMPARE(detail->wordString(), QString("casa"));
        QVERIFY(detail->mWebView);
        const QString body =
            "s.f.<br>1. 房子，住宅<br>una casa di campagna 乡间别墅<br>2. 家<br>tornare a casa 回家";
        // Two dictionaries answer in one reply. The second has markup characters in its name,
        // which have to reach the page as text and not as a tag.
        h.host->reply(
            h.host->lastId(), "mdxFetchMainpartCallBack",
            QJsonArray{test::record("意汉词典", "casa", "casa", "房子", body),
                       test::record("Proverbi <i>", "casa", "casa", "", "<p>Casa mia, casa mia.</p>")});
        h.settle();
        QWebEnginePage* page = detail->mWebView->page();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Polls until the rendered page has arrived. The conditional returns '' while the
                // element does not exist yet, so the script does not fail. The class must be
                // exactly "TouchAction"; a value such as "Fast TouchAction" does not end the wait.
                return test::runScript(page, "document.getElementById('theIndice') ? "
                                             "document.getElementById('theIndice').className : ''")
                           .toString() == QString("TouchAction");
            },
            30000));
        QCOMPARE(test::runScript(page, "document.getElementById('theIndice').textContent").toString(),
                 QString("casa"));
        QVERIFY(test::runScript(page, "document.body.innerText").toString().contains("Casa mia, casa mia."));
        // The selector compares the attribute literally, so it finds the input only if "<i>"
        // survived unchanged in its value.
        QCOMPARE(test::runScript(page, "document.querySelector(\"input[value='Proverbi <i>']\") !== null")
                     .toBool(),
                 true);
        const QString shot = qEnvironmentVariable("LUMI_SEARCH_SCREENSHOT");
        if (!shot.isEmpty()) {
            // Gives the engine time to paint, since a finished document may not be on screen yet
            // when the window is grabbed. A picture that cannot be saved fails the test.
            QTest::qWait(500);
            QVERIFY(h.list->grab().save(shot));
        }
        h.list->hide();
    }
};

LUMI_PACK_PAGE_TEST_MAIN(SearchPageTests)
#include "tst_search_page.moc"
