// SPDX-License-Identifier: GPL-3.0-or-later
// The object store against a real SQLite file: identity, pending state, save and rollback,
// failures, sorting and predicates, migration and restart.
#include "platform/ObjectStore.h"
#include "support/TestHome.h"

#include <QtTest>
#include <sqlite3.h>
#include <thread>

using namespace lumi::platform;

namespace {

// Drives ObjectStore on a SQLite file of its own for each test. The helpers build a model in an
// older or newer form, open a store with it, make a sorted request and reduce the fetched objects
// to their texts. The tests change ManagedObjects, which stay pending in memory until save(), then
// look at the outcome through the same store, a second store on the same file, or a store opened
// again. open() and save() answer with an optional error, so a negated save() in a check means
// that it succeeded.
QList<EntityDescription> model(bool withCurve = true) {
    // word_string has to stay first, because strings() reads the text at position 0.
    QList<AttributeDescription> word{{"word_string", AttributeType::Text, {}},
                                     {"memo", AttributeType::Integer16, {}},
                                     {"is_fresh", AttributeType::Boolean, true}};
    // The newer form puts this attribute before order_id, not at the end, so the position of
    // order_id moves from 3 to 4 between the two models.
    if (withCurve) word.append({"curve_points", AttributeType::Text, {}});
    word.append({"order_id", AttributeType::Integer16, 999});
    QList<EntityDescription> m{EntityDescription("Word", word)};
    if (withCurve)
        m.append(EntityDescription("History", {{"historyID", AttributeType::Double, {}},
                                               {"historyParoleString", AttributeType::Text, {}}}));
    return m;
}

// The schema version goes with the model: 2 with the curve attribute and the History entity, 1
// without. A failed open is logged and gives a null pointer.
std::unique_ptr<ObjectStore> openStore(const QString& path, bool withCurve = true) {
    auto s = std::make_unique<ObjectStore>(model(withCurve), withCurve ? 2 : 1);
    const auto err = s->open(path);
    if (err) qWarning() << *err;
    return err ? nullptr : std::move(s);
}

FetchRequest words(const QString& sortKey = "word_string", bool asc = true) {
    FetchRequest r;
    r.entityName = "Word";
    r.sortKey = sortKey;
    r.ascending = asc;
    return r;
}

QStringList strings(const QList<ManagedObject*>& objects) {
    QStringList out;
    for (auto* o : objects)
        out << (o->text(0) ? *o->text(0) : QStringLiteral("<none>"));
    return out;
}

// Reads the version with a separate SQLite connection, so the answer comes from the file and not
// from a store's memory. It is -1 when the query gives no row. The statement is finalized first
// because sqlite3_close refuses to close a connection that still has one.
int userVersion(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    int v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

} // namespace

class TestObjectStore : public QObject {
    Q_OBJECT
    QString mPath;
    int mRun = 0;

private slots:
    // Qt Test calls this before each test function and each data row, so the growing number gives
    // every one of them a new file and no rows carry over.
    void init() { mPath = lumi::test::testHome().root() + QStringLiteral("/store%1.sqlite").arg(++mRun); }

