// SPDX-License-Identifier: GPL-3.0-or-later
// The MDX reader and engine on a generated pack of 1,000,000 headwords (about 64 MB of HTML
// records, zlib, 64 KiB blocks) and on GCIDE (dict-gcide, when installed) turned into a pack.
// Both are written at run time into a temporary folder, and their index files go to a cache
// folder inside it. Every figure is also given as a ratio to the time of inflating one 64 KiB
// record block ("x_inflate"), measured first in the same run.
#include "DictdSource.h"
#include "MdxWriter.h"
#include "mdx/EngineCore.h"
#include "mdx/MdxFile.h"
#include "mdx/Pack.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace lumi::mdx;
using Clock = std::chrono::steady_clock;

namespace {

// One pack under test with its engine and the texts to look up. main first adds it with empty
// pointers, then opens the pack and builds the engine; the benchmarks only read it.
struct Subject {
    QString name;
    QString path;
    // Shared with the engine, so the benchmarks that read the file directly and those that go
    // through the engine work on the same open pack.
    std::shared_ptr<Pack> pack;
    std::unique_ptr<EngineCore> core;
    QString prefix;   // a prefix with at least 200 headwords
    QString headword; // an existing headword
    QString absent;   // text no headword and no body contains
};

// The registered benchmarks keep pointers to these elements, so nothing may be added once
// registration has begun: a growing vector would move them.
std::vector<Subject> gSubjects;
// Median nanoseconds for one block of the generated pack. It divides every ratio, so main must set
// it before the benchmarks run.
double gInflateNs = 0;

// Writes n as four base-32 digits, lowest first, one syllable each: 0 gives "babababa" and 33
// gives "cecebaba". There are 1,048,576 such words, so a million numbers give a million different
// headwords of eight letters.
QString syllables(uint32_t n) {
    static const char* const table[32] = {"ba", "ce", "di", "fo", "gu", "la", "me", "ni", "po", "ru", "sa",
                                          "te", "vi", "zo", "ca", "de", "fi", "go", "lu", "ma", "ne", "pi",
                                          "ro", "su", "ta", "ve", "zi", "co", "du", "fa", "ge", "li"};
    QString s;
    for (int d = 0; d < 4; ++d) {
        s += QLatin1String(table[n % 32]);
        n /= 32;
    }
    return s;
}

QString makeGeneratedPack(const QString& dir) {
    QList<MdxWriterEntry> entries;
    entries.reserve(1000000);
    for (uint32_t i = 0; i < 1000000; ++i) {
        const QString key = syllables(i);
        // The first arg() fills both places of %1 with the key, and the second puts the number
        // into %2, so no two bodies are alike.
        entries.append(
            {key, QStringLiteral("<div><b>%1</b> <i>s.f.</i> meaning %2 of %1</div>").arg(key).arg(i), {}});
    }
    MdxWriterOptions o;
    o.title = QStringLiteral("Generated");
    o.blockSize = 65536;
    const QString path = dir + QStringLiteral("/generated.mdx");
    QString error;
    // A failed write is only printed and the path is returned all the same; main ends the run if
    // the pack then does not open.
    if (!MdxWriter::writeFile(path, entries, o, &error)) std::fprintf(stderr, "%s\n", qPrintable(error));
    return path;
}

QString makeGcidePack(const QString& dir) {
    QList<MdxWriterEntry> entries;
    QString error;
    // An empty path tells main to leave this subject out, so the benchmark also runs where the
    // dictionary is not installed.
    if (!DictdSource::read("/usr/share/dictd/gcide.index", "/usr/share/dictd/gcide.dict.dz", entries, &error))
        return {};
    MdxWriterOptions o;
    o.title = QStringLiteral("GCIDE");
    const QString path = dir + QStringLiteral("/gcide.mdx");
    if (!MdxWriter::writeFile(path, entries, o, &error)) return {};
    return path;
}

double measureInflate(const MdxFile& mdx) {
    std::vector<double> runs;
    QByteArray out;
    // An odd number of runs has one middle value: index 150 has 150 runs on either side. The
    // median keeps a few interrupted runs from shifting the unit of all the ratios.
    for (int i = 0; i < 301; ++i) {
        const auto t0 = Clock::now();
        mdx.decodeRecordBlock(size_t(i) % mdx.recordBlockCount(), out);
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    // Puts only the element at index 150 into its sorted place, which is all the median needs.
    std::nth_element(runs.begin(), runs.begin() + 150, runs.end());
    return runs[150];
}

// Runs body once per iteration and reports the mean time as a ratio to one block's inflation.
template <typename Body> void timed(benchmark::State& state, Body&& body) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        body();
        total += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    }
    // For example, 100 iterations taking 2,000,000 ns in total are 20,000 ns each; with an
    // inflation time of 50,000 ns the ratio is 0.4.
    if (state.iterations() > 0) state.counters["x_inflate"] = total / double(state.iterations()) / gInflateNs;
}

