// SPDX-License-Identifier: GPL-3.0-or-later
// Pack resources for the detail page: addresses, rewriting of an entry's references, and the
// refusal of addresses that climb out of a pack.
#include "support/TestHome.h"
#include "web/MddSchemeHandler.h"

#include <QUrl>
#include <QtTest>

using namespace lumi;

// Each test feeds a data table to one static function of MddSchemeHandler. The inputs are strings
// and bytes, so no pack has to be set up.
class TestMddScheme : public QObject {
    Q_OBJECT
private slots:
    void rewriteResourceLinks_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // The pack name "意 A" as it must appear in an address: the three UTF-8 bytes of 意 and the
        // space are percent-encoded. The slash at the end lets each row append its resource path.
        const QString base = "lumi-mdd://pack/%E6%84%8F%20A/";
        // Backslashes turn into slashes, the leading one is dropped and the space is encoded:
        // "\img\a b.png" becomes "img/a%20b.png".
        QTest::newRow("picture, backslash path") << "<img src=\"\\img\\a b.png\">"
                                                 << "<img src=\"" + base + "img/a%20b.png\">";
        // A rewritten value comes back in double quotes whatever it had before, while rel, which
        // is not rewritten, keeps its single quotes.
        QTest::newRow("style sheet, single quotes") << "<link rel='stylesheet' href='./s.css'/>"
                                                    << "<link rel='stylesheet' href=\"" + base + "s.css\"/>";
        QTest::newRow("sound link") << "<a href=\"sound://v/casa.mp3\">▶</a>"
                                    << "<a href=\"" + base + "v/casa.mp3\">▶</a>";
        QTest::newRow("unquoted src") << "<img class=x src=a.jpg>"
                                      << "<img class=x src=\"" + base + "a.jpg\">";
        // Input and expected output are the same string, so rewriting any one piece fails the row.
        // A relative href on an anchor stays, unlike the one on a link element above, and so does
        // src= in plain text outside a tag.
        const QString kept =
            "<a href=\"entry://casa\">casa</a><a href=\"#12\">x</a><img src=\"https://e.org/a.png\">"
            "<a href=\"other.html\">o</a><img src=\"data:image/png;base64,AA\"><p>src=\"a.png\"</p>";
        QTest::newRow("links, anchors, absolute and data addresses, text") << kept << kept;
    }
    void rewriteResourceLinks() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(MddSchemeHandler::rewriteResourceLinks(html, QStringLiteral("意 A")), expected);
    }

    void parseUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("dizio");
        QTest::addColumn<QString>("name");
        // The pack name holds a slash itself. It has to come back whole as "a/b 意", not split into
        // a pack "a" and a resource starting with "b".
        QTest::newRow("round trip") << MddSchemeHandler::resourceUrl("a/b 意", "img/x y.png") << true
                                    << "a/b 意"
                                    << "img/x y.png";
        QTest::newRow("encoded climb") << "lumi-mdd://pack/A/%2E%2E/%2E%2E/etc/passwd" << false << ""
                                       << "";
        // Before decoding, "..%2F..%2Fsecret" is one path segment without a slash. The climb shows
        // only once %2F is decoded, so a test on the raw segments would miss it.
        QTest::newRow("hidden separator") << "lumi-mdd://pack/A/..%2F..%2Fsecret" << false << ""
                                          << "";
        QTest::newRow("backslash climb") << "lumi-mdd://pack/A/..%5Csecret" << false << ""
                                         << "";
        QTest::newRow("other host") << "lumi-mdd://other/A/a.png" << false << ""
                                    << "";
        QTest::newRow("no resource") << "lumi-mdd://pack/A" << false << ""
                                     << "";
    }
    void parseUrl() {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        auto parsed = MddSchemeHandler::parseUrl(QUrl(url));
        QCOMPARE(bool(parsed), ok);
        // A refused address gives an empty result, which must not be dereferenced below.
        if (!ok) return;
        QFETCH(QString, dizio);
        QFETCH(QString, name);
        QCOMPARE(parsed->first, dizio);
        QCOMPARE(parsed->second, name);
    }

    // Only resource kinds are served, each with its own type; documents never, whatever their name.
    void servedContentType_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type"); // empty: refused
        // The length is given because the data contains zero bytes, and a plain C string would end
        // at the first one. Eight bytes, three zeros, one \r and four letters make 16.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        // The extension is matched without regard to case.
        QTest::newRow("style sheet") << "a/S.CSS" << QByteArray(".a{color:red}") << QByteArray("text/css");
        QTest::newRow("picture") << "img/a.png" << png << QByteArray("image/png");
        QTest::newRow("sound") << "v/casa.mp3" << QByteArray("ID3\3\0", 5) << QByteArray("audio/mpeg");
        QTest::newRow("font") << "f.woff2" << QByteArray("wOF2\0\1", 6) << QByteArray("font/woff2");
        // From here to "no kind" the name alone rules the resource out. The expected type is
        // empty, which stands for a refusal.
        QTest::newRow("page") << "x.html" << QByteArray("<p>x</p>") << QByteArray();
        QTest::newRow("script") << "x.js" << QByteArray("fetch('//e.org')") << QByteArray();
        QTest::newRow("svg") << "x.svg" << QByteArray("<svg/>") << QByteArray();
        QTest::newRow("pack") << "Other.mdx" << QByteArray("x") << QByteArray();
        QTest::newRow("no kind") << "README" << QByteArray("x") << QByteArray();
        // An accepted extension is not enough: content that starts like a page is refused under a
        // picture's name.
        QTest::newRow("page named a picture")
            << "a.png" << QByteArray("<html><script>x()</script>") << QByteArray();
        QTest::newRow("page named a sound, after blanks")
            << "a.mp3" << QByteArray("\n  <!DOCTYPE html><script>x()</script>") << QByteArray();
        // The counterpart to the rows around it: a leading "<" does not by itself make a page, so
        // a style sheet wrapped in an old HTML comment is still served.
        QTest::newRow("style sheet in an old comment")
            << "old.css" << QByteArray("<!-- .a{color:red} -->") << QByteArray("text/css");
        // The byte order mark in front of the tag must not hide it from the content check.
        QTest::newRow("page named a font") << "f.ttf" << QByteArray("\xEF\xBB\xBF<p>x</p>") << QByteArray();
        QTest::newRow("svg named a style sheet")
            << "a.css" << QByteArray("<svg onload='x()'/>") << QByteArray();
    }
    void servedContentType() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        // value_or maps a refusal to an empty array, so one column can hold both outcomes.
        QCOMPARE(MddSchemeHandler::servedContentType(name, bytes).value_or(QByteArray()), type);
    }
};

LUMI_TEST_CORE_MAIN(TestMddScheme)
#include "tst_mdd_scheme.moc"