    void identityAndPendingState() {
        auto store = openStore(mPath);
        QVERIFY(store);
        QVERIFY(store->fetch(words()).isEmpty());
        // The words go in out of alphabetical order, so the sorted result below cannot come from
        // insertion order.
        for (const char* w : {"casa", "albero", "zucca"})
            store->insertNewObject("Word")->setValue("word_string", w);
        // Pending inserts are fetched before any save.
        QCOMPARE(strings(store->fetch(words())), QStringList({"albero", "casa", "zucca"}));
        QVERIFY(store->hasChanges());
        QVERIFY(!store->save());
        QVERIFY(!store->hasChanges());

        const auto first = store->fetch(words());
        ManagedObject* casa = first.at(1);
        // The capital also changes the sort position: "C" comes before every small letter, so casa
        // moves from index 1 to index 0 in the next fetch.
        casa->setValue("word_string", "Casa");
        casa->setValue("memo", 3);
        QVERIFY(casa->isUpdated());
        // The same object comes back for the same row, holding the unsaved edit.
        const auto second = store->fetch(words());
        // Compares pointers, not values: a store keeps one object per row, and callers can hold on
        // to it across fetches.
        QCOMPARE(second.at(0), casa);
        QCOMPARE(casa->value("memo").toInt(), 3);
        QCOMPARE(second.at(1), first.at(0));

        ManagedObject* fresh = store->insertNewObject("Word");
        fresh->setValue("word_string", "bosco");
        store->deleteObject(first.at(2));
        store->deleteObject(first.at(2)); // idempotent
        QVERIFY(first.at(2)->isDeleted());
        QCOMPARE(first.at(2)->value("word_string").toString(), QStringLiteral("zucca")); // still readable
        // Pending changes of all three kinds show here before the save: the edited "Casa", the
        // inserted "bosco", and "zucca" gone.
        QCOMPARE(strings(store->fetch(words())), QStringList({"Casa", "albero", "bosco"}));
        QVERIFY(!store->save());
        first.at(2)->setValue("word_string", "zzz"); // never written again
        QVERIFY(!store->hasChanges());

        // A restart sees exactly what was saved.
        store.reset();
        // The objects fetched earlier came from the store closed above, so from here on only newly
        // fetched ones are used.
        store = openStore(mPath);
        const auto after = store->fetch(words());
        QCOMPARE(strings(after), QStringList({"Casa", "albero", "bosco"}));
        QCOMPARE(after.at(0)->value("memo").toInt(), 3);
        // The test never set this attribute on "bosco", so the default must have been written with
        // the row.
        QCOMPARE(after.at(2)->value("is_fresh").toBool(), true); // declared default
        QCOMPARE(after.at(2)->value("order_id").toInt(), 999);   // declared default
        QVERIFY(!after.at(2)->value("curve_points").isValid());  // absent text
    }

    // Rows read on another thread stand in for the file in the next fetch: the same objects and
    // values as a fetch from the file, pending changes included; after a save in between the
    // fetch reads the file instead.
    void rowsReadOnAnotherThreadStandInForTheFile() {
        auto writer = openStore(mPath);
        QVERIFY(writer);
        for (const char* w : {"casa", "albero", "zucca", "mare"}) {
            ManagedObject* o = writer->insertNewObject("Word");
            o->setValue("word_string", w);
            o->setValue("curve_points", QStringLiteral("{\"word\":\"%1\"}").arg(w));
        }
        writer->insertNewObject("History")->setValue("historyID", 12.5);
        QVERIFY(!writer->save());
        writer.reset();

        // The request carries what the read needs, so the worker calls only the static readRows()
        // and never touches a store object. join() follows at once: this checks reading on another
        // thread, not reading while the store is being used.
        const auto readOnWorker = [](const StoreRows::Request& request) {
            std::optional<StoreRows> rows;
            QString error;
            std::thread worker([&] { rows = ObjectStore::readRows(request, nullptr, &error); });
            worker.join();
            if (!rows) qWarning() << error;
            return rows;
        };

        // A store with a fetched object edited in memory, a pending insert and a pending delete.
        auto store = openStore(mPath);
        // Reads the same file without primed rows, to give the values to compare with. Its fetch
        // below has to run before the edited store saves, or the file would no longer hold the
        // four original words.
        auto reference = openStore(mPath);
        QVERIFY(store && reference);
        const auto first = store->fetch(words());
        // Sorted, the file holds albero, casa, mare, zucca, so index 1 is casa and index 3 is
        // zucca.
        first.at(1)->setValue("memo", 4); // casa, unsaved
        store->deleteObject(first.at(3)); // zucca, pending
        store->insertNewObject("Word")->setValue("word_string", "bosco");
        // "Nothing" is not an entity of the model. It gets no table and causes no failure, which
        // is why two tables are expected for three names.
        auto rows = readOnWorker(store->rowsRequest({"Word", "History", "Nothing"}));
        QVERIFY(rows);
        QCOMPARE(rows->tables.size(), size_t(2));
        store->primeRows(std::move(*rows));
        const auto primed = store->fetch(words());
        QCOMPARE(strings(primed), QStringList({"albero", "bosco", "casa", "mare"}));
        // Priming must not replace objects already handed out: albero and casa keep their pointers
        // although their rows arrived again.
        QCOMPARE(primed.at(0), first.at(0));
        QCOMPARE(primed.at(2), first.at(1));
        // The rows were read from the file, which does not have the 4 yet, so the unsaved edit has
        // to win over them.
        QCOMPARE(primed.at(2)->value("memo").toInt(), 4);
        const auto history = store->fetch(FetchRequest{"History", "historyID"});
        QCOMPARE(history.size(), qsizetype(1));
        QCOMPARE(history.first()->value("historyID").toDouble(), 12.5);

        // Objects made from the rows hold what objects read from the file hold.
        auto fresh = openStore(mPath);
        // This store has fetched nothing yet, so each object below has to be built from the primed
        // rows and not taken from memory.
        auto freshRows = readOnWorker(fresh->rowsRequest({"Word"}));
        QVERIFY(freshRows);
        fresh->primeRows(std::move(*freshRows));
        const auto made = fresh->fetch(words());
        const auto read = reference->fetch(words());
        QCOMPARE(made.size(), read.size());
        for (qsizetype i = 0; i < made.size(); ++i) {
            QCOMPARE(made.at(i)->values(), read.at(i)->values());
            // Filling an object from rows does not count as an edit. Otherwise the next save would
            // write every row back.
            QVERIFY(!made.at(i)->hasChanges());
        }

        // A save after the rows were asked for: they are dropped, the fetch reads the file.
        QVERIFY(!store->save());
        store.reset();
        store = openStore(mPath);
        // These rows are read before "nuvola" exists, so they hold four words.
        auto stale = readOnWorker(store->rowsRequest({"Word"}));
        QVERIFY(stale);
        store->insertNewObject("Word")->setValue("word_string", "nuvola");
        QVERIFY(!store->save());
        // A fetch that relied on these rows alone would miss "nuvola". All five words must appear,
        // because the save in between made the rows out of date.
        store->primeRows(std::move(*stale));
        QCOMPARE(strings(store->fetch(words())), QStringList({"albero", "bosco", "casa", "mare", "nuvola"}));
    }

