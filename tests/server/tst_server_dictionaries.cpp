// SPDX-License-Identifier: GPL-3.0-or-later
// The server's dictd reader on databases written at test time: dictzip chunks, plain and
// whole-gzip data files, broken input, and the word-by-word translation built on them.
#include "DictdDatabase.h"
#include "DictionaryShelf.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <zlib.h>

using namespace lumi::server;

namespace {

// Writes a number in base 64, most significant digit first and without padding, the form the index
// uses for offsets and lengths. Each pass puts the next digit in front, so 31 gives "f" and 64
// gives "BA".
std::string number(uint64_t v) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The body runs before the test so that 0 still yields one digit, "A"; the first article's
    // offset depends on it.
    do {
        out.insert(out.begin(), a[v % 64]);
        v /= 64;
    } while (v);
    return out;
}

// Appends the low 16 bits, low byte first, the byte order of gzip header fields. Larger values
// lose their upper bits, so chunk lengths, sizes and counts must stay below 65536.
void put16(std::string& s, unsigned v) {
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}

// Deflates the text in chunks of chunkLength, each ended by a full flush, as dictzip does.
std::string dictzip(const std::string& text, unsigned chunkLength) {
    std::vector<std::string> chunks;
    // One raw deflate stream (negative window bits) runs through all chunks. A full flush ends on
    // a byte boundary and drops the history, so a reader can start inflating at any chunk.
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    for (size_t pos = 0; pos < text.size(); pos += chunkLength) {
        const std::string part = text.substr(pos, chunkLength);
        // The spare room lets a single deflate call take the whole part and finish its flush;
        // incompressible or tiny parts can grow.
        std::string out(part.size() * 2 + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        zs.avail_in = uInt(part.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, pos + chunkLength >= text.size() ? Z_FINISH : Z_FULL_FLUSH);
        out.resize(out.size() - zs.avail_out);
        chunks.push_back(out);
    }
    deflateEnd(&zs);
    std::string extra = "RA";
    // The subfield length counts the three 16-bit values that follow (6 bytes) plus two bytes for
    // each chunk size.
    put16(extra, unsigned(6 + 2 * chunks.size()));
    put16(extra, 1);
    put16(extra, chunkLength);
    put16(extra, unsigned(chunks.size()));
    for (const auto& c : chunks)
        put16(extra, unsigned(c.size()));
    // The explicit length 10 keeps the zero bytes, at which a plain C string would end. The fourth
    // byte, 4, announces the extra field holding the chunk table.
    std::string file = std::string("\x1f\x8b\x08\x04\0\0\0\0\x02\x03", 10);
    put16(file, unsigned(extra.size()));
    file += extra;
    for (const auto& c : chunks)
        file += c;
    file += std::string(8, '\0'); // trailer, not checked by readers of chunks
    return file;
}

std::string gzipWhole(const std::string& text) {
    std::string out(text.size() * 2 + 64, '\0');
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer itself. No extra
    // field is set, so the result has no chunk table.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = uInt(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
}

struct Article {
    std::string headword;
    std::string text;
};

// Writes "<name>.index" and the data file; answers the article texts in file order.
void writeDatabase(const QString& dir, const QString& name, const std::vector<Article>& articles,
                   const QString& kind, const std::string& extraIndexLines = {}) {
    std::string data, index;
    for (const auto& a : articles) {
        // The offset is the size of the data before this article is appended, and both numbers
        // count UTF-8 bytes, not characters. The "casa" article takes 31 bytes, so "città" starts
        // at 31, written "f".
        index += a.headword + "\t" + number(data.size()) + "\t" + number(a.text.size()) + "\n";
        data += a.text;
    }
    index = "00databaseinfo\tA\tB\n" + index + extraIndexLines;
    QFile i(dir + "/" + name + ".index");
    // QVERIFY leaves the function with a bare return, so this helper has to return void.
    QVERIFY(i.open(QIODevice::WriteOnly));
    i.write(index.data(), qint64(index.size()));
    const QString dataName = dir + "/" + name + (kind == "plain" ? ".dict" : ".dict.dz");
    QFile d(dataName);
    QVERIFY(d.open(QIODevice::WriteOnly));
    // With chunks of 40 bytes the 163 bytes of Italian text fill five chunks, and every article
    // but "casa" crosses a chunk border, so reading has to join pieces.
    const std::string bytes = kind == "plain" ? data : kind == "whole" ? gzipWhole(data) : dictzip(data, 40);
    d.write(bytes.data(), qint64(bytes.size()));
}

// The order is deliberately kept as written, not alphabetical, so lookups are tested on an
// unsorted index.
const std::vector<Article> kItalian = {
    {"casa", "casa /kˈaza/\n1. house\n2. home\n"},
    {"città", "città /tʃitˈta/\n1. city, town\n"},
    {"libro", "libro /lˈibro/\n1. book\n"},
    {"abbandonare", "abbandonare /abbandonˈare/\n1. to abandon, to leave\n"},
    {"Roma", "Roma /rˈoma/ <n>\nRome\n"},
};

} // namespace

