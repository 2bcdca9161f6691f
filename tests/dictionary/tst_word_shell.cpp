// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/WordShell.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QtTest>

using namespace lumi;
using W = WordShell;

namespace {

// Present text is put in quotes, so an empty string prints as a pair of quotes and cannot be
// mistaken for "absent".
QString opt(const std::optional<QString>& t) {
    return t ? "\"" + *t + "\"" : QString("absent");
}

// A readable form of a record, so that a failing comparison shows where the records differ.
QString dump(const W::oneword& w) {
    // Each level of the record adds its own indented lines, and value_or turns an absent list into
    // an empty one so the loops need no test. Only a missing propertys list gets a line of its own
    // at the end; a missing means or frases list prints the same as an empty one, so equal text
    // does not prove equal records.
    QStringList out;
    out << "index " + opt(w.index_srting) << "alias " + opt(w.alias_string);
    out << "keys " + (w.keys ? "[" + w.keys->join("|") + "]" : QString("absent"));
    out << "raw " + opt(w.preferred_raw_value);
    for (const W::oneproperty& p : w.propertys.value_or(QList<W::oneproperty>{})) {
        out << "  property " + opt(p.property_key) + " note " + opt(p.property_note);
        for (const W::onemean& m : p.means.value_or(QList<W::onemean>{})) {
            out << "    mean " + opt(m.mean_key);
            for (const W::onefrase& f : m.frases.value_or(QList<W::onefrase>{}))
                out << "      frase " + opt(f.frase) + " / " + opt(f.mean);
        }
    }
    if (!w.propertys) out << "propertys absent";
    return out.join("\n");
}

QString lines(const QStringList& l) {
    return l.join("<br>");
}
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}
const QString kHyphens(30, u'-');

} // namespace

// Each record test builds a raw entry with lines(), writes out the full record it should give, and
// passes both to compareWord. The splitter and trims tests check smaller text helpers from tables
// of rows. All parsing goes through the one object that W::shared() returns, so a test must not
// depend on what an earlier one parsed.
class WordShellTest : public QObject {
    Q_OBJECT

    void compareWord(const W::oneword& actual, const W::oneword& expected) {
        // The text comparison comes first because its failure message shows both records. A failed
        // check returns from this helper only, not from the calling slot, so the call stands last
        // in each slot that uses it.
        QCOMPARE(dump(actual), dump(expected));
        QVERIFY(actual == expected);
    }

private slots:
    // The stars in the first line separate two keys, and the hyphens and the title line leave no
    // trace in the fields. "[I.] s.f." gives the property key " s.f." with its space kept. Each
    // numbered line opens a mean, and the line after it splits into a capitalised Italian phrase
    // and its Chinese. The starred heading has no number but still opens a third mean in the same
    // property, without its star and colon.
    void bannerEntry() {
        const QString main =
            lines({u("词★★话"), kHyphens, u("★《意汉词典》★"), u("[paròla]"), "[I.] s.f.", u("(1) 词，单词"),
                   u("una parola nuova 一个新词"), u("(2) 诺言"), u("mantenere la parola 守信"),
                   u("★　常用短语："), u("in una parola 总之")});
        W::oneword expected;
        expected.index_srting = "parola";
        expected.alias_string = u("[paròla]");
        expected.keys = QStringList{u("词"), u("话")};
        expected.preferred_raw_value = main;
        expected.propertys = QList<W::oneproperty>{
            {" s.f.", std::nullopt,
             QList<W::onemean>{{u("词，单词"), QList<W::onefrase>{{"Una parola nuova", u("一个新词")}}},
                               {u("诺言"), QList<W::onefrase>{{"Mantenere la parola", u("守信")}}},
                               {u("常用短语"), QList<W::onefrase>{{"In una parola", u("总之")}}}}}};
        compareWord(W::shared().makeOneWord("parola", main), expected);
    }

    // Text before "(1)" on the same line becomes the property note, trailing space included. In
    // the reflexive section the verb's line is the property key and "v.rifl." goes into the
    // bracketed note. With no starred key line, the key here comes from the reflexive mean 分手 and
    // not from 离开.
    void noteLineAndReflexiveSection() {
        const QString main = lines({"[II.] v.intr.", u("[lett.] (1) 离开"), u("lasciare la casa 离开家"),
                                    u("★　自反动词与副词："), "lasciarsi", "v.rifl.", u("(1) 分手"),
                                    u("lasciarsi con un amico 和朋友分手")});
        W::oneword expected;
        expected.index_srting = "lasciare";
        expected.keys = QStringList{u("分手")};
        expected.preferred_raw_value = main;
        expected.propertys = QList<W::oneproperty>{
            {" v.intr.", "[lett.] ",
             QList<W::onemean>{{u("离开"), QList<W::onefrase>{{"Lasciare la casa", u("离开家")}}}}},
            {"lasciarsi", u("(v.rifl. 自反动词)"),
             QList<W::onemean>{
                 {u("分手"), QList<W::onefrase>{{"Lasciarsi con un amico", u("和朋友分手")}}}}}};
        compareWord(W::shared().makeOneWord("lasciare", main), expected);
    }

