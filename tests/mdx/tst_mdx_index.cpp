// SPDX-License-Identifier: GPL-3.0-or-later
// The headword index kept in the cache folder: written after the first open and mapped on the
// next, rebuilt when the pack changed, ignored when it is damaged, truncated or another pack's,
// and never needed (a cache folder that cannot be written). Every way gives the same answers.
#include "MdxWriter.h"
#include "mdx/EngineCore.h"
#include "mdx/MdxFile.h"
#include "mdx/Pack.h"
#include "mdx/PackIndex.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace lumi::mdx;

namespace {

QList<MdxWriterEntry> entriesOf(int count, const QString& tag) {
    QList<MdxWriterEntry> entries;
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("parola%1").arg(i, 4, 10, QChar('0'));
        entries.append({key, QStringLiteral("<p>%1 %2</p>").arg(key, tag), {}});
    }
    // Folding, duplicates, a redirect and keys longer than the 8-byte prefix.
    entries.append({QStringLiteral("Città"), QStringLiteral("<p>city</p>"), {}});
    entries.append({QStringLiteral("citta"), QStringLiteral("<p>plain city</p>"), {}});
    entries.append({QStringLiteral("casa"), QStringLiteral("<p>house</p>"), {}});
    entries.append({QStringLiteral("casa"), QStringLiteral("<p>house again</p>"), {}});
    entries.append({QStringLiteral("abitazione"), QStringLiteral("@@@LINK=casa"), {}});
    entries.append({QStringLiteral("precipitevolissimevolmente"), QStringLiteral("<p>very fast</p>"), {}});
    entries.append({QStringLiteral("precipitevole"), QStringLiteral("<p>fast</p>"), {}});
    return entries;
}

// True when this process maps the file (the lines of /proc/self/maps end in its path).
bool isMappedHere(const QString& file) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray path = QFile::encodeName(QFileInfo(file).canonicalFilePath());
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (!path.isEmpty() && line.endsWith(' ' + path)) return true;
    return false;
}

MdxWriterOptions smallBlocks(const QString& title = QStringLiteral("Indice")) {
    MdxWriterOptions o;
    o.blockSize = 256; // many key and record blocks
    o.title = title;
    return o;
}

// Everything a look-up reads of the index, as text: each headword with its folded key and record,
// and the ranges of a few searches.
QStringList snapshot(const MdxFile& file) {
    QStringList out;
    for (size_t i = 0; i < file.size(); ++i) {
        QString body;
        file.recordText(i, body);
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(file.key(i),
                        QString::fromUtf8(file.foldedKey(i).data(), qsizetype(file.foldedKey(i).size())))
                   .arg(file.atRecordRank(i))
                   .arg(body);
    }
    for (const QString q : {"casa", "citta", "parola0", "parola0042", "precipitevol", "zz", "a"}) {
        const std::string f = file.folding().fold(q);
        const auto [e0, e1] = file.equalRange(f);
        const auto [p0, p1] = file.prefixRange(f);
        size_t containing = 0;
        file.forEachContaining(f, [&](size_t) { return ++containing < 1000; });
        out << QStringLiteral("%1 = [%2, %3) prefix [%4, %5) containing %6")
                   .arg(q)
                   .arg(e0)
                   .arg(e1)
                   .arg(p0)
                   .arg(p1)
                   .arg(containing);
    }
    return out;
}