void BM_InflateBlock(benchmark::State& state, const Subject* s) {
    QByteArray out;
    size_t b = 0;
    const MdxFile& mdx = s->pack->mdx();
    // Goes through the blocks in turn and wraps at the end. Even for the other pack the ratio is
    // to a block of the generated one, so there it need not be near 1.
    timed(state, [&] { benchmark::DoNotOptimize(mdx.decodeRecordBlock(b++ % mdx.recordBlockCount(), out)); });
}

// Opening without an index file: every key inflated, folded and sorted, the index file written
// and mapped.
void BM_OpenFirst(benchmark::State& state, const Subject* s) {
    size_t perHeadword = 0;
    // Asked of the pack that is already open, since the path is needed before the first timed
    // open.
    const QString indexFile = s->pack->mdx().indexPath();
    for (auto _ : state) {
        // The removal is kept out of the measured time, which is why this benchmark reports its
        // own time and does not use timed(). On Linux a file that is already mapped stays readable
        // after its removal, so the subject's own pack is not disturbed.
        QFile::remove(indexFile);
        const auto t0 = Clock::now();
        QString error;
        auto file = MdxFile::open(s->path, &error);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        // The library expects seconds. The new file object is closed after this, so closing is not
        // counted.
        state.SetIterationTime(ns / 1e9);
        // Whole-number division, so the fraction is dropped: 39 bytes for 2 headwords would show
        // as 19. A pack without headwords divides by 1, and a failed open gives 0.
        perHeadword = file ? file->indexBytes() / std::max<size_t>(1, file->size()) : 0;
        state.counters["x_inflate"] = ns / gInflateNs;
    }
    state.counters["index_bytes_per_headword"] = double(perHeadword);
    state.counters["headwords"] = double(s->pack->mdx().size());
}

// Opening with the index file on disk: mapped and checked.
void BM_OpenWithIndexFile(benchmark::State& state, const Subject* s) {
    bool mapped = false;
    timed(state, [&] {
        QString error;
        auto file = MdxFile::open(s->path, &error);
        // Shows that the index really came from the disk; a 0 in this counter means the timing is
        // that of a full build or a failed open. The object is destroyed inside the body, so here
        // closing is counted.
        mapped = file && file->indexFromCache();
        benchmark::DoNotOptimize(file);
    });
    state.counters["mapped"] = mapped ? 1 : 0;
}

// The headword's sorted range alone, over many headwords.
void BM_EqualRange(benchmark::State& state, const Subject* s) {
    const MdxFile& mdx = s->pack->mdx();
    std::vector<std::string> keys;
    // The multiplication scatters the picks over the sorted keys, so that successive searches do
    // not run along neighbours: with 1,000,000 headwords, i = 1 picks rank 435,761 and i = 2 picks
    // 871,522. The keys are copied beforehand to keep that work out of the timing.
    for (size_t i = 0; i < 4096; ++i)
        keys.emplace_back(mdx.foldedKey((i * 2654435761u) % mdx.size()));
    size_t k = 0, found = 0;
    timed(state, [&] {
        // The range is half open, so hi - lo is the number of equal headwords. The sum is used
        // after the loop, which keeps the search from being optimised away.
        const auto [lo, hi] = mdx.equalRange(keys[k++ % keys.size()]);
        found += hi - lo;
    });
    benchmark::DoNotOptimize(found);
}

// An exact look-up whose record block is not in the cache: one headword of every block in turn,
// more blocks than the cache holds.
void BM_FetchMainpartCold(benchmark::State& state, const Subject* s) {
    const MdxFile& mdx = s->pack->mdx();
    std::vector<QString> words;
    for (size_t b = 0; b < mdx.recordBlockCount(); ++b) {
        // Ranks count records in file order, while key() wants a place in the headword order, so
        // the first rank is converted. A block in which no record starts has r0 equal to r1 and
        // supplies no word.
        const auto [r0, r1] = mdx.recordRanksOfBlock(b);
        if (r0 < r1) words.push_back(mdx.key(mdx.atRecordRank(r0)));
    }
    size_t k = 0;
    int hits = 0;
    timed(state, [&] { hits = int(s->core->fetchMainpart(words[k++ % words.size()]).size()); });
    state.counters["hits"] = hits;
    // Counts the blocks that supplied a word, which can be fewer than the file has.
    state.counters["blocks"] = double(words.size());
}

void BM_PrefixSearch200(benchmark::State& state, const Subject* s) {
    const MdxFile& mdx = s->pack->mdx();
    // Folded once outside the timing; prefixRange() compares with folded keys.
    const std::string fq = mdx.folding().fold(s->prefix);
    size_t hits = 0;
    timed(state, [&] {
        auto [lo, hi] = mdx.prefixRange(fq);
        // Caps the work at 200 keys. In the generated pack "baba" fixes the two lowest digits at
        // 0, so every 1,024th number matches, 977 in all, and the cap applies.
        hi = std::min(hi, lo + 200);
        std::vector<QString> keys;
        keys.reserve(200);
        for (size_t i = lo; i < hi; ++i)
            keys.push_back(mdx.key(i));
        hits = keys.size();
        benchmark::DoNotOptimize(keys);
    });
    state.counters["hits"] = double(hits);
}

