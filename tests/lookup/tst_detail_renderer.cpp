// SPDX-License-Identifier: GPL-3.0-or-later
// The detail page's three renders as whole HTML, the structured entry, the origin and titled
// blocks, and the escaping of every text that is not a pack's own HTML.
#include "lookup/SearchDetagliRenderer.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QtTest>

// Feeds fixed dictionary records and hand-built entries to the static functions of
// SearchDetagliRenderer and compares the returned HTML, for the most part character by character,
// so a changed quote, class or block order fails a test. Results are ResultModel records; a parser
// turns a main dictionary entry into a oneword, which becomes the structured body, while other
// records become titled or origin blocks. Most full-render tests pass their own parser, which
// separates page assembly from parsing; mainTitleEntries leaves it out to run the real one. The
// metatype declarations let oneword and optional strings travel as data columns between a _data
// slot and the QFETCH in its test.
Q_DECLARE_METATYPE(lumi::WordShell::oneword)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace lumi;
using R = SearchDetagliRenderer;

namespace {

// The searched word and the result's index are set to the same text, so these tests do not tell
// the two apart. The main part stays optional because a record without one (nullopt) is a
// different case from one whose text is the word nil.
ResultModel record(const QString& dizio, const QString& index, const std::optional<QString>& mainpart) {
    ResultModel r;
    r.dizio_name = dizio;
    r.searching = index;
    r.result_index = index;
    r.result_mean = QString();
    r.result_mainpart = mainpart;
    return r;
}

// A missing phrase list and an empty one are different input: a sense with nullopt is left out of
// the rendered body, a sense with an empty list still gets its span and anchor.
WordShell::onemean mean(const QString& key, std::optional<QList<WordShell::onefrase>> frases) {
    return {key, frases};
}

// casa: one property, two senses with phrases, one without.
WordShell::oneword casaEntry() {
    // The second sense has no phrase list, so the rendered anchors must run 00, 02: the number is
    // the sense's position in the list, not a count of the senses shown.
    WordShell::oneword w;
    w.keys = QStringList{QStringLiteral("房子"), QStringLiteral("家")};
    WordShell::oneproperty p;
    p.property_key = QStringLiteral("s.f.");
    p.property_note = QString();
    p.means = QList<WordShell::onemean>{
        mean(QStringLiteral("房子"),
             QList<WordShell::onefrase>{{QStringLiteral("casa grande"), QStringLiteral("大房子")}}),
        mean(QStringLiteral("无例"), std::nullopt),
        mean(QStringLiteral("家"), QList<WordShell::onefrase>{{QStringLiteral("a casa"), std::nullopt}}),
    };
    w.propertys = QList<WordShell::oneproperty>{p};
    // Must not turn up in any expected page: the entry has keys, and the raw value is used for the
    // key text only when there are none.
    w.preferred_raw_value = QStringLiteral("<br>raw");
    return w;
}

// An entry whose senses with phrase lists number n.
WordShell::oneword entryWithSenses(int n) {
    WordShell::oneword w;
    w.keys = QStringList{QStringLiteral("k")};
    WordShell::oneproperty p;
    p.property_key = QStringLiteral("v.");
    QList<WordShell::onemean> means;
    // Each sense gets an empty but present phrase list, which is enough for it to be rendered and
    // counted. With n = 0 the property remains and its list of senses is empty.
    for (int i = 0; i < n; ++i)
        means.append(mean(QString::number(i), QList<WordShell::onefrase>{}));
    p.means = means;
    w.propertys = QList<WordShell::oneproperty>{p};
    w.preferred_raw_value = QString();
    return w;
}

// Shared by the whole-page test and the structured-entry test, so a change to the body's markup
// has to be made here once. The empty property note leaves no note element, and 无例 does not appear
// at all. Two senses with phrases are too few for a table of contents.
const QString kCasaBody =
    QStringLiteral("<div id='main'><input class='functionButton' value='详细释义和例句' type='button'/>"
                   "<div id='italian_main' class='checkerDIV TouchAction'>"
                   "<div class=\"property\">s.f.</div>"
                   "<span class=\"oneMean\" id='00'><span>房子</span></span>"
                   "<div class='oneFrase'><span class='frase-body'>casa grande</span><span "
                   "class='frase-mean'>大房子</span></div>"
                   "<span class=\"oneMean\" id='02'><span>家</span></span>"
                   "<div class='oneFrase'><span class='frase-body'>a casa</span></div>"
                   "</div></div>");

} // namespace

