// SPDX-License-Identifier: GPL-3.0-or-later
// The study-data store on its real file: first start, restart, migration of an older file,
// history, clearing, and the failure paths.
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"

#include <QtTest>
#include <sqlite3.h>

using namespace lumi;

namespace {

// Drives the study-data store on its real file through CoreDataManager and the shared store
// context. Tests insert records, save, and often restart the study data so that the next fetch
// must read the file and not objects in memory. One test builds its file directly with SQLite
// before the store first opens it. The failure tests plant an error in the context, announce the
// warning it will cause, make the call, and then remove the error before checking what is still
// pending.
Word* addWord(const QString& word, const std::optional<QString>& parent) {
    auto* w = static_cast<Word*>(test::storeContext().insertNewObject("Word"));
    w->setWord_string(word);
    w->setParent_list_unico_id(parent);
    w->setBeing(QStringLiteral("NewAdd"));
    return w;
}

// Leaves one record of each of the four kinds. The history entry comes after save() because its
// insert saves by itself. A QVERIFY that fails in here returns from this helper only; the calling
// test runs on, though it is marked as failed.
void seed() {
    test::insertList("uno", "L1");
    Word* w = addWord("casa", QStringLiteral("L1"));
    w->setMemo(3);
    w->setCurve_points(QStringLiteral("{\"points\":[]}"));
    // The note refers to its word by the word's text, not by an id.
    auto* a = static_cast<Appunto*>(test::storeContext().insertNewObject("Appunto"));
    a->setParent_word(QStringLiteral("casa"));
    a->setContent(QStringLiteral("nota"));
    QVERIFY(!test::storeContext().save());
    CoreDataManager::shared().insertHistoryWithHistoryParoleString("casa", "房子");
}

} // namespace

class TestStudyStore : public QObject {
    Q_OBJECT
private slots:
    void init() { test::resetStudyData(); }

    // The path is written out in full, so a change to the store's folder or file name shows up
    // here. Asking for storePath() must not create the file; the first call of shared() does.
    void firstStartCreatesAnEmptyStoreInTheStudyFolder() {
        const QString expected = test::testHome().documents() + "/澜图/学习数据/LumivocareUserData5.0.sqlite";
        QCOMPARE(QFileInfo(CoreDataManager::storePath()).absoluteFilePath(),
                 QFileInfo(expected).absoluteFilePath());
        QVERIFY(!QFile::exists(expected));
        CoreDataManager& m = CoreDataManager::shared();
        QVERIFY(QFile::exists(expected));
        QVERIFY(m.fetchAllLists().isEmpty());
        QVERIFY(m.fetchAllWords().isEmpty());
        QVERIFY(m.fetchAllAppuntis().isEmpty());
        QVERIFY(m.fetchAllHistorys().isEmpty());
    }

    // The records are compared as dictionaries, taken in the same order on both sides: lists,
    // words, notes, history. These are values, so they stay usable once the restart has replaced
    // the objects.
    void restartKeepsEveryRecord() {
        seed();
        QList<QJsonObject> before;
        for (auto* o : CoreDataManager::shared().fetchAllLists())
            before << o->toDict();
        for (auto* o : CoreDataManager::shared().fetchAllWords())
            before << o->toDict();
        for (auto* o : CoreDataManager::shared().fetchAllAppuntis())
            before << o->toDict();
        for (auto* o : CoreDataManager::shared().fetchAllHistorys())
            before << o->toDict();
        // One record of each kind makes 4. Without this check two empty snapshots would compare as
        // equal and the test would pass with nothing stored.
        QCOMPARE(before.size(), 4);
        test::restartStudyData();
        QList<QJsonObject> after;
        for (auto* o : CoreDataManager::shared().fetchAllLists())
            after << o->toDict();
        for (auto* o : CoreDataManager::shared().fetchAllWords())
            after << o->toDict();
        for (auto* o : CoreDataManager::shared().fetchAllAppuntis())
            after << o->toDict();
        for (auto* o : CoreDataManager::shared().fetchAllHistorys())
            after << o->toDict();
        QCOMPARE(after, before);
        // The model must also have regrouped the reloaded records, with the word back under its
        // list.
        QCOMPARE(StudyDataController::shared().studyLists.size(), 1);
        QCOMPARE(StudyDataController::shared().studyListWords.at(0).size(), 1);
    }

