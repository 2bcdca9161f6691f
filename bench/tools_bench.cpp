// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers on a typical dictionary line.
#include "tools/Extensions.h"

#include <benchmark/benchmark.h>

// Times two text helpers, one on a phrase mixing Italian, punctuation and Chinese, the other on a
// long Latin string. Each result goes through DoNotOptimize so the measured call is not removed.
static void BM_removingPunctuationAndSpaces(benchmark::State& state) {
    const QString text = QString::fromUtf8("l'amico, che è venuto ieri — «davvero!» — 朋友。").repeated(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumi::removingPunctuationAndSpaces(text));
}
BENCHMARK(BM_removingPunctuationAndSpaces);

static void BM_containsChinese(benchmark::State& state) {
    // The only Chinese character follows 1000 Latin letters.
    const QString text = QString("abcdefghij").repeated(100) + QString::fromUtf8("中");
    for (auto _ : state)
        benchmark::DoNotOptimize(lumi::containsChinese(text));
}
BENCHMARK(BM_containsChinese);

BENCHMARK_MAIN();
