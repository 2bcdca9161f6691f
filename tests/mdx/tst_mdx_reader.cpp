// SPDX-License-Identifier: GPL-3.0-or-later
// The MDX/MDD reader against packs written at test time: the format matrix, fixed vectors,
// redirects, StyleSheet markers, MDD volumes, refused packs and damaged copies.
#include "MdxWriter.h"
#include "mdx/BlockCodec.h"
#include "mdx/EngineCore.h"
#include "mdx/MdxFile.h"
#include "mdx/Pack.h"
#include "mdx/Ripemd128.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using namespace lumi::mdx;

// Packs are built with MdxWriter in a temporary folder, opened again through MdxFile, Pack or
// EngineCore, and their answers compared with the entries that went in. MdxFile is used to check
// keys, ranges and stored records, Pack to check redirects and resources, and EngineCore to check
// the results of a search. The refusal test instead takes the written bytes and patches them at
// offsets the writer reports in MdxLayout, so that a chosen check in the reader fails. The tests
// share one folder, so a file name used twice overwrites the earlier pack. Compression is made a
// metatype so that it can be a column in a test table.
Q_DECLARE_METATYPE(lumi::mdx::Compression)

namespace {

// The digits come out in lower case, which is how the expected values below are written.
QByteArray hex(const uint8_t* p, size_t n) {
    return QByteArray(reinterpret_cast<const char*>(p), qsizetype(n)).toHex();
}

// An entry for an MDX pack: the text is filled and the bytes stay empty. data() below does the
// reverse for MDD packs.
MdxWriterEntry text(const QString& key, const QString& body) {
    return {key, body, {}};
}
MdxWriterEntry data(const QString& key, const QByteArray& bytes) {
    return {key, {}, bytes};
}

// Writes a pack and answers its path.
QString writePack(const QString& path, const QList<MdxWriterEntry>& entries,
                  const MdxWriterOptions& options) {
    // A failed write gives just a warning and the path is still returned, so the caller sees the
    // failure when it opens the pack. The warning holds the writer's own reason.
    QString error;
    if (!MdxWriter::writeFile(path, entries, options, &error)) qWarning() << error;
    return path;
}

// Every record the pack holds for a key, as stored text.
QStringList bodiesOf(const MdxFile& file, const QString& key) {
    QStringList out;
    // The range is found by folded key, so it may hold other spellings: looking for "casa" also
    // reaches "Casa". The comparison with key(i) below keeps the exact spelling.
    const auto [lo, hi] = file.equalRange(file.folding().fold(key));
    for (size_t i = lo; i < hi; ++i) {
        QString body;
        // A record that cannot be read is left out, so a damaged one shows up as a shorter list in
        // the comparison.
        if (file.key(i) == key && file.recordText(i, body)) out << body;
    }
    return out;
}

// Gives 48 entries, or 46 for Big5, with no key repeated; roundTrip relies on that when it expects
// exactly one body per key.
QList<MdxWriterEntry> sampleEntries(const QString& encoding) {
    QList<MdxWriterEntry> entries = {
        text("casa", "<b>casa</b> house"),
        text("cane", "dog"),
        text("abete", "fir tree"),
        text("zucca", "pumpkin"),
        text(QString::fromUtf8("中文"), QString::fromUtf8("中文 Chinese language")),
        text(QString::fromUtf8("學生"), QString::fromUtf8("學生 student")),
    };
    // Big5 has no accented Latin letters, so these two headwords could not survive a round trip in
    // it.
    if (encoding != "Big5") {
        entries << text(QString::fromUtf8("città"), QString::fromUtf8("città city"))
                << text(QString::fromUtf8("perché"), QString::fromUtf8("perché why, because"));
    }
    // Forty short entries, parola00 to parola39, give enough data to fill several blocks at the
    // small block sizes used here.
    for (int i = 0; i < 40; ++i)
        entries << text(QStringLiteral("parola%1").arg(i, 2, 10, QChar('0')),
                        QStringLiteral("word number %1").arg(i));
    return entries;
}

} // namespace

