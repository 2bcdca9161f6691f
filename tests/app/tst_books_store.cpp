// SPDX-License-Identifier: GPL-3.0-or-later
// The word-book store: the import of a download into a real study store (revival, archiving,
// orders, owners), the window's navigation rule, who may send a download, and a download from
// the stand-in server's store page in the engine.
#include "../web/WebTestTools.h"
#include "app/BooksVCor.h"
#include "app/LayerSeams.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/Toast.h"
#include "platform/Workspace.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/StandInServer.h"
#include "support/StudyStoreFixture.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/ViewAnimator.h"
#include "web/MyWKWebView.h"

#include <QJsonArray>

using namespace lumi;

namespace {
// Stands in for the shared notification centre during the run: both overrides do nothing, so a
// notice sent through it ends here and not on the tester's desktop.
struct QuietNotices : platform::NotificationCenter {
    void deliver(const QString&, const QString&) override {}
    void removeAllDeliveredNotifications() override {}
};

// A download as the store page posts it: the server's list and its words.
QJsonObject download(const QString& cover, bool isBook, const QStringList& words, const QString& serverListId,
                     const QString& language = "it") {
    // The words get order_id 0, 1, 2 by their place, so a test about missing orders has to strip
    // the field first.
    QJsonArray array;
    for (int i = 0; i < words.size(); ++i)
        array.append(QJsonObject{{"word_string", words[i]},
                                 {"word_key", words[i] + " (significato)"},
                                 {"parent_list_unico_id", serverListId},
                                 {"parent_user_email", "someone@else.example"},
                                 {"being", "Archived"},
                                 {"order_id", i}});
    return {{"list", QJsonObject{{"unico_id", serverListId},
                                 {"parent_cover_list_id", cover},
                                 {"list_name", "Libro " + cover},
                                 {"parent_user_email", "someone@else.example"},
                                 {"being", "Archived"},
                                 {"preferred_language", language},
                                 {"is_book", isBook}}},
            {"words", array}};
}

// Reads the model in memory, not the store, so a test that wants stored state calls
// restartStudyData first and then looks the lists up again. An unknown cover gives an empty list.
QList<List*> listsOfCover(const QString& cover) {
    QList<List*> found;
    for (List* l : StudyDataController::shared().allLists)
        if (l->parent_cover_list_id() == cover) found << l;
    return found;
}

// Matches by list id, so pass the listId the import reported: words sent under "server-2" are
// still found under the id of the first import.
QList<Word*> wordsOf(const QString& listId) {
    QList<Word*> found;
    for (Word* w : StudyDataController::shared().allWords)
        if (w->parent_list_unico_id() == listId) found << w;
    return found;
}

// Sorted, so that comparisons don't hang on the order the model holds words in. Doubles are kept,
// so a word imported twice makes the comparison fail; a word without text shows as "?".
QStringList texts(const QList<Word*>& words) {
    QStringList t;
    for (Word* w : words)
        t << w->word_string().value_or("?");
    t.sort();
    return t;
}
} // namespace

