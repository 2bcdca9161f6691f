// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up over a study store written by an earlier run: the main window is painted before the
// study data is loaded, and the study page and the word list then fill in by themselves from the
// model's announcement. An edit that comes before the load's turn loads the data first and is
// kept.
#include "app/AppDelegate.h"
#include "app/LayerSeams.h"
#include "app/MainWCor.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "study/StudyVCor.h"
#include "study/WordsVCor.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/StudyStoreFixture.h"
#include "support/WebTestMain.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"

#include <QJsonObject>

using namespace lumi;

namespace {

QString listID(int l) {
    return QStringLiteral("2026.3.1.90000-L%1").arg(l, 3, 10, QLatin1Char('0'));
}

// A store of `lists` lists of `words` words each, saved and closed as a quit leaves it.
void writeStoreOfAnEarlierRun(int lists, int words) {
    test::resetStudyData();
    for (int l = 0; l < lists; ++l) {
        test::insertList(QStringLiteral("列表 %1").arg(l, 2, 10, QLatin1Char('0')), listID(l));
        for (int i = 0; i < words; ++i) {
            auto* w = static_cast<Word*>(test::storeContext().insertNewObject("Word"));
            w->setWord_string(QStringLiteral("parola%1_%2").arg(l).arg(i));
            w->setWord_key(QStringLiteral("significato"));
            w->setParent_list_unico_id(listID(l));
            w->setPreferred_language(QStringLiteral("it"));
            w->setBeing(QStringLiteral("NewAdd"));
        }
    }
    QVERIFY(!test::storeContext().save());
    test::restartStudyData();
    WordsVCor::resetForTests();
}

// What the study views showed when the main window was first painted.
struct FirstPaint : QObject {
    bool seen = false;
    bool dataLoaded = false;
    int listRows = -1;
    qsizetype cards = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        MainWCor* main = AppDelegate::theMainWCor();
        if (!seen && main && watched == main && event->type() == QEvent::Paint) {
            seen = true;
            dataLoaded = StudyDataController::signalSource().isLoaded();
            listRows = StudyVCor::holder() ? StudyVCor::holder()->numberOfRows() : -1;
            cards = WordsVCor::ruled_words_in_the_list().size();
        }
        return false;
    }
};

} // namespace

class TestStartupLoad : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PageServer> mServer;

private slots:
    void initTestCase() {
        LayerSeams::install();
        test::freshDefaults();
        mServer = std::make_unique<test::PageServer>();
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
    }

    void theWindowIsPaintedBeforeTheStudyDataArrives() {
        writeStoreOfAnEarlierRun(30, 100);
        // The user's current list was the third one; it can only be checked against loaded lists.
        Settings::setCurrentListIndexWithIndexPath(IndexPath{0, 2});
        QVERIFY(!StudyDataController::signalSource().isLoaded());

        FirstPaint paint;
        qApp->installEventFilter(&paint);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY_WITH_TIMEOUT(paint.seen, 20000);
        qApp->removeEventFilter(&paint);
        QVERIFY(!paint.dataLoaded);
        QCOMPARE(paint.listRows, 0);
        QCOMPARE(paint.cards, 0);

        // The lists, their counts and the current list's cards arrive with no call from here.
        StudyVCor* page = StudyVCor::holder();
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->numberOfRows(), 30, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(WordsVCor::ruled_words_in_the_list().size(), qsizetype(100), 20000);
        for (const Word* w : WordsVCor::ruled_words_in_the_list())
            QCOMPARE(w->parent_list_unico_id(), std::optional<QString>(listID(2)));
        QTRY_COMPARE_WITH_TIMEOUT(page->highlightedRow(), std::optional<qsizetype>(2), 20000);
        QCOMPARE(Settings::getCurrentLsitIndex(), (IndexPath{0, 2}));
        QCOMPARE(page->cellContentForRow(2).numText, QStringLiteral("100"));
        QCOMPARE(StudyDataController::signalSource().allWords.size(), qsizetype(3000));
    }

    void anEditBeforeTheLoadIsKept() {
        writeStoreOfAnEarlierRun(3, 10);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(!StudyDataController::signalSource().isLoaded());

        // An edit before the load's turn (the window has not even been painted) loads first.
        QJsonObject word = CoreDataManager::shared().makeSafeWordDictionaryWithParentListUnicoID(
            listID(1), QStringLiteral("nuova"), QStringLiteral("new"), 0);
        QVERIFY(StudyDataController::shared().insertWordWithSafeDictWithOneWord(word, false));
        QVERIFY(StudyDataController::signalSource().isLoaded());

        // The load's own turn, after the first paint, changes nothing of it.
        StudyVCor* page = StudyVCor::holder();
        QTRY_COMPARE_WITH_TIMEOUT(page->numberOfRows(), 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isCounting(), 20000);
        QTest::qWait(50);
        StudyDataController& model = StudyDataController::shared();
        QCOMPARE(model.allWords.size(), qsizetype(31));
        QCOMPARE(model.studyListWords.at(1).size(), qsizetype(11));
        QCOMPARE(page->cellContentForRow(1).numText, QStringLiteral("11"));
        QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);

        // The next start finds it in the store.
        test::restartStudyData();
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), qsizetype(31));
    }
};

LUMI_WEB_TEST_MAIN(TestStartupLoad)
#include "tst_startup_load.moc"