QByteArray engineAnswers(const QString& pack) {
    EngineCore core;
    core.makeObject(QJsonObject{{"filepath", QJsonArray{pack}}});
    QJsonArray all;
    all.append(core.searchNormal(QStringLiteral("parola00")));
    all.append(core.searchRoot(QStringLiteral("itta")));
    all.append(core.fetchMainpart(QStringLiteral("abitazione")));
    all.append(core.fetchMainpart(QStringLiteral("casa")));
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestMdxIndex : public QObject {
    Q_OBJECT
    QTemporaryDir mDir;
    QString path(const QString& name) const { return mDir.filePath(name); }

    // The reference: the index built in memory, with no cache folder to read or write.
    QStringList builtInMemory(const QString& pack) {
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        const QString blocked = path(QStringLiteral("not-a-folder"));
        writeFile(blocked, "a file where the cache folder would be");
        qputenv("XDG_CACHE_HOME", blocked.toUtf8());
        QString error;
        auto file = MdxFile::open(pack, &error);
        qputenv("XDG_CACHE_HOME", cache);
        if (!file) return {error};
        if (!file->indexPath().isEmpty()) return {QStringLiteral("an index file was written")};
        return snapshot(*file);
    }

private slots:
    void writtenOnceThenMapped();
    void rebuiltWhenPackChanges_data();
    void rebuiltWhenPackChanges();
    void untrustedIndexRebuilt_data();
    void untrustedIndexRebuilt();
    void unwritableCacheFolder();
};

// The first open builds and writes the index, the next ones map it: same answers every time.
void TestMdxIndex::writtenOnceThenMapped() {
    const QString pack = path(QStringLiteral("once.mdx"));
    QVERIFY(MdxWriter::writeFile(pack, entriesOf(300, "v1"), smallBlocks()));
    const QStringList reference = builtInMemory(pack);
    QVERIFY(reference.size() > 300);

    QString error;
    auto first = MdxFile::open(pack, &error);
    QVERIFY2(first, qPrintable(error));
    QVERIFY(!first->indexFromCache());
    const QString indexPath = first->indexPath();
    QVERIFY(indexPath.startsWith(PackIndexFile::folder() + u'/'));
    QVERIFY(PackIndexFile::folder().endsWith(QStringLiteral("/lumivocare/mdx-index")));
    QVERIFY(PackIndexFile::folder().startsWith(QString::fromUtf8(qgetenv("XDG_CACHE_HOME"))));
    QVERIFY(QFileInfo(indexPath).isFile());
    // The pack indexed anew reads its headwords from the file it wrote, as a later open does: it
    // keeps no copy of the whole index in memory.
    QVERIFY(isMappedHere(indexPath));
    QCOMPARE(snapshot(*first), reference);
    const QDateTime written = QFileInfo(indexPath).lastModified();

    auto second = MdxFile::open(pack, &error);
    QVERIFY2(second, qPrintable(error));
    QVERIFY(second->indexFromCache());
    QCOMPARE(second->indexPath(), indexPath);
    QCOMPARE(snapshot(*second), reference);
    QCOMPARE(QFileInfo(indexPath).lastModified(), written);
    // No temporary files are left beside it.
    QCOMPARE(
        QDir(PackIndexFile::folder()).entryList(QDir::Files).filter(QFileInfo(indexPath).baseName()).size(),
        1);

    // The engine answers alike from the mapped index and from one built anew.
    const QByteArray mapped = engineAnswers(pack);
    QVERIFY(QFile::remove(indexPath));
    QCOMPARE(engineAnswers(pack), mapped);
    QVERIFY(mapped.contains("house again"));
}

void TestMdxIndex::rebuiltWhenPackChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("size: one headword more") << "size";
    QTest::newRow("modification time only") << "mtime";
    QTest::newRow("header, same size and time") << "header";
    QTest::newRow("records, same size and time") << "records";
}

// A pack that changed after its index was written gets a new index, and the answers of the
// pack as it is now.
void TestMdxIndex::rebuiltWhenPackChanges() {
    QFETCH(QString, change);
    const QString pack = path(change + QStringLiteral(".mdx"));
    // Stored records keep the pack's size when only their bytes change.
    auto options = [&](const QString& title) {
        MdxWriterOptions o = smallBlocks(title);
        if (change == "records") o.compression = Compression::None;
        return o;
    };
    QVERIFY(MdxWriter::writeFile(pack, entriesOf(200, "old"), options(QStringLiteral("Titolo A"))));
    QString error;
    QVERIFY(MdxFile::open(pack, &error));
    QVERIFY(MdxFile::open(pack, &error)->indexFromCache());
    struct stat before {};
    QCOMPARE(stat(QFile::encodeName(pack).constData(), &before), 0);

    if (change == "size") {
        QVERIFY(MdxWriter::writeFile(pack, entriesOf(201, "old"), options(QStringLiteral("Titolo A"))));
    } else if (change == "mtime") {
        const timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec - 3600, before.st_mtim.tv_nsec}};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(pack).constData(), times, 0), 0);
    } else {
        // Same length, other bytes: a title of the same length, or records ("new" for "old").
        const bool header = change == "header";
        QVERIFY(
            MdxWriter::writeFile(pack, entriesOf(200, header ? "old" : "new"),
                                 options(header ? QStringLiteral("Titolo B") : QStringLiteral("Titolo A"))));
        // To the nanosecond, as it was.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(pack).constData(), times, 0), 0);
    }
    const QStringList reference = builtInMemory(pack);
    auto reopened = MdxFile::open(pack, &error);
    QVERIFY2(reopened, qPrintable(error));
    if (change == "records") {
        // The records are no part of the index: it still fits, and reads the new records.
        QVERIFY(reopened->indexFromCache());
        QVERIFY(reference.join(u'\n').contains(QStringLiteral("parola0001 new")));
    } else {
        QVERIFY(!reopened->indexFromCache());
    }
    QCOMPARE(snapshot(*reopened), reference);
    if (change == "header") QCOMPARE(reopened->title(), QStringLiteral("Titolo B"));
    QVERIFY(MdxFile::open(pack, &error)->indexFromCache());
}

