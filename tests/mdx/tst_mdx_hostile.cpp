// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile packs written at test time: key blocks that are zip bombs or lie about their sizes, a
// StyleSheet whose empty opening texts made the substitution quadratic, redirects that kept
// re-inflating one huge record block. Outside the sanitized build the test process runs under an
// address-space limit, so a pack that makes the reader allocate without bound fails the test.
#include "MdxWriter.h"
#include "mdx/BlockCache.h"
#include "mdx/BlockCodec.h"
#include "mdx/EngineCore.h"
#include "mdx/MdxFile.h"
#include "mdx/Pack.h"
#include "mdx/StyleSheet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>
#include <sys/resource.h>

using namespace lumi::mdx;

namespace {

constexpr uint64_t kMiB = 1ull << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitMemory = false; // the sanitizer reserves terabytes of shadow space
#else
constexpr bool kLimitMemory = true;
#endif

// The process's address space now, from /proc.
uint64_t addressSpace() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

MdxRawBlock keyBlock(const QList<QPair<QString, uint64_t>>& keys) {
    const QByteArray plain = MdxWriter::keyBlockData(keys, MdxWriterOptions());
    return {encodeBlock(plain, Compression::Zlib), uint64_t(plain.size()), uint64_t(keys.size()),
            keys.first().first, keys.last().first};
}

MdxRawBlock recordBlock(const QByteArray& plain) {
    return {encodeBlock(plain, Compression::Zlib), uint64_t(plain.size()), 0, {}, {}};
}

} // namespace

class TestMdxHostile : public QObject {
    Q_OBJECT
    QTemporaryDir mDir;

    QString save(const QString& name, const QByteArray& bytes) {
        const QString file = mDir.filePath(name);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qWarning() << "cannot write" << file;
        return file;
    }

private slots:
    void initTestCase();
    void keySectionRefused_data();
    void keySectionRefused();
    void recordBlockBounded();
    void styleSheetLinear_data();
    void styleSheetLinear();
    void redirectsReadHugeBlockOnce();
    void answersBounded();
    void prefixSearchBounded();
    void cacheKeepsBlocksInUse();
};

void TestMdxHostile::initTestCase() {
    QVERIFY(mDir.isValid());
    // The index files of the packs go to a cache folder of the test's own.
    qputenv("XDG_CACHE_HOME", mDir.filePath(QStringLiteral("cache")).toUtf8());
    if (!kLimitMemory) return;
    // Few malloc arenas, so the worker threads do not reserve address space of their own.
    mallopt(M_ARENA_MAX, 2);
    const uint64_t now = addressSpace();
    QVERIFY(now > 0);
    const rlimit limit{rlim_t(now + 1280 * kMiB), rlim_t(now + 1280 * kMiB)};
    QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
}

void TestMdxHostile::keySectionRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty headwords, 256 MiB a block") << "bomb"
                                                      << "headwords in";
    QTest::newRow("many blocks of empty headwords") << "bombs"
                                                    << "headwords in";
    QTest::newRow("few headwords in a huge block") << "few"
                                                   << "bytes for 3 headwords";
    QTest::newRow("long keys inflating a thousandfold") << "long"
                                                        << "claim to inflate from";
    QTest::newRow("inflates past its declared size") << "liar"
                                                     << "wrong size";
    QTest::newRow("declares more than zlib can hold") << "ratio"
                                                      << "more than its compression can hold";
    QTest::newRow("padded blocks of empty headwords") << "padded"
                                                      << "MiB for";
}

