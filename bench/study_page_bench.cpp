// SPDX-License-Identifier: GPL-3.0-or-later
// The study page over 50,000 words with curves in 500 lists: the copy of the words' values on
// the main thread, the count of the memory stacks (the worker's part) in both memory modes, the
// regrouping of the study model, and the first paint of the lists table after a reload.
// Peak memory (maximum resident size) is reported as a counter.
#include "BenchHome.h"
#include "BenchStudyStore.h"
#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "study/StudyPageRules.h"
#include "study/StudyVCor.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace lumi;

namespace {

constexpr int kLists = 500;
constexpr int kWordsPerList = 100;

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void fillStore() {
    bench::fillStudyStore(kLists, kWordsPerList);
    StudyDataController::shared().refetchAllCoreData();
}

void BM_CopyWordValues(benchmark::State& state) {
    const StudyDataController& model = StudyDataController::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(MemoCountInput::copyFromModel(model, true));
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_CopyWordValues)->Unit(benchmark::kMillisecond);

// Arg 0: plain mode; 1: curve mode, every curve decoded (the first count of a run); 2: curve
// mode after an earlier count (the reloads that follow).
void BM_CountMemoStacks(benchmark::State& state) {
    const bool curveMode = state.range(0) >= 1;
    const bool cold = state.range(0) == 1;
    const MemoCountInput input = MemoCountInput::copyFromModel(StudyDataController::shared(), curveMode);
    preMakeListsData(input);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            resetCurveStateCacheForTests();
            Curve::forgetWorkedOutStartsForTests();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(preMakeListsData(input));
    }
    state.SetLabel(!curveMode ? "plain mode" : cold ? "curve mode, first count" : "curve mode, later counts");
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_CountMemoStacks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The first curve-mode count over 50,000 × the argument words: the store's words, copied again
// with other curve texts (a changed "word"), so that no text repeats; the count's time should
// grow with the words.
void BM_FirstCurveCountScaled(benchmark::State& state) {
    const int copies = int(state.range(0));
    const MemoCountInput base = MemoCountInput::copyFromModel(StudyDataController::shared(), true);
    MemoCountInput input = base;
    auto rename = [](std::vector<MemoWordValues> words, int copy) {
        for (MemoWordValues& w : words)
            if (w.curve_points)
                w.curve_points =
                    QString(*w.curve_points)
                        .replace(QStringLiteral("\"word\":\""), QStringLiteral("\"word\":\"%1-").arg(copy));
        return words;
    };
    for (int c = 1; c < copies; ++c)
        for (const auto& list : base.lists)
            input.lists.push_back(rename(list, c));
    qsizetype words = 0;
    for (const auto& list : input.lists)
        words += qsizetype(list.size());
    for (auto _ : state) {
        state.PauseTiming();
        resetCurveStateCacheForTests();
        Curve::forgetWorkedOutStartsForTests();
        state.ResumeTiming();
        benchmark::DoNotOptimize(preMakeListsData(input));
    }
    state.SetLabel(QStringLiteral("%1 words").arg(words).toStdString());
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_FirstCurveCountScaled)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Regroup(benchmark::State& state) {
    StudyDataController& model = StudyDataController::shared();
    for (auto _ : state)
        model.regroupData();
    QCoreApplication::processEvents();
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_Regroup)->Unit(benchmark::kMillisecond);

// A reload of the page (copy, count on the worker, apply) until the table has painted.
void BM_ReloadAndFirstPaint(benchmark::State& state) {
    StudyVCor::setPlanChartEnabledForTests(false);
    auto* page = new StudyVCor();
    page->resize(1000, 700);
    page->show();
    for (auto _ : state) {
        bool reloaded = false;
        const auto c = QObject::connect(page, &StudyVCor::listsReloaded, [&reloaded] { reloaded = true; });
        page->reloadLists();
        while (!reloaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(c);
        benchmark::DoNotOptimize(page->theListsTableView->viewport()->grab());
    }
    state.counters["rows"] = page->numberOfRows();
    state.counters["peak_MB"] = peakMegabytes();
    delete page;
}
BENCHMARK(BM_ReloadAndFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    bench::BenchHome home;
    QApplication app(argc, argv);
    Settings::setMPreferredLanguage(QStringLiteral("it"));
    Settings::setDisplayingValueWithKey(Settings::Key::MemoMode, QStringLiteral("memo_mode_curve"));
    fillStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