// Each slot with a matching _data slot runs once per row of its table. The temporary folder
// belongs to the object, so packs written by one test are still there while later ones run.
class TestMdxReader : public QObject {
    Q_OBJECT
    QTemporaryDir mDir;
    QString path(const QString& name) const { return mDir.filePath(name); }

private slots:
    void ripemd128Vectors_data();
    void ripemd128Vectors();
    void indexCipherExample();
    void roundTrip_data();
    void roundTrip();
    void nonBmpUtf16Keys();
    void duplicatesAndFolding();
    void redirects();
    void styleSheetMarkers();
    void mddVolumes();
    void refused_data();
    void refused();
    void damagedCopiesNeverCrash();
};

// An empty digest column marks a row without a fixed vector; ripemd128Vectors then compares
// digests with each other instead.
void TestMdxReader::ripemd128Vectors_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray() << QByteArray("cdf26213a150dc3ecb610f18f6b38b46");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("c14a12199c66e4ba84636b0f69144c77");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QByteArray("9e327b3d6e523062afc1132d7df9d1b8");
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                         << QByteArray("3fa9b57f053c053fbe2735b2380db596");
    // Two blocks of padding: 56..63 bytes of input.
    QTest::newRow("a*1000000 prefix") << QByteArray(60, 'a') << QByteArray();
}

void TestMdxReader::ripemd128Vectors() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    const Digest128 d = ripemd128(input.constData(), size_t(input.size()));
    if (digest.isEmpty()) {
        // Incremental consistency: the same input gives the same digest, a different one another.
        QCOMPARE(hex(d.data(), 16), hex(ripemd128(input.constData(), size_t(input.size())).data(), 16));
        // Both inputs cross the block limit: 60 bytes plus one marker byte and an 8-byte length
        // make 69, and 59 bytes make 68, each more than 64. One byte less must still change the
        // digest.
        QVERIFY(hex(d.data(), 16) != hex(ripemd128(input.constData(), size_t(input.size() - 1)).data(), 16));
        return;
    }
    QCOMPARE(hex(d.data(), 16), digest);
}

// Follows one small index block through the cipher step by step: checksum, key, enciphered stream,
// then the whole block. A mismatch therefore points to the step that went wrong.
void TestMdxReader::indexCipherExample() {
    QCOMPARE(adler32Of("Wikipedia", 9), 0x11E60398u);
    const QByteArray plain("hello, key index");
    QCOMPARE(adler32Of(plain.constData(), size_t(plain.size())), 0x316405e2u);
    // The checksum 0x316405e2 of the plain text with its high byte first, as it stands in the
    // block. The key is derived from these four bytes, so their order matters.
    const uint8_t checksum[4] = {0x31, 0x64, 0x05, 0xe2};
    uint8_t key[16];
    indexCipherKey(checksum, key);
    QCOMPARE(hex(key, 16), QByteArray("57689a7b23f44cc47af1cc1c16f299d0"));

    // A zlib stream of 24 bytes for the plain text; its last four bytes are the same Adler-32 sum
    // as above.
    QByteArray stream = QByteArray::fromHex("789ccb48cdc9c9d751c84ead54c8cc4b49ad0000316405e2");
    fastEncrypt(reinterpret_cast<uint8_t*>(stream.data()), size_t(stream.size()), key);
    QCOMPARE(stream.toHex(), QByteArray("91465116cf7fcfbde99d51be0f838d91f9d2a5dcad82ddce"));
    // Works in place, so the stream is plain again here. The block below is built from it and
    // would not inflate if this step had failed.
    fastDecrypt(reinterpret_cast<uint8_t*>(stream.data()), size_t(stream.size()), key);
    // A whole enciphered block: type, checksum in clear, then the deciphered stream inflates.
    QByteArray block = QByteArray::fromHex("02000000316405e2") + stream;
    // No key is passed: it has to come from the checksum in bytes 4 to 7 of the block. The result
    // must equal the stream enciphered above with the explicit key, which starts after the 8 clear
    // bytes.
    encryptIndexBlock(reinterpret_cast<uint8_t*>(block.data()), size_t(block.size()));
    QCOMPARE(block.mid(8).toHex(), QByteArray("91465116cf7fcfbde99d51be0f838d91f9d2a5dcad82ddce"));
    decryptIndexBlock(reinterpret_cast<uint8_t*>(block.data()), size_t(block.size()));
    QByteArray out;
    // decodeBlock returns an error text, so an empty string means success. The third argument is
    // the size the block must unpack to, here 16 bytes.
    QCOMPARE(decodeBlock(reinterpret_cast<const uint8_t*>(block.constData()), uint64_t(block.size()),
                         uint64_t(plain.size()), out),
             QString());
    QCOMPARE(out, plain);
}