class TestDetailRenderer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs fastRender once for each row added here. The columns are matched by name and
    // type in QFETCH, so both slots must change together.
    void fastRender_data() {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::addColumn<QString>("html");
        const QString head = QStringLiteral("<p id='theIndice' class='Fast TouchAction'>casa</p>"
                                            "<p id='theKeys' class='Fast TouchAction'>房子</p>");
        QTest::newRow("key, no note") << "casa"
                                      << "房子" << std::optional<QString>() << head;
        // The key paragraph keeps its class even when the key is empty. The full render differs
        // here: with no key at all it gives a bare theKeys paragraph.
        QTest::newRow("empty key keeps its paragraph")
            << "casa"
            << "" << std::optional<QString>()
            << "<p id='theIndice' class='Fast TouchAction'>casa</p><p id='theKeys' class='Fast "
               "TouchAction'></p>";
        // In the fast render the note comes after the head; in the plain and full renders it comes
        // first. The line feed becomes a br element.
        QTest::newRow("two-line note after the head")
            << "casa"
            << "房子" << std::optional<QString>(QStringLiteral("uno\ndue"))
            << head + "<div id='appuntoDiv'>uno<br>due</div>";
        // A note that is present but empty has to give the same page as no note, with no empty
        // appuntoDiv.
        QTest::newRow("empty note adds nothing") << "casa"
                                                 << "房子" << std::optional<QString>(QString()) << head;
        // Index, key and note are all plain text and are escaped, both kinds of quotes included.
        // With the row on the two-line note this fixes an order: the note must be escaped before
        // its line feeds become br, or the br itself would show as text.
        QTest::newRow("caught headword with a script arrives as text")
            << "<script>alert(1)</script>"
            << "a&b \"c\" 'd'" << std::optional<QString>(QStringLiteral("<img src=x onerror=y>"))
            << "<p id='theIndice' class='Fast TouchAction'>&lt;script&gt;alert(1)&lt;/script&gt;</p>"
               "<p id='theKeys' class='Fast TouchAction'>a&amp;b &quot;c&quot; &#39;d&#39;</p>"
               "<div id='appuntoDiv'>&lt;img src=x onerror=y&gt;</div>";
    }
    void fastRender() {
        QFETCH(QString, index);
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, note);
        QFETCH(QString, html);
        QCOMPARE(R::fastRenderHTML(index, key, note), html);
    }

    // The HTML travels inside a script call, so it is packed as a JSON string: the double quotes
    // and the line feed arrive as escapes and cannot end the string early. Single quotes need no
    // escape there.
    void displayContentScriptIsAJsonArrayOfOneText() {
        QCOMPARE(*R::makeDisplayContentScript(QStringLiteral("<p id='a'>\"x\"\n</p>")),
                 QStringLiteral("displayContent([\"<p id='a'>\\\"x\\\"\\n</p>\"]);"));
    }

    void plainRenderPutsTheNoteFirstAndKeepsNil() {
        QList<ResultModel> results{record("A", "casa", QStringLiteral("<b>one</b>")),
                                   record("B", "casa", std::nullopt),
                                   record("C", "casa", QStringLiteral("nil"))};
        // Three records give two sections: B has no main part and is skipped, while C's text nil
        // is printed as it is. The full render, by contrast, drops a nil record.
        QCOMPARE(R::plainRenderHTML(results, QStringLiteral("n1\nn2")),
                 QStringLiteral("<div id='appuntoDiv' class='TouchAction'>n1<br>n2</div>"
                                "<section><b>one</b></section><section>nil</section>"));
    }

    void fullRenderWholePage() {
        int calls = 0;
        auto parser = [&](const QString& index, const QString& mainpart) {
            ++calls;
            // QCOMPARE leaves its function with a plain return when it fails, which does not
            // compile in a lambda that returns a oneword. The inner void lambda takes that return;
            // a mismatch is still recorded and the parser goes on to deliver its entry.
            [&] {
                QCOMPARE(index, QStringLiteral("casa"));
                QCOMPARE(mainpart, QStringLiteral("[I.] MAIN"));
            }();
            return casaEntry();
        };
        QList<ResultModel> results{
            record("意汉词典", "casa", QStringLiteral("[I.] MAIN")),
            record("《同义词辨析》", "casa", QStringLiteral("<i>syn</i>")),
            record("1000 Italian Proverbs", "casa", QStringLiteral("Casa mia, casa mia")),
            record("Other", "casa", QStringLiteral("nil")),
        };
        auto page = R::fullRenderHTML("casa", "old key", results, QStringLiteral("nota"), "意汉词典", parser);
        // Of the four records only the one under the main title may reach the parser; the others
        // are laid out without it.
        QCOMPARE(calls, 1);
        QCOMPARE(page.keyText, QStringLiteral("房子, 家"));
        // The order is note, head, structured body, then the other records as they were listed.
        // The synonym title is replaced by its button label, the proverbs record goes through the
        // origin block, and the nil record leaves nothing behind.
        QCOMPARE(
            page.html,
            "<div id='appuntoDiv'>nota</div>"
            "<p id='theIndice' class='TouchAction'>casa</p><p id='theKeys' class='TouchAction'>房子, 家</p>" +
                kCasaBody +
                "<div><input class='functionButton' value='近义词 辨析' type='button'/>"
                "<div class='checkerDIV TouchAction'><i>syn</i></div></div>"
                "<div id='OriDiv'><input class='functionButton' value='变位表' type='button'/>"
                "<div class='checkerDIV TouchAction'>Casa mia, casa mia</div></div>");
    }

    void fullRenderKeyText_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("html");
        const QString head = QStringLiteral("<p id='theIndice' class='TouchAction'>x</p>");
        // The raw entry is never taken as the meaning: only its text, blanks collapsed.
        QTest::newRow("raw entry becomes plain text")
            << "<br><b>房子</b>,\n  &amp; <span style='x'>家</span>&nbsp;<script>s()</script>"
            << ""
            << "房子, & 家" << head + "<p id='theKeys' class='TouchAction'>房子, &amp; 家</p>";
        // A break and an image hold no text, so the key the caller passed in is both shown and
        // returned.
        QTest::newRow("nothing readable keeps the previous key")
            << "<br><img src='a.png'>"
            << "prev"
            << "prev" << head + "<p id='theKeys' class='TouchAction'>prev</p>";
        // With neither raw text nor a previous key the paragraph is still there, but without its
        // class and text.
        QTest::newRow("empty all round: no key paragraph, empty raw paragraph")
            << ""
            << ""
            << "" << head + "<p id='theKeys'></p>";
    }
    void fullRenderKeyText() {
        QFETCH(QString, raw);
        QFETCH(QString, previous);
        QFETCH(QString, keyText);
        QFETCH(QString, html);
        // Neither keys nor properties are given, which forces the key text to come from the raw
        // value. Such an entry adds no main block either, so the expected pages end after the key
        // paragraph.
        auto parser = [&](const QString&, const QString&) {
            WordShell::oneword w;
            w.keys = QStringList();
            w.propertys = QList<WordShell::oneproperty>();
            w.preferred_raw_value = raw;
            return w;
        };
        auto page = R::fullRenderHTML("x", previous, {record("M", "x", QStringLiteral("[I.] body"))},
                                      std::nullopt, "M", parser);
        QCOMPARE(page.keyText, keyText);
        QCOMPARE(page.html, html);
    }

    void fullRenderLastMainEntryKeysWinAndHeadIsEscaped() {
        int n = 0;
        auto parser = [&](const QString&, const QString&) {
            WordShell::oneword w = entryWithSenses(0);
            // The counter makes the two calls differ: the first record yields first, the second
            // yields second in bold tags. Both records carry the main title, so both are parsed
            // and the later keys replace the earlier ones.
            w.keys = QStringList{n++ == 0 ? QStringLiteral("first") : QStringLiteral("<b>second</b>")};
            return w;
        };
        QList<ResultModel> results{record("M", "x", QStringLiteral("[I.] a")),
                                   record("M", "x", QStringLiteral("[I.] b"))};
        auto page = R::fullRenderHTML("<i>x</i>", "", results, std::nullopt, "M", parser);
        // Keys and index are treated differently: markup in a key is stripped, so the text is
        // second without tags, while markup in the index is escaped and stays visible.
        QCOMPARE(page.keyText, QStringLiteral("second"));
        // Only the start is compared, because the bodies of the two parsed entries follow the
        // head.
        QVERIFY(page.html.startsWith(
            QStringLiteral("<p id='theIndice' class='TouchAction'>&lt;i&gt;x&lt;/i&gt;</p>"
                           "<p id='theKeys' class='TouchAction'>second</p>")));
    }

    void fullRenderSkipsIncompleteRecords() {
        // Three records each lack one thing: the dictionary name, the result index, the main part.
        // Any one of these gaps is enough to skip a record, so the page is just the head with the
        // caller's previous key.
        ResultModel noName = record("M", "x", QStringLiteral("a"));
        noName.dizio_name.reset();
        ResultModel noIndex = record("T", "x", QStringLiteral("a"));
        noIndex.result_index.reset();
        auto page =
            R::fullRenderHTML("x", "k", {noName, noIndex, record("T", "x", std::nullopt)}, std::nullopt, "M");
        QCOMPARE(page.html,
                 QStringLiteral(
                     "<p id='theIndice' class='TouchAction'>x</p><p id='theKeys' class='TouchAction'>k</p>"));
    }

    // With the real parser: only an entry in the main dictionary's own format is parsed; a pack
    // of that title whose entries are HTML is a titled block, its markup untouched, and the key
    // text stays the list's meaning.
    void mainTitleEntries_data() {
        QTest::addColumn<QString>("mainpart");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("block");
        // The expected key text is the list meaning handed to fullRenderHTML in the test, not
        // something read from the entry's HTML.
        QTest::newRow("an HTML entry")
            << "<b>casa</b> n.f. 房子；家<br><i>casa mia</i>"
            << "n.f. 房子；家"
            << "<div><input class='functionButton' value='M' type='button'/><div class='checkerDIV "
               "TouchAction'><b>casa</b> n.f. 房子；家<br><i>casa mia</i></div></div>";
        // Here the parsed keys replace the list meaning: the first line is split at the two stars
        // into 家 and 房子, joined again with a comma. The blank after [I.] is kept, hence the space
        // before s.f. in the expected block.
        QTest::newRow("an entry in the format")
            << QStringList{"家★★房子", QString(30, u'-'), "★《意汉词典》★", "[I.] s.f.", "(1) 家"}.join(
                   "<br>")
            << "家, 房子"
            << "<div class=\"property\"> s.f.</div>";
    }
    void mainTitleEntries() {
        QFETCH(QString, mainpart);
        QFETCH(QString, keyText);
        QFETCH(QString, block);
        auto page =
            R::fullRenderHTML("casa", "n.f. 房子；家", {record("M", "casa", mainpart)}, std::nullopt, "M");
        QCOMPARE(page.keyText, keyText);
        // Only the block is looked for, as the rest of the page is covered by other tests; the
        // whole page is printed when it is missing.
        QVERIFY2(page.html.contains(block), qPrintable(page.html));
    }

    void structuredEntry_data() {
        QTest::addColumn<WordShell::oneword>("word");
        QTest::addColumn<QString>("html");
        QTest::newRow("casa: anchors skip the sense without phrases") << casaEntry() << kCasaBody;

        // Contents appear from seven senses with phrases upwards. Each link points to the property
        // number followed by the sense number, so the fourth sense of the first property is #03,
        // the id its span carries in the body.
        const QString sevenContents = [] {
            QString c = "<ul class='sommario'><div class='sommarioProperty'>v.";
            for (int i = 0; i < 7; ++i)
                c += QString("<li><a href='#0%1'>%1</a></li>").arg(i);
            return c + "</div></ul>";
        }();
        QString sevenBody =
            "<div id='main'><input class='functionButton' value='详细释义和例句' type='button'/>"
            "<div id='italian_main' class='checkerDIV TouchAction'><div class=\"property\">v.</div>";
        for (int i = 0; i < 7; ++i)
            sevenBody += QString("<span class=\"oneMean\" id='0%1'><span>%1</span></span>").arg(i);
        sevenBody += "</div></div>";
        QTest::newRow("seven senses with phrases: contents first")
            << entryWithSenses(7) << sevenContents + sevenBody;
        // The other side of the limit: six senses give no list. The check sits in the data slot,
        // where a failure returns at once and the rows below are not added.
        QVERIFY(!R::MakeItalianHTMLStringWithOneWord(entryWithSenses(6), "").startsWith("<ul"));

        // An entry with keys but no properties still gets its main block, marked Hidden and empty
        // inside. An entry that lacks keys as well gets no block, as the key-text rows show.
        QTest::newRow("keys without sense or property: hidden main")
            <<
            [] {
                auto w = entryWithSenses(0);
                w.propertys = QList<WordShell::oneproperty>();
                return w;
            }()
            << "<div id='main' class='Hidden'><input class='functionButton' value='详细释义和例句' "
               "type='button'/>"
               "<div id='italian_main' class='checkerDIV TouchAction'></div></div>";

        // The two properties cover the optional fields: the first has no list of senses, the
        // second has no key and an empty list. Both are still rendered, the missing key as an
        // empty property element, and the main block is not hidden.
        auto notes = [](const QString& a, const QString& b, const QString& alias) {
            WordShell::oneword w;
            w.keys = QStringList{"k"};
            w.alias_string = alias;
            WordShell::oneproperty p1{QStringLiteral("v.rifl."), a, std::nullopt};
            WordShell::oneproperty p2{std::nullopt, b, QList<WordShell::onemean>{}};
            w.propertys = QList<WordShell::oneproperty>{p1, p2};
            return w;
        };
        // The first note names both 自反 and 副词 but gets only the riflessivo class, so the reflexive
        // test has to win over the adverb one.
        QTest::newRow("note classes, alias first")
            << notes("自反与副词", "副词", "alias")
            << "<p id='alias' class='italian_alias'>alias</p>"
               "<div id='main'><input class='functionButton' value='详细释义和例句' type='button'/>"
               "<div id='italian_main' class='checkerDIV TouchAction'>"
               "<div class=\"property\">v.rifl.</div><div class='property-note riflessivo'>自反与副词</div>"
               "<div class=\"property\"></div><div class='property-note avv'>副词</div></div></div>";
        // A note with neither word gets the bare class. The empty second note and the empty alias
        // produce no elements.
        QTest::newRow("plain note")
            << notes("其他", "", "")
            << "<div id='main'><input class='functionButton' value='详细释义和例句' type='button'/>"
               "<div id='italian_main' class='checkerDIV TouchAction'>"
               "<div class=\"property\">v.rifl.</div><div class='property-note'>其他</div>"
               "<div class=\"property\"></div></div></div>";
    }
    void structuredEntry() {
        QFETCH(WordShell::oneword, word);
        QFETCH(QString, html);
        QCOMPARE(R::MakeItalianHTMLStringWithOneWord(word, "k"), html);
    }

    void originFormat_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        // The markers divide the text and are not printed themselves, except where an antonym
        // marker is left inside the origin part.
        const QString syn = "<b>SYNONYMS</font></b>";
        const QString ant = "<b>ANTONYMS</font></b>";
        const QString oriOpen =
            "<div id='OriDiv'><input class='functionButton' value='变位表' type='button'/>"
            "<div class='checkerDIV TouchAction'>";
        const QString synOpen =
            "<div class='SemDiv'><input class='functionButton' value='近义词' type='button'/>"
            "<div class='checkerDIV TouchAction'>";
        const QString antOpen =
            "<div class='SemDiv'><input class='functionButton' value='反义词' type='button'/>"
            "<div class='checkerDIV TouchAction'>";
        const QString close = "</div></div>";
        // Each keyword is glossed once, at its first place: the second INFINITO stays bare, while
        // GERUNDIO still gets its own gloss.
        QTest::newRow("first keyword occurrence only")
            << "INFINITO x INFINITO GERUNDIO"
            << oriOpen + "INFINITO<span>不定式<span> x INFINITO GERUNDIO<span>动名词<span>" + close;
        QTest::newRow("origin, synonyms, antonyms")
            << "x" + syn + "a" + ant + "b"
            << oriOpen + "x" + close + synOpen + "a" + close + antOpen + "b" + close;
        // When a synonym marker exists, antonyms are looked for only behind it. An earlier antonym
        // marker is therefore ordinary origin text, so y stays in the origin block and no antonym
        // block is made.
        QTest::newRow("antonym marker ahead stays in the origin")
            << "x" + ant + "y" + syn + "z" << oriOpen + "x" + ant + "y" + close + synOpen + "z" + close;
        QTest::newRow("only antonyms") << "x" + ant + "b" << oriOpen + "x" + close + antOpen + "b" + close;
        // The text before the marker is empty, and an empty origin gives no block instead of an
        // empty one.
        QTest::newRow("starts with the synonym marker: no origin block")
            << syn + "a" << synOpen + "a" + close;
    }
    void originFormat() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(R::MakeOriginHTMLStringWithOriginString(text), html);
    }

    void titledBlock_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("value");
        QTest::newRow("synonym guide") << "《意大利语同义词辨析》"
                                       << "近义词 辨析";
        QTest::newRow("verb collocations") << "《动词搭配》词典"
                                           << "动词搭配讲解";
        QTest::newRow("brackets dropped") << "《Zingarelli》"
                                          << "Zingarelli";
        // The title lands in a value attribute in single quotes, so an unescaped apostrophe would
        // end it and let the rest act as a new attribute.
        QTest::newRow("a title cannot leave its attribute") << "x' onclick='y"
                                                            << "x&#39; onclick=&#39;y";
    }
    void titledBlock() {
        QFETCH(QString, title);
        QFETCH(QString, value);
        // The content is a pack's own HTML and must come through unescaped; only the title is
        // treated as text.
        QCOMPARE(R::MakeNormalDizioHtmlStringWithTitleString(title, "<p>c</p>"),
                 "<div><input class='functionButton' value='" + value +
                     "' type='button'/><div class='checkerDIV TouchAction'><p>c</p></div></div>");
    }

    // The default must be read before the title is set. Resetting the shared UserDefaults between
    // writing and reading shows that the title does not live only in that object. The new title is
    // left in place afterwards.
    void mainDizioTitleIsAPreference() {
        QCOMPARE(R::mMainDizioTitle(), R::kDefaultMainDizioTitle);
        R::setMMainDizioTitle(QStringLiteral("Il mio dizionario"));
        platform::UserDefaults::resetStandardForTests();
        QCOMPARE(R::mMainDizioTitle(), QStringLiteral("Il mio dizionario"));
    }

    // Checks two parts of the page, the content element and the script reference, so that the rest
    // of the page can change freely.
    void pageFileIsReadFromTheResources() {
        const QString page = R::MakeDizioCSSAndJS();
        QVERIFY(page.contains(QStringLiteral("<div id=\"content\"></div>")));
        QVERIFY(page.contains(QStringLiteral("<script src=\"detail.js\"></script>")));
    }
};

LUMI_TEST_CORE_MAIN(TestDetailRenderer)
#include "tst_detail_renderer.moc"