// Each pack is refused at open, with a message, before the blocks are inflated.
void TestMdxHostile::keySectionRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QByteArray zero(1, '\0');
    const uint64_t emptyEntry = 9; // an 8-byte id and the terminator of an empty key
    QList<MdxRawBlock> keys;
    if (kind == "bomb" || kind == "bombs") {
        const uint64_t plain = (256 * kMiB / emptyEntry) * emptyEntry;
        const MdxRawBlock bomb{
            MdxWriter::repeatedZlibBlock({}, zero, plain), plain, plain / emptyEntry, {}, {}};
        for (int i = 0; i < (kind == "bomb" ? 1 : 8); ++i)
            keys.append(bomb);
    } else if (kind == "few") {
        keys.append({MdxWriter::repeatedZlibBlock({}, zero, 64 * kMiB), 64 * kMiB, 3, {}, {}});
    } else if (kind == "long") {
        const QByteArray entry = QByteArray(8, '\0') + QByteArray(1000, 'a') + zero;
        const uint64_t count = 16 * kMiB / uint64_t(entry.size());
        const QString key(1000, u'a');
        keys.append({MdxWriter::repeatedZlibBlock({}, entry, count * uint64_t(entry.size())),
                     count * uint64_t(entry.size()), count, key, key});
    } else if (kind == "liar") {
        // Declares 64 KiB of empty headwords; the stream holds 256 MiB of them.
        const uint64_t declared = (64 * 1024 / emptyEntry) * emptyEntry;
        keys.append(
            {MdxWriter::repeatedZlibBlock({}, zero, 256 * kMiB), declared, declared / emptyEntry, {}, {}});
    } else if (kind == "padded") {
        // Three million empty headwords, the stream padded to a byte a headword: building their
        // index would take far more than the blocks' stored size.
        const uint64_t count = 3000000;
        MdxRawBlock b{
            MdxWriter::repeatedZlibBlock({}, zero, count * emptyEntry), count * emptyEntry, count, {}, {}};
        b.stored += QByteArray(qsizetype(count) - b.stored.size() + 8, '\0');
        keys.append(b);
    } else if (kind == "ratio") {
        MdxRawBlock b = keyBlock({{QStringLiteral("a"), 0}});
        b.plainSize = uint64_t(b.stored.size()) * 2000;
        b.entries = 10;
        keys.append(b);
    }
    const QByteArray bytes =
        MdxWriter::writeBlocks(keys, {recordBlock(QByteArray("<p>a</p>\0", 9))}, MdxWriterOptions());
    QVERIFY(bytes.size() < 4 * qsizetype(kMiB));
    const QString file = save(kind + ".mdx", bytes);

    QString error;
    QVERIFY(!MdxFile::open(file, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // The engine leaves the pack out and answers without it.
    EngineCore core;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("pack left out: .*" + QRegularExpression::escape(message)));
    QCOMPARE(core.makeObject(QJsonObject{{"filepath", QJsonArray{file}}}).size(), 0);
    QVERIFY(core.fetchMainpart(QStringLiteral("a")).isEmpty());
}

// A record block is never inflated past what the record index declares.
void TestMdxHostile::recordBlockBounded() {
    // The stream holds 256 MiB, the index declares 64 KiB: reading the record is refused.
    const QByteArray head = QByteArray("<p>a</p>") + QByteArray(1, '\0');
    MdxRawBlock records{
        MdxWriter::repeatedZlibBlock(head, QByteArray("x"), 256 * kMiB), 64 * 1024, 0, {}, {}};
    const QString file =
        save("record-liar.mdx",
             MdxWriter::writeBlocks({keyBlock({{QStringLiteral("a"), 0}})}, {records}, MdxWriterOptions()));
    QString error;
    auto pack = Pack::open(file, &error);
    QVERIFY2(pack, qPrintable(error));
    QString text;
    QVERIFY(!pack->mdx().recordText(0, text, &error));
    QVERIFY2(error.contains("wrong size"), qPrintable(error));
    QCOMPARE(pack->mdx().cache().count(), size_t(0));

    // A record block that declares more than its compression can expand to is refused at open.
    MdxRawBlock claims = recordBlock(head);
    claims.plainSize = 200 * kMiB;
    const QString big =
        save("record-claims.mdx",
             MdxWriter::writeBlocks({keyBlock({{QStringLiteral("a"), 0}})}, {claims}, MdxWriterOptions()));
    QVERIFY(!MdxFile::open(big, &error));
    QVERIFY2(error.contains("record block 0: a block of"), qPrintable(error));
}

void TestMdxHostile::styleSheetLinear_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty begin, end before the breaks") << "1\n\n</i>"
                                                        << "`1`a\n`1`\n\n`1`b"
                                                        << "a</i></i>\n\n\nb</i>";
    QTest::newRow("end with its own break") << "1\n<i>\n</i>&#10;"
                                            << "`1`a\n`2`b"
                                            << "<i>a</i>\n\nb";
    QTest::newRow("begin of breaks only") << "1\n&#10;\n\n2\n\n</b>"
                                          << "`1``2`x\n"
                                          << "\nx</b>\n";
    QTest::newRow("first of a repeated number") << "3\n<u>\n</u>\n3\n<s>\n</s>"
                                                << "`3`x"
                                                << "<u>x</u>";
}

