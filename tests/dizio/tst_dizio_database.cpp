// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/dizio/DBManager.h"
#include "support/DizioFixture.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace lumi;

namespace {

// Picks one column out of the rows so that it can be compared as a list. value() yields an empty
// string for a row too short to have that column, so a malformed row shows up as a mismatch, not
// as a crash.
QStringList column(const QList<QStringList>& rows, int index) {
    QStringList values;
    for (const QStringList& row : rows)
        values.append(row.value(index));
    return values;
}

} // namespace

// Checks the look-ups of DBManager against a small fixture file with known rows. The file is
// written once and read by the tests, each of which opens its own DBManager on it, so no
// connection or hook of one manager carries over to the next test. The later tests force two
// look-ups to overlap by holding one of them inside a hook.
class DizioDatabase : public QObject {
    Q_OBJECT
    QString mPath;

private slots:
    // The fixture is written a single time, before the first test; the tests that need a missing
    // or damaged file use another directory and leave this one alone.
    void initTestCase() {
        mPath = test::testHome().root() + "/LumivocareDizioSQLite";
        QVERIFY(test::writeDizioFixture(mPath));
    }
    // Runs after each test function and data row, also after a failed one. The row and progress
    // hooks belong to the namespace, not to a DBManager, and the tests install lambdas that refer
    // to their own locals, so a hook left behind would be called with dangling references.
    void cleanup() {
        dizio::setRowHook({});
        dizio::setProgressHook({});
    }

