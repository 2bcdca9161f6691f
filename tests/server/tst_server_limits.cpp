// SPDX-License-Identifier: GPL-3.0-or-later
// What no client may do to the study-data server: send bodies beyond the limit (with a length
// or in chunks, with or without a session), hold it with slow requests, guess passwords without
// end, register without end, post study data or logins as a form or text, or choose the
// version check's download address through its Host header.
#include "JsonHttp.h"
#include "LoginLimiter.h"
#include "platform/HttpClient.h"
#include "support/StandInServer.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QtTest>
#include <arpa/inet.h>
#include <chrono>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using lumi::test::json;
using lumi::test::object;
using lumi::test::StandInServer;

namespace {

// A client on a plain socket, for what a well-behaved HTTP client library never sends.
class RawClient {
public:
    // from: the loopback address the connection comes from (all of 127.0.0.0/8 is this machine).
    explicit RawClient(int port, const char* from = nullptr) {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in b{};
            b.sin_family = AF_INET;
            inet_pton(AF_INET, from, &b.sin_addr);
            if (::bind(mFd, reinterpret_cast<sockaddr*>(&b), sizeof(b)) != 0) {
                close();
                return;
            }
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) close();
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isOpen() const { return mFd >= 0; }
    // Sends everything; false once the server no longer takes it.
    bool send(const std::string& data) {
        size_t done = 0;
        while (mFd >= 0 && done < data.size()) {
            const ssize_t n = ::send(mFd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return mFd >= 0;
    }
    // Reads what has arrived within waitMs; answers false once the server has closed.
    bool receive(int waitMs) {
        pollfd p{mFd, POLLIN, 0};
        if (mFd < 0 || ::poll(&p, 1, waitMs) <= 0) return mFd >= 0;
        char buffer[64 * 1024];
        const ssize_t n = ::recv(mFd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, size_t(n));
            return true;
        }
        if (n < 0 && errno == EAGAIN) return true;
        mClosedByServer = true;
        return false;
    }
    // Reads until the server closes the connection, for at most waitMs.
    bool closedWithin(int waitMs) {
        QElapsedTimer t;
        t.start();
        while (!mClosedByServer && t.elapsed() < waitMs)
            receive(50);
        return mClosedByServer;
    }
    int status() const {
        if (received.rfind("HTTP/1.1 ", 0) != 0 || received.size() < 12) return 0;
        return std::atoi(received.substr(9, 3).c_str());
    }
    // The body of a whole answer (read until the server closed).
    std::string body() const {
        const size_t end = received.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : received.substr(end + 4);
    }
    std::string received;

private:
    void close() {
        if (mFd >= 0) ::close(mFd);
        mFd = -1;
    }
    int mFd = -1;
    bool mClosedByServer = false;
};

std::string chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
    return size + data + "\r\n";
}

std::string chunkedPost(const std::string& path, const std::string& cookie, const std::string& type) {
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n" +
                       "Content-Type: " + type + "\r\n";
    if (!cookie.empty()) head += "Cookie: " + cookie + "\r\n";
    return head + "\r\n";
}

std::string loginBody(const QString& email, const QString& password) {
    return json({{"user_email", email}, {"password", password}});
}

// Logs in over HTTP and answers the session cookie ("name=value"), or nothing.
std::string sessionCookie(int port, const QString& email, const QString& password) {
    httplib::Client http("127.0.0.1", port);
    auto r = http.Post("/api/login", loginBody(email, password), "application/json");
    if (!r || r->status != 200) return {};
    const std::string c = r->get_header_value("Set-Cookie");
    return c.substr(0, c.find(';'));
}

std::string uploadOf(const QString& word) {
    const QJsonObject w{{"parent_list_unico_id", "limits"}, {"word_string", word}, {"word_key", "x"}};
    return json({{"lists", QJsonArray{}}, {"words", QJsonArray{w}}, {"appuntis", QJsonArray{}}});
}

int storedWords(int port, const std::string& cookie) {
    httplib::Client http("127.0.0.1", port);
    auto r = http.Post("/studydata/v2/download", {{"Cookie", cookie}}, "user_email=x",
                       "application/x-www-form-urlencoded");
    return r && r->status == 200 ? int(object(r).value("words").toArray().size()) : -1;
}

// One request with "Connection: close" from a loopback address; answers the client after the
// server has closed.
std::unique_ptr<RawClient> requestFrom(int port, const char* from, const std::string& method,
                                       const std::string& path, const std::string& body = {},
                                       const std::string& type = "application/json") {
    auto c = std::make_unique<RawClient>(port, from);
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty())
        request += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    c->send(request + "\r\n" + body);
    c->closedWithin(20000);
    return c;
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

private:
    StandInServer mServer;
    int port() const { return mServer.port(); }

private slots:
    void initTestCase() {
        QVERIFY2(!StandInServer::binaryPath().isEmpty(), "LUMI_SERVER_BIN is not set");
        QVERIFY(mServer.addUser("anna@example.com", "Anna", "parola-segreta"));
        QVERIFY(mServer.writeSettings({{"max_body_bytes", 256 * 1024}}));
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
    }

