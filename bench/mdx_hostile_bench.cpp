// SPDX-License-Identifier: GPL-3.0-or-later
// The MDX engine against hostile packs written at run time: key blocks that are zip bombs of empty
// headwords (one block of 256 MiB in a 261 KB file, eight in a 2 MB file), a StyleSheet whose
// empty opening text made the substitution quadratic, and 12 or 200 redirects out of a 256 MiB
// record block (refused at open since an entry pack's blocks may not exceed what a look-up may
// inflate), and 200 headwords "w0…" spread over two record blocks of 256 MiB (a 0.8 MB pack,
// refused likewise) or four of 60 MiB for a prefix search, with short records or long ones. For each: opening
// the pack and one look-up, with the time and the peak memory of the process while it ran (the high-water
// mark of resident memory, reset before each run).
#include "MdxWriter.h"
#include "mdx/BlockCodec.h"
#include "mdx/EngineCore.h"
#include "mdx/MdxFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumi::mdx;

namespace {

constexpr uint64_t kMiB = 1ull << 20;

struct Hostile {
    std::string name;
    QString path;
    QString headword; // looked up
};

std::vector<Hostile> gPacks;

// Resets the process's resident high-water mark, so the next reading is the peak of one run.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double peakMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

double maxRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

QString save(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

MdxRawBlock keyBlock(const QList<QPair<QString, uint64_t>>& keys) {
    const QByteArray plain = MdxWriter::keyBlockData(keys, MdxWriterOptions());
    return {encodeBlock(plain, Compression::Zlib), uint64_t(plain.size()), uint64_t(keys.size()),
            keys.first().first, keys.last().first};
}

QString keyBomb(const QString& dir, int blocks) {
    const uint64_t entry = 9; // an 8-byte id and the terminator of an empty key
    const uint64_t plain = (256 * kMiB / entry) * entry;
    const MdxRawBlock bomb{
        MdxWriter::repeatedZlibBlock({}, QByteArray(1, '\0'), plain), plain, plain / entry, {}, {}};
    QList<MdxRawBlock> keys;
    for (int i = 0; i < blocks; ++i)
        keys.append(bomb);
    const QByteArray record("<p>a</p>\0", 9);
    return save(dir, QStringLiteral("keybomb%1.mdx").arg(blocks),
                MdxWriter::writeBlocks(keys, {{encodeBlock(record, Compression::Zlib), 9, 0, {}, {}}},
                                       MdxWriterOptions()));
}

QString styleSheetPack(const QString& dir, int markers) {
    MdxWriterOptions o;
    o.styleSheet = QStringLiteral("1\n\n</i>");
    const QString path = dir + QStringLiteral("/style%1.mdx").arg(markers);
    MdxWriter::writeFile(path, {{QStringLiteral("a"), QStringLiteral("`1`\n").repeated(markers), {}}}, o);
    return path;
}

QString redirectPack(const QString& dir, int redirects) {
    const QByteArray link("@@@LINK=y\r\n\0", 12);
    const uint64_t bigSize = 256 * kMiB;
    QList<QPair<QString, uint64_t>> keys;
    for (int i = 0; i < redirects; ++i)
        keys.append({QStringLiteral("x"), uint64_t(i) * uint64_t(link.size())});
    keys.append({QStringLiteral("y"), bigSize});
    keys.append({QStringLiteral("zz"), uint64_t(redirects) * uint64_t(link.size())});
    const QByteArray target("<p>target</p>\0", 14);
    const QList<MdxRawBlock> records = {
        {MdxWriter::repeatedZlibBlock(link.repeated(redirects), QByteArray("filler "), bigSize),
         bigSize,
         0,
         {},
         {}},
        {encodeBlock(target, Compression::Zlib), uint64_t(target.size()), 0, {}, {}}};
    return save(dir, QStringLiteral("redirects%1.mdx").arg(redirects),
                MdxWriter::writeBlocks({keyBlock(keys)}, records, MdxWriterOptions()));
}

// 200 headwords "w0…" at the start of record blocks of blockSize bytes, the rest of each block
// one long record: a prefix search of "w0" reads every block.
// With long records, the headwords share each block evenly instead.
QString prefixPack(const QString& dir, int blocks, uint64_t blockSize, bool longRecords = false) {
    QList<QPair<QString, uint64_t>> keys;
    QList<MdxRawBlock> records;
    const int perBlock = 200 / blocks;
    for (int b = 0; b < blocks; ++b) {
        QByteArray head;
        for (int k = 0; k < perBlock; ++k) {
            const QString key = QStringLiteral("w0%1").arg(b * perBlock + k, 3, 10, QChar('0'));
            if (longRecords) {
                keys.append({key, uint64_t(b) * blockSize + uint64_t(k) * (blockSize / uint64_t(perBlock))});
                continue;
            }
            keys.append({key, uint64_t(b) * blockSize + uint64_t(head.size())});
            head += "<p>" + key.toLatin1() + "</p>" + QByteArray(1, '\0');
        }
        if (!longRecords)
            keys.append({QStringLiteral("zz%1").arg(b), uint64_t(b) * blockSize + uint64_t(head.size())});
        records.append(
            {MdxWriter::repeatedZlibBlock(head, QByteArray("filler "), blockSize), blockSize, 0, {}, {}});
    }
    std::sort(keys.begin(), keys.end());
    return save(
        dir,
        QStringLiteral("prefix%1x%2%3.mdx").arg(blocks).arg(blockSize >> 20).arg(longRecords ? "long" : ""),
        MdxWriter::writeBlocks({keyBlock(keys)}, records, MdxWriterOptions()));
}

void report(benchmark::State& state, const Hostile* h, double peak) {
    state.counters["peak_MiB"] = peak;
    state.counters["maxrss_MiB"] = maxRssMiB();
    state.counters["file_KB"] = double(QFileInfo(h->path).size()) / 1000;
}

void BM_Open(benchmark::State& state, const Hostile* h) {
    double peak = 0;
    bool refused = false;
    for (auto _ : state) {
        resetPeak();
        QString error;
        auto file = MdxFile::open(h->path, &error);
        refused = !file;
        benchmark::DoNotOptimize(file);
        file.reset();
        peak = std::max(peak, peakMiB());
    }
    report(state, h, peak);
    state.counters["refused"] = refused ? 1 : 0;
}

void BM_Lookup(benchmark::State& state, const Hostile* h) {
    EngineCore core;
    core.makeObject(QJsonObject{{"filepath", QJsonArray{h->path}}});
    double peak = 0;
    int records = 0;
    for (auto _ : state) {
        // Each look-up starts cold: the packs open again, their caches empty.
        state.PauseTiming();
        core.makeObject(QJsonObject{{"filepath", QJsonArray{h->path}}});
        resetPeak();
        state.ResumeTiming();
        records = int(core.fetchMainpart(h->headword).size());
        peak = std::max(peak, peakMiB());
    }
    report(state, h, peak);
    state.counters["records"] = records;
}

// A prefix search ("mdxSearchNormal"), cold as above.
void BM_Prefix(benchmark::State& state, const Hostile* h) {
    EngineCore core;
    double peak = 0;
    int records = 0;
    bool opened = false;
    for (auto _ : state) {
        state.PauseTiming();
        opened = core.makeObject(QJsonObject{{"filepath", QJsonArray{h->path}}}).size() == 1;
        resetPeak();
        state.ResumeTiming();
        records = int(core.searchNormal(h->headword).size());
        peak = std::max(peak, peakMiB());
    }
    report(state, h, peak);
    state.counters["records"] = records;
    state.counters["opened"] = opened ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toUtf8());
    std::fprintf(stderr, "writing the hostile packs...\n");
    gPacks.push_back({"keybomb_1x256MiB", keyBomb(dir.path(), 1), "a"});
    gPacks.push_back({"keybomb_8x256MiB", keyBomb(dir.path(), 8), "a"});
    gPacks.push_back({"stylesheet_300k_markers", styleSheetPack(dir.path(), 300000), "a"});
    gPacks.push_back({"stylesheet_450k_markers", styleSheetPack(dir.path(), 450000), "a"});
    gPacks.push_back({"redirects_12", redirectPack(dir.path(), 12), "x"});
    gPacks.push_back({"redirects_200", redirectPack(dir.path(), 200), "x"});
    const size_t lookups = gPacks.size();
    gPacks.push_back({"prefix_w0_2x256MiB", prefixPack(dir.path(), 2, 256 * kMiB), "w0"});
    gPacks.push_back({"prefix_w0_2x256MiB_long_records", prefixPack(dir.path(), 2, 256 * kMiB, true), "w0"});
    gPacks.push_back({"prefix_w0_4x60MiB", prefixPack(dir.path(), 4, 60 * kMiB), "w0"});
    gPacks.push_back({"prefix_w0_4x60MiB_long_records", prefixPack(dir.path(), 4, 60 * kMiB, true), "w0"});
    for (size_t i = lookups; i < gPacks.size(); ++i) {
        const Hostile& h = gPacks[i];
        std::fprintf(stderr, "%s: %lld bytes\n", h.name.c_str(), qint64(QFileInfo(h.path).size()));
        benchmark::RegisterBenchmark(("HostilePrefix/" + h.name).c_str(), BM_Prefix, &h)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    for (size_t i = 0; i < lookups; ++i) {
        const Hostile& h = gPacks[i];
        std::fprintf(stderr, "%s: %lld bytes\n", h.name.c_str(), qint64(QFileInfo(h.path).size()));
        benchmark::RegisterBenchmark(("HostileOpen/" + h.name).c_str(), BM_Open, &h)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("HostileLookup/" + h.name).c_str(), BM_Lookup, &h)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
