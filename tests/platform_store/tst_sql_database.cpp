// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite layer against a real file: every bound type read back, error texts, statement
// reuse, an interrupt from another thread, read-only opens and transactions.
#include "platform/SqlDatabase.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <limits>
#include <thread>

using namespace lumi::platform;

// Runs SQLite statements through SqlDatabase, SqlStatement and SqlTransaction against files in one
// temporary directory and compares what comes back with what went in. The tests open their own
// connections under their own file names, so the directory is all they share and their order does
// not matter. A statement is prepared from an open connection, bound, stepped and, where it is
// reused, reset. After a failure the text is read from the connection, not from the statement.
class SqlDatabaseTest : public QObject {
    Q_OBJECT
    QTemporaryDir mDir;

    // Removes what an earlier run left under this name. roundTrip() runs once per data row with
    // one file name, and its CREATE TABLE would fail on the table of the row before.
    QString freshPath(const QString& name) {
        const QString path = mDir.filePath(name);
        QFile::remove(path);
        return path;
    }

private slots:
    // Each value goes in through its bind and comes back the same, by index and by column name.
    void roundTrip_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("ASCII text") << "text" << QVariant(QStringLiteral("casa"));
        QTest::newRow("non-ASCII text") << "text" << QVariant(QString::fromUtf8("città 澜图 \U0001F600"));
        // The length 3 is given because the conversion would otherwise stop at the NUL and leave
        // only "a".
        QTest::newRow("text with NUL") << "text" << QVariant(QString::fromUtf8("a\0b", 3));
        QTest::newRow("empty text") << "text" << QVariant(QString(""));
        QTest::newRow("null QString binds empty text") << "text" << QVariant(QString());
        // Seven bytes: a, d, the two bytes of è, s, a NUL and x. They are bound as they are and
        // must be stored as text, not as a blob.
        QTest::newRow("UTF-8 bytes") << "utf8" << QVariant(QByteArray("ad\xc3\xa8s\0x", 7));
        QTest::newRow("integer max") << "integer" << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("integer min") << "integer" << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("double") << "double" << QVariant(-1234.5e-7);
        QTest::newRow("blob") << "blob" << QVariant(QByteArray("\x00\xff\x01\x80", 4));
        // A null QByteArray must still be stored as a blob of length 0; the typeof() check tells
        // it from SQL NULL.
        QTest::newRow("empty blob") << "blob" << QVariant(QByteArray());
        QTest::newRow("null") << "null" << QVariant();
    }
    void roundTrip() {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        SqlDatabase db;
        QVERIFY2(db.open(freshPath("roundtrip.sqlite"), SqlDatabase::OpenMode::Create),
                 qPrintable(db.errorText()));
        // The column has no declared type, so SQLite converts nothing on the way in and typeof()
        // shows the type that the bind chose. In a TEXT column the integer rows would come back as
        // text.
        QVERIFY(db.exec("CREATE TABLE t(Value)"));
        SqlStatement insert = db.prepare("INSERT INTO t(Value) VALUES(?1)");
        QVERIFY(insert.isValid());
        // Stays false for a kind that matches no branch, so a misspelt data row fails here instead
        // of inserting NULL.
        bool bound = false;
        if (kind == "text") bound = insert.bindText(1, value.toString());
        if (kind == "utf8") bound = insert.bindUtf8(1, value.toByteArray());
        if (kind == "integer") bound = insert.bindInteger(1, value.toLongLong());
        if (kind == "double") bound = insert.bindDouble(1, value.toDouble());
        if (kind == "blob") bound = insert.bindBlob(1, value.toByteArray());
        if (kind == "null") bound = insert.bindNull(1);
        QVERIFY(bound);
        QCOMPARE(insert.step(), SqlStep::Done);

        SqlStatement select = db.prepare("SELECT Value, typeof(Value) FROM t");
        QCOMPARE(select.step(), SqlStep::Row);
        const QString storedType = select.text(1);
        QCOMPARE(select.isNull(0), kind == "null");
        QCOMPARE(select.isNull("value"), kind == "null");
        if (kind == "text") {
            QCOMPARE(storedType, QString("text"));
            QCOMPARE(select.text(0), value.toString().isNull() ? QString("") : value.toString());
            // The column is called Value, so this lookup passes only if names are matched without
            // regard to case.
            QCOMPARE(select.text("VALUE"), select.text(0));
        } else if (kind == "utf8") {
            QCOMPARE(storedType, QString("text"));
            QCOMPARE(select.blob(0), value.toByteArray());
            QCOMPARE(select.text("Value"), QString::fromUtf8(value.toByteArray()));
        } else if (kind == "integer") {
            QCOMPARE(storedType, QString("integer"));
            QCOMPARE(select.integer(0), value.toLongLong());
            QCOMPARE(select.integer("Value"), value.toLongLong());
        } else if (kind == "double") {
            QCOMPARE(storedType, QString("real"));
            QCOMPARE(select.real(0), value.toDouble());
            QCOMPARE(select.real("Value"), value.toDouble());
        } else if (kind == "blob") {
            QCOMPARE(storedType, QString("blob"));
            QCOMPARE(select.blob(0), value.toByteArray());
            QCOMPARE(select.blob("Value"), value.toByteArray());
        } else {
            QCOMPARE(storedType, QString("null"));
            QVERIFY(select.text(0).isNull());
            QVERIFY(select.blob(0).isEmpty());
            // NULL reads as 0, the same as a stored zero; only isNull() tells the two apart.
            QCOMPARE(select.integer(0), qint64(0));
        }
        // A column that is not there reads as NULL.
        QCOMPARE(select.columnIndex("missing"), -1);
        QVERIFY(select.isNull("missing"));
        QVERIFY(select.text("missing").isNull());
        QCOMPARE(select.step(), SqlStep::Done);
    }

    // Failures say what went wrong: SQL that does not compile, a failing exec, a failing step.
    void errorTexts() {
        SqlDatabase db;
        QVERIFY(db.open(freshPath("errors.sqlite"), SqlDatabase::OpenMode::Create));
        QVERIFY(!db.prepare("SELEC 1").isValid());
        QVERIFY2(db.errorText().contains("syntax error"), qPrintable(db.errorText()));
        // An ordinary error must not be reported as an interruption.
        QVERIFY(!db.wasInterrupted());
        QVERIFY(!db.exec("INSERT INTO nowhere VALUES(1)"));
        QVERIFY2(db.errorText().contains("no such table: nowhere"), qPrintable(db.errorText()));

        QVERIFY(db.exec("CREATE TABLE u(k TEXT PRIMARY KEY)"));
        SqlStatement insert = db.prepare("INSERT INTO u VALUES(?1)");
        insert.bindText(1, "same");
        QCOMPARE(insert.step(), SqlStep::Done);
        insert.reset();
        // reset() dropped the first value, so it is bound again. With NULL in its place the insert
        // would pass, since SQLite lets a TEXT PRIMARY KEY hold NULL.
        insert.bindText(1, "same");
        QCOMPARE(insert.step(), SqlStep::Failed);
        QVERIFY2(db.errorText().contains("UNIQUE constraint failed"), qPrintable(db.errorText()));
        QVERIFY(!insert.bindText(7, "no such parameter"));
        QVERIFY(!db.errorText().isEmpty());
    }

    // A statement runs again after reset(), which also drops the values bound before.
    void statementReusedAfterReset() {
        SqlDatabase db;
        QVERIFY(db.open(freshPath("reuse.sqlite"), SqlDatabase::OpenMode::Create));
        QVERIFY(db.exec("CREATE TABLE w(Word TEXT, Rank INTEGER)"));
        SqlStatement insert = db.prepare("INSERT INTO w VALUES(?1, ?2)");
        const QStringList words{"uno", "due", "tre"};
        for (int i = 0; i < words.size(); ++i) {
            insert.bindText(1, words[i]);
            insert.bindInteger(2, i);
            QCOMPARE(insert.step(), SqlStep::Done);
            // The table is new and has no INTEGER PRIMARY KEY, so SQLite numbers its rows 1, 2, 3.
            QCOMPARE(db.lastInsertRowId(), qint64(i + 1));
            insert.reset();
        }
        QCOMPARE(insert.step(), SqlStep::Done); // nothing bound: both NULL

        SqlStatement select = db.prepare("SELECT Word FROM w WHERE Rank >= ?1 ORDER BY Rank");
        QStringList seen;
        // From 2 only "tre" matches; from 0 the ranks 0, 1 and 2 give "uno", "due", "tre". The row
        // with a NULL rank is in neither result, because NULL >= ?1 is not true.
        for (int from : {2, 0}) {
            select.bindInteger(1, from);
            while (select.step() == SqlStep::Row)
                seen << select.text(0);
            select.reset();
        }
        QCOMPARE(seen, (QStringList{"tre", "uno", "due", "tre"}));
        SqlStatement nulls = db.prepare("SELECT count(*) FROM w WHERE Word IS NULL AND Rank IS NULL");
        QCOMPARE(nulls.step(), SqlStep::Row);
        QCOMPARE(nulls.integer(0), qint64(1));
    }

    // A query that would run for a very long time stops when another thread interrupts it, and
    // the connection answers the next query as usual.
    void interruptFromAnotherThread() {
        SqlDatabase db;
        QVERIFY(db.open(freshPath("interrupt.sqlite"), SqlDatabase::OpenMode::Create));
        // Released by the first progress call, so the interrupt is sent while SQLite is already at
        // work and not before.
        QSemaphore running;
        std::atomic_int calls{0};
        std::atomic_bool safetyStop{false};
        db.setProgressHandler(1000, [&] {
            if (calls.fetch_add(1) == 0) running.release();
            // Only if the interrupt never arrives: ends the test instead of hanging it.
            if (calls > 200000) safetyStop = true;
            return safetyStop.load();
        });
        std::thread interrupter([&] {
            running.acquire();
            db.interrupt();
        });
        // The recursive part has no end condition, so count(*) can never finish by itself.
        SqlStatement endless = db.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                          "SELECT count(*) FROM n");
        QVERIFY(endless.isValid());
        const SqlStep step = endless.step();
        // The result is kept and the thread joined before the comparison: a failing QCOMPARE
        // returns at once, and destroying a joinable std::thread ends the process.
        interrupter.join();
        QCOMPARE(step, SqlStep::Interrupted);
        // The safety stop would end the query too, so this shows that interrupt() did it.
        QVERIFY(!safetyStop);
        QVERIFY(db.wasInterrupted());
        QVERIFY2(db.errorText().contains("interrupt"), qPrintable(db.errorText()));
        endless.finalize();
        // The handler refers to locals declared after db, which are destroyed before it, so it is
        // taken off while they still exist.
        db.setProgressHandler(0, {});

        SqlStatement after = db.prepare("SELECT 41 + 1");
        QCOMPARE(after.step(), SqlStep::Row);
        QCOMPARE(after.integer(0), qint64(42));
    }

    // Read-only never creates a missing file and refuses writes; read-write needs the file.
    void readOnlyOpen() {
        const QString missing = freshPath("missing.sqlite");
        for (auto mode : {SqlDatabase::OpenMode::ReadOnly, SqlDatabase::OpenMode::ReadWrite}) {
            SqlDatabase db;
            QVERIFY(!db.open(missing, mode));
            QVERIFY(!db.isOpen());
            QVERIFY(!db.errorText().isEmpty());
            QVERIFY(!QFileInfo::exists(missing));
        }

        const QString path = freshPath("readonly.sqlite");
        {
            // The inner block closes the writing connection before the file is opened read-only.
            SqlDatabase writer;
            QVERIFY(writer.open(path, SqlDatabase::OpenMode::Create));
            QVERIFY(writer.exec("CREATE TABLE r(v); INSERT INTO r VALUES('kept')"));
        }
        SqlDatabase reader;
        QVERIFY(reader.open(path, SqlDatabase::OpenMode::ReadOnly));
        QVERIFY(!reader.exec("INSERT INTO r VALUES('written')"));
        QVERIFY2(reader.errorText().contains("readonly"), qPrintable(reader.errorText()));
        // Compiling a write succeeds on a read-only connection; the refusal comes from step().
        SqlStatement insert = reader.prepare("DELETE FROM r");
        QVERIFY(insert.isValid());
        QCOMPARE(insert.step(), SqlStep::Failed);
        // group_concat() joins all rows into one text, so "kept" alone shows that nothing was
        // added or deleted.
        SqlStatement count = reader.prepare("SELECT group_concat(v) FROM r");
        QCOMPARE(count.step(), SqlStep::Row);
        QCOMPARE(count.text(0), QString("kept"));
    }

    // A transaction left without commit() rolls back; a committed one stays.
    void transactions() {
        SqlDatabase db;
        QVERIFY(db.open(freshPath("transactions.sqlite"), SqlDatabase::OpenMode::Create));
        QVERIFY(db.exec("CREATE TABLE x(v)"));
        {
            // Leaving the block without commit() makes the destructor roll the insert back.
            SqlTransaction transaction(db, SqlTransaction::Kind::Immediate);
            QVERIFY(transaction.isActive());
            QVERIFY(db.exec("INSERT INTO x VALUES('dropped')"));
        }
        {
            SqlTransaction transaction(db);
            QVERIFY(db.exec("INSERT INTO x VALUES('kept')"));
            QVERIFY(transaction.commit());
            QVERIFY(!transaction.isActive());
        }
        SqlStatement all = db.prepare("SELECT group_concat(v) FROM x");
        QCOMPARE(all.step(), SqlStep::Row);
        QCOMPARE(all.text(0), QString("kept"));
        // A failed statement inside keeps its own error text through the rollback.
        {
            SqlTransaction transaction(db);
            QVERIFY(!db.exec("INSERT INTO nowhere VALUES(1)"));
        }
        // Read after the block, when the destructor has already rolled back; that later step must
        // not replace the text of the failed insert.
        QVERIFY2(db.errorText().contains("no such table"), qPrintable(db.errorText()));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SqlDatabaseTest)
#include "tst_sql_database.moc"