    // A chunked body is bounded like one with a length; without a session none of it is read.
    void chunkedBodies() {
        const std::string cookie = sessionCookie(port(), "anna@example.com", "parola-segreta");
        QVERIFY(!cookie.empty());
        const std::string path = "/studydata/v2/upload?language=it&device=osx";

        // Within the limit, in chunks: stored.
        {
            RawClient c(port());
            const std::string body = uploadOf("a-pezzi");
            QVERIFY(c.send(chunkedPost(path, cookie, "application/json") + chunk(body.substr(0, 10)) +
                           chunk(body.substr(10)) + chunk("")));
            while (c.status() == 0 && c.receive(5000)) {
            }
            QCOMPARE(c.status(), 200);
            QCOMPARE(storedWords(port(), cookie), 1);
        }

        struct Case {
            const char* name;
            std::string path;
            std::string cookie;
            int status;
        };
        const Case cases[] = {
            {"no session", path, "", 401},
            {"made-up session", path, "lumivocare_session=" + std::string(64, 'a'), 401},
            {"session, beyond the limit", path, cookie, 413},
            {"unknown address", "/studydata/v3/upload", cookie, 404},
            {"login, beyond its small limit", "/api/login", "", 413},
        };
        for (const Case& k : cases) {
            // The client goes on sending a body far beyond the limit (64 MiB) and reads what
            // comes back: the answer, and the server closing before the body ends.
            RawClient c(port());
            QVERIFY2(c.send(chunkedPost(k.path, k.cookie, "application/json")), k.name);
            const std::string piece = chunk(std::string(64 * 1024, ' '));
            bool refused = false;
            for (int i = 0; i < 1024 && !refused; ++i) {
                refused = !c.send(piece);
                c.receive(0);
            }
            c.closedWithin(10000);
            QVERIFY2(refused, k.name);
            QVERIFY2(c.status() == k.status,
                     (std::string(k.name) + ": " + c.received.substr(0, 200)).c_str());
        }
        QCOMPARE(storedWords(port(), cookie), 1);

        // A length beyond the limit is refused before any of the body is sent.
        RawClient c(port());
        QVERIFY(c.send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nCookie: " +
                       cookie + "\r\nContent-Length: 1073741824\r\n\r\n"));
        QVERIFY(c.closedWithin(10000));
        QCOMPARE(c.status(), 413);
        const QJsonObject refusal = QJsonDocument::fromJson(QByteArray::fromStdString(c.body())).object();
        QCOMPARE(refusal.value("error").toString(), "PAYLOAD_TOO_LARGE");
        QCOMPARE(refusal.value("max_body_bytes").toDouble(), 256.0 * 1024);

        // Endless headers are cut off too.
        {
            RawClient h(port());
            bool refused = !h.send("GET /ciao HTTP/1.1\r\nHost: x\r\n");
            const std::string header = "X-Pad: " + std::string(1000, 'p') + "\r\n";
            for (int i = 0; i < 64 * 1024 && !refused; ++i) {
                refused = !h.send(header);
                h.receive(0);
            }
            QVERIFY(refused);
            QVERIFY(h.closedWithin(10000));
            QVERIFY(h.status() != 200);
        }