// The substitution is linear: a megabyte of markers over an ever longer run of line breaks, the
// case that took minutes, comes back at once and right.
void TestMdxHostile::styleSheetLinear() {
    QFETCH(QString, sheet);
    QFETCH(QString, record);
    QFETCH(QString, expected);
    QCOMPARE(StyleSheet(sheet).apply(record), expected);

    const int markers = 300000;
    QList<MdxWriterEntry> entries = {{QStringLiteral("a"), QStringLiteral("`1`\n").repeated(markers), {}}};
    MdxWriterOptions o;
    o.styleSheet = QStringLiteral("1\n\n</i>");
    const QString file = mDir.filePath(QStringLiteral("style.mdx"));
    QVERIFY(MdxWriter::writeFile(file, entries, o));
    QVERIFY(QFileInfo(file).size() < 16 * 1024);
    EngineCore core;
    QCOMPARE(core.makeObject(QJsonObject{{"filepath", QJsonArray{file}}}).size(), 1);
    const QJsonArray found = core.fetchMainpart(QStringLiteral("a"));
    QCOMPARE(found.size(), 1);
    const QString body = found[0].toObject().value("result_mainpart").toString();
    QCOMPARE(body, QStringLiteral("</i>").repeated(markers) + QStringLiteral("\n").repeated(markers));
}

// 200 entries of one headword redirect out of a 48 MiB record block into a small one: the huge
// block is inflated once for the whole look-up, and only a bounded number of entries is resolved.
void TestMdxHostile::redirectsReadHugeBlockOnce() {
    const int redirects = 200;
    const QByteArray link("@@@LINK=y\r\n\0", 12);
    const uint64_t bigSize = 48 * kMiB;
    QList<QPair<QString, uint64_t>> keys;
    for (int i = 0; i < redirects; ++i)
        keys.append({QStringLiteral("x"), uint64_t(i) * uint64_t(link.size())});
    keys.append({QStringLiteral("y"), bigSize});
    keys.append({QStringLiteral("zz"), uint64_t(redirects) * uint64_t(link.size())}); // the filler
    const QByteArray target("<p>target</p>\0", 14);
    const QList<MdxRawBlock> records = {
        {MdxWriter::repeatedZlibBlock(link.repeated(redirects), QByteArray("filler "), bigSize),
         bigSize,
         0,
         {},
         {}},
        recordBlock(target)};
    const QString file =
        save("redirects.mdx", MdxWriter::writeBlocks({keyBlock(keys)}, records, MdxWriterOptions()));
    QVERIFY(QFileInfo(file).size() < 2 * qsizetype(kMiB));

    QString error;
    auto pack = Pack::open(file, &error);
    QVERIFY2(pack, qPrintable(error));
    const MdxFile& mdx = pack->mdx();
    const auto [lo, hi] = mdx.equalRange(mdx.folding().fold(QStringLiteral("x")));
    QCOMPARE(int(hi - lo), redirects);
    {
        RecordReading reading;
        for (size_t i = lo; i < lo + size_t(Pack::kMaxEntriesPerHeadword); ++i) {
            auto resolved = pack->resolve(i, &error, &reading);
            QVERIFY2(resolved, qPrintable(error));
            QCOMPARE(resolved->body, QStringLiteral("<p>target</p>"));
        }
        QCOMPARE(reading.inflatedBytes(), bigSize + uint64_t(target.size()));
        QCOMPARE(reading.hops, Pack::kMaxEntriesPerHeadword);
    }
    // The engine's look-up: one record (every entry leads to the same one), the rest left out.
    EngineCore core;
    core.setPacks({{pack, true, true}});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has 200 entries; only the first 64 are read"));
    const QJsonArray found = core.fetchMainpart(QStringLiteral("x"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].toObject().value("result_mainpart").toString(), QStringLiteral("<p>target</p>"));
}