void TestMdxIndex::untrustedIndexRebuilt_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("random bytes") << "random";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("longer than it says") << "longer";
    QTest::newRow("a byte of the header") << "header";
    QTest::newRow("a byte of the headwords") << "body";
    QTest::newRow("a valid index of another pack") << "foreign";
}

// An index file that is not exactly the one written for this pack is ignored and written anew.
void TestMdxIndex::untrustedIndexRebuilt() {
    QFETCH(QString, damage);
    const QString pack = path(QStringLiteral("damaged-%1.mdx").arg(damage));
    QVERIFY(MdxWriter::writeFile(pack, entriesOf(250, "mine"), smallBlocks()));
    const QStringList reference = builtInMemory(pack);
    QString error;
    auto first = MdxFile::open(pack, &error);
    QVERIFY2(first, qPrintable(error));
    const QString indexPath = first->indexPath();
    first.reset();
    QFile f(indexPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    QVERIFY(bytes.size() > 1000);

    if (damage == "random") {
        for (char& c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
    } else if (damage == "empty") {
        bytes.clear();
    } else if (damage == "truncated") {
        bytes.chop(bytes.size() / 3);
    } else if (damage == "longer") {
        bytes += QByteArray(64, '\0');
    } else if (damage == "header") {
        bytes[40] = char(bytes[40] ^ 0x10);
    } else if (damage == "body") {
        bytes[bytes.size() - 5] = char(bytes[bytes.size() - 5] ^ 0x01);
    } else if (damage == "foreign") {
        // Another pack with as many headwords, whose index is valid for that pack.
        const QString other = path(QStringLiteral("other-%1.mdx").arg(damage));
        QVERIFY(MdxWriter::writeFile(other, entriesOf(250, "else"), smallBlocks(QStringLiteral("Altro"))));
        auto otherFile = MdxFile::open(other, &error);
        QVERIFY2(otherFile, qPrintable(error));
        QFile o(otherFile->indexPath());
        QVERIFY(o.open(QIODevice::ReadOnly));
        bytes = o.readAll();
    }
    QVERIFY(writeFile(indexPath, bytes));

    auto reopened = MdxFile::open(pack, &error);
    QVERIFY2(reopened, qPrintable(error));
    QVERIFY(!reopened->indexFromCache());
    QCOMPARE(snapshot(*reopened), reference);
    // The file was written anew, and the next open maps it.
    auto again = MdxFile::open(pack, &error);
    QVERIFY2(again, qPrintable(error));
    QVERIFY(again->indexFromCache());
    QCOMPARE(snapshot(*again), reference);
}

// Without a cache folder that can be written, packs open and answer as before.
void TestMdxIndex::unwritableCacheFolder() {
    const QString pack = path(QStringLiteral("nocache.mdx"));
    QVERIFY(MdxWriter::writeFile(pack, entriesOf(120, "x"), smallBlocks()));
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    const QString blocked = path(QStringLiteral("blocked"));
    QVERIFY(writeFile(blocked, "a file, not a folder"));
    qputenv("XDG_CACHE_HOME", blocked.toUtf8());
    QString error;
    auto file = Pack::open(pack, &error);
    QVERIFY2(file, qPrintable(error));
    QVERIFY(file->mdx().indexPath().isEmpty());
    QVERIFY(!file->mdx().indexFromCache());
    const QStringList answers = snapshot(file->mdx());
    qputenv("XDG_CACHE_HOME", cache);
    QCOMPARE(answers, builtInMemory(pack));
    QVERIFY(answers.join(u'\n').contains(QStringLiteral("casa = [")));
}

LUMI_TEST_CORE_MAIN(TestMdxIndex)
#include "tst_mdx_index.moc"
