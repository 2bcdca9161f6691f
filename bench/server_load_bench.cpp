// SPDX-License-Identifier: GPL-3.0-or-later
// Load on the study-data server: 50 clients (LUMI_BENCH_CLIENTS), each with its own account,
// upload and download study data for 20 s (LUMI_BENCH_SECONDS) on loopback. Reports requests
// per second, latency percentiles and whether every acknowledged record is on the server
// afterwards ("missing" must be 0).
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
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct ClientResult {
    std::vector<double> latenciesMs;
    QStringList acknowledgedWords;
    int failures = 0;
    std::string cookie;
};

std::string cookieOf(const httplib::Result& r) {
    if (!r || !r->has_header("Set-Cookie")) return {};
    const std::string c = r->get_header_value("Set-Cookie");
    return c.substr(0, c.find(';'));
}

std::string uploadBody(int client, int round, QStringList& words) {
    const QString list = QStringLiteral("2024.5.3.%1-bench%2").arg(client).arg(client);
    QJsonArray w;
    for (int i = 0; i < 10; ++i) {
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

void BM_ServerLoad(benchmark::State& state) {
    const int clients = envInt("LUMI_BENCH_CLIENTS", 50);
    const int seconds = envInt("LUMI_BENCH_SECONDS", 20);
    for (auto _ : state) {
        lumi::test::StandInServer server;
        if (!server.start()) {
            state.SkipWithError(qPrintable(server.errorText()));
            return;
        }
        const int port = server.port();
        std::vector<ClientResult> results(static_cast<size_t>(clients));

        // Accounts are registered through the login page's form endpoint, all at once.
        {
            std::vector<std::thread> reg;
            for (int c = 0; c < clients; ++c)
                reg.emplace_back([&, c] {
                    httplib::Client http("127.0.0.1", port);
                    const std::string form = "action=regist&user_email=bench" + std::to_string(c) +
                                             "@example.com&password=parola-segreta&nick_name=B" +
                                             std::to_string(c);
                    http.set_read_timeout(60);
                    auto res = http.Post("/account/submit", form, "application/x-www-form-urlencoded");
                    results[size_t(c)].cookie = cookieOf(res);
                    if (results[size_t(c)].cookie.empty())
                        fprintf(stderr, "client %d: not registered: %s %d\n", c,
                                httplib::to_string(res.error()).c_str(), res ? res->status : 0);
                });
            for (auto& t : reg)
                t.join();
        }

        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                ClientResult& r = results[size_t(c)];
                httplib::Client http("127.0.0.1", port);
                http.set_keep_alive(true);
                http.set_tcp_nodelay(true);
                http.set_read_timeout(30);
                const httplib::Headers headers{{"Cookie", r.cookie}};
                for (int round = 0; Clock::now() < end; ++round) {
                    const auto t0 = Clock::now();
                    bool ok = false;
                    if (round % 4 == 3) {
                        auto res = http.Post("/studydata/v2/download?language=it&device=osx", headers,
                                             "user_email=x", "application/x-www-form-urlencoded");
                        ok = res && res->status == 200;
                    } else {
                        QStringList words;
                        auto res = http.Post("/studydata/v2/upload?language=it&device=osx", headers,
                                             uploadBody(c, round, words), "application/json; charset=utf-8");
                        ok = res && res->status == 200 && res->body.find("上传成功") != std::string::npos;
                        if (!ok && r.failures == 0 && qEnvironmentVariableIsSet("LUMI_BENCH_DEBUG"))
                            fprintf(stderr, "client %d: %s %d %s\n", c,
                                    httplib::to_string(res.error()).c_str(), res ? res->status : 0,
                                    res ? res->body.substr(0, 200).c_str() : "");
                        if (ok) r.acknowledgedWords << words;
                    }
                    r.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (!ok && ++r.failures == 1 && qEnvironmentVariableIsSet("LUMI_BENCH_DEBUG"))
                        fprintf(stderr, "client %d: first failure in round %d\n", c, round);
                }
            });
        }
        for (auto& t : threads)
            t.join();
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
        std::sort(all.begin(), all.end());
        auto pct = [&](double p) {
            return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
        };
        state.counters["clients"] = clients;
        state.counters["requests"] = double(all.size());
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

BENCHMARK(BM_ServerLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("LUMI_SERVER_BIN")) qputenv("LUMI_SERVER_BIN", LUMI_SERVER_BIN);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