// A record too large to be an entry is left out, and an answer stops growing at its budget.
void TestMdxHostile::answersBounded() {
    {
        const QByteArray head("<p>a</p>\0", 9);
        const uint64_t size = uint64_t(head.size()) + 20 * kMiB;
        const QList<MdxRawBlock> records = {
            {MdxWriter::repeatedZlibBlock(head, QByteArray("b"), size), size, 0, {}, {}}};
        const QString file =
            save("huge-record.mdx",
                 MdxWriter::writeBlocks({keyBlock({{"a", 0}, {"big", 9}})}, records, MdxWriterOptions()));
        EngineCore core;
        QCOMPARE(core.makeObject(QJsonObject{{"filepath", QJsonArray{file}}}).size(), 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the record of \"big\" takes 20 MiB"));
        QVERIFY(core.fetchMainpart(QStringLiteral("big")).isEmpty());
        QCOMPARE(core.fetchMainpart(QStringLiteral("a")).size(), 1);
        const auto all = core.searchAll(QStringLiteral("b"));
        QVERIFY(all && all->isEmpty());
    }
    // Five headwords of 12 Mi characters each: two fit in an answer.
    const uint64_t each = 12 * kMiB;
    const QByteArray record = QByteArray(qsizetype(each) - 1, 'a') + QByteArray(1, '\0');
    QList<QPair<QString, uint64_t>> keys;
    for (uint64_t k = 0; k < 5; ++k)
        keys.append({QStringLiteral("p%1").arg(k), k * each});
    const QList<MdxRawBlock> records = {
        {MdxWriter::repeatedZlibBlock({}, record, 5 * each), 5 * each, 0, {}, {}}};
    const QString file =
        save("long-answers.mdx", MdxWriter::writeBlocks({keyBlock(keys)}, records, MdxWriterOptions()));
    EngineCore core;
    QCOMPARE(core.makeObject(QJsonObject{{"filepath", QJsonArray{file}}}).size(), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the answer reached 64 MiB of text"));
    const QJsonArray found = core.searchNormal(QStringLiteral("p"));
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[0].toObject().value("result_mainpart").toString().size(), qsizetype(each) - 1);
}

// A prefix search reads a few blocks: 200 headwords spread over record blocks of 60 MiB make it
// inflate the first block and leave the rest out, and an entry pack whose blocks are larger than
// a look-up may inflate is refused at open.
void TestMdxHostile::prefixSearchBounded() {
    auto pack = [&](const QString& name, int blocks, uint64_t blockSize) {
        QList<QPair<QString, uint64_t>> keys;
        QList<MdxRawBlock> records;
        const int perBlock = 200 / blocks;
        for (int b = 0; b < blocks; ++b) {
            QByteArray head;
            for (int k = 0; k < perBlock; ++k) {
                const QString key = QStringLiteral("w0%1").arg(b * perBlock + k, 3, 10, QChar('0'));
                keys.append({key, uint64_t(b) * blockSize + uint64_t(head.size())});
                head += "<p>" + key.toLatin1() + "</p>" + QByteArray(1, '\0');
            }
            // The rest of the block is one long record of a headword of its own.
            keys.append({QStringLiteral("zz%1").arg(b), uint64_t(b) * blockSize + uint64_t(head.size())});
            records.append(
                {MdxWriter::repeatedZlibBlock(head, QByteArray("filler "), blockSize), blockSize, 0, {}, {}});
        }
        std::sort(keys.begin(), keys.end());
        return save(name, MdxWriter::writeBlocks({keyBlock(keys)}, records, MdxWriterOptions()));
    };
    const QString huge = pack(QStringLiteral("prefix-huge.mdx"), 2, 256 * kMiB);
    QVERIFY(QFileInfo(huge).size() < 1024 * 1024);
    QString error;
    QVERIFY(!MdxFile::open(huge, &error));
    QVERIFY2(error.contains("record block 0 holds 256 MiB, more than a look-up may inflate (64 MiB)"),
             qPrintable(error));

    const QString spread = pack(QStringLiteral("prefix-spread.mdx"), 4, 60 * kMiB);
    EngineCore core;
    QCOMPARE(core.makeObject(QJsonObject{{"filepath", QJsonArray{spread}}}).size(), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the look-up would inflate more than 64 MiB"));
    const QJsonArray found = core.searchNormal(QStringLiteral("w0"));
    QCOMPARE(found.size(), 50);
    QCOMPARE(found[0].toObject().value("result_mainpart").toString(), QStringLiteral("<p>w0000</p>"));
    QCOMPARE(found[49].toObject().value("result_index").toString(), QStringLiteral("w0049"));
}

// Eviction passes over a block someone still holds, and takes it once it is let go.
void TestMdxHostile::cacheKeepsBlocksInUse() {
    BlockCache cache(1024);
    auto big = std::make_shared<const QByteArray>(4096, 'b');
    cache.insert(1, big);
    cache.insert(2, std::make_shared<const QByteArray>(16, 's'));
    QVERIFY(cache.find(1));
    QCOMPARE(cache.count(), size_t(2));
    big.reset();
    cache.insert(3, std::make_shared<const QByteArray>(16, 't'));
    QVERIFY(!cache.find(1));
    QCOMPARE(cache.count(), size_t(1));
    QVERIFY(cache.find(3));
}

QTEST_GUILESS_MAIN(TestMdxHostile)
#include "tst_mdx_hostile.moc"