    void opensAFileOfAnOlderModel() {
        // A file of an older model: no version, no curve_points column, no History table.
        QDir().mkpath(QFileInfo(CoreDataManager::storePath()).absolutePath());
        // The file has to be made before anything calls CoreDataManager::shared(), which would
        // create a current one. The folder is made first because SQLite doesn't create missing
        // directories.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(CoreDataManager::storePath().toUtf8().constData(), &db), SQLITE_OK);
        // The row names no owner, language or creation date, so those columns are NULL. Its parent
        // "L1" has no list in this file, yet the fetch must still return the word.
        const char* sql =
            "CREATE TABLE \"Word\" (pk INTEGER PRIMARY KEY, being TEXT, created_at TEXT, memo INTEGER, "
            "order_id INTEGER, parent_list_unico_id TEXT, parent_user_email TEXT, preferred_language TEXT, "
            "word_key TEXT, word_string TEXT, is_fresh INTEGER);"
            "INSERT INTO \"Word\" (being, memo, order_id, parent_list_unico_id, word_string, is_fresh) "
            "VALUES ('NewAdd', 5, 1000, 'L1', 'vecchia', 1);";
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        // This first use of the manager opens the older file and brings it up to date. The
        // existing row keeps its values, and the added column reads as missing, not as an empty
        // string.
        const auto words = CoreDataManager::shared().fetchAllWords();
        QCOMPARE(words.size(), 1);
        QCOMPARE(words.at(0)->word_string(), QStringLiteral("vecchia"));
        QCOMPARE(words.at(0)->memo(), qint16(5));
        QCOMPARE(words.at(0)->curve_points(), std::nullopt);
        words.at(0)->setCurve_points(QStringLiteral("{}"));
        // There is no save() of its own for the curve points set just before. The history insert
        // saves the whole context, so the pending edit goes out with it and is found after the
        // restart.
        CoreDataManager::shared().insertHistoryWithHistoryParoleString("vecchia", "旧");
        test::restartStudyData();
        QCOMPARE(CoreDataManager::shared().fetchAllWords().at(0)->curve_points(), QStringLiteral("{}"));
        QCOMPARE(CoreDataManager::shared().fetchAllHistorys().size(), 1);
    }

    void historyIsNewestFirstAndKeepsRepeats() {
        CoreDataManager& m = CoreDataManager::shared();
        m.insertHistoryWithHistoryParoleString("casa", "房子");
        // The id is a time in seconds with a fraction. The pause keeps the two ids apart; with
        // equal ids, newest first would have no defined meaning.
        QTest::qWait(5);
        m.insertHistoryWithHistoryParoleString("casa", "家");
        const auto h = m.fetchAllHistorys();
        QCOMPARE(h.size(), 2);
        QCOMPARE(h.at(0)->historyKey(), QStringLiteral("家"));
        QVERIFY(h.at(0)->historyID() > h.at(1)->historyID());
        // The id must lie within 60 seconds of the current time in seconds, so an id counted in
        // milliseconds or from another epoch would fail.
        QVERIFY(std::abs(h.at(0)->historyID() - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 60);
        // Adds a list, a word and a third history entry, to show that clearHistory() removes the
        // history and leaves the rest.
        seed();
        m.clearHistory();
        QVERIFY(m.fetchAllHistorys().isEmpty());
        QCOMPARE(m.fetchAllLists().size(), 1);
        QCOMPARE(m.fetchAllWords().size(), 1);
    }

    // The manager returns all stored lists whatever their state or owner; filtering is left to the
    // model. "b" is inserted first but "a" is answered first, so the order is by name.
    void fetchesIncludeArchivedAndOtherOwners() {
        test::insertList("b", "L2")->setBeing(QStringLiteral("Archived"));
        test::insertList("a", "L3")->setParent_user_email(QStringLiteral("other@example.com"));
        QVERIFY(!test::storeContext().save());
        const auto lists = CoreDataManager::shared().fetchAllLists();
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists.at(0)->list_name(), QStringLiteral("a"));
    }

    // The model is fetched before the clear, so it already holds the records. Its arrays must be
    // empty right afterwards, without a refetch by the caller. History is the one kind that the
    // clear leaves alone.
    void clearAllCoreDataKeepsTheHistory() {
        seed();
        StudyDataController& model = StudyDataController::shared();
        QVERIFY(CoreDataManager::shared().clearAllCoreData());
        QVERIFY(model.allLists.isEmpty());
        QVERIFY(model.allWords.isEmpty());
        QVERIFY(model.allAppuntis.isEmpty());
        QVERIFY(model.studyLists.isEmpty());
        test::restartStudyData();
        QVERIFY(CoreDataManager::shared().fetchAllLists().isEmpty());
        QVERIFY(CoreDataManager::shared().fetchAllWords().isEmpty());
        QVERIFY(CoreDataManager::shared().fetchAllAppuntis().isEmpty());
        QCOMPARE(CoreDataManager::shared().fetchAllHistorys().size(), 1);
    }

