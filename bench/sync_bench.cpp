// SPDX-License-Identifier: GPL-3.0-or-later
// One whole synchronisation of 5,000, 20,000 and 40,000 words (100 a list, a note on every tenth)
// against the stand-in server on loopback: the upload requests of 2,001 words at most, the
// download, the backup and the cover-write in one save; per_word is the cost of one word. A second sync right
// after it (nothing to upload: download, backup, cover-write) is measured apart. Reports the time, the
// program's peak memory and the size of the backup. Everything lives in a private temporary HOME.
#include "data/StudyDataController.h"
#include "data/StudyPlanPicker.h"
#include "data/modern/CoreDataManager.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/StandInServer.h"
#include "tools/MyFileManager.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace lumi;

namespace {

// Turns a size into a number of lists in BM_Sync: 5,000 words make 50 lists, 40,000 make 400. The
// division is whole, so a size should be a multiple of 100 or the rest is dropped.
constexpr int kWordsPerList = 100;

// Swallows what the program would show on the desktop; main installs it before the first sync.
struct QuietNotices : platform::NotificationCenter {
    void deliver(const QString&, const QString&) override {}
    void removeAllDeliveredNotifications() override {}
};

// Turns the event loop on the calling thread, so that replies and signals delivered there can
// change what done() reads. done() is tested first, so a condition already true returns at once.
// There is no time limit.
void waitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Makes the asynchronous request look synchronous. Any status but 200 gives false and leaves the
// saved user info untouched.
bool login(const QString& email, const QString& password) {
    QNetworkRequest request(QUrl(ServerInfo::serverBaseAddress() + "/api/login?language=it&device=osx"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    int status = -1;
    platform::HttpClient::shared().send(
        request, "POST", QJsonDocument(QJsonObject{{"user_email", email}, {"password", password}}).toJson(),
        [&status](const platform::HttpClient::Reply& r) { status = r.status; });
    // -1 stands for no reply yet. The wait also keeps the local status alive until the callback,
    // which holds it by reference, has written to it.
    waitUntil([&status] { return status != -1; });
    if (status != 200) return false;
    Settings::saveUserInfoWithUserEmail(email, std::nullopt, QStringLiteral("Bench"));
    return true;
}

// The order matters: the shared objects are dropped first, then the files go, and only then is the
// store opened again and filled.
void freshStore(int lists) {
    StudyDataController::resetForTests();
    CoreDataManager::resetForTests();
    StudyPlanPicker::resetForTests();
    // SQLite keeps its write-ahead log and shared memory beside the database; a log left behind
    // would not belong to the new file.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(CoreDataManager::storePath() + QLatin1String(suffix));
    platform::ObjectStore& store = CoreDataManager::shared().managedObjectContext();
    for (int l = 0; l < lists; ++l) {
        // Padded to four digits: list 7 gets the ending BENCH0007.
        const QString id = QStringLiteral("2026.3.5.90000-BENCH%1").arg(l, 4, 10, QChar('0'));
        auto* list = static_cast<List*>(store.insertNewObject("List"));
        list->setUnico_id(id);
        list->setList_name(QStringLiteral("单词本 %1").arg(l));
        list->setBeing(QStringLiteral("NewAdd"));
        list->setPreferred_language(QStringLiteral("it"));
        list->setCreated_at(QStringLiteral("2026-3-5 9:0"));
        list->setIs_fresh(true);
        for (int w = 0; w < kWordsPerList; ++w) {
            // List and word number together keep each text unique in the store (list 3, word 20
            // gives parola-3-20). The notes below name their word by this text alone, so a
            // repeated text would make their owner ambiguous.
            const QString text = QStringLiteral("parola-%1-%2").arg(l).arg(w);
            auto* word = static_cast<Word*>(store.insertNewObject("Word"));
            word->setParent_list_unico_id(id);
            word->setWord_string(text);
            word->setWord_key(QStringLiteral("意思 %1").arg(w));
            word->setBeing(QStringLiteral("NewAdd"));
            word->setPreferred_language(QStringLiteral("it"));
            word->setCreated_at(QStringLiteral("2026-3-5 9:0"));
            word->setCurve_points(QStringLiteral(
                R"({"start_time":"2026-03-05 09:00","points":[{"time":"2026-03-05 09:00","distance":0,"value":100,"type":"memo"}]})"));
            word->setMemo(1);
            word->setIs_fresh(true);
            // Words 0, 10, up to 90 get a note: ten a list, 500 for 5,000 words.
            if (w % 10 == 0) {
                auto* note = static_cast<Appunto*>(store.insertNewObject("Appunto"));
                note->setParent_word(text);
                note->setContent(QStringLiteral("una nota su %1").arg(text));
                note->setIs_fresh(true);
            }
        }
    }
    // save() gives back an error when it fails, so a true value is the bad case. The whole store
    // goes in with this one save.
    if (store.save()) qFatal("the benchmark store could not be saved");
    // Makes the model anew over the filled store, while the caller's timer is still paused.
    StudyDataController::shared();
}

// Adds up file lengths, not disk blocks; a folder that does not exist gives 0.
qint64 folderBytes(const QString& path) {
    qint64 total = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Linux gives ru_maxrss in kilobytes, so 524,288 becomes 512. It is the high-water mark of the
// whole process and never falls: a small size run after a large one still shows the large one's
// peak.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Kept outside BM_Sync, which runs once or more for each size, so that no account name comes
// twice.
int gAccounts = 0;

void BM_Sync(benchmark::State& state, bool second) {
    test::StandInServer server;
    if (!server.start()) {
        state.SkipWithError(qPrintable(server.errorText()));
        return;
    }
    // Each call has its own server, so the address is set before the server info and the shared
    // client of the previous call are dropped.
    qputenv("LUMIVOCARE_SERVER", server.baseUrl().toUtf8());
    ServerInfo::resetForTests();
    platform::HttpClient::resetSharedForTests();
    int requests = 0;
    StudyDataController::setSyncRequestObserverForTests(
        [&requests](const QString&, const QByteArray&) { ++requests; });
    const QString backups = MyFileManager::appStudyDataBackupFolderUrl().toLocalFile();
    QString lastAlert;
    // Every sync overwrites lastAlert, so the check after the loop judges the last one only. An
    // absent title or message counts as empty.
    const auto finished =
        QObject::connect(&StudyDataController::signalSource(), &StudyDataController::syncFinished,
                         [&lastAlert](const StudyDataOutcome& o) {
                             lastAlert =
                                 o.notice.title.value_or(QString()) + o.notice.message.value_or(QString());
                         });
    for (auto _ : state) {
        state.PauseTiming();
        const QString email = QStringLiteral("bench%1@x.it").arg(++gAccounts);
        if (!server.addUser(email, QStringLiteral("Bench"), QStringLiteral("parola-segreta")) ||
            !login(email, QStringLiteral("parola-segreta"))) {
            state.SkipWithError("no account");
            return;
        }
        freshStore(int(state.range(0) / kWordsPerList));
        QDir(backups).removeRecursively();
        // The untimed first sync uploads everything; its backup is then removed, so that backup_MB
        // covers the timed sync alone.
        if (second) {
            StudyDataController::shared().uploadDataWithShouldDownload(true);
            waitUntil([] { return !StudyDataController::isSynchronising(); });
            QDir(backups).removeRecursively();
        }
        // Set back after the untimed sync, so the counter shows the requests of the last timed
        // sync, not a sum over the iterations.
        requests = 0;
        state.ResumeTiming();

        StudyDataController::shared().uploadDataWithShouldDownload(true);
        // The call above starts the sequence and the event loop carries it on. This relies on the
        // flag being up when that call returns; otherwise the timing would end at once.
        waitUntil([] { return !StudyDataController::isSynchronising(); });
    }
    if (lastAlert != QStringLiteral("同步成功"))
        state.SkipWithError(qPrintable("the sync ended with " + lastAlert));
    state.counters["requests"] = requests;
    const double words = double(CoreDataManager::shared().fetchAllWords().size());
    state.counters["words"] = words;
    // The cost of one word of the sequence: equal at every size for a linear sync.
    state.counters["per_word"] = benchmark::Counter(words, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["peak_MB"] = peakMegabytes();
    // Decimal megabytes, unlike peak_MB, which divides by 1,024.
    state.counters["backup_MB"] = double(folderBytes(backups)) / 1e6;
    // The slot and the observer hold locals of this call by reference, so they must not outlive
    // it.
    QObject::disconnect(finished);
    StudyDataController::setSyncRequestObserverForTests({});
    platform::HttpClient::resetSharedForTests();
}

// Real time counts the waits for the server, which this thread's processor time would miss. Three
// fixed iterations bound the costly untimed refilling.
BENCHMARK_CAPTURE(BM_Sync, full_sequence, false)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sync, nothing_to_upload, true)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("LUMI_SERVER_BIN")) qputenv("LUMI_SERVER_BIN", LUMI_SERVER_BIN);
    QTemporaryDir home(QDir::tempPath() + "/lumi-sync-bench-XXXXXX");
    for (const char* sub : {"config", "data", "cache", "Documents"})
        QDir(home.path()).mkpath(QLatin1String(sub));
    // The environment has to be complete before QApplication and the first use of a path, or files
    // could land in the user's real folders.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    // An inherited value could point outside the temporary home.
    qunsetenv("XDG_DOCUMENTS_DIR");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Keeps secrets in memory, away from the user's keyring.
    platform::SecretStore::setSharedForTests(std::make_shared<platform::MemorySecretStore>());
    platform::NotificationCenter::setSharedForTests(std::make_shared<QuietNotices>());
    // Logged in before every sequence: the check only has to let it run.
    StudyDataController::setSyncLoginCheck([] { return true; });
    QObject::connect(&StudyDataController::signalSource(), &StudyDataController::editFinished,
                     [](const StudyDataOutcome& o) {
                         if (o.notice.message) qWarning().noquote() << "notice:" << *o.notice.message;
                     });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