    // The bracketed headword before the first group number, an ASCII colon in a gloss, a Latin
    // segment after "；", a CR LF inside a line and a key line after the property group.
    void entryOfOurOwn() {
        // Line by line: the ASCII colon ends the gloss 去, and the rest of that line is already its
        // first phrase. "va bene" becomes a phrase with an absent mean, while the gloss keeps its
        // "；". The last line makes no second property: its star turns into a space and it is added
        // as the key " 走 去", leading space included.
        const QString main = lines({u("走★★去"), kHyphens, u("★《意汉词典》★"), u("[andàre] [I.] v.intr."),
                                    u("(1) 去:andare a Roma 去罗马"), u("andare a scuola \r\n上学"),
                                    u("(2) 进行；va bene"), u("[II.] 走★去")});
        W::oneword expected;
        expected.index_srting = "andare";
        expected.alias_string = u("[andàre]");
        expected.keys = QStringList{u("走"), u("去"), u(" 走 去")};
        // Of the whole raw text only the CR LF pair is dropped; the break tags, stars and hyphens
        // stay.
        expected.preferred_raw_value = QString(main).remove("\r\n");
        expected.propertys = QList<W::oneproperty>{
            {" v.intr.", std::nullopt,
             QList<W::onemean>{{u("去"), QList<W::onefrase>{{"Andare a roma", u("去罗马")},
                                                            {"Andare a scuola", u("上学")}}},
                               {u("进行；"), QList<W::onefrase>{{"Va bene", std::nullopt}}}}}};
        compareWord(W::shared().makeOneWord("andare", main), expected);
    }

    // A key line holding Chinese is split, a gloss in brackets is dropped, and a second sense
    // number in a line stays text.
    void chineseKeyLineAndDroppedGloss() {
        // The first line yields the property key "agg." without a leading space, plus a mean 好的
        // whose phrase list is present but empty. The bracketed gloss of "(1)" leaves no mean, so
        // the next one is 好(3) 棒. Both remaining means also serve as keys.
        const QString main = lines(
            {u("[I.] agg. 好的"), u("(1) [用于比喻]"), u("(2) 好(3) 棒"), u("buono come il pane 心地善良")});
        W::oneword expected;
        expected.index_srting = "buono";
        expected.keys = QStringList{u("好的"), u("好(3) 棒")};
        expected.preferred_raw_value = main;
        expected.propertys = QList<W::oneproperty>{
            {"agg.", std::nullopt,
             QList<W::onemean>{{u("好的"), QList<W::onefrase>{}},
                               {u("好(3) 棒"), QList<W::onefrase>{{"Buono come il pane", u("心地善良")}}}}}};
        compareWord(W::shared().makeOneWord("buono", main), expected);
    }

    // Empty text still gives present, empty lists and a present, empty raw value; only the alias
    // is absent. Code that reads the record may see either form, so the difference matters.
    void emptyEntry() {
        W::oneword expected;
        expected.index_srting = "x";
        expected.keys = QStringList{};
        expected.propertys = QList<W::oneproperty>{};
        expected.preferred_raw_value = "";
        compareWord(W::shared().makeOneWord("x", ""), expected);
    }

    // Lower-case group numbers start groups; the first reflexive section is moved behind the others.
    void lowerCaseNumbersAndReflexiveLast() {
        const QString main = lines({u("★　自反动词与副词："), "farsi", "v.rifl.", u("(1) 变成"), "[ii.] s.m.",
                                    u("(1) 事实"), u("un fatto vero 一件真事")});
        const W::oneword word = W::shared().makeOneWord("fare", main);
        // The size is checked before at(0) and at(1), which must not be called with an index
        // beyond the list.
        QCOMPARE(word.propertys->size(), 2);
        QCOMPARE(word.propertys->at(0).property_key, std::optional<QString>(" s.m."));
        QCOMPARE(word.propertys->at(1).property_key, std::optional<QString>("farsi"));
        QCOMPARE(word.keys, std::optional<QStringList>(QStringList{u("变成")}));
        // Parsing the same entry again must give an equal record, so the shared object may not
        // carry anything over from the first call.
        QVERIFY(W::shared().makeOneWord("fare", main) == word);
    }