void BM_SearchNormalRecords(benchmark::State& state, const Subject* s) {
    int hits = 0;
    s->core->searchNormal(s->prefix); // warm the cache
    // Unlike the prefix benchmark above, this goes through the engine and builds whole records,
    // not just the headwords.
    timed(state, [&] { hits = int(s->core->searchNormal(s->prefix).size()); });
    state.counters["hits"] = hits;
}

void BM_FetchMainpartWarm(benchmark::State& state, const Subject* s) {
    int hits = 0;
    // An untimed first call brings the record block into the cache, so the timed calls measure a
    // look-up without inflation.
    s->core->fetchMainpart(s->headword);
    timed(state, [&] { hits = int(s->core->fetchMainpart(s->headword).size()); });
    state.counters["hits"] = hits;
}

void BM_ContainsAllHeadwords(benchmark::State& state, const Subject* s) {
    const MdxFile& mdx = s->pack->mdx();
    const std::string needle = mdx.folding().fold(s->absent);
    // The needle occurs in no headword, so the scan cannot end early and passes over all of them.
    // Returning true asks it to go on.
    timed(state, [&] {
        size_t n = 0;
        mdx.forEachContaining(needle, [&](size_t) {
            ++n;
            return true;
        });
        benchmark::DoNotOptimize(n);
    });
}

void BM_SearchRootNoHit(benchmark::State& state, const Subject* s) {
    timed(state, [&] { benchmark::DoNotOptimize(s->core->searchRoot(s->absent)); });
}

void BM_FullTextAll(benchmark::State& state, const Subject* s) {
    timed(state, [&] { benchmark::DoNotOptimize(s->core->searchAll(s->absent)); });
    // The number of hardware threads of the machine, given to help compare figures between
    // machines; it is not measured from the search.
    state.counters["threads"] = double(std::thread::hardware_concurrency());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before any pack is opened, so that the index files are written into the temporary folder
    // and vanish with it.
    qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toUtf8());
    std::fprintf(stderr, "writing the generated pack...\n");
    const QString generated = makeGeneratedPack(dir.path());
    // "gucamefo" is the headword of number 104,900: 4 + 14 × 32 + 6 × 1,024 + 3 × 32,768. No
    // syllable and no fixed text of the bodies has a q, so "qqx" is found nowhere.
    gSubjects.push_back({"generated", generated, nullptr, nullptr, "baba", "gucamefo", "qqx"});
    std::fprintf(stderr, "writing the GCIDE pack...\n");
    if (const QString gcide = makeGcidePack(dir.path()); !gcide.isEmpty())
        gSubjects.push_back({"gcide", gcide, nullptr, nullptr, "co", "house", "qqxzj"});
    for (Subject& s : gSubjects) {
        QString error;
        s.pack = Pack::open(s.path, &error);
        if (!s.pack) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        s.core = std::make_unique<EngineCore>();
        s.core->setPacks({{s.pack, true, true}});
        std::fprintf(stderr, "%s: %zu headwords, %lld bytes, %zu record blocks\n", qPrintable(s.name),
                     s.pack->mdx().size(), qint64(QFileInfo(s.path).size()),
                     s.pack->mdx().recordBlockCount());
    }
    // Taken from the generated pack for all subjects, so that the ratios of both packs share one
    // unit and can be compared.
    gInflateNs = measureInflate(gSubjects[0].pack->mdx());
    std::fprintf(stderr, "inflating one 64 KiB block: %.1f us (median)\n", gInflateNs / 1000);
    // By reference, because the address of each element is handed to its benchmarks; the address
    // of a loop copy would be dead by the time they run.
    for (const Subject& s : gSubjects) {
        const std::string n = s.name.toStdString();
        benchmark::RegisterBenchmark(("InflateBlock/" + n).c_str(), BM_InflateBlock, &s)
            ->Unit(benchmark::kMicrosecond);
        // Manual time goes with the SetIterationTime() call in the function. The count is fixed
        // because each open builds a whole index.
        benchmark::RegisterBenchmark(("OpenFirst/" + n).c_str(), BM_OpenFirst, &s)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark(("OpenWithIndexFile/" + n).c_str(), BM_OpenWithIndexFile, &s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
        benchmark::RegisterBenchmark(("EqualRange/" + n).c_str(), BM_EqualRange, &s)
            ->Unit(benchmark::kMicrosecond);
        // Runs five times and prints only the mean, median and spread, not the single runs.
        benchmark::RegisterBenchmark(("PrefixSearch200/" + n).c_str(), BM_PrefixSearch200, &s)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("SearchNormalRecords/" + n).c_str(), BM_SearchNormalRecords, &s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FetchMainpartWarm/" + n).c_str(), BM_FetchMainpartWarm, &s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FetchMainpartCold/" + n).c_str(), BM_FetchMainpartCold, &s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ContainsAllHeadwords/" + n).c_str(), BM_ContainsAllHeadwords, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SearchRootNoHit/" + n).c_str(), BM_SearchRootNoHit, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FullTextAll/" + n).c_str(), BM_FullTextAll, &s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
