// SPDX-License-Identifier: GPL-3.0-or-later
// One answer of 200 Italian entries (in the Italian-Chinese format, about 800 and about 3,300
// characters each) reaching the look-up controller: the time the main thread spends in the
// engine's message, and the time until the list has its records (the short meanings are made on
// a worker). The engine is a host that answers when told.
#include "BenchHome.h"
#include "dictionary/MdxEngineHost.h"
#include "dictionary/MdxParser.h"
#include "dictionary/SearchController.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace lumi;

namespace {

// Stands in for the engine: a call is only noted, and nothing comes back until reply() emits the
// message with the noted id. This lets the benchmark choose the moment of the answer and time that
// step alone.
class AnsweringHost : public MdxEngineHost {
public:
    using MdxEngineHost::MdxEngineHost;
    qint64 last = 0;
    // Only the newest id is kept, so reply() answers the latest call and an earlier one stays
    // unanswered.
    void evaluateCallText(qint64 requestId, const QString&) override { last = requestId; }
    void reply(const QString& name, const QJsonValue& contents) {
        emit scriptMessage(last, QJsonObject{{"name", name}, {"contents", contents}});
    }
};

// An entry of about `senses` × 130 characters in the Italian-Chinese format.
QString entry(const QString& word, int senses) {
    // Five heading lines, then three lines for each sense: 7 senses give 26 lines and 31 senses
    // give 98, joined by line breaks in HTML.
    QStringList lines{QStringLiteral("房子★★家"), QString(30, u'-'), QStringLiteral("★《意汉词典》★"),
                      "[" + word + "]", QStringLiteral("[I.] s.f.")};
    for (int s = 1; s <= senses; ++s) {
        lines << QStringLiteral("(%1) 房子，住宅；家庭").arg(s)
              << QStringLiteral("una casa di campagna con giardino 一座带花园的乡间别墅")
              << QStringLiteral("tornare a casa dopo il lavoro 下班后回家");
    }
    return lines.join(QStringLiteral("<br>"));
}

// Builds 200 records, casa0 to casa199, all found under the search text "casa". result_mean stays
// empty, so the short meanings still have to be made from the main part.
QJsonArray answer(int senses) {
    QJsonArray records;
    for (int i = 0; i < 200; ++i) {
        const QString word = QStringLiteral("casa%1").arg(i);
        records.append(QJsonObject{{"dizio_name", "意汉词典"},
                                   {"searching", "casa"},
                                   {"result_index", word},
                                   {"result_mean", ""},
                                   {"result_mainpart", entry(word, senses)}});
    }
    return records;
}

struct Road {
    AnsweringHost* host = nullptr;
    bool got = false;
    // The order matters: settings and manual ticks come before the controller is first used here,
    // and the host is in place before the refetch, whose call it must note. The empty array then
    // answers that refetch with no dictionaries.
    Road() {
        Settings::setMPreferredLanguage(QStringLiteral("it"));
        Settings::setLegacySearchWithLegacy(false);
        SearchController::setManualTicksForTests(true);
        host = new AnsweringHost;
        MdxParser::shared().setEngineHost(host);
        MdxParser::shared().refetchMdxFilesThenReload();
        host->reply(QStringLiteral("mdxMakeObjectCallBack"), QJsonArray{});
        SearchController& c = SearchController::shared();
        // The connection captures this and has no context object, so a Road must live as long as
        // the controller can emit.
        QObject::connect(&c, &SearchController::searchResults, [this] { got = true; });
        c.setTypedText(QStringLiteral("casa"));
        c.setSearchingTextWithSearchingText(QStringLiteral("casa"));
    }
};

void BM_ItalianAnswer(benchmark::State& state) {
    // Static, because the library may call this function several times to find its iteration
    // count, and both sizes share the one controller and connection.
    static Road road;
    const QJsonArray contents = answer(int(state.range(0)));
    qint64 characters = 0;
    for (const QJsonValue& v : contents)
        characters += v.toObject().value("result_mainpart").toString().size();
    double mainMs = 0;
    for (auto _ : state) {
        // Cleared before the search starts, so that a signal from the set-up or the previous round
        // is not taken for this answer.
        road.got = false;
        SearchController::shared().trigerSearchByMode(std::nullopt);
        QElapsedTimer clock;
        clock.start();
        // The clock covers the emit alone, including the slots connected directly to it; the work
        // passed to other threads falls outside.
        road.host->reply(QStringLiteral("mdxSearchNormalCallBack"), contents);
        mainMs += double(clock.nsecsElapsed()) / 1e6;
        // The records arrive through the event loop. This wait counts in the benchmark's own time
        // but not in main_thread_ms, and it ends only with the signal.
        while (!road.got)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    state.counters["chars_per_entry"] = double(characters) / contents.size();
    state.counters["main_thread_ms"] = mainMs / double(state.iterations());
}
// The arguments are senses per entry. Real time is needed because the worker's share is not in the
// main thread's CPU time.
BENCHMARK(BM_ItalianAnswer)->Arg(7)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which reads the platform name from the environment when it is
    // built.
    bench::BenchHome home;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