    // Rows that repeat a text share it, yet each object's edit stays its own; a row id freed by a
    // delete and taken again by an insert belongs to the new object; a row written by another
    // connection is found next to the known ones, which keep their objects.
    void rowsKeepTheirObjectsAcrossDeletesAndOutsideWrites() {
        auto store = openStore(mPath);
        QVERIFY(store);
        // "mare" appears twice and all four rows have the same curve text, so there are repeated
        // texts to share.
        for (const char* w : {"mare", "mare", "sole", "zeta"}) {
            ManagedObject* o = store->insertNewObject("Word");
            o->setValue("word_string", w);
            o->setValue("curve_points", "{}");
        }
        QVERIFY(!store->save());
        // The new store is opened before the assignment destroys the old one. Reopening matters
        // because the objects above were made by inserts, not from rows.
        store = openStore(mPath); // objects made from the file's rows
        auto all = store->fetch(words());
        QCOMPARE(strings(all), QStringList({"mare", "mare", "sole", "zeta"}));
        all.at(0)->setValue("word_string", "onda");
        // Both objects started with the text "mare", so an edit made in a shared copy would show
        // up here as "onda".
        QCOMPARE(all.at(1)->value("word_string").toString(), QStringLiteral("mare"));
        QVERIFY(!store->save());

        ManagedObject* zeta = all.at(3);
        store->deleteObject(zeta);
        QVERIFY(!store->save());
        // zeta was the last row inserted, so its id is free again for this insert if new ids
        // follow the highest one in use.
        ManagedObject* fresh = store->insertNewObject("Word");
        fresh->setValue("word_string", "nuovo");
        QVERIFY(!store->save());
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(mPath.toUtf8().constData(), &db), SQLITE_OK);
            // The key 2000 lies far above the ids of the few rows here, so it cannot clash with
            // them. curve_points is left out and stays null in the file.
            QCOMPARE(sqlite3_exec(db,
                                  "INSERT INTO \"Word\" (pk, word_string, memo, is_fresh, order_id) "
                                  "VALUES (2000, 'fuori', 0, 0, 1)",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        const auto after = store->fetch(words());
        QCOMPARE(strings(after), QStringList({"fuori", "mare", "nuovo", "onda", "sole"}));
        // The renamed row now sorts as "onda", so the old objects are found at new positions:
        // all.at(1) at 1, all.at(0) at 3 and all.at(2) at 4.
        QCOMPARE(after.at(1), all.at(1));
        QCOMPARE(after.at(2), fresh);
        QCOMPARE(after.at(3), all.at(0));
        QCOMPARE(after.at(4), all.at(2));
        // Only the pointer value is compared. The deleted object is not read, and "nuovo" must not
        // have been mapped to it.
        QVERIFY(!after.contains(zeta));
        // The object made for the outside row "fuori" must be kept as well, so a second fetch
        // gives the same five pointers.
        QCOMPARE(store->fetch(words()), after);
    }

    void failedSaveKeepsChangesPending() {
        auto store = openStore(mPath);
        store->insertNewObject("Word")->setValue("word_string", "uno");
        QVERIFY(!store->save());
        ManagedObject* uno = store->fetch(words()).at(0);
        // One update and one insert are pending together, so the failed save has to keep both
        // kinds of change.
        uno->setValue("memo", 5);
        store->insertNewObject("Word")->setValue("word_string", "due");
        store->setSaveFailureForTests(QStringLiteral("disk full"));
        // A save that wrongly succeeded would become an empty string here and fail the comparison,
        // with no empty optional being read.
        QCOMPARE(store->save().value_or(QString()), QStringLiteral("disk full"));
        QVERIFY(store->hasChanges());
        // Nothing reached the file: a second connection sees the old state.
        {
            auto other = openStore(mPath);
            const auto seen = other->fetch(words());
            QCOMPARE(strings(seen), QStringList({"uno"}));
            // memo was not set before the first save. toInt() gives 0 for an absent value as well
            // as for a stored zero, so this only rules out the pending 5.
            QCOMPARE(seen.at(0)->value("memo").toInt(), 0);
        }
        store->setSaveFailureForTests(std::nullopt);
        // The changes are not made again before this save: what the failed one left pending has to
        // be enough.
        QVERIFY(!store->save());
        auto other = openStore(mPath);
        const auto seen = other->fetch(words());
        QCOMPARE(strings(seen), QStringList({"due", "uno"}));
        QCOMPARE(seen.at(1)->value("memo").toInt(), 5);
    }

    void failedFetchAnswersEmptyWithError() {
        auto store = openStore(mPath);
        // With this pending object a working fetch would find one result, so an empty list can
        // only come from the failure.
        store->insertNewObject("Word");
        store->setFetchFailureForTests(QStringLiteral("boom"));
        QString error;
        QVERIFY(store->fetch(words(), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("boom"));
        store->setFetchFailureForTests(std::nullopt);
        QCOMPARE(store->fetch(words(), &error).size(), 1);
        // A sort key the model does not know is an error with an empty result, not a fetch in some
        // other order.
        FetchRequest bad = words("no_such");
        QVERIFY(store->fetch(bad, &error).isEmpty());
        // The string held "boom" before, so finding the key's name in it shows that this fetch
        // wrote its own error.
        QVERIFY(error.contains("no_such"));
    }

    void rollbackAndChangeCounter() {
        auto store = openStore(mPath);
        store->insertNewObject("Word")->setValue("word_string", "a");
        store->insertNewObject("Word")->setValue("word_string", "b");
        QVERIFY(!store->save());
        const auto objs = store->fetch(words());
        quint64 count = store->changeCount();
        objs.at(0)->setValue("word_string", "a2");
        QVERIFY(store->changeCount() > count);
        // Taken again after the first edit, so that the next check sees only the effect of setting
        // the same value.
        count = store->changeCount();
        objs.at(0)->setValue("word_string", "a2"); // same value: no change
        QCOMPARE(store->changeCount(), count);
        store->deleteObject(objs.at(1));
        ManagedObject* c = store->insertNewObject("Word");
        c->setValue("word_string", "c");
        // Undoes an edit, a delete and an insert at once. The object that was never saved ends up
        // marked as deleted, but its pointer can still be asked.
        store->rollback();
        QVERIFY(!store->hasChanges());
        QVERIFY(c->isDeleted());
        QVERIFY(!objs.at(1)->isDeleted());
        QCOMPARE(strings(store->fetch(words())), QStringList({"a", "b"}));
        // The counter does not go back with the rollback, so a reader that remembers an older
        // count still notices that something happened.
        QVERIFY(store->changeCount() > count);
    }

    // Taking a delete back must leave the context as it was before the delete: a dropped
    // pending insert is pending again, and whatever was written meanwhile goes out with the
    // next save, so that memory and file agree after it.
    void undeleteRestoresWhatTheDeleteTookAway() {
        auto store = openStore(mPath);
        store->insertNewObject("Word")->setValue("word_string", "saved");
        QVERIFY(!store->save());
        ManagedObject* saved = store->fetch(words()).at(0);
        ManagedObject* pending = store->insertNewObject("Word");
        pending->setValue("word_string", "pending");

        store->deleteObject(saved);
        // This object has no row in the file, so the delete has nothing to remove there and only
        // drops the pending insert.
        store->deleteObject(pending);
        saved->setValue("memo", 7); // written while the delete is pending
        QVERIFY(store->fetch(words()).isEmpty());
        store->undeleteObject(saved);
        store->undeleteObject(pending);

        QVERIFY(!saved->isDeleted());
        QVERIFY(!pending->isDeleted());
        QVERIFY(store->hasChanges());
        QCOMPARE(strings(store->fetch(words())), QStringList({"pending", "saved"}));
        QVERIFY(!store->save());

        auto other = openStore(mPath);
        const auto seen = other->fetch(words());
        QCOMPARE(strings(seen), QStringList({"pending", "saved"}));
        // The 7 was set while the object was deleted. It must reach the file with the save after
        // the undelete, not stay in memory alone.
        QCOMPARE(seen.at(1)->value("memo").toInt(), 7);

        // A rollback after an edit of a deleted object gives back the saved values.
        store->deleteObject(saved);
        saved->setValue("memo", 9);
        store->rollback();
        QVERIFY(!store->hasChanges());
        // The rollback goes back to the last saved state, which is 7, and not to the value the
        // object had when it was first created.
        QCOMPARE(saved->value("memo").toInt(), 7);
    }

    void sortingIsByMemoryValuesAndStable_data() {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // Code-point order: capitals, small letters, accented letters, CJK, then a character
        // beyond the basic plane after a full-width mark.
        QTest::newRow("code points") << QStringList{"中", "è", "a", "Z", "𝄞", "！"} << true
                                     << QStringList{"Z", "a", "è", "中", "！", "𝄞"};
        QTest::newRow("descending") << QStringList{"b", "c", "a"} << false << QStringList{"c", "b", "a"};
        QTest::newRow("absent first")
            << QStringList{"b", "<none>", "a"} << true << QStringList{"<none>", "a", "b"};
    }
    void sortingIsByMemoryValuesAndStable() {
        QFETCH(QStringList, input);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        auto store = openStore(mPath);
        for (const QString& s : input) {
            ManagedObject* o = store->insertNewObject("Word");
            if (s != "<none>") o->setValue("word_string", s);
        }
        // The order is checked twice, here with pending inserts and below after the save, because
        // saving must not change it.
        QCOMPARE(strings(store->fetch(words("word_string", ascending))), expected);
        QVERIFY(!store->save());
        QCOMPARE(strings(store->fetch(words("word_string", ascending))), expected);
    }

    void equalKeysKeepFileOrderAndEditsResort() {
        auto store = openStore(mPath);
        for (int i = 0; i < 5; ++i) {
            ManagedObject* o = store->insertNewObject("Word");
            o->setValue("word_string", QString::number(i));
            o->setValue("memo", i % 2);
        }
        QVERIFY(!store->save());
        // memo is i % 2, so 0, 2 and 4 share the key 0 while 1 and 3 share the key 1. Within each
        // group the insertion order stays.
        QCOMPARE(strings(store->fetch(words("memo"))), QStringList({"0", "2", "4", "1", "3"}));
        // Descending swaps the groups but keeps the order inside them. Simply reversing the
        // ascending list would give 3, 1, 4, 2, 0 instead.
        QCOMPARE(strings(store->fetch(words("memo", false))), QStringList({"1", "3", "0", "2", "4"}));
        // The first object, "0", goes from the lowest key to 7, the highest, and so moves to the
        // end without a save.
        store->fetch(words("memo")).at(0)->setValue("memo", 7); // unsaved edit moves it
        QCOMPARE(strings(store->fetch(words("memo"))), QStringList({"2", "4", "1", "3", "0"}));
    }

    void equalityPredicate_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exact") << QVariant("città") << false << QStringList{"città", "città"};
        // The query spells the last letter as "a" plus a combining accent and still finds both
        // entries, so the composed and decomposed forms must count as equal.
        QTest::newRow("decomposed query")
            << QVariant(QString::fromUtf8("citta\u0300")) << false << QStringList{"città", "città"};
        // The capitals come first in the result because it is sorted by code point even when the
        // match ignores case.
        QTest::newRow("ignoring case") << QVariant("CITTÀ") << true << QStringList{"CITTÀ", "città", "città"};
        // Case folding turns "ß" into "ss". Changing both sides to small letters would leave
        // "straße" and "strasse" different.
        QTest::newRow("folding") << QVariant("STRASSE") << true << QStringList{"Straße"};
        // If the text were pasted into the SQL, the OR part would match every row. The empty
        // result shows that it is compared as plain data.
        QTest::newRow("quote is only a value") << QVariant("x' OR '1'='1") << false << QStringList{};
        // An invalid QVariant asks for objects without a text. In SQL a plain "= NULL" matches no
        // row, so this case needs handling of its own.
        QTest::newRow("absent matches absent") << QVariant() << false << QStringList{"<none>"};
    }
    void equalityPredicate() {
        QFETCH(QVariant, value);
        QFETCH(bool, caseInsensitive);
        QFETCH(QStringList, expected);
        auto store = openStore(mPath);
        // The first two entries differ only in how the accent is encoded. "cita" is a near miss
        // that no query may return.
        const QStringList texts{"città", QString::fromUtf8("citta\u0300"), "CITTÀ", "Straße", "<none>",
                                "cita"};
        for (const QString& t : texts) {
            ManagedObject* o = store->insertNewObject("Word");
            if (t != "<none>") o->setValue("word_string", t);
        }
        QVERIFY(!store->save());
        FetchRequest r = words();
        r.predicateKey = QStringLiteral("word_string");
        r.predicateValue = value;
        r.caseInsensitive = caseInsensitive;
        QCOMPARE(strings(store->fetch(r)), expected);
    }

    void integerPredicateAndValues() {
        auto store = openStore(mPath);
        for (int m : {1, 3, 3})
            store->insertNewObject("Word")->setValue("memo", m);
        FetchRequest r = words();
        r.predicateKey = QStringLiteral("memo");
        r.predicateValue = 3;
        QCOMPARE(store->fetch(r).size(), 2);
    }

    void textsAreStoredInNfcAndIntegersClamped() {
        auto store = openStore(mPath);
        ManagedObject* o = store->insertNewObject("Word");
        o->setValue("word_string", QString::fromUtf8("u\u0308ber"));
        QCOMPARE(o->value("word_string").toString(), QString::fromUtf8("über"));
        // Has to be set before setValue(), which gives the warning. The pattern wants the
        // attribute, the rejected value and the limit used in its place.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("memo.*40000.*32767"));
        // A 16-bit integer goes from -32768 to 32767. Cutting 40000 to 16 bits would give -25536,
        // so the value is held at the limit instead.
        o->setValue("memo", 40000);
        QCOMPARE(o->value("memo").toInt(), 32767);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("order_id.*-99999.*-32768"));
        o->setValue("order_id", qint64(-99999));
        QCOMPARE(o->value("order_id").toInt(), -32768);
        // The number is not turned into the text "12". The call also clears the earlier "über", so
        // a value of the wrong type does not leave the old one in place.
        o->setValue("word_string", 12); // not a text: absent
        QVERIFY(!o->value("word_string").isValid());
        QVERIFY(!o->setValue("unknown", 1));

        const QJsonObject d = o->toDict();
        // Word has five attributes in the newer model. Absent ones keep their key with a null
        // value, so the number of keys does not depend on what is set.
        QCOMPARE(d.keys().size(), 5);
        QVERIFY(d.value("word_string").isNull());
        QVERIFY(d.value("curve_points").isNull());
        QCOMPARE(d.value("memo").toInt(), 32767);
        QCOMPARE(d.value("is_fresh").toBool(), true);
    }

