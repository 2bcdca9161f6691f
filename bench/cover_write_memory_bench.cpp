// SPDX-License-Identifier: GPL-3.0-or-later
// Five cover-writes of 20,000 words (200 lists, 2,000 notes), each with the server's copy a
// little changed (new meanings, a few words gone and new ones come), and the process's resident
// memory after each. Growth after the first must stay small: a cover-write keeps one generation
// of the store's objects in memory, not one more per sync. Prints its figures; run by hand.
#include "BenchHome.h"
#include "data/StudyDataController.h"
#include "data/StudyPlanPicker.h"
#include "data/modern/CoreDataManager.h"
#include "platform/UserDefaults.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

using namespace lumi;

namespace {

constexpr int kLists = 200;
constexpr int kWordsPerList = 100;

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                             : -1;
}

// The server's copy for round r: every word's meaning says the round; one word in fifty is
// replaced by a new one.
void serverCopy(int round, QJsonArray& lists, QJsonArray& words, QJsonArray& notes) {
    lists = {};
    words = {};
    notes = {};
    for (int l = 0; l < kLists; ++l) {
        const QString id = QStringLiteral("2026.3.5.90000-MEM%1").arg(l, 4, 10, QChar('0'));
        lists.append(QJsonObject{{"unico_id", id},
                                 {"list_name", QStringLiteral("单词本 %1").arg(l)},
                                 {"being", "NewAdd"},
                                 {"preferred_language", "it"},
                                 {"created_at", "2026-3-5 9:0"},
                                 {"parent_user_email", "bench@x.it"}});
        for (int w = 0; w < kWordsPerList; ++w) {
            const bool renewed = w % 50 == round % 50;
            const QString text = renewed ? QStringLiteral("nuova-%1-%2-%3").arg(round).arg(l).arg(w)
                                         : QStringLiteral("parola-%1-%2").arg(l).arg(w);
            words.append(QJsonObject{
                {"parent_list_unico_id", id},
                {"word_string", text},
                {"word_key", QStringLiteral("意思 %1 (%2)").arg(w).arg(round)},
                {"being", "NewAdd"},
                {"preferred_language", "it"},
                {"created_at", "2026-3-5 9:0"},
                {"memo", 1},
                {"order_id", w},
                {"parent_user_email", "bench@x.it"},
                {"curve_points",
                 R"({"start_time":"2026-03-05 09:00","points":[{"time":"2026-03-05 09:00","distance":0,"value":100,"type":"memo"}]})"}});
            if (w % 10 == 0)
                notes.append(
                    QJsonObject{{"parent_word", text},
                                {"content", QStringLiteral("una nota su %1 (%2)").arg(text).arg(round)},
                                {"parent_user_email", "bench@x.it"}});
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    platform::UserDefaults::resetStandardForTests(home.path() + "/defaults.json");
    Settings::resetForTests();
    Settings::setMPreferredLanguage(QStringLiteral("it"));

    StudyDataController& model = StudyDataController::shared();
    std::printf("cover-writes of %d words in %d lists (%d notes)\n", kLists * kWordsPerList, kLists,
                kLists * kWordsPerList / 10);
    {
        // The store holds the user's 20,000 words before the first sync.
        QJsonArray lists, words, notes;
        serverCopy(99, lists, words, notes);
        model.coverWriteNewDataWithJson_lists(lists, words, notes);
        QDir(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile()).removeRecursively();
    }
    std::printf("before: %.1f MB resident, %zu words in the store\n", residentMegabytes(),
                size_t(model.allWords.size()));
    double first = 0;
    for (int round = 0; round < 5; ++round) {
        QJsonArray lists, words, notes;
        serverCopy(round, lists, words, notes);
        QElapsedTimer t;
        t.start();
        const bool ok = model.coverWriteNewDataWithJson_lists(lists, words, notes);
        const qint64 ms = t.elapsed();
        lists = words = notes = {};
        const double rss = residentMegabytes();
        if (round == 0) first = rss;
        std::printf("cover-write %d: %s in %lld ms, %zu words in the store, %.1f MB resident (%+.1f MB since "
                    "the first)\n",
                    round + 1, ok ? "stored" : "FAILED", static_cast<long long>(ms),
                    size_t(model.allWords.size()), rss, rss - first);
        // The backups go (they are files, not memory); the store stays.
        QDir(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile()).removeRecursively();
    }
    benchmark::DoNotOptimize(first);
    return 0;
}
