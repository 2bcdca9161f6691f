// SPDX-License-Identifier: GPL-3.0-or-later
// Load on the study-data server: 50 clients (LUMI_BENCH_CLIENTS), each with its own account,
// upload and download study data for 20 s (LUMI_BENCH_SECONDS) on loopback. Reports requests
// per second, latency percentiles and whether every acknowledged record is on the server
// afterwards ("missing" must be 0).
//
// The second run does the same while 100 slow clients (the argument) send their request's
// headers one byte a second, reconnecting whenever the server cuts them off; the latencies
// are the normal clients' ("slow_cut" counts the slow connections the server ended).
#include "support/StandInServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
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

// Only a positive number is taken from the environment; anything else gives the fallback.
int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// What one client leaves behind. Each thread writes only to its own element, and the main thread
// reads after the join, so no lock is needed.
struct ClientResult {
    // One entry per request, failed ones included.
    std::vector<double> latenciesMs;
    // Words of uploads the server confirmed; the check at the end looks for exactly these.
    QStringList acknowledgedWords;
    int failures = 0;
    // Set during registration, then sent with each request of this client, including the final
    // download.
    std::string cookie;
};

// Answers the "name=value" part of the cookie, or an empty string when the request failed or no
// cookie was set.
std::string cookieOf(const httplib::Result& r) {
    if (!r || !r->has_header("Set-Cookie")) return {};
    const std::string c = r->get_header_value("Set-Cookie");
    return c.substr(0, c.find(';'));
}

