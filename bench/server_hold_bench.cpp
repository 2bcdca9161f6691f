// SPDX-License-Identifier: GPL-3.0-or-later
// Two figures of the study-data server on loopback, with its default settings:
//
// BM_OneAddressHolds: 600 connections (LUMI_BENCH_HOLDERS) from 127.0.0.1 each send half a
// request and then a byte a second; meanwhile 10 requests (LUMI_BENCH_REQUESTS), one after the
// other, come from 127.0.0.2. Reports how long those took ("p50_ms", "max_ms"; they should stay
// within 100 ms), how many were answered 200, and how many of the holders the server refused.
//
// BM_DownloadMemory: one account uploads 5 bodies of about 12 MiB (LUMI_BENCH_UPLOADS), the
// server is restarted, and the account downloads it all. Reports the download's size and the
// server's peak resident memory ("peak_mib", VmHWM) against its memory before the download.
//
// The server binary is the built one, or LUMI_SERVER_BIN.
#include "support/StandInServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A variable that is unset, not a number, zero or negative gives the fallback, so callers can rely
// on a count of at least 1.
int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// A connection from a loopback address; -1 when it could not be made.
int connectFrom(const char* from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and many connections can share the same
    // source address.
    sockaddr_in b{};
    b.sin_family = AF_INET;
    inet_pton(AF_INET, from, &b.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof(b)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes or the time is up; answers the status (0 without an answer).
int readAnswer(int fd, std::chrono::seconds wait) {
    std::string got;
    const auto until = Clock::now() + wait;
    char buffer[16 * 1024];
    while (Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 100 ms at a time so that the deadline is looked at again even when nothing
        // arrives; the wait can overrun it by about that much.
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // 0 is the server's close and a negative value an error; both end the answer with what has
        // arrived so far.
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    // The status is the three characters after the nine of "HTTP/1.1 ": "HTTP/1.1 200 OK" gives
    // 200. An answer that begins otherwise or is shorter than 12 characters gives 0.
    return got.rfind("HTTP/1.1 ", 0) == 0 && got.size() >= 12 ? std::atoi(got.substr(9, 3).c_str()) : 0;
}

// Takes a copy, so sorting leaves the caller's order alone. The index is p times the size, rounded
// down: for 10 values and p = 0.5 it is 5, the sixth smallest. The min keeps p = 1 inside the
// vector.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_OneAddressHolds(benchmark::State& state) {
    const int holders = envInt("LUMI_BENCH_HOLDERS", 600);
    const int requests = envInt("LUMI_BENCH_REQUESTS", 10);
    for (auto _ : state) {
        lumi::test::StandInServer server;
        if (!server.start()) {
            state.SkipWithError(qPrintable(server.errorText()));
            return;
        }
        const int port = server.port();
        std::vector<int> held;
        for (int i = 0; i < holders; ++i) {
            const int fd = connectFrom("127.0.0.1", port);
            // Stops at the first connection that fails, so fewer may be held than were asked for;
            // the "holders" counter reports the number really made.
            if (fd < 0) break;
            // There is no blank line, so the headers are unfinished, and each byte sent later only
            // lengthens the X-Slow value.
            const std::string half = "GET /ciao HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
            held.push_back(fd);
        }
        // The holders go on sending a byte a second until the measuring is over.
        std::atomic<bool> done{false};
        // Written by the trickle thread and read after it has been joined.
        std::atomic<int> refused{0};
        std::thread trickle([&] {
            // A holder that has ended is only marked here. Its descriptor stays open until after
            // the join, so the system cannot give the same number to a measuring connection while
            // this thread still looks at it.
            std::vector<bool> closed(held.size(), false);
            while (!done) {
                for (size_t i = 0; i < held.size(); ++i) {
                    if (closed[i]) continue;
                    char buffer[1024];
                    // Does not block, so one silent connection cannot hold up the round for the
                    // others.
                    const ssize_t n = ::recv(held[i], buffer, sizeof(buffer), MSG_DONTWAIT);
                    // A holder that is closed without a 503 is dropped from the round but not
                    // counted as refused.
                    if (n > 0 && std::string(buffer, size_t(n)).find(" 503 ") != std::string::npos) ++refused;
                    // Any answer ends a holder, as do a close and an error other than "nothing to
                    // read yet". Only a holder that is still waiting gets its next byte, and a
                    // failed send ends it too.
                    if (n == 0 || (n < 0 && errno != EAGAIN) || n > 0 ||
                        ::send(held[i], "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                        closed[i] = true;
                }
                // The second is slept in ten slices so that the join after the measuring waits
                // about 100 ms at most for this pause.
                for (int i = 0; i < 10 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // Gives the holders time to reach the server before the first latency is taken.
        std::this_thread::sleep_for(std::chrono::seconds(2));

        std::vector<double> latencies;
        int answered = 0;
        // "Connection: close" matters: readAnswer() reads until the server closes, and on a
        // connection kept open it would sit out its whole time limit.
        const std::string request = "GET /translate?text=casa&source_lan=it&target_lan=en HTTP/1.1\r\n"
                                    "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
        for (int i = 0; i < requests; ++i) {
            const auto t0 = Clock::now();
            const int fd = connectFrom("127.0.0.2", port);
            int status = 0;
            if (fd >= 0) {
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                // A request without an answer still adds its latency, here about 40,000 ms, so a
                // blocked server shows in max_ms and not only in a lower answered_200.
                status = readAnswer(fd, std::chrono::seconds(40));
                ::close(fd);
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (status == 200) ++answered;
        }
        done = true;
        // The thread uses held and its descriptors by reference, so it has to end before they are
        // closed.
        trickle.join();
        for (int fd : held)
            ::close(fd);
        state.counters["holders"] = double(held.size());
        state.counters["holders_refused"] = refused.load();
        state.counters["requests"] = requests;
        state.counters["answered_200"] = answered;
        state.counters["p50_ms"] = percentile(latencies, 0.5);
        state.counters["max_ms"] =
            latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
        server.stop();
    }
}

// The server's resident memory in MiB: "VmRSS" now or "VmHWM" at its peak.
double memoryMiB(qint64 pid, const char* field) {
    // A line such as "VmRSS:   20480 kB" is cut after the field name, trimmed, and its first
    // number divided by 1024, giving 20. The name is passed with its colon. A process that has
    // gone or a field that is not there gives 0.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ')[0].toDouble() / 1024;
    return 0;
}

void BM_DownloadMemory(benchmark::State& state) {
    const int uploads = envInt("LUMI_BENCH_UPLOADS", 5);
    for (auto _ : state) {
        lumi::test::StandInServer server;
        if (!server.addUser("memoria@example.com", "M", "parola-segreta") || !server.start()) {
            state.SkipWithError(qPrintable(server.errorText()));
            return;
        }
        httplib::Client http("127.0.0.1", server.port());
        // Long enough for answers that carry tens of MiB.
        http.set_read_timeout(300);
        auto login =
            http.Post("/api/login", R"({"user_email":"memoria@example.com","password":"parola-segreta"})",
                      "application/json");
        if (!login || login->status != 200) {
            state.SkipWithError("login failed");
            return;
        }
        // Only the part before the first semicolon goes back to the server: "name=value; Path=/"
        // becomes "name=value". Without a semicolon, find() gives npos and the whole text is kept.
        const std::string c = login->get_header_value("Set-Cookie");
        const httplib::Headers cookie{{"Cookie", c.substr(0, c.find(';'))}};
        int stored = 0;
        for (int u = 0; u < uploads; ++u) {
            // The size comes from word_key: 2,000 characters of three UTF-8 bytes each are 6,000
            // bytes, and 2,001 of them about 11.4 MiB before the other fields. The upload number
            // is part of word_string, so the words of different uploads differ.
            QJsonArray words;
            for (int i = 0; i < 2001; ++i)
                words.append(QJsonObject{{"parent_list_unico_id", "2024.1.1.1-MEM"},
                                         {"word_string", QStringLiteral("parola-%1-%2").arg(u).arg(i)},
                                         {"word_key", QString(2000, QChar(0x4E2D))},
                                         {"created_at", "2024-1-1 1:1"}});
            const std::string body =
                QJsonDocument(
                    QJsonObject{{"lists", QJsonArray{}}, {"words", words}, {"appuntis", QJsonArray{}}})
                    .toJson(QJsonDocument::Compact)
                    .toStdString();
            auto r = http.Post("/studydata/v2/upload", cookie, body, "application/json");
            // A refused upload does not stop the run; "uploads_stored" shows how many bodies the
            // download size stands for.
            if (r && r->status == 200) ++stored;
        }
        if (!server.restart()) {
            state.SkipWithError("restart failed");
            return;
        }
        httplib::Client again("127.0.0.1", server.port());
        again.set_read_timeout(300);
        // Asked for after the restart, so that both memory figures belong to the process that
        // serves the download. The login cookie from before the restart is used again.
        const qint64 pid = server.processId();
        const double before = memoryMiB(pid, "VmRSS:");
        const auto t0 = Clock::now();
        size_t received = 0;
        auto r =
            again.Post("/studydata/v2/download", cookie, "user_email=x", "application/x-www-form-urlencoded");
        // Stays 0 when the download fails, which then shows as a download_mib of 0.
        if (r && r->status == 200) received = r->body.size();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["uploads_stored"] = stored;
        state.counters["download_mib"] = double(received) / (1024 * 1024);
        state.counters["download_s"] = seconds;
        state.counters["rss_before_mib"] = before;
        // Has to be read before the server stops, because the /proc entry goes away with the
        // process. The peak counts from the start of the process, so it also covers its startup.
        state.counters["peak_mib"] = memoryMiB(pid, "VmHWM:");
        server.stop();
    }
}

// One iteration, since each already repeats its requests and sets the counters once. Real time is
// used because the work is done in another process and this thread mostly waits, which its CPU
// time would not show.
BENCHMARK(BM_OneAddressHolds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DownloadMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // The second argument is a macro holding the path of the built binary. It is put in the
    // environment only when the variable is unset or empty, so a caller's own choice wins.
    if (qEnvironmentVariableIsEmpty("LUMI_SERVER_BIN")) qputenv("LUMI_SERVER_BIN", LUMI_SERVER_BIN);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