// Crosses 2 versions, 3 compressions, 4 encodings and 2 encryption settings into 48 rows. A tag
// such as "2.0-zlib-GBK-enc2" also becomes part of the pack's file name, which keeps the rows'
// files apart.
void TestMdxReader::roundTrip_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("encrypted");
    const QList<QPair<const char*, Compression>> compressions = {
        {"none", Compression::None}, {"lzo", Compression::Lzo}, {"zlib", Compression::Zlib}};
    for (const char* version : {"1.2", "2.0"})
        for (const auto& [cname, compression] : compressions)
            for (const char* encoding : {"UTF-8", "UTF-16", "GBK", "Big5"})
                for (int encrypted : {0, 2})
                    QTest::addRow("%s-%s-%s-enc%d", version, cname, encoding, encrypted)
                        << QString(version) << compression << QString(encoding) << encrypted;
}

void TestMdxReader::roundTrip() {
    QFETCH(QString, version);
    QFETCH(Compression, compression);
    QFETCH(QString, encoding);
    QFETCH(int, encrypted);
    MdxWriterOptions o;
    o.version = version;
    o.compression = compression;
    o.encoding = encoding;
    o.encrypted = encrypted;
    o.blockSize = 96;            // many blocks: first and last keys of blocks are exercised
    o.sortKeys = encrypted == 0; // half the packs in an order of their own
    // The title is given with an entity and must be read back with it resolved, as "Prova & test".
    o.title = QStringLiteral("Prova &amp; test");
    QList<MdxWriterEntry> entries = sampleEntries(encoding);
    // After this the parola words run from 39 down to 00, so a pack that keeps its own order is
    // clearly not a sorted one, and the record order check further down has something to prove.
    std::reverse(entries.begin(), entries.end());
    const QString file =
        writePack(path(QStringLiteral("rt-%1.mdx").arg(QTest::currentDataTag())), entries, o);
    QString error;
    auto mdx = MdxFile::open(file, &error);
    QVERIFY2(mdx, qPrintable(error));
    // The count shows that no headword was lost or doubled at a block boundary; the loop below
    // then checks the bodies.
    QCOMPARE(mdx->size(), size_t(entries.size()));
    QCOMPARE(mdx->title(), QStringLiteral("Prova & test"));
    for (const MdxWriterEntry& e : entries)
        QCOMPARE(bodiesOf(*mdx, e.key), QStringList{e.text});
    // Our index is sorted whatever the file's order: folded keys ascend.
    for (size_t i = 1; i < mdx->size(); ++i)
        QVERIFY(mdx->foldedKey(i - 1) <= mdx->foldedKey(i));
    // Record order is the order the records were written in.
    if (!o.sortKeys)
        for (size_t r = 0; r < mdx->size(); ++r)
            QCOMPARE(mdx->key(mdx->atRecordRank(r)), entries[int(r)].key);
    // The main-part fetch through the engine core, as mdxpack lookup answers it.
    auto pack = Pack::open(file, &error);
    QVERIFY2(pack, qPrintable(error));
    EngineCore core;
    core.setPacks({{pack, true, true}});
    // Asked in capitals, the pack must still find "casa" by folding, and the result shows the
    // headword as stored rather than as typed.
    const QJsonArray hits = core.fetchMainpart(QStringLiteral("CASA"));
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].toObject()["result_index"].toString(), QStringLiteral("casa"));
    // The stored body is "<b>casa</b> house": the meaning comes back without the markup and
    // without the repeated headword.
    QCOMPARE(hits[0].toObject()["result_mean"].toString(), QStringLiteral("house"));
}