// Builds one upload of ten words and appends those words to the caller's list, so that the caller
// can record them once the server has confirmed the upload.
std::string uploadBody(int client, int round, QStringList& words) {
    // The same list for all rounds of a client: client 3 sends "2024.5.3.3-bench3" each time,
    // while its words are new.
    const QString list = QStringLiteral("2024.5.3.%1-bench%2").arg(client).arg(client);
    QJsonArray w;
    for (int i = 0; i < 10; ++i) {
        // Client, round and position make each word unique: client 3 in round 7 sends parola-3-7-0
        // to parola-3-7-9. A repeated word would hide a loss, since the final check only asks
        // whether the word is there.
        const QString word = QStringLiteral("parola-%1-%2-%3").arg(client).arg(round).arg(i);
        words << word;
        w.append(QJsonObject{
            {"parent_user_email", "x"},
            {"parent_list_unico_id", list},
            {"word_string", word},
            {"word_key", QStringLiteral("意思 %1").arg(i)},
            {"being", "NewAdd"},
            {"preferred_language", "it"},
            {"created_at", "2024-5-3 9:7"},
            {"curve_points",
             QStringLiteral(
                 R"({"word":"%1","points":[{"time":"2024-05-03 09:07","distance":0,"value":100,"type":"memo"}]})")
                 .arg(word)},
            {"memo", i},
            {"order_id", i},
            {"is_fresh", true}});
    }
    // The note hangs on the last of the ten words, so this has to come after the loop that fills
    // the list.
    const QJsonObject body{{"lists", QJsonArray{QJsonObject{{"unico_id", list},
                                                            {"list_name", QStringLiteral("压力测试")},
                                                            {"being", "NewAdd"},
                                                            {"order_id", 1},
                                                            {"is_fresh", true}}}},
                           {"words", w},
                           {"appuntis", QJsonArray{QJsonObject{{"parent_word", words.last()},
                                                               {"content", QStringLiteral("笔记")}}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

// Slow clients on loopback, all on one thread: each sends the next byte of a request's headers
// once a second until `end`, and connects again when the server has closed its connection.
// Answers how many connections the server closed.
int runSlowClients(int port, int count, Clock::time_point end) {
    // The long User-Agent makes the headers more than 400 bytes, so at one byte a second a request
    // needs over 400 seconds and stays unfinished in a run of the default length.
    const std::string request =
        "GET /ciao?language=it HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + std::string(400, 's') +
        "\r\n\r\n";
    // fd is -1 while there is no connection; sent counts the bytes sent on the present one.
    struct Slow {
        int fd = -1;
        size_t sent = 0;
    };
    std::vector<Slow> slow(static_cast<size_t>(count));
    int cut = 0;
    // A failed connection leaves fd at -1, so the next round tries again. The count restarts at 0
    // because a new connection has to begin with the first byte of the request.
    auto connectTo = [port](Slow& s) {
        s.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(s.fd);
            s.fd = -1;
        }
        s.sent = 0;
    };
    while (Clock::now() < end) {
        for (Slow& s : slow) {
            if (s.fd < 0) connectTo(s);
            if (s.fd < 0) continue;
            char drop[4096];
            // Whatever the server sends is thrown away. After an error answer, the connection is
            // dropped only when the close itself is seen or a send fails.
            const ssize_t got = ::recv(s.fd, drop, sizeof(drop), MSG_DONTWAIT);
            // An error of "nothing to read yet" is the normal state of a connection that is still
            // open.
            const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            // A failed send counts as a cut as well, and MSG_NOSIGNAL makes it an error return
            // where SIGPIPE would end the whole benchmark. The remainder starts the request over
            // once it has been sent completely.
            if (closed || ::send(s.fd, request.data() + s.sent % request.size(), 1, MSG_NOSIGNAL) != 1) {
                ::close(s.fd);
                s.fd = -1;
                // Counts only connections that had been made; a failed connect is not a cut. The
                // new connection comes in the next round, about a second later.
                ++cut;
                continue;
            }
            ++s.sent;
        }
        // Sleeps in short steps up to the next round or the end, whichever is first, so the thread
        // does not hold up the join by a full second.
        const auto next = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < std::min(next, end))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Closed by this side, so not counted as cut.
    for (Slow& s : slow)
        if (s.fd >= 0) ::close(s.fd);
    return cut;
}

void BM_ServerLoad(benchmark::State& state) {
    const int clients = envInt("LUMI_BENCH_CLIENTS", 50);
    const int seconds = envInt("LUMI_BENCH_SECONDS", 20);
    const int slowClients = int(state.range(0));
    for (auto _ : state) {
        lumi::test::StandInServer server;
        // Every bench account is registered from loopback; slow clients are cut off after 5 s.
        // All of them come from 127.0.0.1, which may hold half the pool here.
        server.writeSettings({{"registrations_per_address_per_hour", clients + 10},
                              {"request_deadline_seconds", 5},
                              {"max_connections_per_address", 256}});
        // The settings are written before the start. By default 50 normal and 100 slow clients
        // make 150 connections from one address, below the 256 allowed; raising LUMI_BENCH_CLIENTS
        // far enough would make the limit itself part of the result.
        if (!server.start()) {
            state.SkipWithError(qPrintable(server.errorText()));
            return;
        }
        const int port = server.port();
        // Sized before any thread starts, because the threads keep references to its elements and
        // growing it would move them.
        std::vector<ClientResult> results(static_cast<size_t>(clients));

        // Accounts are registered through the login page's form endpoint, all at once.
        {
            std::vector<std::thread> reg;
            // The threads capture c by value; by reference they would read the counter while the
            // loop changes it.
            for (int c = 0; c < clients; ++c)
                reg.emplace_back([&, c] {
                    httplib::Client http("127.0.0.1", port);
                    const std::string form = "action=regist&user_email=bench" + std::to_string(c) +
                                             "@example.com&password=parola-segreta&nick_name=B" +
                                             std::to_string(c);
                    http.set_read_timeout(60);
                    auto res = http.Post("/account/submit", form, "application/x-www-form-urlencoded");
                    results[size_t(c)].cookie = cookieOf(res);
                    // The run goes on without this account: its client sends an empty cookie.
                    if (results[size_t(c)].cookie.empty())
                        fprintf(stderr, "client %d: not registered: %s %d\n", c,
                                httplib::to_string(res.error()).c_str(), res ? res->status : 0);
                });
            // The load threads read the cookies, so all registrations must be finished first.
            for (auto& t : reg)
                t.join();
        }

        // Taken after the registrations, so they count neither in the elapsed time nor in the
        // latencies.
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        // Written by the slow thread when it returns and read only after the join below.
        int slowCut = 0;
        std::thread slowThread;
        if (slowClients > 0)
            slowThread = std::thread([&] { slowCut = runSlowClients(port, slowClients, end); });
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                ClientResult& r = results[size_t(c)];
                // One client object per thread, with its connection kept open between rounds, so
                // the latencies are mostly free of connection setup.
                httplib::Client http("127.0.0.1", port);
                http.set_keep_alive(true);
                http.set_tcp_nodelay(true);
                http.set_read_timeout(30);
                const httplib::Headers headers{{"Cookie", r.cookie}};
                // The time is checked only before a round, so a request begun just before the end
                // is still finished and counted.
                for (int round = 0; Clock::now() < end; ++round) {
                    const auto t0 = Clock::now();
                    bool ok = false;
                    // Three uploads and then a download: rounds 3, 7, 11 and so on download. Each
                    // download covers all the account has stored, so the answers grow by up to 30
                    // words from one to the next.
                    if (round % 4 == 3) {
                        auto res = http.Post("/studydata/v2/download?language=it&device=osx", headers,
                                             "user_email=x", "application/x-www-form-urlencoded");
                        ok = res && res->status == 200;
                    } else {
                        QStringList words;
                        auto res = http.Post("/studydata/v2/upload?language=it&device=osx", headers,
                                             uploadBody(c, round, words), "application/json; charset=utf-8");
                        // The status alone is not enough; the body must also hold the success
                        // text.
                        ok = res && res->status == 200 && res->body.find("上传成功") != std::string::npos;
                        // Runs before the failure is counted below, so a count of 0 means this is
                        // the client's first.
                        if (!ok && r.failures == 0 && qEnvironmentVariableIsSet("LUMI_BENCH_DEBUG"))
                            fprintf(stderr, "client %d: %s %d %s\n", c,
                                    httplib::to_string(res.error()).c_str(), res ? res->status : 0,
                                    res ? res->body.substr(0, 200).c_str() : "");
                        // Recorded only after a confirmed upload. Words of a failed one may or may
                        // not be on the server, so they are left out of the check.
                        if (ok) r.acknowledgedWords << words;
                    }
                    // Runs from before the request body is built, so for uploads it includes
                    // making the JSON.
                    r.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    // The increment stands before the test of the environment, so failures are
                    // counted with or without the debug output, and only the first is printed.
                    if (!ok && ++r.failures == 1 && qEnvironmentVariableIsSet("LUMI_BENCH_DEBUG"))
                        fprintf(stderr, "client %d: first failure in round %d\n", c, round);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        // The thread exists only when slow clients were asked for; joining one that was not
        // started would throw.
        if (slowThread.joinable()) slowThread.join();
        // Measured after the joins, so it includes the requests that ran past the end, and
        // req_per_s divides by the time really used.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

        // Every acknowledged word must be on the server.
        int missing = 0, acknowledged = 0, failures = 0;
        std::vector<double> all;
        for (int c = 0; c < clients; ++c) {
            const ClientResult& r = results[size_t(c)];
            all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
            failures += r.failures;
            acknowledged += int(r.acknowledgedWords.size());
            httplib::Client http("127.0.0.1", port);
            http.set_read_timeout(60);
            auto res = http.Post("/studydata/v2/download", {{"Cookie", r.cookie}}, "user_email=x",
                                 "application/x-www-form-urlencoded");
            // Stays empty when the download fails, so all acknowledged words of that client then
            // count as missing and the failure cannot pass for a good result.
            QSet<QString> stored;
            if (res && res->status == 200)
                for (const auto& v : QJsonDocument::fromJson(QByteArray::fromStdString(res->body))
                                         .object()
                                         .value("words")
                                         .toArray())
                    stored.insert(v.toObject().value("word_string").toString());
            for (const QString& w : r.acknowledgedWords)
                if (!stored.contains(w)) ++missing;
        }
        // Both the percentiles and max_ms, which takes the last element, depend on this order.
        std::sort(all.begin(), all.end());
        // The index is the share of the size, rounded down: with 200 latencies p = 0.99 gives
        // index 198, the second largest. The min guards the end of the vector.
        auto pct = [&](double p) {
            return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
        };
        state.counters["clients"] = clients;
        state.counters["slow_clients"] = slowClients;
        state.counters["slow_cut"] = slowCut;
        state.counters["requests"] = double(all.size());
        // Uploads, downloads and failed requests all count, so read it together with "failed".
        state.counters["req_per_s"] = double(all.size()) / elapsed;
        state.counters["p50_ms"] = pct(0.50);
        state.counters["p90_ms"] = pct(0.90);
        state.counters["p99_ms"] = pct(0.99);
        state.counters["max_ms"] = all.empty() ? 0.0 : all.back();
        state.counters["failed"] = failures;
        state.counters["acked_words"] = acknowledged;
        state.counters["missing"] = missing;
        server.stop();
    }
}

// The argument is the number of slow clients, so the run with 0 is the baseline for the one with
// 100. Real time is used because the work happens in other threads and in the server process.
BENCHMARK(BM_ServerLoad)->Arg(0)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // The macro with the built binary's path is only the default; a value already in the
    // environment is kept. It is set before the benchmarks run, since they start the server.
    if (qEnvironmentVariableIsEmpty("LUMI_SERVER_BIN")) qputenv("LUMI_SERVER_BIN", LUMI_SERVER_BIN);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