    // Each row gives a line and the Italian and Chinese halves it must split into. Labels in
    // square brackets go to the front of the Chinese half, even when there is no other Chinese.
    // Round brackets follow their content: (口语) moves to the Chinese half with full-width
    // brackets, (pl) stays in the Italian half.
    void splitter_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("italian");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("question") << u("Come stai? 你好吗？") << "Come stai?" << u("你好吗？");
        QTest::newRow("exclamation") << u("Buongiorno! 早上好！") << "Buongiorno!" << u("早上好！");
        QTest::newRow("label") << u("[口] fare colazione 吃早饭") << "Fare colazione" << u("[口]吃早饭");
        QTest::newRow("two labels, mixed words")
            << u("[俗][转] 他 è 很 bravo") << u("È bravo") << u("[俗] [转]他很");
        QTest::newRow("chinese note") << u("(口语) ciao 你好") << "Ciao" << u("（口语）你好");
        QTest::newRow("italian note") << u("fare (pl) 做") << "Fare (pl)" << u("做");
        QTest::newRow("no chinese") << "Non ho fame."
                                    << "Non ho fame."
                                    << "";
        // Pieces between spaces are sorted one by one, so "amico" returns to the Italian half
        // here. In the next row the change to Chinese happens inside a piece, after "ciao,", and
        // from there on everything stays Chinese, "amico!" included, with the space dropped.
        QTest::newRow("italian after chinese word") << u("ciao 你好 amico") << "Ciao amico" << u("你好");
        QTest::newRow("switch stays on") << u("ciao,你好 amico!朋友") << "Ciao," << u("你好amico!朋友");
        QTest::newRow("chinese first") << u("朋友amico") << "" << u("朋友amico");
        QTest::newRow("lower-cased") << u("Vado a Roma 我去罗马") << "Vado a roma" << u("我去罗马");
        QTest::newRow("doubled and outer spaces")
            << u("  Come  stai?  你好吗？ ") << "Come stai?" << u("你好吗？");
        QTest::newRow("label without chinese") << "[pl] fare"
                                               << "Fare"
                                               << "[pl]";
        QTest::newRow("quotes") << u("dire \"ciao\" 说 \"你好\"") << "Dire \"ciao\"" << u("说“你好”");
        QTest::newRow("curly quotes around italian") << u("Dire “ciao”") << "Dire \"ciao\""
                                                     << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void splitter() {
        QFETCH(QString, line);
        QFETCH(QString, italian);
        QFETCH(QString, chinese);
        // The result has two items even for an empty line. The extra brackets keep the macro from
        // reading the comma inside the braces as the start of another argument.
        QCOMPARE(W::shared().sliceITandCIWithFraseString(line), (QStringList{italian, chinese}));
    }

    void trims_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("break tag") << "break"
                                   << "<br>ciao"
                                   << "ciao";
        // Only a "<br>" goes: the text of an entry that begins with another tag is never cut.
        QTest::newRow("other tag stays") << "break"
                                         << "<b>ciao"
                                         << "<b>ciao";
        QTest::newRow("short tag stays") << "break"
                                         << "<br"
                                         << "<br";
        QTest::newRow("lone bracket stays") << "break"
                                            << "<"
                                            << "<";
        QTest::newRow("one break only") << "break"
                                        << "<br><br>ciao"
                                        << "<br>ciao";
        QTest::newRow("no tag") << "break"
                                << "ciao<br>"
                                << "ciao<br>";
        QTest::newRow("break empty") << "break"
                                     << ""
                                     << "";
        QTest::newRow("one leading space") << "leading"
                                           << "  ciao"
                                           << " ciao";
        QTest::newRow("tab is not a space") << "leading"
                                            << "\tciao"
                                            << "\tciao";
        QTest::newRow("leading empty") << "leading"
                                       << ""
                                       << "";
        QTest::newRow("one trailing space") << "trailing"
                                            << "ciao  "
                                            << "ciao ";
        QTest::newRow("trailing single") << "trailing"
                                         << "ciao "
                                         << "ciao";
        QTest::newRow("trailing empty") << "trailing"
                                        << ""
                                        << "";
    }
    void trims() {
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // An op other than "break" or "leading" falls through to the trailing trim, so a new row
        // must spell its op exactly.
        const QString actual = op == "break"     ? trimLeadingBreakTag(text)
                               : op == "leading" ? trimOneLeadingSpace(text)
                                                 : trimOneTrailingSpace(text);
        QCOMPARE(actual, expected);
    }
};

LUMI_TEST_CORE_MAIN(WordShellTest)
#include "tst_word_shell.moc"