// Characters above U+FFFF take two UTF-16 units, so "😀abc" is 5 units long but 4 characters. A
// reader that counted characters, or cut a pair in half, would misplace the end of the key.
void TestMdxReader::nonBmpUtf16Keys() {
    const QString clef = QString::fromUtf8("𝄞 chiave");
    const QString emoji = QString::fromUtf8("😀abc");
    for (const char* version : {"1.2", "2.0"}) {
        MdxWriterOptions o;
        o.version = version;
        o.encoding = "UTF-16";
        o.blockSize = 40;
        const QString file = writePack(path(QStringLiteral("nonbmp-%1.mdx").arg(version)),
                                       {text(clef, "treble clef"), text(emoji, "smile"), text("b", "bee"),
                                        text(QString::fromUtf8("𠀀"), "cjk extension b")},
                                       o);
        QString error;
        auto mdx = MdxFile::open(file, &error);
        QVERIFY2(mdx, qPrintable(error));
        QCOMPARE(bodiesOf(*mdx, clef), QStringList{"treble clef"});
        QCOMPARE(bodiesOf(*mdx, emoji), QStringList{"smile"});
        QCOMPARE(bodiesOf(*mdx, QString::fromUtf8("𠀀")), QStringList{"cjk extension b"});
        // A prefix made of the emoji alone must match its one headword and not the other keys that
        // also begin with a surrogate pair.
        const auto [lo, hi] = mdx->prefixRange(mdx->folding().fold(QString::fromUtf8("😀")));
        QCOMPARE(hi - lo, size_t(1));
        QCOMPARE(mdx->key(lo), emoji);
    }
}

// Runs the same look-ups under two sets of folding rules: the writer's defaults, then a pack whose
// header asks for case and punctuation to count.
void TestMdxReader::duplicatesAndFolding() {
    MdxWriterOptions o;
    o.blockSize = 50;
    const QString file =
        writePack(path("dup.mdx"),
                  {text("casa", "first"), text("Casa", "proper noun"), text("casa", "second"),
                   text("l'amico", "the friend"), text(QString::fromUtf8("STRASSE"), "street"),
                   text("-", "dash"), text("zebra", "zebra")},
                  o);
    QString error;
    auto pack = Pack::open(file, &error);
    QVERIFY2(pack, qPrintable(error));
    EngineCore core;
    core.setPacks({{pack, true, true}});
    QStringList bodies;
    for (const auto& v : core.fetchMainpart("casa"))
        bodies << v.toObject()["result_mainpart"].toString();
    // All three fold to "casa" and come back in the order they were given: "Casa" keeps its place
    // between the two, and exact spellings are not moved ahead.
    QCOMPARE(bodies, (QStringList{"first", "proper noun", "second"}));
    // Blanks and punctuation are ignored, case is folded (ß folds to ss), "-" stays findable.
    QCOMPARE(core.fetchMainpart("lamico").size(), 1);
    // The blank typed here and the apostrophe stored in "l'amico" are both dropped, so the two
    // meet at the same folded key.
    QCOMPARE(core.fetchMainpart("L amico").size(), 1);
    QCOMPARE(core.fetchMainpart(QString::fromUtf8("straße")).size(), 1);
    // Dropping punctuation would leave nothing of this key, so it needs the folding to keep it as
    // it is.
    QCOMPARE(core.fetchMainpart("-").size(), 1);

    // A case-sensitive pack that keeps punctuation tells them apart.
    o.keyCaseSensitive = "Yes";
    // Without stripping, "l'a" keeps its apostrophe, which is why "la" finds nothing at the end of
    // this test.
    o.stripKey = "No";
    const QString exact =
        writePack(path("exact.mdx"), {text("Roma", "city"), text("roma", "other"), text("l'a", "x")}, o);
    auto strict = Pack::open(exact, &error);
    QVERIFY2(strict, qPrintable(error));
    core.setPacks({{strict, true, true}});
    QCOMPARE(core.fetchMainpart("Roma").size(), 1);
    QCOMPARE(core.fetchMainpart("Roma")[0].toObject()["result_mainpart"].toString(), QStringLiteral("city"));
    // Neither "Roma" nor "roma" matches in capitals, and a search for "Roma" above gave one of the
    // two, not both.
    QCOMPARE(core.fetchMainpart("ROMA").size(), 0);
    QCOMPARE(core.fetchMainpart("la").size(), 0);
}

