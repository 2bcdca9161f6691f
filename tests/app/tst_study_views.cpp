// SPDX-License-Identifier: GPL-3.0-or-later
// Every study view follows the study model by itself: after an edit from the detail view, a copy
// from the word list, a sync with the stand-in server and a word-book import, the study page
// reloads its lists, the word list shows the current list again and the detail view's list
// button is worked out anew, with no call from the test to any of them.
#include "app/BooksVCor.h"
#include "app/LayerSeams.h"
#include "app/StudyDataPresenter.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "lookup/SearchDetagliVCor.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "study/StudyVCor.h"
#include "study/WordsSelectionBar.h"
#include "study/WordsVCor.h"
#include "support/RecordingNotices.h"
#include "support/StandInServer.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QtTest>

using namespace lumi;

namespace {

// This only inserts the word into the store context. The callers then run test::saveAndRefetch(),
// which brings it into the study model and so into the views.
Word* addWord(const QString& text, const QString& list) {
    auto* w = static_cast<Word*>(test::storeContext().insertNewObject("Word"));
    w->setWord_string(text);
    w->setWord_key(text + QStringLiteral(" (key)"));
    w->setParent_list_unico_id(list);
    w->setPreferred_language(QStringLiteral("it"));
    w->setBeing(QStringLiteral("NewAdd"));
    w->setIs_fresh(true);
    return w;
}

// Counts the rows of the shown list whose text matches exactly; each comparison adds 0 or 1. The
// same text in two lists gives two words, so a copy of "gatto" raises the result from 1 to 2.
int shownWithText(const QString& text) {
    int n = 0;
    for (const Word* w : WordsVCor::ruled_words_in_the_list())
        n += w->word_string() == text;
    return n;
}

} // namespace

// The page and the detail view are made anew in init() and deleted in cleanup(), while the server,
// the hooks and the recorded alerts' list belong to the whole run. The hooks capture this object,
// which is why cleanupTestCase() takes them out again.
class TestStudyViews : public QObject {
    Q_OBJECT
    test::StandInServer mServer;
    QWidget mMainView;
    QStringList mAlerts;
    StudyVCor* mPage = nullptr;
    SearchDetagliVCor* mDetail = nullptr;

    // Logs in over HTTP and stores the user only on status 200; a timeout or another status
    // returns false and leaves the settings as they were. The reply comes through the event loop,
    // so -1 stands for "no answer yet" until the callback overwrites it.
    bool login(const QString& email, const QString& password) {
        QNetworkRequest request(QUrl(ServerInfo::serverBaseAddress() + "/api/login?language=it&device=osx"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QByteArray body =
            QJsonDocument(QJsonObject{{"user_email", email}, {"password", password}}).toJson();
        int status = -1;
        platform::HttpClient::shared().send(
            request, "POST", body, [&status](const platform::HttpClient::Reply& r) { status = r.status; });
        if (!QTest::qWaitFor([&status] { return status != -1; }, 10000) || status != 200) return false;
        Settings::saveUserInfoWithUserEmail(email, std::nullopt, QStringLiteral("Anna"));
        return true;
    }

    // Marks every view stale, runs the change, and waits until each has refreshed itself.
    void expectEveryViewRefreshedAfter(const std::function<void()>& change, const QString& shownWord,
                                       int shownCount) {
        // The emptied list makes a refresh visible only if shownCount is above 0: an expected
        // count of 0 would match at once, before anything was reloaded. A failed check returns
        // from this helper alone, and the calling test carries on.
        WordsVCor::setRuled_words_in_the_list({});
        mDetail->mListImageName = QStringLiteral("stale");
        // The spy has to exist before the change runs, because a reload may be announced while
        // change() is still on the stack.
        QSignalSpy reloaded(mPage, &StudyVCor::listsReloaded);
        change();
        QTRY_VERIFY_WITH_TIMEOUT(reloaded.size() >= 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownWithText(shownWord), shownCount, 10000);
        // Compared without waiting, so the detail view must have been refreshed by the time the
        // word list is. The expected image holds in each case because "gatto" is still in a list
        // after every change made here.
        QCOMPARE(mDetail->mListImageName, SearchDetagliVCor::kInBookImage);
    }

private slots:
    void initTestCase() {
        StudyDataPresenter::install();
        LayerSeams::install();
        StudyVCor::setPlanChartEnabledForTests(false);
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
        QVERIFY(mServer.addUser("anna@x.it", "Anna", "parola-segreta"));
        qputenv("LUMIVOCARE_SERVER", mServer.baseUrl().toUtf8());
        ServerInfo::resetForTests();
        platform::HttpClient::resetSharedForTests();
        platform::SecretStore::setSharedForTests(std::make_shared<platform::MemorySecretStore>());
        platform::NotificationCenter::setSharedForTests(std::make_shared<test::RecordingNotices>());
        // The presenter asks for this widget when a sync needs a view to work on, so no main
        // window has to be built.
        StudyDataPresenter::setSyncContextForTests([this] { return &mMainView; });
        StudyDataPresenter::setToastSinkForTests([](const QString&) {});
        // Each alert is kept as "message|informative text" and answered with the first button, so
        // a sync never waits for a person. An alert without a message starts with the bar, as in
        // "|同步成功".
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec.messageText + "|" + spec.informativeText;
            return Alert::kFirstButton;
        });
    }
    void cleanupTestCase() {
        StudyDataPresenter::setSyncContextForTests({});
        StudyDataPresenter::setToastSinkForTests({});
        Alert::setPresenterForTests({});
        platform::NotificationCenter::setSharedForTests(nullptr);
        platform::HttpClient::resetSharedForTests();
        mServer.stop();
    }

