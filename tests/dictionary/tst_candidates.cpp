// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/dizio/DBManager.h"
#include "dictionary/SearchController.h"
#include "support/DizioFixture.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QtTest>

using namespace lumi;

// Pins down how an Italian word is expanded into candidate dictionary forms, and how those
// candidates and an inflection table lead to headwords with their translations. The generator rows
// call static functions and need no database, whereas the base-form tests go through the shared
// SearchController after pointing the shared DBManager at a path. That manager is process-wide
// state, so both of these tests reset it before they search. Results are compared as ordered
// lists, so a change in the order of candidates or a changed duplicate fails a row.
class Candidates : public QObject {
    Q_OBJECT
private slots:
    // The covert column holds infinitives rebuilt from a verb with attached pronouns, and plur
    // holds variants made by swapping the final vowel. The all column is covert followed by plur,
    // with later duplicates dropped. Many candidates are not real words, because the generators
    // apply suffix rules without consulting a dictionary.
    void generators_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("covert");
        QTest::addColumn<QStringList>("plur");
        QTest::addColumn<QStringList>("all");
        QTest::newRow("guardalo") << "guardalo" << QStringList{"guardare"}
                                  << QStringList{"guardala", "guardale"}
                                  << QStringList{"guardare", "guardala", "guardale"};
        // A final i is replaced by a, o, e and io in that order, whereas a final o, as in
        // guardalo, gives only a and e.
        QTest::newRow("dammi") << "dammi" << QStringList{"dare"}
                               << QStringList{"damma", "dammo", "damme", "dammio"}
                               << QStringList{"dare", "damma", "dammo", "damme", "dammio"};
        QTest::newRow("farlo") << "farlo" << QStringList{"fare"} << QStringList{"farla", "farle"}
                               << QStringList{"fare", "farla", "farle"};
        // Two rules reach the same infinitive, so covert keeps guardare twice while the combined
        // list holds it once, at its first position.
        QTest::newRow("guardatelo") << "guardatelo" << QStringList{"guardare", "guardare"}
                                    << QStringList{"guardatela", "guardatele"}
                                    << QStringList{"guardare", "guardatela", "guardatele"};
        // The ending iamo is shared by all three conjugations, so the stem prend is tried with
        // are, ire and ere, in that order.
        QTest::newRow("prendiamolo") << "prendiamolo" << QStringList{"prendare", "prendire", "prendere"}
                                     << QStringList{"prendiamola", "prendiamole"}
                                     << QStringList{"prendare", "prendire", "prendere", "prendiamola",
                                                    "prendiamole"};
        QTest::newRow("prendendolo") << "prendendolo" << QStringList{"prendere"}
                                     << QStringList{"prendendola", "prendendole"}
                                     << QStringList{"prendere", "prendendola", "prendendole"};
        QTest::newRow("diglielo") << "diglielo" << QStringList{"dire"} << QStringList{"digliela", "digliele"}
                                  << QStringList{"dire", "digliela", "digliele"};
        // A final e gives a, o, e, io and then o again. The input itself is therefore among its
        // own variants, and the second andarseno disappears only in the combined list.
        QTest::newRow("andarsene") << "andarsene" << QStringList{"andare"}
                                   << QStringList{"andarsena", "andarseno", "andarsene", "andarsenio",
                                                  "andarseno"}
                                   << QStringList{"andare", "andarsena", "andarseno", "andarsene",
                                                  "andarsenio"};
        // Taking out the rti at index 2 leaves pa and rti, which join as parti; adding re gives
        // partire.
        QTest::newRow("partirti: the first rti goes")
            << "partirti" << QStringList{"partire"}
            << QStringList{"partirta", "partirto", "partirte", "partirtio"}
            << QStringList{"partire", "partirta", "partirto", "partirte", "partirtio"};
        QTest::newRow("amici") << "amici" << QStringList{"amire"}
                               << QStringList{"amica", "amico", "amice", "amicio"}
                               << QStringList{"amire", "amica", "amico", "amice", "amicio"};
        // Two plural rules apply in turn: che becomes ca and co on the stem ban, then the final e
        // is swapped on the stem banch. The repeated bancho comes from the second rule.
        QTest::newRow("banche") << "banche" << QStringList{}
                                << QStringList{"banca",  "banco",   "bancha", "bancho",
                                               "banche", "banchio", "bancho"}
                                << QStringList{"banca", "banco", "bancha", "bancho", "banche", "banchio"};
        // The candidates come out in lower case although the input starts with a capital.
        QTest::newRow("Case: the final letter as given")
            << "Case" << QStringList{} << QStringList{"casa", "caso", "case", "casio", "caso"}
            << QStringList{"casa", "caso", "case", "casio"};
        QTest::newRow("CASO: an upper-case final letter does not count")
            << "CASO" << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("ragazza") << "ragazza" << QStringList{} << QStringList{"ragazzo"}
                                 << QStringList{"ragazzo"};
        QTest::newRow("dimmelo") << "dimmelo" << QStringList{} << QStringList{"dimmela", "dimmele"}
                                 << QStringList{"dimmela", "dimmele"};
        // The stem may be empty: rlo loses all its letters and still yields re.
        QTest::newRow("only an ending")
            << "rlo" << QStringList{"re"} << QStringList{"rla", "rle"} << QStringList{"re", "rla", "rle"};
        // Another letter before "ndo": the gerund rule has nothing to remove and yields nothing,
        // while the other suffixes still count.
        QTest::newRow("mondoli") << "mondoli" << QStringList{}
                                 << QStringList{"mondola", "mondolo", "mondole", "mondolio"}
                                 << QStringList{"mondola", "mondolo", "mondole", "mondolio"};
        QTest::newRow("mondarli") << "mondarli" << QStringList{"mondare"}
                                  << QStringList{"mondarla", "mondarlo", "mondarle", "mondarlio"}
                                  << QStringList{"mondare", "mondarla", "mondarlo", "mondarle", "mondarlio"};
        QTest::newRow("empty") << "" << QStringList{} << QStringList{} << QStringList{};
    }
    void generators() {
        QFETCH(QString, text);
        QFETCH(QStringList, covert);
        QFETCH(QStringList, plur);
        QFETCH(QStringList, all);
        QCOMPARE(SearchController::covertCombinedWordsWithParole(text), covert);
        QCOMPARE(SearchController::convertPlurWords(text), plur);
        QCOMPARE(SearchController::generateAllRelatedWords(text), all);
    }

    // A missing text is a separate input from the empty string in the rows above, and must also
    // give empty lists.
    void noText() {
        QVERIFY(SearchController::covertCombinedWordsWithParole(std::nullopt).isEmpty());
        QVERIFY(SearchController::convertPlurWords(std::nullopt).isEmpty());
        QVERIFY(SearchController::generateAllRelatedWords(std::nullopt).isEmpty());
    }

    // Each inner list is a headword followed by its translation. Repeated pairs are expected, so
    // the search must not merge hits from the inflection table with hits from candidates.
    void baseFormSearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("pairs");
        // the inflection table, then guardare again as a candidate
        QTest::newRow("enclitic form")
            << "guardatelo" << QList<QStringList>{{"guardare", "to look"}, {"guardare", "to look"}};
        // a headword ending in e is also its own candidate
        QTest::newRow("headword twice")
            << "essere" << QList<QStringList>{{"essere", "to be"}, {"essere", "to be"}};
        // Of the generated casa, caso, case and casio, only casa contributes a pair; candidates
        // without an entry leave no trace in the result.
        QTest::newRow("plural candidate") << "case" << QList<QStringList>{{"casa", "house"}};
        QTest::newRow("inflection table only")
            << "fui" << QList<QStringList>{{"essere", "to be"}, {"andare", "to go"}};
        QTest::newRow("nothing") << "qwerty" << QList<QStringList>{};
    }
    // The fixture is written only when the file is absent, so rows share one database. The
    // callback captures locals by reference and its effects are checked straight after the call,
    // so it must run exactly once before the search returns, even when nothing is found.
    void baseFormSearch() {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, pairs);
        const QString path = test::testHome().root() + "/LumivocareDizioSQLite";
        if (!QFileInfo::exists(path)) QVERIFY(test::writeDizioFixture(path));
        DBManager::resetShared(path);
        int calls = 0;
        QList<QStringList> found;
        // Starts as true so that the check below passes only if the callback reports false.
        bool interrupted = true;
        SearchController::shared().doOriginSearchWithRelatedWordsWithParoleIndice(
            text, [&](const QList<QStringList>& p, bool i) {
                ++calls;
                found = p;
                interrupted = i;
            });
        QCOMPARE(calls, 1);
        QVERIFY(!interrupted);
        QCOMPARE(found, pairs);
    }

    void baseFormSearchWithoutDatabase() {
        DBManager::resetShared(test::testHome().root() + "/missing/LumivocareDizioSQLite");
        // The placeholder entry makes the final check meaningful: the list becomes empty only if
        // the callback still runs and delivers an empty result when the database path does not
        // exist.
        QList<QStringList> found{{"x"}};
        SearchController::shared().doOriginSearchWithRelatedWordsWithParoleIndice(
            "guardatelo", [&](const QList<QStringList>& p, bool) { found = p; });
        QVERIFY(found.isEmpty());
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included here, after the full definition.
LUMI_TEST_CORE_MAIN(Candidates)
#include "tst_candidates.moc"