// Covers a chain, a redirect ending in a line break, a cycle, a missing target and the limit on
// the number of hops.
void TestMdxReader::redirects() {
    // The record of "b" ends in CR LF. The line break is not part of the target: otherwise "c"
    // would not be found and "a" would fail as well.
    QList<MdxWriterEntry> entries = {text("a", "@@@LINK=b"), text("b", "@@@LINK=c\r\n"),
                                     text("c", "the end"),   text("x", "@@@LINK=y"),
                                     text("y", "@@@LINK=x"), text("lost", "@@@LINK=nowhere")};
    // Links hop0 to hop1 and so on up to hop9 to hop10, which holds the text. Starting at hopN
    // therefore takes 10 - N redirects.
    for (int i = 0; i < 10; ++i)
        entries << text(QStringLiteral("hop%1").arg(i), QStringLiteral("@@@LINK=hop%1").arg(i + 1));
    entries << text("hop10", "far away");
    MdxWriterOptions o;
    o.blockSize = 64;
    auto pack = Pack::open(writePack(path("links.mdx"), entries, o), nullptr);
    QVERIFY(pack);
    auto resolvedBody = [&](const QString& key) -> QString {
        const auto [lo, hi] = pack->mdx().equalRange(pack->mdx().folding().fold(key));
        if (lo == hi) return "<no key>";
        auto r = pack->resolve(lo);
        return r ? r->body : QString("<none>");
    };
    QCOMPARE(resolvedBody("a"), QStringLiteral("the end"));
    QCOMPARE(resolvedBody("b"), QStringLiteral("the end"));
    QCOMPARE(resolvedBody("x"), QStringLiteral("<none>"));      // a cycle
    QCOMPARE(resolvedBody("lost"), QStringLiteral("<none>"));   // a missing target
    QCOMPARE(resolvedBody("hop2"), QStringLiteral("far away")); // 8 hops
    QCOMPARE(resolvedBody("hop1"), QStringLiteral("<none>"));   // 9 hops: too many
    EngineCore core;
    core.setPacks({{pack, true, true}});
    const QJsonArray a = core.fetchMainpart("a");
    QCOMPARE(a.size(), 1);
    // The result keeps the headword that was asked for, "a", while its body comes from "c" two
    // redirects away.
    QCOMPARE(a[0].toObject()["result_index"].toString(), QStringLiteral("a"));
    QCOMPARE(a[0].toObject()["result_mainpart"].toString(), QStringLiteral("the end"));
    // A redirect that cannot be resolved gives no result at all, not an empty one.
    QCOMPARE(core.fetchMainpart("x").size(), 0);
}

void TestMdxReader::styleSheetMarkers() {
    MdxWriterOptions o;
    // Three lines per style: its number, the text put before, the text put after.
    o.styleSheet = "1\n<b>\n</b>\n2\n<span class=\"i\">\n</span>\n";
    auto mdx = MdxFile::open(
        writePack(path("style.mdx"),
                  {text("w", "`1`bold\n`2`ital`9`plain`1`end"), text("v", "no markers `x`")}, o),
        nullptr);
    QVERIFY(mdx);
    // A style lasts until the next marker or the end. For `1` the closing tag lands before the
    // line break, not after it; `9` has no style, so its marker goes and "plain" stays bare.
    QCOMPARE(bodiesOf(*mdx, "w"), QStringList{"<b>bold</b>\n<span class=\"i\">ital</span>plain<b>end</b>"});
    // Backquotes around something other than a number are ordinary text and stay.
    QCOMPARE(bodiesOf(*mdx, "v"), QStringList{"no markers `x`"});
}