class TestServerDictionaries : public QObject {
    Q_OBJECT
private slots:
    void readsEveryArticle_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dictzip chunks") << "dictzip";
        QTest::newRow("plain") << "plain";
        QTest::newRow("gzip without chunk table") << "whole";
    }
    void readsEveryArticle() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // One extra line has no tabs, the other has an offset made of characters outside the
        // number alphabet.
        writeDatabase(dir.path(), "freedict-ita-eng", kItalian, kind,
                      "broken line without tabs\nbad\t!!\tA\n");
        auto db = DictdDatabase::open(dir.path(), "freedict-ita-eng");
        QVERIFY(db);
        QCOMPARE(db->entries().size(), kItalian.size()); // the database info and bad lines are left out
        for (const auto& a : kItalian) {
            // The upper-case query makes the lookup fold case, including the accented letter in
            // "CITTÀ".
            const auto found = db->find(QString::fromStdString(a.headword).toUpper());
            QCOMPARE(found.size(), size_t(1));
            QCOMPARE(db->article(*found[0]), std::optional<QString>(QString::fromStdString(a.text)));
        }
    }

    void brokenFilesAreRefusedWithoutCrash() {
        QTemporaryDir dir;
        QVERIFY(!DictdDatabase::open(dir.path(), "missing"));
        writeDatabase(dir.path(), "freedict-ita-eng", kItalian, "dictzip");
        // Cut the data file short: the articles past the cut are unreadable, the rest still read.
        QFile d(dir.path() + "/freedict-ita-eng.dict.dz");
        QVERIFY(d.open(QIODevice::ReadWrite));
        const qint64 size = d.size();
        // The 30 bytes cover the 8-byte trailer and the last 22 bytes of compressed data. "Roma"
        // lies in the last two chunks and is lost, while "casa" sits wholly in the first.
        QVERIFY(d.resize(size - 30));
        d.close();
        auto db = DictdDatabase::open(dir.path(), "freedict-ita-eng");
        QVERIFY(db);
        QVERIFY(db->article(*db->find("casa")[0]));
        QVERIFY(!db->article(*db->find("Roma")[0]));
        // Garbage where the compressed data should be.
        QFile g(dir.path() + "/freedict-fra-eng.dict.dz");
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(QByteArray("\x1f\x8b\x08\x00\0\0\0\0\0\x03garbage-garbage", 25));
        g.close();
        // A valid index is put beside the garbage, so the refusal can only come from the data
        // file.
        QFile::copy(dir.path() + "/freedict-ita-eng.index", dir.path() + "/freedict-fra-eng.index");
        QVERIFY(!DictdDatabase::open(dir.path(), "freedict-fra-eng"));
    }

    void parsesArticles() {
        const Gloss g = parseFreedictArticle(QStringLiteral("casa /kˈaza/ <n, fem>\n1. house\n2. home\n"));
        QCOMPARE(g.headword, "casa");
        QCOMPARE(g.pronunciation, QStringLiteral("kˈaza"));
        QCOMPARE(g.senses, (QStringList{"house", "home"}));
        // The wrapped definition must be joined with one space, the quoted example and synonyms
        // dropped, and the senses of noun and verb gathered into one list of three.
        const Gloss w =
            parseWordnetArticle("house\n    n 1: a dwelling that serves as living quarters for one or more\n "
                                "        families; \"he has a house\" [syn: {house}]\n    2: the members of "
                                "a business\n    v 1: contain or cover\n");
        QCOMPARE(w.senses.size(), 3);
        QCOMPARE(w.senses[0], "a dwelling that serves as living quarters for one or more families");
        QCOMPARE(firstAlternative("to abandon (a place), to leave"), "to abandon");
    }

    void translatesThroughTheDatabases() {
        QTemporaryDir dir;
        writeDatabase(dir.path(), "freedict-ita-eng", kItalian, "dictzip");
        writeDatabase(dir.path(), "freedict-fra-eng", {{"maison", "maison /mɛzɔ̃/\n1. house\n"}}, "plain");
        DictionaryShelf shelf(dir.path());
        QVERIFY(!shelf.usesFallback("it"));
        QVERIFY(!shelf.usesFallback("fr"));
        QVERIFY(shelf.usesFallback("en"));                                                  // no WordNet here
        QCOMPARE(shelf.translateWord("case", "it", "en"), std::optional<QString>("house")); // plural
        // Only an Italian-English database exists, so this direction has to search the
        // translations for "house" and return the headword.
        QCOMPARE(shelf.translateWord("house", "en", "it"), std::optional<QString>("casa"));
        QCOMPARE(shelf.translateWord("houses", "en", "fr"), std::optional<QString>("maison"));
        // No database links Italian and French directly; "casa" reaches "maison" through the
        // shared English "house".
        QCOMPARE(shelf.translateWord("casa", "it", "fr"), std::optional<QString>("maison"));
        // The match is the second alternative of "to abandon, to leave", found without its "to".
        QCOMPARE(shelf.translateWord("leave", "en", "it"), std::optional<QString>("abbandonare"));
        QVERIFY(!shelf.translateWord("zorglub", "it", "en"));
        QVERIFY(shelf.learnerWords("it").contains("casa"));
        QVERIFY(!shelf.learnerWords("it").contains("Roma")); // names are no learner words
    }
};

LUMI_TEST_CORE_MAIN(TestServerDictionaries)
#include "tst_server_dictionaries.moc"
