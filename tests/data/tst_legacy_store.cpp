// SPDX-License-Identifier: GPL-3.0-or-later
// The legacy study store over a file written here with its four entities: what start-up reads,
// that the file is never created, migrated or rewritten, that a damaged file lets start-up go on,
// and the operations of the manager on a writable copy (history cap, default list, removal).
#include "app/StudyDataHooks.h"
#include "data/legacy/CoreDataManagerLegacy.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "tools/TimeController.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace lumi;

namespace {

QString legacyPath() {
    return CoreDataManagerLegacy::storePath();
}

// The -wal and -shm companions go with the database, because SQLite could otherwise apply a
// leftover log to the next file of that name. Removing a file that does not exist just returns
// false, which is ignored.
void removeLegacyFiles(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// A file that cannot be opened gives an empty array, which differs from the 32-byte hash of an
// empty file.
QByteArray digestOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

using platform::ObjectStore;

// The cast is unchecked, so the entity name passed to insertNewObject() must be the one that
// belongs to the class. A howDid of std::nullopt leaves the record without a state.
void addList(ObjectStore& s, const QString& name, const QString& id, const std::optional<QString>& howDid) {
    auto* l = static_cast<ListLegacy*>(s.insertNewObject(ListLegacy::kEntityName));
    l->setListName(name);
    l->setListID(id);
    l->setHowDid(howDid);
}

// A word is tied to its list only by the ID string in parentListID, so the list argument takes
// "LA", not "A lista".
void addWord(ObjectStore& s, const QString& word, const QString& list, const QString& id,
             const std::optional<QString>& howDid) {
    auto* p = static_cast<ParoleInList*>(s.insertNewObject(ParoleInList::kEntityName));
    p->setParoleString(word);
    p->setParentListID(list);
    p->setParoleID(id);
    p->setHowDid(howDid);
}

// Lists A (live), B (archived) and C (live, empty); live and other words in A and B; two notes;
// three history records.
void writeFixture(const QString& path, bool withData = true) {
    // QVERIFY returns from the function it stands in, so this helper must return void, and a
    // failure here ends only the helper, not the calling test. The store is a local object, gone
    // before the caller opens the same path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    removeLegacyFiles(path);
    ObjectStore s(CoreDataManagerLegacy::managedObjectModel(), CoreDataManagerLegacy::kSchemaVersion);
    // open() and save() return something that is true on failure, hence the negation. A test that
    // expects a refusal checks the result without it.
    QVERIFY(!s.open(path));
    if (withData) {
        addList(s, "A lista", "LA", QStringLiteral("NewAdd"));
        addList(s, "B lista", "LB", QStringLiteral("Archived"));
        addList(s, "C lista", "LC", QStringLiteral("NewAdd"));
        // The IDs follow neither insertion nor alphabetical order, so the expected results show
        // that words are sorted by paroleID. This word has no state and must not count as live.
        addWord(s, "topo", "LA", "4", std::nullopt);
        addWord(s, "casa", "LA", "2", QStringLiteral("NewAdd"));
        addWord(s, "cane", "LA", "1", QStringLiteral("Archived"));
        // The lower-case state shows that "NewAdd" is matched exactly: this word appears only in
        // the unfiltered list.
        addWord(s, "gatto", "LA", "3", QStringLiteral("newadd"));
        addWord(s, "uno", "LB", "5", QStringLiteral("NewAdd"));
        addWord(s, "due", "LB", "6", QStringLiteral("Archived"));
        // The quotes and the SQL text must come back as plain data, both when words are read and
        // when this one is looked up.
        addWord(s, "l'\"x; DROP TABLE List", "LA", "7", QStringLiteral("NewAdd"));
        // Only the first element names std::tuple. The element type is deduced from it, and the
        // braced second entry is converted to that type.
        for (auto [word, text, fresh] : {std::tuple{"casa", "la mia casa", true}, {"cane", "bau", false}}) {
            auto* a = static_cast<Appunti*>(s.insertNewObject(Appunti::kEntityName));
            a->setParoleString(QString::fromUtf8(word));
            a->setAppuntiString(QString::fromUtf8(text));
            a->setIsFresh(fresh);
        }
        for (int i = 1; i <= 3; ++i) {
            auto* h = static_cast<History*>(s.insertNewObject(QStringLiteral("History")));
            h->setHistoryID(i * 10);
            h->setHistoryParoleString(QStringLiteral("parola%1").arg(i));
            h->setHistoryKey(QStringLiteral("chiave%1").arg(i));
        }
    }
    QVERIFY(!s.save());
}

QStringList words(const QList<ParoleInList*>& ws) {
    QStringList out;
    for (auto* w : ws)
        out << w->paroleString().value_or("<none>");
    return out;
}
QStringList names(const QList<ListLegacy*>& ls) {
    QStringList out;
    for (auto* l : ls)
        out << l->listName().value_or("<none>");
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, except init() and cleanup(), which surround every test
// and every data row, and the _data slot, which supplies rows. The manager, the settings and the
// clock are process-wide, so they are reset between tests.
class TestLegacyStore : public QObject {
    Q_OBJECT
    QString mCopy;

private slots:
    // The shared manager is reset before the files are removed, so that it does not still hold one
    // of them. The "NEW" counter is cleared because a later test expects it to reach exactly 1.
    void init() {
        CoreDataManagerLegacy::resetForTests();
        Settings::resetForTests();
        Settings::defaults().remove("NEW");
        removeLegacyFiles(legacyPath());
        mCopy = QDir(MyFileManager::appCoreDataFolderUrl().toLocalFile()).filePath("copy.sqlite");
        removeLegacyFiles(mCopy);
    }
    void cleanup() {
        CoreDataManagerLegacy::resetForTests();
        TimeController::setNowForTests(QDateTime());
    }

    void startUpReadsTheFileWithoutChangingIt() {
        writeFixture(legacyPath());
        const QByteArray before = digestOf(legacyPath());
        StudyDataHooks::loadLegacyStore();
        auto& legacy = CoreDataManagerLegacy::shared();
        QVERIFY(legacy.isOpen());
        QCOMPARE(names(legacy.allLists), QStringList({"A lista", "C lista"}));
        QCOMPARE(names(legacy.allListsX), QStringList({"A lista", "B lista", "C lista"}));
        // Live words of all lists, in ID order 2, 5, 7. "uno" is included although its list B is
        // archived; the state of the list matters only for parolesInEveryList.
        QCOMPARE(words(legacy.parolesInList), QStringList({"casa", "uno", "l'\"x; DROP TABLE List"}));
        // The elements are pointers, so this checks that both lists hold the same objects, not
        // just equal words.
        QCOMPARE(legacy.parolesInListX, legacy.parolesInList);
        QCOMPARE(legacy.parolesInListXX.size(), 7);
        QCOMPARE(legacy.parolesInEveryList.size(), 2); // A and C; B is archived
        QCOMPARE(words(legacy.parolesInEveryList.at(0)), QStringList({"casa", "l'\"x; DROP TABLE List"}));
        QVERIFY(legacy.parolesInEveryList.at(1).isEmpty());
        QCOMPARE(legacy.allAppuntis.size(), 2);
        QCOMPARE(legacy.theFreshAppuntis.size(), 1);

        legacy.fetchParoleInListWithParentListID("LA");
        QCOMPARE(words(legacy.parolesInList), QStringList({"casa", "l'\"x; DROP TABLE List"}));
        // Fetching a single list also empties the two collections that start-up filled across
        // lists, while parolesInListXX now holds all five words of A whatever their state.
        QVERIFY(legacy.parolesInListX.isEmpty());
        QVERIFY(legacy.parolesInEveryList.isEmpty());
        QCOMPARE(words(legacy.parolesInListXX),
                 QStringList({"cane", "casa", "gatto", "topo", "l'\"x; DROP TABLE List"}));

        QCOMPARE(legacy.fetchAppuntiByParoleString("CASA"), QStringLiteral("la mia casa"));
        QCOMPARE(legacy.fetchAppuntiByParoleString("nessuna"), QString());
        // The failed lookup also clears the note found by the call before it.
        QVERIFY(!legacy.theAppunti);
        QVERIFY(legacy.checkisInlist("CASA"));
        QVERIFY(!legacy.checkisInlist("cane")); // archived only
        QVERIFY(legacy.checkisInlist("L'\"X; drop table list"));
        // The lookup ignores case but needs the whole word; a prefix is no match.
        QVERIFY(!legacy.checkisInlist("l'"));
        QCOMPARE(legacy.FetchHistory().first(), QStringList({"parola3", "chiave3"}));
        QCOMPARE(legacy.maxHistoryID, qint64(30));

        // Writes cannot reach the only copy of the old data.
        legacy.InsertHistoryRecordWithHistoryParoleString("nuova", "chiave");
        legacy.doRemoveAllLocalData();
        // The digest is taken after the reset, so it also covers anything that closing the store
        // might write.
        CoreDataManagerLegacy::resetForTests();
        QCOMPARE(digestOf(legacyPath()), before);
    }

    void aMissingFileIsNeverCreated() {
        StudyDataHooks::loadLegacyStore();
        QVERIFY(!CoreDataManagerLegacy::shared().isOpen());
        QVERIFY(CoreDataManagerLegacy::shared().allLists.isEmpty());
        for (const char* suffix : {"", "-wal", "-shm"})
            QVERIFY(!QFileInfo::exists(legacyPath() + QLatin1String(suffix)));
    }

    void aDamagedFileLetsStartUpGoOn_data() {
        QTest::addColumn<QByteArray>("content");
        // 38 bytes repeated 40 times make 1520, well beyond the 100-byte SQLite header, so the
        // content is rejected for what it is and not for being short.
        QTest::newRow("not a database") << QByteArray("this is not an SQLite file, only text\n").repeated(40);
        // SQLite itself accepts a zero-length file as a new, empty database, so this row checks
        // that the manager neither opens it nor fills it with tables.
        QTest::newRow("empty") << QByteArray();
    }
    void aDamagedFileLetsStartUpGoOn() {
        QFETCH(QByteArray, content);
        QDir().mkpath(QFileInfo(legacyPath()).absolutePath());
        {
            // The inner scope closes the file, which flushes the content to disk before start-up
            // reads it.
            QFile f(legacyPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        StudyDataHooks::loadLegacyStore();
        auto& legacy = CoreDataManagerLegacy::shared();
        QVERIFY(!legacy.isOpen());
        QVERIFY(legacy.allListsX.isEmpty());
        QVERIFY(legacy.parolesInListXX.isEmpty());
        QVERIFY(legacy.FetchHistory().isEmpty());
        QVERIFY(!legacy.checkisInlist("casa"));
        QFile f(legacyPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    // A file of another layout is left as it is rather than migrated; a read-only open of a
    // missing file makes none.
    void neitherMigratedNorCreated() {
        QDir().mkpath(QFileInfo(legacyPath()).absolutePath());
        {
            QList<platform::EntityDescription> older = CoreDataManagerLegacy::managedObjectModel();
            // The replacement goes by position, so index 3 must be the ParoleInList entry of
            // managedObjectModel(). The entity keeps its name but is left with one attribute.
            older[3] = platform::EntityDescription(ParoleInList::kEntityName,
                                                   {{"paroleString", platform::AttributeType::Text, {}}});
            ObjectStore s(older, 1);
            QVERIFY(!s.open(legacyPath()));
        }
        const QByteArray before = digestOf(legacyPath());
        StudyDataHooks::loadLegacyStore();
        QVERIFY(!CoreDataManagerLegacy::shared().isOpen());
        QCOMPARE(digestOf(legacyPath()), before);

        ObjectStore direct(CoreDataManagerLegacy::managedObjectModel(), 1);
        QVERIFY(direct.open(mCopy, ObjectStore::OpenMode::ReadOnly));
        QVERIFY(!QFileInfo::exists(mCopy));
    }

    void historyCap() {
        writeFixture(mCopy, false);
        CoreDataManagerLegacy legacy(mCopy, CoreDataManagerLegacy::Access::WritableForTests);
        QVERIFY(legacy.isOpen());
        QVERIFY(legacy.FetchHistory().isEmpty());
        QCOMPARE(legacy.maxHistoryID, qint64(0));
        legacy.InsertHistoryRecordWithHistoryParoleString("w1", "k1");
        QCOMPARE(legacy.maxHistoryID, qint64(0)); // seen only by the next fetch
        QCOMPARE(legacy.FetchHistory().size(), 1);
        QCOMPARE(legacy.Histories.first()->historyID(), 1.0);
        // Thirty more inserts bring the total to 31 records, and none has been dropped yet. The
        // 32nd insert below leaves IDs 2 to 32.
        for (int i = 2; i <= 31; ++i)
            legacy.InsertHistoryRecordWithHistoryParoleString(QStringLiteral("w%1").arg(i), "k");
        QCOMPARE(legacy.FetchHistory().size(), 31);
        legacy.InsertHistoryRecordWithHistoryParoleString("w32", "k32");
        const auto strings = legacy.FetchHistory();
        QCOMPARE(strings.size(), 31);
        QCOMPARE(strings.first(), QStringList({"w32", "k32"}));
        QCOMPARE(legacy.Histories.first()->historyID(), 32.0);
        QCOMPARE(legacy.Histories.last()->historyID(), 2.0); // the lowest went
    }

    void defaultListAndWords() {
        writeFixture(mCopy, false);
        // The parts of the stamp are not padded with zeros: day 1, hour 23, minute 5 and second 9
        // give "2026.12.1." and "2359", followed by "XX".
        TimeController::setNowForTests(QDateTime(QDate(2026, 12, 1), QTime(23, 5, 9)));
        CoreDataManagerLegacy legacy(mCopy, CoreDataManagerLegacy::Access::WritableForTests);
        legacy.fetchDefaultList();
        QVERIFY(legacy.defaultList);
        QCOMPARE(legacy.defaultList->listID(), QStringLiteral("2026.12.1.2359XX"));
        QCOMPARE(legacy.defaultList->parentID(), QStringLiteral("unknown_user"));
        // A list is written for the user stored at that moment.
        Settings::saveUserInfoWithUserEmail(QStringLiteral("anna@example.com"), std::nullopt, std::nullopt);
        // With this value cleared and the address still in the saved user info, the parentID
        // checked below shows that the list takes its owner from the saved info.
        Settings::setMUserEmail(std::nullopt);
        legacy.writeListToCoreWithListName("Seconda", "L2", "NewAdd", true);
        Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
        ListLegacy* first = legacy.defaultList;
        first->setHowDid(QStringLiteral("Archived")); // still the default list
        // The same object must come back despite its archived state. A lookup limited to live
        // lists would miss it, and the names below show that no second "Default" was added.
        legacy.fetchDefaultList();
        QCOMPARE(legacy.defaultList, first);
        legacy.fetchAllList();
        QCOMPARE(names(legacy.allListsX), QStringList({"Default", "Seconda"}));
        QCOMPARE(legacy.allListsX.last()->parentID(), QStringLiteral("anna@example.com"));

        QVERIFY(legacy.tryAddWordToDefaultListWithParoleIndiceString("casa", "house"));
        QCOMPARE(Settings::defaults().integer("NEW"), std::optional<qint64>(1));
        // Dereferencing the optional is fine here because listID() was compared with a value
        // above.
        legacy.fetchParoleInListWithParentListID(*first->listID());
        QCOMPARE(legacy.parolesInList.size(), 1);
        QVERIFY(!legacy.parolesInList.first()->paroleID());
        QCOMPARE(legacy.parolesInList.first()->parentListName(), QStringLiteral("Default"));

        QVERIFY(!legacy.checkisInlist("gatto"));
        // doRemoveFromLists() works on what the last checkisInlist() found, so the two calls
        // belong together. After the miss on "gatto" nothing goes and "casa" is still there; after
        // the hit on "CASA" it is removed.
        legacy.doRemoveFromLists(); // nothing to remove: saves and changes nothing
        QVERIFY(legacy.checkisInlist("CASA"));
        legacy.doRemoveFromLists();
        QVERIFY(!legacy.checkisInlist("casa"));

        legacy.writeAppuntiWithParoleString("casa", "nota", true);
        legacy.InsertHistoryRecordWithHistoryParoleString("casa", "house");
        legacy.doRemoveAllLocalData();
        QVERIFY(legacy.allListsX.isEmpty());
        // The collections are fetched again because empty lists in memory would not prove that the
        // records have left the store.
        legacy.fetchAllAppunti();
        legacy.fetchAllList();
        legacy.fetchAllParolesInAllList();
        QVERIFY(legacy.allAppuntis.isEmpty() && legacy.allListsX.isEmpty() &&
                legacy.parolesInListXX.isEmpty());
        QCOMPARE(legacy.FetchHistory().size(), 1); // the history stays

        // Hour 2, minute 35 and second 9 also join to "2359", so this time gives the same stamp as
        // 23:05:09 and a stamp does not identify one moment.
        TimeController::setNowForTests(QDateTime(QDate(2026, 12, 1), QTime(2, 35, 9)));
        QCOMPARE(CoreDataManagerLegacy::getCurrentTimeStamp(), QStringLiteral("2026.12.1.2359XX"));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file
// and not in a header.
LUMI_TEST_CORE_MAIN(TestLegacyStore)
#include "tst_legacy_store.moc"
