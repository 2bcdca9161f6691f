// SPDX-License-Identifier: GPL-3.0-or-later
// The result list's rules: arranging an answer per display mode (deeper-search row, no-result
// rows), the automatic choice of the first row, what choosing a row does, and history recording.
#include "lookup/SearchListLogic.h"
#include "support/TestHome.h"

#include <QtTest>

// The data tables pass these types through QVariant, so the meta-type system has to know them. The
// macro belongs outside any namespace.
Q_DECLARE_METATYPE(lumi::ResultModel)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace lumi;
using L = SearchListLogic;

namespace {
// Every record answers the same search, "casa"; only the headword and the meaning vary. Passing
// nullopt gives a row without meaning, which is not the same as an empty one.
ResultModel hit(const QString& index, const std::optional<QString>& mean = QStringLiteral("m")) {
    ResultModel r;
    r.dizio_name = QStringLiteral("D");
    r.searching = QStringLiteral("casa");
    r.result_index = index;
    r.result_mean = mean;
    r.result_mainpart = QStringLiteral("<p>x</p>");
    return r;
}
QStringList indexes(const QList<ResultModel>& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r.result_index.value_or("<none>");
    return out;
}
} // namespace

// The rules are static functions that get the mode, the texts and the rows as arguments, so every
// case here runs without a list widget.
class TestSearchListLogic : public QObject {
    Q_OBJECT
private slots:
    void arrange_data() {
        QTest::addColumn<QList<ResultModel>>("records");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<QString>("searchMode");
        QTest::addColumn<QString>("displayMode");
        QTest::addColumn<QStringList>("rows");
        // An empty value means that arrangeResults returned no new display mode, so the current
        // one stays.
        QTest::addColumn<QString>("newMode");
        // "Casa" differs from the searched "casa" only in case and still counts as the exact
        // headword.
        QList<ResultModel> sameLetters{hit("Casa"), hit("casale")};
        QList<ResultModel> noExact{hit("casale"), hit("casata")};
        QTest::newRow("exact match in another case: no deeper-search row")
            << sameLetters << false << "normal"
            << "normal" << QStringList{"Casa", "casale"} << "";
        // The added row carries the searched word as its headword, so two records become three
        // rows: casa, casale, casata.
        QTest::newRow("no exact headword: deeper-search row first, order kept")
            << noExact << false << "normal"
            << "normal" << QStringList{"casa", "casale", "casata"} << "normal_first_cell_super";
        QTest::newRow("other modes never add it") << noExact << false << "root"
                                                  << "root" << QStringList{"casale", "casata"} << "";
        // With no records, offer alone decides between this row and the next: true gives the
        // searched word and "supersearch", false gives the no-result text and "stopdisplaying".
        QTest::newRow("nothing found, deeper search possible")
            << QList<ResultModel>() << true << "normal"
            << "normal" << QStringList{"casa"} << "supersearch";
        QTest::newRow("nothing found") << QList<ResultModel>() << false << "normal"
                                       << "normal" << QStringList{L::kNoResultText} << "stopdisplaying";
    }
    void arrange() {
        QFETCH(QList<ResultModel>, records);
        QFETCH(bool, offer);
        QFETCH(QString, searchMode);
        QFETCH(QString, displayMode);
        QFETCH(QStringList, rows);
        QFETCH(QString, newMode);
        auto a = L::arrangeResults(records, offer, searchMode, displayMode, QStringLiteral("casa"));
        QCOMPARE(indexes(a.rows), rows);
        QCOMPARE(a.displayMode.value_or(QString()), newMode);
        // In both of these modes row 0 is the deeper-search row. Its meaning is present but empty,
        // which differs from a row with no meaning at all.
        if (newMode == QLatin1String("normal_first_cell_super") || newMode == QLatin1String("supersearch")) {
            QCOMPARE(a.rows.first(), L::superSearchRow("casa"));
            QCOMPARE(a.rows.first().searching, std::optional<QString>("casa"));
            QCOMPARE(a.rows.first().result_mean, std::optional<QString>(""));
        }
    }

