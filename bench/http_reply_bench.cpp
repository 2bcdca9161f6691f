// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback server answers with 512 MiB, once with its length announced and once in chunks
// without one; the HTTP client reads it under a request's limit. Reports the time until the
// completion and the peak memory the request added (the peak is reset before each case).
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <thread>

using namespace lumi::platform;

namespace {

// 536,870,912 bytes, which both routes send in full unless the client breaks off: 8,192 pieces of
// 64 KiB.
constexpr size_t kReplyBytes = size_t(512) << 20;

// Peak resident size (VmHWM) in MiB; resetPeak() starts a new peak from what is resident now.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The kernel gives the figure in kB after the six characters of the label, so "VmHWM:   20480
    // kB" becomes 20.0. A result of -1 stands for no reading.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 sets the peak back to the present resident size. Without it a later case would
    // start from the peak of an earlier one, and its own growth could vanish beneath that.
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

class BigServer {
public:
    BigServer() {
        // One piece of 64 KiB is sent over and over, so the server never holds the whole reply.
        // The lambdas copy it because they run after this constructor has returned.
        const std::string piece(1 << 16, 'x');
        mServer.Get("/announced", [piece](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kReplyBytes, "application/json",
                                     [piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                         (void)offset;
                                         // length is what remains of the announced size, so the
                                         // last piece is cut to fit. The library calls again until
                                         // the whole length has gone out.
                                         return sink.write(piece.data(), std::min(length, piece.size()));
                                     });
        });
        mServer.Get("/streamed", [piece](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/json", [piece](size_t offset, httplib::DataSink& sink) {
                    // No length is known to the library here, so the provider itself must end the
                    // reply: offset counts the bytes already sent, and done() writes the closing
                    // chunk.
                    if (offset >= kReplyBytes) {
                        sink.done();
                        return true;
                    }
                    return sink.write(piece.data(), std::min(kReplyBytes - offset, piece.size()));
                });
        });
        // The port is bound before the thread starts, so mPort is settled before url() can read
        // it.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        // No request may go out before the accept loop runs, so the constructor returns only then.
        while (!mServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~BigServer() {
        // stop() makes listen_after_bind() return, which lets the join finish. A std::thread
        // destroyed while still joinable would end the process.
        mServer.stop();
        mThread.join();
    }
    QUrl url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(mPort).arg(path));
    }

private:
    httplib::Server mServer;
    std::thread mThread;
    int mPort = 0;
};

// The benchmark functions receive only their state, so the server reaches them through this
// pointer. It points at a local of main and is set before the benchmarks run.
BigServer* gServer = nullptr;

void run(benchmark::State& state, const char* path, qint64 limit) {
    bool refused = false;
    double peak = 0;
    QString outcome;
    for (auto _ : state) {
        resetPeak();
        // Read straight after the reset, so this is about what is resident now; the difference
        // taken at the end is what the transfer added.
        const double before = peakMegabytes();
        bool done = false;
        // Plain bytes: the server's compression would be what is measured.
        QNetworkRequest request(gServer->url(path));
        request.setRawHeader("Accept-Encoding", "identity");
        HttpClient::shared().send(
            request, "GET", {},
            [&](const HttpClient::Reply& r) {
                done = true;
                refused = r.tooLarge;
                // The size refusal is tested first, then a body, and whatever is left is reported
                // with its error text.
                outcome = r.tooLarge ? QStringLiteral("refused as too large")
                          : r.body   ? QStringLiteral("read whole, %1 bytes").arg(r.body->size())
                                     : QStringLiteral("failed: ") + r.error;
            },
            limit);
        QElapsedTimer waited;
        waited.start();
        // The reply is delivered through this thread's event loop, so the wait has to process
        // events and not merely sleep. It gives up after two minutes.
        while (!done && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        // The server lives in the same process, so its sending buffers are part of this figure
        // too.
        peak = peakMegabytes() - before;
    }
    state.counters["added_peak_MB"] = peak;
    state.SetLabel(outcome.toStdString());
    (void)refused;
}

// Uses the same limit as the streamed case below, so the two differ only in whether the length is
// known beforehand.
void BM_Announced512MiB_SyncLimit(benchmark::State& state) {
    run(state, "/announced", HttpClient::kSyncReplyLimit);
}
void BM_Streamed512MiB_SyncLimit(benchmark::State& state) {
    run(state, "/streamed", HttpClient::kSyncReplyLimit);
}
void BM_Streamed512MiB_TranslationLimit(benchmark::State& state) {
    run(state, "/streamed", HttpClient::kTranslationReplyLimit);
}
// One transfer per case is enough at this size. Real time is used because the main thread mostly
// waits, which its CPU time would not show.
BENCHMARK(BM_Announced512MiB_SyncLimit)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Streamed512MiB_TranslationLimit)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Streamed512MiB_SyncLimit)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QCoreApplication app(argc, argv);
    BigServer server;
    gServer = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared client is reset while the application object still exists; after the return the
    // server, the application and the folder go, in that order.
    HttpClient::resetSharedForTests();
    return 0;
}