void TestMdxReader::mddVolumes() {
    // The length is given because the data holds zero bytes, at which a plain string constructor
    // would stop.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);
    const QString target = "\\img\\a.png";
    // MDD redirects are stored as UTF-16 bytes: 8 units for "@@@LINK=" and 10 for the target, two
    // bytes each, make 36.
    QByteArray link(reinterpret_cast<const char*>(QString("@@@LINK=" + target).utf16()),
                    (8 + target.size()) * 2);
    MdxWriterOptions o;
    o.blockSize = 16;
    writePack(path("vol.mdx"), {text("parola", "<img src=\"img/a.png\"><link href=\"a/b.css\">")}, o);
    MdxWriterOptions m = o;
    m.mdd = true;
    writePack(path("vol.mdd"), {data(target, png), data("\\a\\b.css", "body{}"), data("\\alias.png", link)},
              m);
    // A second volume, found by the number between the pack's name and the extension. Its one
    // sound must be reachable through the same pack.
    writePack(path("vol.1.mdd"), {data("\\sound\\x.mp3", QByteArray("ID3\0\0\x01", 6))}, m);
    // Files beside the pack: its own ones are named after it; the folder is shared with others.
    QDir(mDir.path()).mkpath("vol/img");
    // Each file holds its own name as content, so the bytes returned below tell which file was
    // read.
    for (const QString& name : {"vol.css", "vol/img/p.png", "side.css", "other.css", "vol.html", "vol.js",
                                "vol/page.htm", "VOL.CSS.js"}) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }
    QString error;
    auto pack = Pack::open(path("vol.mdx"), &error);
    QVERIFY2(pack, qPrintable(error));
    QCOMPARE(pack->volumes().size(), size_t(2));
    // value_or turns a missing resource into "?", which fails the comparison with a readable
    // message. The path is written as in HTML, with forward slashes and no leading one, while the
    // key is "\img\a.png".
    QCOMPARE(pack->resource("img/a.png").value_or(QByteArray("?")), png);
    QCOMPARE(pack->resource("\\IMG\\A.PNG").value_or(QByteArray("?")), png);
    QCOMPARE(pack->resource("./a/b.css").value_or(QByteArray("?")), QByteArray("body{}"));
    QCOMPARE(pack->resource("alias.png").value_or(QByteArray("?")), png); // a UTF-16 redirect
    QCOMPARE(pack->resource("sound/x.mp3").value_or(QByteArray("?")),
             QByteArray("ID3\0\0\x01", 6));                                               // the second volume
    QCOMPARE(pack->resource("vol.css").value_or(QByteArray("?")), QByteArray("vol.css")); // beside it
    // The folder "vol" has the pack's name, so files inside it count as the pack's own too, except
    // for the kinds refused below.
    QCOMPARE(pack->resource("vol/img/p.png").value_or(QByteArray("?")), QByteArray("vol/img/p.png"));
    // Not the pack's own: files of the shared folder, other packs, pages, scripts, the pack itself.
    for (const char* name : {"side.css", "other.css", "vol.html", "vol.js", "vol/page.htm", "VOL.CSS.js",
                             "style.mdx", "vol.mdd", "vol.mdx"})
        QVERIFY2(!pack->resource(name).has_value(), name);
    // The file exists at neither the asked place nor under the pack's own name; a path that climbs
    // out of the folder must give nothing.
    QVERIFY(!pack->resource("../vol.mdx").has_value());
    QVERIFY(!pack->resource("missing.png").has_value());
    // The MDD itself dumps its binary records intact.
    auto mdd = MdxFile::open(path("vol.mdd"), &error);
    QVERIFY(mdd && mdd->isMdd());
    // Folded with the MDD's own rules, which need not be those of the MDX beside it.
    const auto [lo, hi] = mdd->equalRange(mdd->folding().fold(target));
    QCOMPARE(hi - lo, size_t(1));
    QByteArray bytes;
    // recordBytes gives the record as stored, so the zero bytes in the image must come through
    // unchanged.
    QVERIFY(mdd->recordBytes(lo, bytes));
    QCOMPARE(bytes, png);
}