        // A client that waits for leave to send is refused at once without a session, and
        // told to go on with one.
        for (const std::string& who : {std::string(), cookie}) {
            RawClient w(port());
            QVERIFY(w.send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                           (who.empty() ? std::string() : "Cookie: " + who + "\r\n") +
                           "Expect: 100-continue\r\nContent-Length: 1000\r\n\r\n"));
            while (w.received.find("\r\n\r\n") == std::string::npos && w.receive(5000)) {
            }
            QCOMPARE(w.status(), who.empty() ? 401 : 100);
        }
        QVERIFY(mServer.isRunning());
    }

    // Only a body declared as JSON is taken by the JSON endpoints: a page of another site can
    // post a form or a text to the server, but not JSON without the browser asking first.
    void jsonEndpointsNeedJson_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("JSON") << "application/json" << true;
        QTest::newRow("JSON with charset") << "application/json; charset=utf-8" << true;
        QTest::newRow("JSON in capitals") << "Application/JSON" << true;
        QTest::newRow("plain text") << "text/plain" << false;
        QTest::newRow("form") << "application/x-www-form-urlencoded" << false;
        QTest::newRow("multipart form") << "multipart/form-data; boundary=x" << false;
        QTest::newRow("JSON-like") << "application/jsonp" << false;
        QTest::newRow("none") << "" << false;
    }
    void jsonEndpointsNeedJson() {
        QFETCH(QString, type);
        QFETCH(bool, accepted);
        httplib::Client http("127.0.0.1", port());
        auto login =
            http.Post("/api/login", loginBody("anna@example.com", "parola-segreta"), type.toStdString());
        QVERIFY(login);
        QCOMPARE(login->status, accepted ? 200 : 415);
        QCOMPARE(login->has_header("Set-Cookie"), accepted);
        if (!accepted) QCOMPARE(object(login).value("result_code").toString(), "BAD_REQUEST");

        const std::string cookie = sessionCookie(port(), "anna@example.com", "parola-segreta");
        const int before = storedWords(port(), cookie);
        const QString word = "tipo-" + QString::number(qHash(type));
        auto up = http.Post("/studydata/v2/upload", {{"Cookie", cookie}}, uploadOf(word), type.toStdString());
        QVERIFY(up);
        QCOMPARE(up->status, accepted ? 200 : 415);
        QCOMPARE(object(up).value("result").toString().contains(QStringLiteral("上传成功")), accepted);
        QCOMPARE(storedWords(port(), cookie), before + (accepted ? 1 : 0));
    }

    // The download address comes from the server, whatever Host the request names.
    void versionCheckIgnoresHost() {
        httplib::Client http("127.0.0.1", port());
        auto r = http.Get("/app/version_check", {{"Host", "evil.example:666"}});
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(object(r).value("download_url").toString(),
                 QStringLiteral("http://127.0.0.1:%1/app/download").arg(port()));
    }

    // Clients that send a byte now and then do not keep others from being answered, and each
    // is disconnected once its request's deadline has passed.
    void slowClients() {
        StandInServer server;
        // All of them come from one address, which may hold this many connections here.
        QVERIFY(
            server.writeSettings({{"request_deadline_seconds", 2}, {"max_connections_per_address", 200}}));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // More slow clients than the server used to have threads.
        constexpr int kSlow = 80;
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < kSlow; ++i) {
            slow.push_back(std::make_unique<RawClient>(server.port()));
            QVERIFY(slow.back()->isOpen());
        }
        // A request that takes half a minute at a byte each 150 ms.
        const std::string request =
            "GET /ciao?language=it&x=" + std::string(200, 'x') + " HTTP/1.1\r\nHost: x\r\n\r\n";
        httplib::Client normal("127.0.0.1", server.port());
        normal.set_read_timeout(20);
        normal.set_connection_timeout(20);
        int answered = 0;
        QElapsedTimer t;
        t.start();
        for (size_t sent = 0; sent < request.size() && t.elapsed() < 20000; ++sent) {
            int open = 0;
            for (auto& c : slow) {
                if (!c->isOpen()) continue;
                c->send(request.substr(sent, 1));
                if (c->receive(0)) ++open;
            }
            if (sent % 4 == 0) {
                auto r = normal.Get("/translate?text=casa&source_lan=it&target_lan=en");
                QVERIFY2(r, httplib::to_string(r.error()).c_str());
                QCOMPARE(r->status, 200);
                ++answered;
            }
            if (open == 0) break;
            QTest::qWait(150);
        }
        QVERIFY(answered >= 3);
        int disconnected = 0;
        for (auto& c : slow) {
            if (c->closedWithin(10000)) ++disconnected;
            QVERIFY(c->status() != 200);
        }
        QCOMPARE(disconnected, kSlow);
        QVERIFY(server.isRunning());
    }

    // After the free failures every login try of the account waits, however it is made; other
    // accounts from the same address still log in; a success forgets the account's failures.
    void failedLoginsSlowDown() {
        StandInServer server;
        QVERIFY(server.addUser("anna@example.com", "Anna", "parola-segreta"));
        QVERIFY(server.addUser("bruno@example.com", "Bruno", "parola-segreta"));
        QVERIFY(server.writeSettings({{"login_free_attempts", 3},
                                      {"login_free_attempts_per_address", 100},
                                      {"login_delay_seconds", 1}}));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        httplib::Client http("127.0.0.1", server.port());
        auto login = [&](const QString& email, const QString& password) {
            return http.Post("/api/login", loginBody(email, password), "application/json");
        };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(object(login("anna@example.com", "sbagliata")).value("result_code").toString(),
                     "LOGIN_FAIL");

        auto refused = login("anna@example.com", "parola-segreta");
        QCOMPARE(refused->status, 429);
        QCOMPARE(object(refused).value("result_code").toString(), "LOGIN_TOO_MANY");
        QVERIFY(object(refused).value("message").toString().contains(QStringLiteral("太多")));
        QVERIFY(refused->has_header("Retry-After"));
        QVERIFY(!refused->has_header("Set-Cookie"));

        // The login page's form: the answer stays on the page (no result address).
        auto form = http.Post("/account/submit", {{"Accept", "application/json"}},
                              "action=login&user_email=anna@example.com&password=parola-segreta",
                              "application/x-www-form-urlencoded");
        QCOMPARE(form->status, 429);
        QCOMPARE(object(form).value("result_code").toString(), "LOGIN_TOO_MANY");
        QVERIFY(!object(form).contains("params_url"));
        auto page =
            http.Post("/account/submit", "action=login&user_email=anna@example.com&password=parola-segreta",
                      "application/x-www-form-urlencoded");
        QCOMPARE(page->status, 429);
        QVERIFY(!page->has_header("Location"));
        QVERIFY(QString::fromStdString(page->body).contains(QStringLiteral("太多")));

        QCOMPARE(login("bruno@example.com", "parola-segreta")->status, 200);

        // Once the delay has passed the right password logs in, and the failures are gone.
        QTRY_COMPARE_WITH_TIMEOUT(login("anna@example.com", "parola-segreta")->status, 200, 15000);
        QCOMPARE(login("anna@example.com", "sbagliata")->status, 401);
        QCOMPARE(login("anna@example.com", "parola-segreta")->status, 200);
    }

    // Failures from one address, over any accounts, make that address wait; registrations
    // from one address are limited per hour.
    void oneAddressIsLimited() {
        StandInServer server;
        QVERIFY(server.addUser("anna@example.com", "Anna", "parola-segreta"));
        QVERIFY(server.writeSettings({{"login_free_attempts_per_address", 4},
                                      {"login_delay_seconds", 600},
                                      {"registrations_per_address_per_hour", 2}}));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        httplib::Client http("127.0.0.1", server.port());
        const httplib::Headers asJson{{"Accept", "application/json"}};
        auto regist = [&](const QString& email) {
            return http.Post(
                "/account/submit", asJson,
                ("action=regist&password=parola-nuova&nick_name=N&user_email=" + email).toStdString(),
                "application/x-www-form-urlencoded");
        };
        QCOMPARE(object(regist("uno@example.com")).value("result_code").toString(), "REGIST_SUCCESS");
        QCOMPARE(object(regist("due@example.com")).value("result_code").toString(), "REGIST_SUCCESS");
        auto third = regist("tre@example.com");
        QCOMPARE(third->status, 429);
        QCOMPARE(object(third).value("result_code").toString(), "REGIST_TOO_MANY");
        QVERIFY(!third->has_header("Set-Cookie"));

        for (const char* email : {"x1@example.com", "x2@example.com", "x3@example.com", "tre@example.com"}) {
            auto r = http.Post("/api/login", loginBody(email, "parola"), "application/json");
            QCOMPARE(object(r).value("result_code").toString(), "LOGIN_EMPTY"); // tre was never made
        }
        auto r = http.Post("/api/login", loginBody("anna@example.com", "parola-segreta"), "application/json");
        QCOMPARE(r->status, 429);
        QCOMPARE(object(r).value("result_code").toString(), "LOGIN_TOO_MANY");
    }

    // An upload beyond the limit, sent by the program's own HTTP client, is answered 413 with
    // the limit, and nothing of it is stored.
    void tooLargeUploadStatesTheLimit() {
        const std::string cookie = sessionCookie(port(), "anna@example.com", "parola-segreta");
        QVERIFY(!cookie.empty());
        const int before = storedWords(port(), cookie);
        QJsonArray words;
        for (int i = 0; i < 2001; ++i)
            words.append(QJsonObject{{"parent_list_unico_id", "limits"},
                                     {"word_string", QStringLiteral("parola-%1").arg(i)},
                                     {"word_key", QString(2500, QChar(0x4E2D))}});
        const QByteArray body =
            QJsonDocument(QJsonObject{{"lists", QJsonArray{}}, {"words", words}, {"appuntis", QJsonArray{}}})
                .toJson(QJsonDocument::Compact);
        QVERIFY(body.size() > 8 * 1024 * 1024);
        QTemporaryDir cookies;
        lumi::platform::HttpClient http(cookies.filePath("cookies"));
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/studydata/v2/upload").arg(port())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
        request.setRawHeader("Cookie", QByteArray::fromStdString(cookie));
        std::optional<lumi::platform::HttpClient::Reply> reply;
        http.send(request, "POST", body, [&](const lumi::platform::HttpClient::Reply& r) { reply = r; });
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 60000);
        QVERIFY2(reply->status == 413, qPrintable(reply->error));
        QVERIFY(reply->body.has_value());
        const QJsonObject o = QJsonDocument::fromJson(*reply->body).object();
        QCOMPARE(o.value("error").toString(), "PAYLOAD_TOO_LARGE");
        QCOMPARE(o.value("max_body_bytes").toDouble(), 256.0 * 1024);
        QVERIFY(!o.value("result").toString().contains(QStringLiteral("上传成功")));
        QCOMPARE(storedWords(port(), cookie), before);
    }

    // One address holding its share of connections gets 503 at once for one more, while
    // another address is served; once it lets go it is served again.
    void oneAddressCannotHoldTheServer() {
        StandInServer server;
        QVERIFY(
            server.writeSettings({{"max_connections_per_address", 4}, {"request_deadline_seconds", 300}}));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // Connections that send half a request and wait.
        std::vector<std::unique_ptr<RawClient>> holders;
        for (int i = 0; i < 4; ++i) {
            holders.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.1"));
            QVERIFY(holders.back()->send("GET /ciao HTTP/1.1\r\nHost: x\r\n"));
        }
        const std::string translate = "/translate?text=casa&source_lan=it&target_lan=en";
        auto over = requestFrom(server.port(), "127.0.0.1", "GET", translate);
        QCOMPARE(over->status(), 503);
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(over->body())).object().value("error"),
                 "TOO_MANY_CONNECTIONS");
        auto other = requestFrom(server.port(), "127.0.0.2", "GET", translate);
        QCOMPARE(other->status(), 200);
        for (auto& h : holders)
            QVERIFY(h->receive(0)); // still open: the answers did not wait for them
        holders.clear();
        QTRY_COMPARE_WITH_TIMEOUT(requestFrom(server.port(), "127.0.0.1", "GET", translate)->status(), 200,
                                  20000);
        QVERIFY(server.isRunning());
    }

    // Wrong guesses at an account from one address make that address wait, not the owner on
    // another address.
    void guessesElsewhereDoNotLockOutTheOwner() {
        StandInServer server;
        QVERIFY(server.addUser("anna@example.com", "Anna", "parola-segreta"));
        QVERIFY(server.writeSettings({{"login_delay_seconds", 600}}));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        auto login = [&](const char* from, const char* password) {
            return requestFrom(server.port(), from, "POST", "/api/login",
                               loginBody("anna@example.com", password));
        };
        int lastStatus = 0;
        for (int i = 0; i < 26; ++i)
            lastStatus = login("127.0.0.3", "indovina")->status();
        QCOMPARE(lastStatus, 429);
        QCOMPARE(login("127.0.0.3", "parola-segreta")->status(), 429);
        for (int i = 0; i < 3; ++i) {
            auto owner = login("127.0.0.4", "parola-segreta");
            QCOMPARE(owner->status(), 200);
            QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(owner->body()))
                         .object()
                         .value("result_code")
                         .toString(),
                     "LOGIN_SUCCESS");
        }
    }

    // The delays themselves, on a clock of the test's own: they grow per account and address,
    // per address, and per account; the account's own delay never stops an address that has
    // not failed on it lately.
    void delaysGrow() {
        using lumi::server::LoginLimiter;
        using namespace std::chrono;
        LoginLimiter::Rules rules;
        rules.freeAttempts = 2;
        rules.freeAttemptsPerAddress = 5;
        rules.freeAttemptsPerAccount = 4;
        rules.firstDelay = seconds(1);
        rules.maxDelay = seconds(10);
        LoginLimiter limiter(rules);
        auto now = LoginLimiter::Clock::now();
        const std::string a = "anna@example.com", here = "10.0.0.1", there = "10.0.0.2", owner = "10.0.0.3";

        limiter.loginFailed(a, here, now);
        QCOMPARE(limiter.loginWait(a, here, now), 0);
        limiter.loginFailed(a, there, now);
        QCOMPARE(limiter.loginWait(a, there, now), 0);
        // Each failure past the free ones doubles the wait, up to the longest; the owner, on an
        // address that has not failed, is never kept waiting.
        const int expected[] = {1, 2, 4, 8, 10, 10};
        for (int wait : expected) {
            limiter.loginFailed(a, there, now);
            QCOMPARE(limiter.loginWait(a, there, now), wait);
            QCOMPARE(limiter.loginWait(a, owner, now), 0);
            now += seconds(wait);
            QCOMPARE(limiter.loginWait(a, there, now), 0);
        }
        // Guesses from many addresses, one each: past the account's free failures each of them
        // waits, and so does "here", which failed on it lately; the owner still does not.
        for (int i = 0; i < 3; ++i)
            limiter.loginFailed(a, "10.1.0." + std::to_string(i), now);
        QCOMPARE(limiter.loginWait(a, "10.1.0.0", now), 10);
        QCOMPARE(limiter.loginWait(a, here, now), 10);
        QCOMPARE(limiter.loginWait(a, owner, now), 0);

        // The address "there" failed eight times: it waits for any account.
        limiter.loginFailed({}, there, now);
        QVERIFY(limiter.loginWait("bruno@example.com", there, now) > 0);
        QCOMPARE(limiter.loginWait("bruno@example.com", owner, now), 0);

        // A success forgets the failures of the account from that address.
        limiter.loginSucceeded(a, here);
        QCOMPARE(limiter.loginWait(a, here, now), 0);

        // Failures long past are forgotten.
        now += hours(2);
        limiter.loginFailed(a, there, now);
        QCOMPARE(limiter.loginWait(a, there, now), 0);
        limiter.loginFailed(a, there, now);
        QCOMPARE(limiter.loginWait(a, there, now), 1);

        rules.registrationsPerHour = 1;
        LoginLimiter registrations(rules);
        QCOMPARE(registrations.registrationWait(here, now), 0);
        registrations.registered(here, now);
        QVERIFY(registrations.registrationWait(here, now) > 0);
        QCOMPARE(registrations.registrationWait(there, now), 0);
        QCOMPARE(registrations.registrationWait(here, now + minutes(61)), 0);
    }
};

LUMI_TEST_CORE_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