    // When the save fails, the clear has to undo its own deletions in the context and the model
    // has to keep its lists. Otherwise the objects would stay marked as deleted and vanish with
    // some later save.
    void failedClearTakesTheDeletionsBack() {
        seed();
        StudyDataController& model = StudyDataController::shared();
        test::storeContext().setSaveFailureForTests(QStringLiteral("disk full"));
        // The expected warning must be announced before the call that prints it. Qt Test also
        // fails the test if the warning never comes, so this checks that the failure is logged.
        QTest::ignoreMessage(QtWarningMsg, "disk full");
        QVERIFY(!CoreDataManager::shared().clearAllCoreData());
        test::storeContext().setSaveFailureForTests(std::nullopt);
        QVERIFY(!test::storeContext().hasChanges());
        QCOMPARE(model.allLists.size(), 1);
        QVERIFY(!model.allLists.at(0)->isDeleted());
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 1);
        // The next unrelated save must not carry the deletions out.
        CoreDataManager::shared().insertHistoryWithHistoryParoleString("pane", "面包");
        test::restartStudyData();
        QCOMPARE(CoreDataManager::shared().fetchAllLists().size(), 1);
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 1);
        QCOMPARE(CoreDataManager::shared().fetchAllAppuntis().size(), 1);
    }

    // A failed clear may take back only its own deletions. Undoing everything pending in the
    // context would also throw away the list "due", whose save failed earlier.
    void failedClearKeepsAPendingInsert() {
        seed();
        StudyDataController::shared();
        test::storeContext().setSaveFailureForTests(QStringLiteral("disk full"));
        QTest::ignoreMessage(QtWarningMsg, "disk full");
        const QJsonObject dict = CoreDataManager::shared().makeSafeListDictionaryWithListName("due");
        QVERIFY(!CoreDataManager::shared().insertListWithSafeDictWithOneList(dict));
        // Each ignoreMessage() covers a single message, so the second failing save needs its own.
        QTest::ignoreMessage(QtWarningMsg, "disk full");
        QVERIFY(!CoreDataManager::shared().clearAllCoreData());
        test::storeContext().setSaveFailureForTests(std::nullopt);
        // The list that could not be saved is still pending and goes out with the next save.
        QCOMPARE(CoreDataManager::shared().fetchAllLists().size(), 2);
        QVERIFY(test::storeContext().hasChanges());
        QVERIFY(!test::storeContext().save());
        test::restartStudyData();
        QCOMPARE(CoreDataManager::shared().fetchAllLists().size(), 2);
    }

    // A failed fetch logs a warning and gives an empty list, so the result alone can't tell a
    // failure from an empty store. The record itself is untouched and is back once the error is
    // removed.
    void failedFetchAnswersEmpty() {
        seed();
        test::storeContext().setFetchFailureForTests(QStringLiteral("no table"));
        QTest::ignoreMessage(QtWarningMsg, "no table");
        QVERIFY(CoreDataManager::shared().fetchAllLists().isEmpty());
        test::storeContext().setFetchFailureForTests(std::nullopt);
        QCOMPARE(CoreDataManager::shared().fetchAllLists().size(), 1);
    }

    // The history insert doesn't discard its entry when the save fails. The entry stays pending in
    // the context, and the next successful save writes it, here an explicit one.
    void failedHistorySaveStaysPending() {
        test::storeContext().setSaveFailureForTests(QStringLiteral("locked"));
        QTest::ignoreMessage(QtWarningMsg, "locked");
        CoreDataManager::shared().insertHistoryWithHistoryParoleString("casa", "房子");
        test::storeContext().setSaveFailureForTests(std::nullopt);
        QVERIFY(test::storeContext().hasChanges());
        QVERIFY(!test::storeContext().save());
        test::restartStudyData();
        QCOMPARE(CoreDataManager::shared().fetchAllHistorys().size(), 1);
    }
};

LUMI_TEST_CORE_MAIN(TestStudyStore)
#include "tst_study_store.moc"