    void transientObjectsBelongToNoContext() {
        auto store = openStore(mPath);
        // The entity makes this object without registering it in the store, and the caller holds
        // it through a smart pointer.
        auto chapter = store->entity("Word")->makeTransientObject();
        chapter->setValue("word_string", "capitolo");
        QVERIFY(!chapter->context());
        QVERIFY(!store->hasChanges());
        QVERIFY(store->fetch(words()).isEmpty());
        store->deleteObject(chapter.get()); // not ours: ignored
        // The object can still be read after the ignored delete: the store neither marked it nor
        // took it over.
        QCOMPARE(chapter->value("word_string").toString(), QStringLiteral("capitolo"));
    }

    void migratesAnOlderFileAdditively() {
        {
            // The block closes the old store before the version is read and the file is opened
            // with the newer model.
            auto old = openStore(mPath, /*withCurve=*/false);
            QVERIFY(old);
            ManagedObject* o = old->insertNewObject("Word");
            o->setValue("word_string", "vecchio");
            o->setValue("memo", 3);
            QVERIFY(!old->save());
        }
        QCOMPARE(userVersion(mPath), 1);
        auto store = openStore(mPath);
        QVERIFY(store);
        // Opening with the newer model is enough to migrate: the version changes from 1 to 2
        // before anything is saved.
        QCOMPARE(userVersion(mPath), 2);
        const auto objs = store->fetch(words());
        QCOMPARE(strings(objs), QStringList({"vecchio"}));
        QCOMPARE(objs.at(0)->value("memo").toInt(), 3);
        // Rows written before the migration have no value in the added column, and it reads as
        // absent, not as an empty text.
        QVERIFY(!objs.at(0)->value("curve_points").isValid());
        // Writing to the added column and the new table, then reading both after a reopen, shows
        // that the migration changed the file and not just the model in memory.
        objs.at(0)->setValue("curve_points", "{}");
        ManagedObject* h = store->insertNewObject("History"); // the new table
        h->setValue("historyID", 1.5);
        QVERIFY(!store->save());
        store.reset();
        store = openStore(mPath);
        QCOMPARE(store->fetch(words()).at(0)->value("curve_points").toString(), QStringLiteral("{}"));
        FetchRequest r;
        r.entityName = "History";
        r.sortKey = "historyID";
        QCOMPARE(store->fetch(r).at(0)->value("historyID").toDouble(), 1.5);
    }

    void refusesAFileThatIsNotADatabase() {
        QFile f(mPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content matters: SQLite accepts an empty file as a new database, but these bytes do
        // not start with its header.
        f.write(QByteArray(4096, 'x'));
        f.close();
        // Made directly, because openStore() gives a null pointer on failure and the checks below
        // need the store that failed to open.
        ObjectStore store(model(), 2);
        const auto err = store.open(mPath);
        QVERIFY(err);
        QVERIFY(!store.isOpen());
        QVERIFY(store.fetch(words()).isEmpty());
        // An insert still gives an object when the store is closed, so callers need no null check
        // here. The problem only shows when they save.
        QVERIFY(store.insertNewObject("Word"));
        QVERIFY(store.save()); // closed store: the save reports a failure
    }
};

LUMI_TEST_CORE_MAIN(TestObjectStore)
#include "tst_object_store.moc"