class TestBooksStore : public QObject {
    Q_OBJECT
    test::StandInServer mServer;
    // Made by the engine test alone and kept until cleanupTestCase, so it outlives that test
    // function.
    std::unique_ptr<MainWCor> mWindow;
    // Filled by the presenter set in initTestCase; an empty list at the end of a test means that
    // the user was shown no alert.
    QList<Alert::Spec> mAlerts;
    // The addresses that would have gone to the browser, recorded in its place.
    QList<QUrl> mOpened;

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        test::freshDefaults();
        platform::NotificationCenter::setSharedForTests(std::make_shared<QuietNotices>());
        platform::SecretStore::setSharedForTests(std::make_shared<platform::MemorySecretStore>());
        // Answers at once with the first button, since nobody is there to click and a real alert
        // would hold up the run. The lambda holds this, so cleanupTestCase has to take it out
        // again.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return Alert::kFirstButton;
        });
        // Returning true reports the opening as done, though no browser starts.
        platform::Workspace::setOpenerForTests([this](const QUrl& url) {
            mOpened << url;
            return true;
        });
        ViewAnimator::setAnimationsEnabled(false);
        // The server has to run before its base address is read for the environment variable
        // below.
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
        // The variable and the reset belong together: the first names the server, the second makes
        // ServerInfo take the address up anew.
        qputenv("LUMIVOCARE_SERVER", mServer.baseUrl().toUtf8());
        ServerInfo::resetForTests();
    }

    void cleanupTestCase() {
        // The window goes first, while the presenter, the opener and the quiet notices are still
        // in place for whatever its closing sets off.
        mWindow.reset();
        platform::Workspace::setOpenerForTests(nullptr);
        Alert::setPresenterForTests({});
        platform::NotificationCenter::setSharedForTests(nullptr);
    }

    void init() {
        test::resetStudyData();
        // This address is the owner that imported records are later expected to carry, and the one
        // expected in the store page's query.
        Settings::saveUserInfoWithUserEmail(QString("anna@example.com"), std::nullopt, QString("Anna"));
        mAlerts.clear();
        mOpened.clear();
    }

    // The same store item twice: one list, revived, and no word twice; new words are added.
    void sameCoverTwiceGivesOneList() {
        auto first = BooksVCor::importDownloadedResults(download("c1", false, {"uno", "due"}, "server-1"));
        QCOMPARE(first.outcome, BooksVCor::ImportOutcome::Selected);
        QVERIFY(first.listId);
        // An index path is section and row: word lists are in section 0 and books in section 1, so
        // the sole list is {0, 0}.
        QCOMPARE(*first.indexPath, (IndexPath{0, 0}));
        // The user archives the list and marks a word; then downloads the item again.
        listsOfCover("c1").first()->setBeing("Archived");
        // The words come in no promised order, so the mark goes on whichever is first and is later
        // counted, not looked up by text.
        wordsOf(*first.listId).first()->setMemo(3);
        // Without the save, the mark and the archiving would exist only in memory and the restart
        // below could not show that the store kept them.
        CoreDataManager::shared().managedObjectContext().save();
        auto second =
            BooksVCor::importDownloadedResults(download("c1", false, {"uno", "due", "tre"}, "server-2"));
        QCOMPARE(second.outcome, BooksVCor::ImportOutcome::Selected);
        // The server's id changed from "server-1" to "server-2" but the cover stayed "c1": the
        // cover decides which list is meant, and the local id holds.
        QCOMPARE(second.listId, first.listId);

        test::restartStudyData(); // what the store holds
        const auto lists = listsOfCover("c1");
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first()->being().value_or(""), QString("NewAdd"));
        const auto words = wordsOf(*first.listId);
        QCOMPARE(texts(words), QStringList({"due", "tre", "uno"}));
        // One means the marked word was revived in place; zero would mean it had been replaced by
        // a new record with the same text.
        int marked = 0;
        for (Word* w : words)
            marked += w->memo() == 3;
        QCOMPARE(marked, 1); // the revived word keeps its mark
    }

    // Whatever the page says of owners, parents and marks, every imported record is this
    // user's, in the local list, live and in the list's language, and survives a refetch.
    void importedRecordsAreTheProgramsOwn() {
        QJsonObject message = download("c2", false, {"cane", "gatto"}, "server-x");
        QJsonArray words = message["words"].toArray();
        QJsonObject bare{{"word_string", "topo"}}; // no parent, no being, no order
        words.append(bare);
        words.append(QJsonObject{{"word_string", 42}});     // not a text: nothing to learn
        words.append(QJsonObject{{"word_string", "cane"}}); // twice in one download
        message["words"] = words;
        // Five entries go in: cane, gatto, topo, the number 42 and cane again. Three words come
        // out, as 42 is dropped and the second cane joins the first.
        const auto result = BooksVCor::importDownloadedResults(message);
        QCOMPARE(result.outcome, BooksVCor::ImportOutcome::Selected);

        test::restartStudyData(); // the refetch deletes words of no list
        StudyDataController& model = StudyDataController::shared();
        List* list = listsOfCover("c2").value(0);
        QVERIFY(list);
        QCOMPARE(list->parent_user_email().value_or(""), QString("anna@example.com"));
        QCOMPARE(list->being().value_or(""), QString("NewAdd"));
        const auto imported = wordsOf(*list->unico_id());
        QCOMPARE(texts(imported), QStringList({"cane", "gatto", "topo"}));
        for (Word* w : imported) {
            QCOMPARE(w->parent_user_email().value_or(""), QString("anna@example.com"));
            QCOMPARE(w->being().value_or(""), QString("NewAdd"));
            QCOMPARE(w->preferred_language().value_or(""), QString("it"));
            // Compares pointers, so the words and the model must both come from after the restart.
            QVERIFY(model.allNewAddWords.contains(w));
        }
    }

    void aPageListWithoutIdGetsALocalOne() {
        QJsonObject message = download("c3", false, {"sole"}, "");
        QJsonObject list = message["list"].toObject();
        list.remove("unico_id");
        message["list"] = list;
        const auto result = BooksVCor::importDownloadedResults(message);
        QCOMPARE(result.outcome, BooksVCor::ImportOutcome::Selected);
        // With no id in the message, the import has to make one; the dash is all that is checked
        // of its form.
        QVERIFY(result.listId && result.listId->contains('-'));
        // The word named "" as its parent list, so finding it here shows that the import filed it
        // under the new id.
        QCOMPARE(texts(wordsOf(*result.listId)), QStringList({"sole"}));
    }

    // One word book at a time; a word list archives nothing.
    void aBookArchivesTheOtherBooks() {
        const auto bookA = BooksVCor::importDownloadedResults(download("bA", true, {"a1"}, "sA"));
        const auto list = BooksVCor::importDownloadedResults(download("lX", false, {"x1"}, "sX"));
        QCOMPARE(bookA.outcome, BooksVCor::ImportOutcome::Selected);
        // Section 1 holds the books, and this is the first one.
        QCOMPARE(*bookA.indexPath, (IndexPath{1, 0}));
        QCOMPARE(listsOfCover("bA").first()->being().value_or(""),
                 QString("NewAdd")); // the list left it alone
        const auto bookB = BooksVCor::importDownloadedResults(download("bB", true, {"b1"}, "sB"));
        // Again row 0 and not row 1: archiving bA takes it out of the section before the path of
        // bB is worked out.
        QCOMPARE(*bookB.indexPath, (IndexPath{1, 0}));
        StudyDataController& model = StudyDataController::shared();
        QCOMPARE(model.studyBooks.size(), 1);
        QCOMPARE(model.studyBooks.first()->unico_id(), bookB.listId);
        QCOMPARE(listsOfCover("bA").first()->being().value_or(""), QString("Archived"));
        // The archived book stays in allLists and must be marked fresh, besides its changed state.
        QVERIFY(listsOfCover("bA").first()->is_fresh());
        QCOMPARE(listsOfCover("lX").first()->being().value_or(""), QString("NewAdd"));
        QVERIFY(list.indexPath);
    }

    void orderTable_data() {
        QTest::addColumn<QJsonValue>("orderId");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");
        // A null value, -1 and 999 count as "no order" and give way to the position, so 999 at
        // position 5 becomes 5. Other numbers stand, whatever the position.
        QTest::newRow("missing") << QJsonValue() << 0 << 0;
        QTest::newRow("-1") << QJsonValue(-1) << 4 << 4;
        QTest::newRow("999") << QJsonValue(999) << 5 << 5;
        QTest::newRow("7 stays") << QJsonValue(7) << 2 << 7;
        QTest::newRow("numeric text") << QJsonValue("12") << 3 << 12;
        QTest::newRow("not a number") << QJsonValue("dodici") << 6 << 0; // a text without digits reads 0
        // The result is held to the range of a signed 16-bit number, also when it comes from the
        // position: 40000 becomes 32767.
        QTest::newRow("position beyond 32767") << QJsonValue() << 40000 << 32767;
        QTest::newRow("order beyond 32767") << QJsonValue(99999) << 1 << 32767;
        // Only -1 itself means "no order"; other negative numbers count as orders and are cut off
        // at the lower bound.
        QTest::newRow("order below -32768") << QJsonValue(-99999) << 1 << -32768;
    }
    void orderTable() {
        QFETCH(QJsonValue, orderId);
        QFETCH(int, position);
        QFETCH(int, expected);
        QCOMPARE(BooksVCor::orderIdForPosition(orderId, position), expected);
    }

    // A present word with order 999 that matches the third word gets 2; new words without an
    // order get their position.
    void revivedAndNewWordsGetPositions() {
        const auto first = BooksVCor::importDownloadedResults(download("c4", false, {"tre"}, "s4"));
        Word* present = wordsOf(*first.listId).first();
        // 999 is one of the values that count as no order, so the next import may replace it; an
        // order such as 7 would not show this.
        present->setOrder_id(999);
        CoreDataManager::shared().managedObjectContext().save();
        QJsonObject message = download("c4", false, {"uno", "due", "tre"}, "s4b");
        QJsonArray words = message["words"].toArray();
        for (int i = 0; i < words.size(); ++i) {
            QJsonObject w = words[i].toObject();
            // With the order_id left in, the message itself would supply 0, 1, 2 and the test
            // would pass without positions being used.
            w.remove("order_id");
            // toObject gives a copy, so the changed word has to be written back into the array,
            // and the array into the message.
            words[i] = w;
        }
        message["words"] = words;
        BooksVCor::importDownloadedResults(message);
        test::restartStudyData();
        QMap<QString, int> orders;
        for (Word* w : wordsOf(*first.listId))
            orders.insert(*w->word_string(), w->order_id());
        // "tre" was alone in the first download and is third in the second, so it moves from 999
        // to position 2, while "uno" and "due" are new at 0 and 1.
        QCOMPARE(orders, (QMap<QString, int>{{"uno", 0}, {"due", 1}, {"tre", 2}}));
    }

    void messagesThatAreNoDownload_data() {
        QTest::addColumn<QJsonValue>("contents");
        // The rows with a list start from a whole download and spoil one field, so a row fails for
        // that field alone.
        QJsonObject noBook = download("c5", false, {"x"}, "s5");
        QJsonObject l = noBook["list"].toObject();
        l.remove("is_book");
        noBook["list"] = l;
        QJsonObject numberCover = download("c5", false, {"x"}, "s5");
        l = numberCover["list"].toObject();
        l["parent_cover_list_id"] = 5;
        numberCover["list"] = l;
        QTest::newRow("not a dictionary") << QJsonValue("list");
        QTest::newRow("list lacks is_book") << QJsonValue(noBook);
        QTest::newRow("cover id not a text") << QJsonValue(numberCover);
        QTest::newRow("no list") << QJsonValue(QJsonObject{{"words", QJsonArray()}});
    }
    void messagesThatAreNoDownload() {
        QFETCH(QJsonValue, contents);
        QCOMPARE(BooksVCor::importDownloadedResults(contents).outcome, BooksVCor::ImportOutcome::Ignored);
        // Ignored has to mean that the message was turned down before any list was made, not that
        // a half-imported one was left behind.
        QCOMPARE(StudyDataController::shared().allLists.size(), 0);
    }

    void withoutWordsOrInAnotherLanguage() {
        QJsonObject noWords = download("c6", false, {}, "s6");
        // Words are optional, unlike the list: a message without them still gives a list that can
        // be selected.
        noWords.remove("words");
        const auto r = BooksVCor::importDownloadedResults(noWords);
        QCOMPARE(r.outcome, BooksVCor::ImportOutcome::Selected);
        const auto fr = BooksVCor::importDownloadedResults(download("c7", false, {"chat"}, "s7", "fr"));
        // The study language differs from "fr", so the list can't become the current one. The
        // import still reports its listId, which the loop below relies on.
        QCOMPARE(fr.outcome, BooksVCor::ImportOutcome::NotSelected);
        QCOMPARE(listsOfCover("c7").size(), 1); // what was imported stays
        for (Word* w : wordsOf(*fr.listId))
            QCOMPARE(w->preferred_language().value_or(""), QString("fr"));
    }

    // The window keeps only the store page; a link the user clicked elsewhere opens in the
    // browser; frames and scripts open nothing.
    void navigationRule_data() {
        // "allowed" means the window loads the address itself; "opened" means it is handed to the
        // browser. No row has both.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("linkClick");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("opened");
        // Data functions run after initTestCase, so the server already has its address here.
        const QString base = mServer.baseUrl();
        QTest::newRow("store page") << base + "/coverlist?is_v2=true&language=it" << true << false << true
                                    << false;
        QTest::newRow("store, clicked") << base + "/coverlist?page=2" << true << true << true << false;
        // The path is compared without regard to capitals.
        QTest::newRow("store, capitals") << base + "/CoverList?page=2" << true << true << true << false;
        // The store page is the exact path, not a prefix: /coverlist/42 counts as another page and
        // goes to the browser.
        QTest::newRow("sub-page, clicked") << base + "/coverlist/42" << true << true << false << true;
        QTest::newRow("other site, clicked")
            << "https://example.org/coverlist" << true << true << false << true;
        QTest::newRow("other site, script") << "https://example.org/" << true << false << false << false;
        QTest::newRow("store in a frame") << base + "/coverlist" << false << false << false << false;
        // The frame decides before the click does: a link clicked inside a frame opens nothing
        // either.
        QTest::newRow("site in a frame")
            << "https://ads.example/coverlist" << false << true << false << false;
        // Even a click in the main frame doesn't pass a file address on to the browser.
        QTest::newRow("other scheme, clicked") << "file:///etc/passwd" << true << true << false << false;
    }
    void navigationRule() {
        QFETCH(QString, address);
        QFETCH(bool, mainFrame);
        QFETCH(bool, linkClick);
        QFETCH(bool, allowed);
        QFETCH(bool, opened);
        BooksVCor books;
        MyWKWebView view;
        // No navigation really runs, so the facts about it that the rule reads from the view are
        // set by hand.
        view.mDecidingAction.isMainFrame = mainFrame;
        view.mDecidingAction.isLinkClick = linkClick;
        // An empty answer from the handler means that it has no objection, hence value_or(true).
        QCOMPARE(books.mWKWebViewShouldStartLoadWithWebView(&view, QUrl(address)).value_or(true), allowed);
        QCOMPARE(mOpened.size(), opened ? 1 : 0);
        QVERIFY(mAlerts.isEmpty());
    }

    // A server under a path of its own: the store page the window loads is the one it keeps.
    void storePageUnderABasePath() {
        const QString base = mServer.baseUrl() + "/lumi";
        qputenv("LUMIVOCARE_SERVER", base.toUtf8());
        ServerInfo::resetForTests();
        // The results are collected first and checked after the address is put back: a failing
        // QVERIFY leaves the function at once and would leave the later tests with the /lumi
        // address.
        const bool own = BooksVCor::isStorePage(QUrl(BooksVCor::storePageAddress()));
        const bool query = BooksVCor::isStorePage(QUrl(base + "/coverlist?page=2"));
        // Same host and same page name, but without /lumi, so it lies outside this server's store.
        const bool outside = BooksVCor::isStorePage(QUrl(mServer.baseUrl() + "/coverlist"));
        const bool sub = BooksVCor::isStorePage(QUrl(base + "/coverlist/42"));
        qputenv("LUMIVOCARE_SERVER", mServer.baseUrl().toUtf8());
        ServerInfo::resetForTests();
        QVERIFY(own);
        QVERIFY(query);
        QVERIFY(!outside);
        QVERIFY(!sub);
        // With the old address back, the rule follows it again, so nothing of /lumi was kept.
        QVERIFY(BooksVCor::isStorePage(QUrl(BooksVCor::storePageAddress())));
    }

    // A download counts only from the server's store page.
    void downloadFromAnotherPageIsRefused() {
        // A second server with the same path as the store, so that the path alone can't be what
        // lets a download in.
        test::PageServer other;
        other.setPage("/coverlist", "<!doctype html><body>store?</body>");
        BooksVCor books;
        // The window is the view's parent and deletes it; the view is set by hand because the
        // window is never shown here.
        books.mWebView = new MyWKWebView(&books);
        QVERIFY(test::loadAndWait(books.mWebView, QUrl(other.url("/coverlist"))));
        books.mWKWebViewDidReceiveCallDeviceWithAction("DOWNLOADED-RESULTS",
                                                       download("c8", false, {"x"}, "s8"));
        // The second case is the right server but the wrong page. The count at the end covers both
        // attempts.
        QVERIFY(test::loadAndWait(books.mWebView, QUrl(mServer.baseUrl() + "/ciao?language=it")));
        books.mWKWebViewDidReceiveCallDeviceWithAction("DOWNLOADED-RESULTS",
                                                       download("c8", false, {"x"}, "s8"));
        QCOMPARE(StudyDataController::shared().allLists.size(), 0);
    }

    // The store of the stand-in server, in the engine: a download becomes the current list,
    // the window closes and "下载完成" is said.
    void downloadFromTheStorePage() {
        // The main window has to exist first: the store window is opened from its holder, and the
        // closing toast appears on it.
        mWindow = std::make_unique<MainWCor>();
        mWindow->show();
        QVERIFY(SupportTools::getStoryBoardControllerByIDWithIdentifier("BooksVCor")
                    ->inherits("lumi::BooksVCor"));
        // A guarded pointer, because closing may delete the window; the wait further down accepts
        // either a deleted or a hidden one.
        QPointer<BooksVCor> books = BooksVCor::showUPWithContext(MainVCor::holder());
        QVERIFY(books);
        // Waits for the button as well as the message bridge, since a click before both are there
        // would post nothing. The view is tested first because it may not exist yet.
        QTRY_VERIFY_WITH_TIMEOUT(books->mWebView &&
                                     test::runScript(books->mWebView,
                                                     "!!document.querySelector('button[data-id]') && "
                                                     "!!(window.webkit && window.webkit.messageHandlers)")
                                         .toBool(),
                                 20000);
        QVERIFY(books->mWebView->url().toString().contains("user_email=anna%40example.com"));
        QVERIFY(books->isVisible());
        QCOMPARE(books->size(), QSize(650, 450));
        // The trailing "true" gives the script a plain result. The download arrives later through
        // the message bridge, so the next check waits for it.
        test::runScript(books->mWebView, "document.querySelector('button[data-id]').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(StudyDataController::shared().allLists.size(), qsizetype(1), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!books || !books->isVisible(), 5000);
        QCOMPARE(platform::Toast::currentText(mWindow->centralWidget()), QString("下载完成"));
        List* list = StudyDataController::shared().allLists.first();
        QCOMPARE(list->parent_user_email().value_or(""), QString("anna@example.com"));
        QVERIFY(!wordsOf(*list->unico_id()).isEmpty());
        const IndexPath current = Settings::getCurrentLsitIndex();
        QCOMPARE(current, list->is_book() ? (IndexPath{1, 0}) : (IndexPath{0, 0}));
        QVERIFY(mAlerts.isEmpty());
    }
};

LUMI_WEB_TEST_MAIN(TestBooksStore)
#include "tst_books_store.moc"