    // The store is filled and refetched before the page is built, so the views start from one
    // known state: two lists, with "gatto" in L2 only. L1 ends up at row 1 of the page.
    void init() {
        mAlerts.clear();
        test::resetStudyData();
        Settings::setMPreferredLanguage("it");
        test::insertList("Uno", "L1");
        test::insertList("Due", "L2");
        addWord("gatto", "L2");
        test::saveAndRefetch();
        mPage = new StudyVCor();
        mPage->resize(900, 600);
        mPage->show();
        // The word list shows every word; the detail view shows "gatto".
        mPage->setMainWordsVCorByIndexPath({-1, 0});
        mDetail = new SearchDetagliVCor();
        mDetail->mDisplayingIndexString = QStringLiteral("gatto");
        // The set-up's own counting must end first; otherwise a late reload could be taken for the
        // refresh that a test is waiting for.
        QTRY_VERIFY_WITH_TIMEOUT(mPage->mMemoStacks && !mPage->isCounting(), 5000);
    }
    void cleanup() {
        // The current list's index path is static and outlives the deleted page, so it is put back
        // by hand to {-1, 0}, which shows every word.
        delete mDetail;
        delete mPage;
        mDetail = nullptr;
        mPage = nullptr;
        WordsVCor::setMCurrentListIndexPath(IndexPath{-1, 0});
    }

    void anEditFromTheDetailView() {
        expectEveryViewRefreshedAfter([this] { mDetail->clickAddItemWithSender(QStringLiteral("L1")); },
                                      "gatto", 2);
    }

    void aCopyFromTheWordList() {
        WordsSelectionBar* bar = mPage->mSelectionBar;
        // The first callback supplies the selected words when the bar asks for them. "gatto" is
        // the only word in the store, so first() is that word.
        bar->setSelection(
            {[] { return QList<Word*>{test::studyModel().allNewAddWords.first()}; }, [] {}, {}, {}});
        bar->mActionType = QStringLiteral("COPYTO");
        expectEveryViewRefreshedAfter(
            [bar] { bar->clickComfirmBatchActionItemWithSender(QStringLiteral("L1")); }, "gatto", 2);
    }

    void aDeleteFromTheWordList() {
        // A second word is needed because the helper must watch for a count above 0: it follows
        // "gatto", which stays at 1 while "cane" goes. Waiting for the row's "1" makes the later
        // "0" a real change.
        addWord("cane", "L1");
        test::saveAndRefetch();
        QTRY_COMPARE_WITH_TIMEOUT(shownWithText("cane"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mPage->cellContentForRow(1).numText, QStringLiteral("1"), 10000);
        Word* cane = nullptr;
        for (Word* w : WordsVCor::ruled_words_in_the_list())
            if (w->word_string() == QStringLiteral("cane")) cane = w;
        QVERIFY(cane);
        QStringList toasts;
        StudyDataPresenter::setToastSinkForTests([&toasts](const QString& text) { toasts << text; });
        expectEveryViewRefreshedAfter([cane] { WordsVCor::holder()->clickDeleteWordWithWord(cane); }, "gatto",
                                      1);
        // The sink above writes to a local list by reference, so it has to be replaced before this
        // method returns.
        StudyDataPresenter::setToastSinkForTests([](const QString&) {});
        QCOMPARE(shownWithText("cane"), 0);
        QCOMPARE(mPage->cellContentForRow(1).numText, QStringLiteral("0"));
        QCOMPARE(toasts, QStringList{QStringLiteral("已删除cane")});
        // Deleting archives the word and marks it fresh instead of destroying the object, so the
        // pointer can still be read here. The last check shows that the change was also saved.
        QCOMPARE(cane->being(), std::optional<QString>(QStringLiteral("Archived")));
        QVERIFY(cane->is_fresh());
        QVERIFY(!test::storeContext().hasChanges());
    }

    void aSync() {
        QVERIFY(login("anna@x.it", "parola-segreta"));
        // Everything goes up first, so that the server's copy is this data.
        for (List* l : test::studyModel().allLists)
            l->setIs_fresh(true);
        test::saveAndRefetch();
        expectEveryViewRefreshedAfter(
            [] {
                // The upload is asked to download afterwards, and the wait inside the change lets
                // the whole round trip finish before the views are examined.
                StudyDataController::shared().uploadDataWithShouldDownload(true);
                QTRY_VERIFY_WITH_TIMEOUT(!StudyDataController::isSynchronising(), 30000);
            },
            "gatto", 1);
        QCOMPARE(mAlerts, QStringList{"|同步成功"});
        // The login is undone so that the test that runs next starts without a user.
        Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
    }

    void anImport() {
        const QJsonObject download{
            {"list", QJsonObject{{"is_book", false}, {"parent_cover_list_id", "c1"}, {"list_name", "Tre"}}},
            {"words",
             QJsonArray{QJsonObject{{"word_string", "gatto"}}, QJsonObject{{"word_string", "cane"}}}}};
        // The imported list brings its own "gatto" beside the one in L2, which makes 2, and the
        // only "cane".
        expectEveryViewRefreshedAfter(
            [&download] {
                QCOMPARE(BooksVCor::importDownloadedResults(download).outcome,
                         BooksVCor::ImportOutcome::Selected);
            },
            "gatto", 2);
        QCOMPARE(shownWithText("cane"), 1);
    }
};

LUMI_TEST_MAIN(TestStudyViews)
#include "tst_study_views.moc"