    void firstRowSelection_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("userClick");
        QTest::addColumn<QString>("mode");
        // The row count matters when the word differs from the fixed "casa" in the call below:
        // casale is refused with 5 rows but chosen when it comes with a single one.
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("selects");
        QTest::newRow("same word, other case") << "CASA" << false << "normal" << 5 << true;
        QTest::newRow("another word, several rows") << "casale" << false << "normal" << 5 << false;
        QTest::newRow("another word, single row") << "casale" << false << "history" << 1 << true;
        // The word matches here, so the refusal comes from the mode alone. The same holds for the
        // next two rows.
        QTest::newRow("deeper-search row waits for a click")
            << "casa" << false << "normal_first_cell_super" << 3 << false;
        QTest::newRow("placeholder waits for a click") << "casa" << false << "google_waiting" << 1 << false;
        QTest::newRow("nothing-found row waits for a click")
            << "casa" << false << "supersearch" << 1 << false;
        // The same arguments as the row that waits for a click, apart from userClick: a user's
        // action overrides the modes that hold the automatic choice back.
        QTest::newRow("Return chooses the deeper-search row")
            << "casa" << true << "normal_first_cell_super" << 3 << true;
        QTest::newRow("Return chooses the placeholder") << "casa" << true << "google_waiting" << 1 << true;
    }
    void firstRowSelection() {
        QFETCH(QString, word);
        QFETCH(bool, userClick);
        QFETCH(QString, mode);
        QFETCH(int, rows);
        QFETCH(bool, selects);
        QCOMPARE(L::shouldSelectFirstRow(word, userClick, mode, QStringLiteral("casa"), rows), selects);
    }

    void choosingARow_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("mode");
        // The enum travels as an int, which spares it a meta-type registration.
        QTest::addColumn<int>("choice");
        QTest::newRow("no-result or empty-history row") << 0 << "stopdisplaying" << int(L::Choice::Nothing);
        // In this mode the row number decides: row 0 starts the deeper search, while row 1 is an
        // ordinary hit and is shown.
        QTest::newRow("deeper-search row") << 0 << "normal_first_cell_super" << int(L::Choice::SuperSearch);
        QTest::newRow("a hit under it") << 1 << "normal_first_cell_super" << int(L::Choice::Show);
        QTest::newRow("nothing-found row") << 0 << "supersearch" << int(L::Choice::SuperSearch);
        QTest::newRow("placeholder") << 0 << "google_waiting" << int(L::Choice::Translate);
        QTest::newRow("history") << 2 << "history" << int(L::Choice::Show);
        // The call below passes a count of 3, so rows 0 to 2 are valid and 3 is the first one past
        // the end.
        QTest::newRow("out of range") << 3 << "normal" << int(L::Choice::Nothing);
    }
    void choosingARow() {
        QFETCH(int, row);
        QFETCH(QString, mode);
        QFETCH(int, choice);
        QCOMPARE(int(L::choiceForRow(row, 3, mode)), choice);
    }

    void historyRecording_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<ResultModel>("record");
        QTest::addColumn<std::optional<QString>>("last");
        QTest::addColumn<bool>("records");
        const std::optional<QString> none;
        // Row 0 is the one chosen automatically while the user types. Its word can still enter the
        // history later, through recordOnClearing.
        QTest::newRow("automatic first row is not recorded") << 0 << "normal" << hit("casa") << none << false;
        QTest::newRow("a chosen later row is") << 1 << "normal" << hit("casale") << none << true;
        // Differs from the row above only in the last recorded headword, so the repetition is the
        // sole reason for refusing it.
        QTest::newRow("never the last headword again")
            << 1 << "normal" << hit("casale") << std::optional<QString>("casale") << false;
        QTest::newRow("history rows are never recorded again")
            << 1 << "history" << hit("casale") << none << false;
        QTest::newRow("translations are, row 0 included") << 0 << "google" << hit("ciao") << none << true;
        // Again the accepted "casale" case with one change: the meaning is nullopt.
        QTest::newRow("a row without meaning is not")
            << 1 << "normal" << hit("casale", std::nullopt) << none << false;
    }
    void historyRecording() {
        QFETCH(int, row);
        QFETCH(QString, mode);
        QFETCH(ResultModel, record);
        QFETCH(std::optional<QString>, last);
        QFETCH(bool, records);
        QCOMPARE(L::shouldRecordChosenRow(row, record, mode, last), records);
    }

    // recordOnClearing takes the new text, the old text, the mode, the shown rows and the last
    // recorded headword. It returns the pair to record, or nothing. The meaning comes from the
    // first row: 房子, not the "m" of the second.
    void recordingWhenTheBoxIsEmptied() {
        QList<ResultModel> shown{hit("casa", QStringLiteral("房子")), hit("casale")};
        auto r = L::recordOnClearing("", "casa", "normal", shown, std::nullopt);
        QVERIFY(r);
        QCOMPARE(r->first, QStringLiteral("casa"));
        QCOMPARE(r->second, QStringLiteral("房子"));
        // Each refusal from here on changes one argument of the accepted call above, so each
        // condition is tested by itself.
        QVERIFY(!L::recordOnClearing("", "casa", "normal", shown, QStringLiteral("casa"))); // recorded last
        QVERIFY(!L::recordOnClearing("", "casa", "stopdisplaying", shown, std::nullopt));   // nothing found
        QVERIFY(!L::recordOnClearing("", "", "normal", shown, std::nullopt));        // was empty already
        QVERIFY(!L::recordOnClearing("cas", "casa", "normal", shown, std::nullopt)); // not emptied
    }

    void fullTextContext_data() {
        QTest::addColumn<QString>("mainpart");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("match on the first line: it and the next")
            << "abitare una casa<br>secondo<br>terzo" << QStringList{"abitare una casa", "secondo"};
        // The match ignores case, and the "(1)" is removed from the line that is returned. "primo"
        // is left out although it stands directly before the match.
        QTest::newRow("match on the second line: the first is never a preceding line")
            << "primo<br>la Casa(1) grande<br>terzo<br>quarto" << QStringList{"la Casa grande", "terzo"};
        QTest::newRow("match further down: the line before too")
            << "primo<br>secondo<br><b>casa</b> mia<br>quarto"
            << QStringList{"secondo", "casa mia", "quarto"};
        // The line that is just "casa" contains the word but equals the headword, so it is no
        // match. Only "in casa" is left.
        QTest::newRow("separator lines and the headword are dropped")
            << "★《意汉词典》★<br>casa<br>--------------------<br>in casa" << QStringList{"in casa"};
        QTest::newRow("no match") << "niente<br>qui" << QStringList{};
    }
    void fullTextContext() {
        QFETCH(QString, mainpart);
        QFETCH(QStringList, lines);
        QCOMPARE(L::contextLines("casa", mainpart, "casa", "mainparte"), lines);
        // The same text and word give no lines in "normal" mode, even for rows where "mainparte"
        // finds a match.
        QVERIFY(L::contextLines("casa", mainpart, "casa", "normal").isEmpty());
    }

    void historyRows() {
        auto r = L::historyRow(QStringLiteral("casa"), QStringLiteral("房子"), 0);
        QCOMPARE(r.result_index, std::optional<QString>("casa"));
        QCOMPARE(r.result_mean, std::optional<QString>("房子"));
        // A history row names no dictionary and no search text, but its main part is set, so code
        // that reads these fields has to allow for the missing ones.
        QVERIFY(!r.dizio_name && !r.searching && r.result_mainpart);
        QCOMPARE(L::emptyHistoryRow().result_index, std::optional<QString>(L::kEmptyHistoryText));
    }
};

LUMI_TEST_CORE_MAIN(TestSearchListLogic)
#include "tst_search_list_logic.moc"