// The message is a part of the expected error text. It makes sure that the pack is refused for the
// intended reason and not by some earlier check.
void TestMdxReader::refused_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("header checksum") << "header-sum"
                                     << "header fails its Adler-32 check";
    QTest::newRow("key section checksum") << "preamble-sum"
                                          << "key section fails its Adler-32 check";
    QTest::newRow("corrupt key block") << "key-block"
                                       << "key block 0:";
    QTest::newRow("truncated file") << "truncate"
                                    << "run past the end of the file";
    QTest::newRow("block past the end") << "comp-size"
                                        << "record block 0 runs past the end of the file";
    QTest::newRow("unknown block type") << "block-type"
                                        << "unsupported block type 7";
    QTest::newRow("encrypted for a user") << "encrypted-1"
                                          << "encrypted for a registered user";
    QTest::newRow("version 3") << "version-3"
                               << "MDict 3.0 packs are not supported";
    QTest::newRow("unknown encoding") << "encoding"
                                      << "unsupported encoding \"KOI8-R\"";
    QTest::newRow("not a pack") << "garbage"
                                << "header";
    QTest::newRow("empty file") << "empty"
                                << "too short";
}

void TestMdxReader::refused() {
    QFETCH(QString, damage);
    QFETCH(QString, message);
    MdxWriterOptions o;
    o.blockSize = 64;
    if (damage == "encrypted-1") o.encrypted = 1;
    if (damage == "version-3") o.version = "3.0";
    // The pack is written as UTF-8 so that the header holds the exact text replaced further down;
    // the unknown encoding is put in afterwards.
    if (damage == "encoding") {
        o.encoding = "UTF-8";
        o.extraAttributes = {};
    }
    // Filled by the writer with the byte offsets of the pack's parts. They fit these bytes until
    // the encoding case below changes the header's length.
    MdxLayout layout;
    QByteArray bytes = MdxWriter::write(sampleEntries("UTF-8"), o, &layout);
    QVERIFY(!bytes.isEmpty());
    // Writes v with its high byte first, as the pack stores its numbers: for 1 << 40 the bytes are
    // 0, 0, 1, 0, 0, 0, 0, 0. All eight bytes must lie inside the buffer.
    auto patchBE64 = [&](uint64_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i)
            bytes[qsizetype(at) + i] = char(v >> (56 - 8 * i));
    };
    if (damage == "header-sum") bytes[qsizetype(layout.headerChecksum)] ^= 0x01;
    if (damage == "preamble-sum") bytes[qsizetype(layout.keySection) + 15] ^= 0x01;
    // Starts at byte 12 to leave the block's type and checksum, its first 8 bytes, as they were.
    // The block is thus recognised and fails while its content is being unpacked.
    if (damage == "key-block")
        for (int i = 12; i < 20; ++i)
            bytes[qsizetype(layout.keyBlocks) + i] = char(0xFF);
    // Everything before the record blocks stays, plus 10 bytes of the first one, so the tables
    // still read well but promise more data than the file has.
    if (damage == "truncate") bytes.truncate(qsizetype(layout.recordBlocks) + 10);
    // Gives the first record block a stored size of 2^40 bytes, far more than the file holds.
    if (damage == "comp-size") patchBE64(layout.recordIndex, uint64_t(1) << 40);
    if (damage == "block-type") bytes[qsizetype(layout.recordBlocks)] = 7;
    if (damage == "encoding") {
        const QString from = "Encoding=\"UTF-8\"", to = "Encoding=\"KOI8-R\"";
        // The header text lies between the 4-byte length at the start of the file and its
        // checksum.
        QByteArray header = bytes.mid(4, qsizetype(layout.headerChecksum) - 4);
        QString h =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(header.constData()), header.size() / 2);
        h.replace(from, to);
        QByteArray nh(reinterpret_cast<const char*>(h.utf16()), h.size() * 2);
        QByteArray rebuilt;
        // "KOI8-R" is one character longer than "UTF-8", so the header grows by 2 bytes and its
        // length must be written anew, high byte first.
        for (int i = 3; i >= 0; --i)
            rebuilt += char(uint32_t(nh.size()) >> (8 * i));
        rebuilt += nh;
        // The sum is made to fit the new header. With the old one the pack would be refused for
        // its checksum and the encoding would not be looked at. Unlike the length, it is stored
        // low byte first.
        const uint32_t sum = adler32Of(nh.constData(), size_t(nh.size()));
        for (int i = 0; i < 4; ++i)
            rebuilt += char(sum >> (8 * i));
        bytes = rebuilt + bytes.mid(qsizetype(layout.keySection));
    }
    // Read as a length, the first four bytes are 0x78787878, about two thousand million, in a file
    // of 200 bytes.
    if (damage == "garbage") bytes = QByteArray(200, 'x');
    if (damage == "empty") bytes.clear();
    const QString file = path("bad-" + damage + ".mdx");
    {
        // The inner block closes the file, so that the buffered bytes are on disk before it is
        // opened for reading.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString error;
    QVERIFY(!MdxFile::open(file, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // Pack must pass the refusal on, not open a pack without its main file.
    QVERIFY(!Pack::open(file, &error));
}

// Opens many damaged copies and uses those that open as a caller would. Wrong or missing answers
// are fine here; a crash, a hang or a refusal without a reason is not.
void TestMdxReader::damagedCopiesNeverCrash() {
    struct Variant {
        const char* version;
        Compression compression;
        int encrypted;
    };
    // Three mixes that take different paths through the reader: enciphered index with zlib, the
    // older version with LZO, and stored blocks, where nothing is unpacked.
    const Variant variants[] = {
        {"2.0", Compression::Zlib, 2}, {"1.2", Compression::Lzo, 0}, {"2.0", Compression::None, 0}};
    QList<MdxWriterEntry> entries = sampleEntries("UTF-8");
    // A redirect, so that resolve() also has one to follow in damaged data.
    entries << text("link", "@@@LINK=casa");
    int opened = 0, refused = 0;
    // Damaged records are reported on the console once each: keep the log readable.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    for (const Variant& v : variants) {
        MdxWriterOptions o;
        o.version = v.version;
        o.compression = v.compression;
        o.encrypted = v.encrypted;
        o.blockSize = 128;
        const QByteArray good = MdxWriter::write(entries, o);
        QVERIFY(!good.isEmpty());
        QList<QByteArray> copies;
        // Flips one bit in every third byte. The bit moves with the offset, 0, 3, 6, then 1 at
        // offset 9, so high and low bits of the fields are both hit.
        for (qsizetype at = 0; at < good.size(); at += 3) {
            QByteArray flipped = good;
            flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
            copies << flipped;
        }
        // Cuts the pack every 17 bytes, starting with an empty file, so that the end falls inside
        // many different structures.
        for (qsizetype cut = 0; cut < good.size(); cut += 17)
            copies << good.left(cut);
        const QString file = path("damaged.mdx");
        for (const QByteArray& copy : copies) {
            {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(copy);
            }
            QString error;
            // Declared inside the loop, as is the engine core, so that both are gone before the
            // next copy overwrites the same file.
            auto pack = Pack::open(file, &error);
            if (!pack) {
                QVERIFY(!error.isEmpty());
                ++refused;
                continue;
            }
            ++opened;
            const MdxFile& mdx = pack->mdx();
            for (size_t i = 0; i < mdx.size(); ++i) {
                QString body;
                // The result is not checked: a record that cannot be read is a fair outcome for a
                // damaged pack.
                mdx.recordText(i, body);
                pack->resolve(i);
            }
            EngineCore core;
            core.setPacks({{pack, true, true}});
            // Goes through the look-up and the three kinds of search, since each reads the index
            // or the records in its own way.
            core.fetchMainpart("casa");
            core.searchNormal("pa");
            core.searchRoot("ro");
            core.searchAll("word");
        }
    }
    qInstallMessageHandler(previous);
    // Both outcomes must occur. If no copy opened, the reads above would have been skipped; if
    // none was refused, the error path would be untested.
    QVERIFY(refused > 0);
    QVERIFY(opened > 0);
}

LUMI_TEST_CORE_MAIN(TestMdxReader)
#include "tst_mdx_reader.moc"