    // The typed searches: prefix, contains and full text, with their case folding, wildcards and limit.
    void typedSearches_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("headwords"); // checked when not empty
        // "casale" stands before "casa" in the table, and the result keeps that order: it is
        // neither sorted nor led by the exact match.
        QTest::newRow("prefix in table order") << "normal"
                                               << "casa" << 2 << QStringList{"casale", "casa"};
        QTest::newRow("A-Z fold") << "normal"
                                  << "CASA" << 2 << QStringList{"casale", "casa"};
        // Only A-Z is folded, so the capital accented letter stays as it is and "CITTÀ" finds
        // nothing, while the next row finds "città" by its exact spelling.
        QTest::newRow("no fold past Z") << "normal" << QString::fromUtf8("CITTÀ") << 0 << QStringList{};
        QTest::newRow("accented") << "normal" << QString::fromUtf8("città") << 1
                                  << QStringList{QString::fromUtf8("città")};
        QTest::newRow("apostrophe") << "normal"
                                    << "dell'anno" << 1 << QStringList{"dell'anno"};
        // The typed text goes into the pattern with its wildcards active: "_" stands for one
        // character, and the search still matches a prefix, so "_asa" finds "casale" as well as
        // "casa".
        QTest::newRow("underscore wildcard") << "normal"
                                             << "_asa" << 2 << QStringList{"casale", "casa"};
        QTest::newRow("percent wildcard")
            << "normal" << QString::fromUtf8("c%à") << 1 << QStringList{QString::fromUtf8("città")};
        // An empty prefix matches every row. The fixture has 260 of them, as plainLookUps counts,
        // so the 200 here comes from the limit.
        QTest::newRow("empty prefix: limit") << "normal"
                                             << "" << 200 << QStringList{};
        QTest::newRow("prefix limit") << "normal"
                                      << "zeta" << 200 << QStringList{};
        // The contains search finds the text inside a word too: "ARL" folds to "arl", which both
        // "parlare" and "parlata" hold after their first letter.
        QTest::newRow("contains") << "root"
                                  << "ARL" << 2 << QStringList{"parlare", "parlata"};
        QTest::newRow("contains limit") << "root"
                                        << "" << 200 << QStringList{};
        // The text is looked for in the entry, not in the headword, and inside words too: "house"
        // is found in the "farmhouse" of "casale" and in the "house" of "casa".
        QTest::newRow("full text folds A-Z by LIKE") << "mainparte"
                                                     << "HOUSE" << 2 << QStringList{"casale", "casa"};
        QTest::newRow("full text limit") << "mainparte"
                                         << "zzfull" << 200 << QStringList{};
    }
    void typedSearches() {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QStringList, headwords);
        DBManager db(mPath);
        // Any mode other than "normal" and "root" goes to the full text search, so a misspelt mode
        // in a data row would silently test that one.
        const DizioRows found = mode == "normal" ? db.getNormalResultsWithParoleIndice(text)
                                : mode == "root" ? db.getRootResultsWithParoleIndice(text)
                                                 : db.getMainPartByIndiceWithParoleIndice(text);
        QVERIFY(!found.interrupted);
        QCOMPARE(found.rows.size(), count);
        // An empty list means that the row checks the count alone; a row that expects no results
        // is still covered by its count of 0.
        if (!headwords.isEmpty()) QCOMPARE(column(found.rows, 0), headwords);
        // Full text rows carry the whole entry as a third column; the other two searches return
        // the headword and its meaning only.
        for (const QStringList& row : found.rows)
            QCOMPARE(row.size(), mode == "mainparte" ? 3 : 2);
    }

    void fullTextRowHasItsColumnsInOrder() {
        DBManager db(mPath);
        // The order is headword, meaning, entry text. "home" occurs only in the entry text of
        // "casa", not in its short meaning, so the match must come from the third column.
        QCOMPARE(db.getMainPartByIndiceWithParoleIndice("home").rows,
                 (QList<QStringList>{{"casa", "house", "casa<br>house, home"}}));
        QCOMPARE(db.getNormalResultsWithParoleIndice("andare").rows,
                 (QList<QStringList>{{"andare", "to go"}}));
    }

    void origins_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("expected");
        // "fui" is a form of two verbs and is listed twice under "essere", as plainLookUps shows.
        // The repeated base is dropped, and the two that are left keep the order in which they
        // were met.
        QTest::newRow("each base once, first seen first")
            << "fui" << QList<QStringList>{{"essere", "to be"}, {"andare", "to go"}};
        QTest::newRow("any case") << "FUI" << QList<QStringList>{{"essere", "to be"}, {"andare", "to go"}};
        // "andav" is no form itself, so the look-up falls back to forms that begin with it.
        // "andavo", "andavi" and "andava" all lead to "andare", which is still returned once.
        QTest::newRow("prefix fallback") << "andav" << QList<QStringList>{{"andare", "to go"}};
        // "cantare" has no entry of its own, so its meaning is taken from a longer headword that
        // begins with it.
        QTest::newRow("base without its own headword")
            << "cantavo" << QList<QStringList>{{"cantare", "little singer"}};
        // A base without any matching headword is kept with an empty meaning, so a caller can't
        // take an empty second column for a missing base.
        QTest::newRow("no headword at all") << "volavo" << QList<QStringList>{{"volare", ""}};
        QTest::newRow("unknown") << "qwerty" << QList<QStringList>{};
    }
    void origins() {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, expected);
        DBManager db(mPath);
        const DizioRows found = db.getOriginByParoleIndiceWithParoleIndice(text);
        QVERIFY(!found.interrupted);
        QCOMPARE(found.rows, expected);
    }

    void originPrefixFallbackStopsAtHundredForms() {
        DBManager db(mPath);
        // "xform" is only the beginning of the fixture's forms, so this goes through the fallback;
        // the result ends at 100 rows, and these bases have no headword and so no meaning.
        const DizioRows found = db.getOriginByParoleIndiceWithParoleIndice("xform");
        QCOMPARE(found.rows.size(), 100);
        QCOMPARE(found.rows.first(), (QStringList{"xbase1", ""}));
    }

    void headwordCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("keys");
        QTest::newRow("other case") << "Casa" << true << "house";
        QTest::newRow("apostrophe") << "dell'anno" << true << "of the year";
        // "casal" begins "casale" and would be found by the prefix search, but this check asks for
        // the whole headword. A miss also leaves the keys empty.
        QTest::newRow("a prefix is not a headword") << "casal" << false << "";
        QTest::newRow("no fold past Z") << QString::fromUtf8("CITTÀ") << false << "";
        // As a pattern "cas_" would match "casa"; here the underscore is an ordinary character.
        QTest::newRow("wildcards do not count for equality") << "cas_" << false << "";
    }
    void headwordCheck() {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(QString, keys);
        DBManager db(mPath);
        const DizioHeadwordCheck check = db.checkIsInDizioLibraryWithParoleIndice(text);
        QCOMPARE(check.found, found);
        QCOMPARE(check.keys, keys);
        QVERIFY(!check.interrupted);
    }

    void plainLookUps() {
        DBManager db(mPath);
        QVERIFY(db.openDatabase());
        // lower-cased, rows without a form skipped, no de-duplication
        QCOMPARE(db.GetConiugatiWithParoleIndice("ANDARE"),
                 (QStringList{"fui", "andavo", "andavi", "andava", "andai"}));
        // The same form appears once for each row that holds it, unlike in the origin look-up,
        // which returns each base once.
        QCOMPARE(db.GetConiugatiWithParoleIndice("essere"), (QStringList{"fui", "fui"}));
        // All 260 rows come back: the limit of 200 that the typed searches keep doesn't apply to
        // this list.
        QCOMPARE(db.getAllMeanByIndice().size(), 260);
        QCOMPARE(db.getAllMeanByIndice().first(), (QStringList{"casale", "farmhouse"}));
    }

    // A base form gets its own entry's meaning, not that of a longer word listed before it.
    void oneMeanPrefersTheEqualHeadword_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mean");
        // "casale" is the first row of the table and also begins with "casa", so taking the first
        // prefix match would answer "farmhouse".
        QTest::newRow("own entry before a longer one") << "casa"
                                                       << "house";
        QTest::newRow("own entry in other case") << "CASA"
                                                 << "house";
        QTest::newRow("prefix only without an own entry") << "cantare"
                                                          << "little singer";
        // With no entry equal to "parl", the first headword in table order that begins with it
        // supplies the meaning, here "parlare".
        QTest::newRow("first prefix row") << "parl"
                                          << "to speak";
        QTest::newRow("nothing") << "volare"
                                 << "";
    }
    void oneMeanPrefersTheEqualHeadword() {
        QFETCH(QString, text);
        QFETCH(QString, mean);
        DBManager db(mPath);
        QCOMPARE(db.getOneMeanByIndiceWithParoleIndice(text), mean);
    }

    // The program never writes the database: a missing file stays missing, a damaged one untouched.
    void missingOrDamagedFileGivesEmptyAnswers_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("missing") << QByteArray();
        // The 53 characters repeated 100 times make 5300 bytes, enough for a reader to load a full
        // page and find that it is no database.
        QTest::newRow("damaged")
            << QByteArray("this is not a database, only some text to fill a page").repeated(100);
    }
    void missingOrDamagedFileGivesEmptyAnswers() {
        QFETCH(QByteArray, content);
        // A path of its own keeps the shared fixture intact. The directory is created first, so
        // that the missing case lacks only the file, and the file left by an earlier row is
        // removed.
        const QString path = test::testHome().root() + "/other/LumivocareDizioSQLite";
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        {
            // The inner scope destroys the manager before the file is examined, so anything
            // written while closing would be noticed as well.
            DBManager db(path);
            QVERIFY(db.getNormalResultsWithParoleIndice("casa").rows.isEmpty());
            QVERIFY(db.getRootResultsWithParoleIndice("casa").rows.isEmpty());
            QVERIFY(db.getMainPartByIndiceWithParoleIndice("casa").rows.isEmpty());
            QVERIFY(db.getOriginByParoleIndiceWithParoleIndice("fui").rows.isEmpty());
            QVERIFY(!db.checkIsInDizioLibraryWithParoleIndice("casa").found);
            QCOMPARE(db.openDatabase(), !content.isEmpty()); // a damaged file opens, its queries fail
            QVERIFY(db.GetConiugatiWithParoleIndice("andare").isEmpty());
            QCOMPARE(db.getOneMeanByIndiceWithParoleIndice("casa"), QString(""));
            QVERIFY(db.getAllMeanByIndice().isEmpty());
        }
        // Only the damaged case had a file, so existence has to follow the content: opening a
        // missing database must not create one, which SQLite does by default.
        QCOMPARE(QFileInfo::exists(path), !content.isEmpty());
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
    }

    // A new look-up interrupts the one still stepping through rows; the cut-short answer says so.
    void newLookUpInterruptsTheRunningOne() {
        DBManager db(mPath);
        QSemaphore held;
        QSemaphore release;
        // Only the first row reached trips the hook; exchange() turns the flag off, so the later
        // rows and the second look-up pass without being held.
        std::atomic_bool first{true};
        dizio::setRowHook([&] {
            if (first.exchange(false)) {
                held.release();
                release.acquire();
            }
        });
        std::atomic_bool releasedByInterrupt{false};
        DizioRows stale;
        std::thread older([&] { stale = db.getNormalResultsWithParoleIndice("zeta"); });
        // Waits until the older look-up is inside its first row. Without this the newer one might
        // start first and find nothing to interrupt.
        held.acquire();
        // The older thread is let go from here alone, so it can't run on to its end before the
        // newer look-up interrupts it.
        db.setInterruptHook([&] {
            releasedByInterrupt = true;
            release.release();
        });
        const DizioRows fresh = db.getNormalResultsWithParoleIndice("casa");
        // The older thread writes its answer into a local of this function, so it must have ended
        // before that answer is read.
        older.join();
        db.setInterruptHook({});
        QVERIFY(releasedByInterrupt);
        QVERIFY(stale.interrupted);
        // The row in hand when the hook held the thread is kept and nothing after it: 1 row where
        // an undisturbed search gives 200. A caller must read the flag, since the rows alone look
        // like a short but complete answer.
        QCOMPARE(stale.rows.size(), 1);
        QVERIFY(!fresh.interrupted);
        QCOMPARE(column(fresh.rows, 0), (QStringList{"casale", "casa"}));
        // Later look-ups are not disturbed by the interrupt.
        QCOMPARE(db.getNormalResultsWithParoleIndice("zeta").rows.size(), 200);
    }

    // An interrupted headword check is not an answer "not a headword".
    void interruptedCheckSaysSo() {
        DBManager db(mPath);
        QVERIFY(db.checkIsInDizioLibraryWithParoleIndice("zeta250").found); // opens the queue's connection
        QSemaphore held;
        QSemaphore release;
        std::atomic_bool first{true};
        // The progress hook stops the query while it is still working, before it has an answer,
        // which the row hook could not do for a check that has yet to reach its row.
        dizio::setProgressHook([&] {
            if (first.exchange(false)) {
                held.release();
                release.acquire();
            }
        });
        DizioHeadwordCheck stale;
        std::thread older([&] { stale = db.checkIsInDizioLibraryWithParoleIndice("zeta250"); });
        held.acquire();
        dizio::setProgressHook({});
        db.setInterruptHook([&] { release.release(); });
        const DizioHeadwordCheck fresh = db.checkIsInDizioLibraryWithParoleIndice("zeta250");
        // As in the test before, the stale answer may be read only after the thread that writes it
        // has ended.
        older.join();
        db.setInterruptHook({});
        QVERIFY(stale.interrupted);
        // The headword exists, as the first check of this test proved, so "not found" here comes
        // from the interruption alone and must not be shown as an answer.
        QVERIFY(!stale.found);
        QVERIFY(fresh.found);
        QVERIFY(!fresh.interrupted);
    }

    // Two threads use the plain connection one look-up at a time; without the lock one would
    // close it under the other.
    void plainLookUpsFromTwoThreads() {
        DBManager db(mPath);
        // The threads count their wrong answers, and the total is compared after both have ended:
        // a QVERIFY inside a lambda would return from the lambda only and let the test go on.
        std::atomic_int wrong{0};
        std::thread a([&] {
            // Many rounds make it likely that the two threads meet inside the connection; one
            // look-up each could easily miss the other.
            for (int i = 0; i < 300; ++i)
                if (db.getOneMeanByIndiceWithParoleIndice("casa") != "house") ++wrong;
        });
        std::thread b([&] {
            // Five is the number of forms that plainLookUps lists for "andare"; a connection
            // closed midway would give fewer.
            for (int i = 0; i < 300; ++i)
                if (db.GetConiugatiWithParoleIndice("andare").size() != 5) ++wrong;
        });
        a.join();
        b.join();
        QCOMPARE(wrong.load(), 0);
    }
};

LUMI_TEST_CORE_MAIN(DizioDatabase)
#include "tst_dizio_database.moc"
