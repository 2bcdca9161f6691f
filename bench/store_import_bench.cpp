// SPDX-License-Identifier: GPL-3.0-or-later
// The import of a word book of 40,000 words from the word-book store: the first download (every
// word new) and the same download again (every word found and revived). Also the time the main
// thread is held when the words are read and matched on a worker. Prints its figures.
#include "BenchHome.h"
#include "data/StudyDataController.h"
#include "data/StudyDataImport.h"
#include "data/modern/CoreDataManager.h"
#include "platform/UserDefaults.h"
#include "tools/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace lumi;

namespace {

QJsonObject download(const QString& cover, int words) {
    QJsonArray list;
    for (int i = 0; i < words; ++i)
        list.append(QJsonObject{{"word_string", QStringLiteral("parola-%1").arg(i)},
                                {"word_key", QStringLiteral("意思 %1").arg(i)},
                                {"order_id", i % 3 == 0 ? QJsonValue(999) : QJsonValue(i)}});
    return QJsonObject{
        {"list", QJsonObject{{"is_book", true}, {"parent_cover_list_id", cover}, {"list_name", "Libro"}}},
        {"words", list}};
}

} // namespace

int main(int argc, char** argv) {
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    platform::UserDefaults::resetStandardForTests(home.path() + "/defaults.json");
    Settings::resetForTests();
    Settings::setMPreferredLanguage(QStringLiteral("it"));
    StudyDataController& model = StudyDataController::shared();

    constexpr int kWords = 40000;
    const QJsonObject book = download(QStringLiteral("c40k"), kWords);
    for (const char* what : {"new words", "the same words again"}) {
        QElapsedTimer t;
        t.start();
        const StudyDataImportResult r = model.importDownloadedResults(book);
        std::printf("import of %d words (%s): %lld ms, %s, %zu words in the store\n", kWords, what,
                    static_cast<long long>(t.elapsed()),
                    r.outcome == StudyDataImportResult::Outcome::Selected ? "selected" : "NOT selected",
                    size_t(model.allWords.size()));
    }

    // On the worker: the longest the main thread's event loop waits between two turns.
    const QJsonObject other = download(QStringLiteral("c40k-b"), kWords);
    QElapsedTimer total, sinceTick;
    qint64 longest = 0;
    bool done = false;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    total.start();
    model.importDownloadedResultsInBackground(other, [&done](const StudyDataImportResult&) { done = true; });
    sinceTick.start();
    tick.start();
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    longest = std::max(longest, sinceTick.elapsed());
    std::printf(
        "import of %d words with the worker: %lld ms in all, the main thread held at most %lld ms at once\n",
        kWords, static_cast<long long>(total.elapsed()), static_cast<long long>(longest));
    benchmark::DoNotOptimize(longest);
    return 0;
}
