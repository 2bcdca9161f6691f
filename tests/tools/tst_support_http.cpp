// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HttpClient.h"
#include "platform/Workspace.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/SupportTools.h"

#include <QApplication>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <httplib.h>
#include <thread>

using namespace lumi;

// A real HTTP server on loopback for the request helpers.
class LoopbackServer {
public:
    // The routes are set first, then the port is bound, so its number is known before the thread
    // starts. The constructor returns only when the server is running, so no test can send a
    // request too early and the destructor's stop finds a running server to end.
    LoopbackServer() {
        mServer.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Sends back what arrived, content type first and then the body, so the client's
            // request can be checked from its reply.
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        mServer.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("GET|" + req.get_header_value("Content-Type") + "|" + req.body + "|" +
                                req.get_param_value("k"),
                            "text/plain");
        });
        mServer.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("没有", "text/plain; charset=utf-8");
        });
        mServer.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            // 0xE9 is é in Latin-1, but alone at the end of a text it is not valid UTF-8. The
            // reply arrives with status 200 and still cannot be turned into a string.
            res.set_content(std::string("caf\xe9", 4), "text/plain");
        });
        mServer.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            // Waits for 100 steps of 20 ms, about two seconds, far beyond the 300 ms timeout of
            // the test that uses it. The flag lets the handler leave early when the server is
            // being closed.
            for (int i = 0; i < 100 && !mStopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            res.set_content("late", "text/plain");
        });
        // "/sized?n=N": N bytes with their length announced; "/streamed?n=N": N bytes in chunks
        // with no length.
        mServer.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
        });
        mServer.Get("/streamed", [](const httplib::Request& req, httplib::Response& res) {
            const size_t n = std::stoul(req.get_param_value("n"));
            // The provider is called again with a growing offset until it says done: 100001 bytes
            // go out as 24 pieces of 4096 and one of 1697. It runs after the handler has returned,
            // so n must be captured by value.
            res.set_chunked_content_provider("text/plain", [n](size_t offset, httplib::DataSink& sink) {
                if (offset >= n) {
                    sink.done();
                    return true;
                }
                const std::string piece(std::min<size_t>(n - offset, 4096), 'x');
                return sink.write(piece.data(), piece.size());
            });
        });
        // The system picks a free port, so test programs running side by side do not collide.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LoopbackServer() {
        // The flag comes first so that a handler still in /hang ends soon. stop() then makes the
        // listening call return, and only after that can the join finish. A thread left unjoined
        // would end the program.
        mStopping = true;
        mServer.stop();
        mThread.join();
    }
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(mPort).arg(path); }

private:
    httplib::Server mServer;
    std::thread mThread;
    int mPort = 0;
    // Written by the test's thread while a server thread reads it, hence atomic.
    std::atomic<bool> mStopping{false};
};

// What a request's callback saw. An empty body can mean a failed request or no callback yet, and
// calls tells the two apart.
struct Outcome {
    int calls = 0;
    bool onMain = false;
    std::optional<QString> body;
};

// Sends one request and runs the event loop until the callback comes or waitMs has passed. If it
// never comes, calls is still 0 in the returned copy. The shared pointer keeps the outcome alive
// for a callback that arrives after this function has returned.
static Outcome send(const QString& method, const QString& url, std::optional<TextDict> data = std::nullopt,
                    int waitMs = 5000) {
    auto out = std::make_shared<Outcome>();
    SupportTools::sendHttpRequestWithMethod(method, url, std::nullopt, data,
                                            [out](std::optional<QString> body) {
                                                out->calls++;
                                                out->onMain = QThread::currentThread() == qApp->thread();
                                                out->body = body;
                                            });
    QTest::qWaitFor([out] { return out->calls > 0; }, waitMs);
    QTest::qWait(50); // a second completion would arrive by now
    return *out;
}

class SupportHttp : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackServer> server;
private slots:
    void initTestCase() { server = std::make_unique<LoopbackServer>(); }
    void cleanupTestCase() { server.reset(); }

    void jsonBodyAndHeader() {
        const auto r = send("POST", server->url("/echo"), TextDict{{"user_email", "a"}});
        QCOMPARE(r.calls, 1);
        QVERIFY(r.onMain);
        QCOMPARE(r.body.value(), QString(R"(application/json; charset=utf-8|{"user_email":"a"})"));
        // Without data neither a content type nor a body is sent, so nothing stands between the
        // bars of the echo.
        const auto plain = send("GET", server->url("/echo"));
        QCOMPARE(plain.body.value(), QString("GET|||"));
    }

    void requestShape() {
        // Only builds the request, nothing is sent, so its parts can be checked directly.
        const auto req = SupportTools::makeHttpRequestWithMethod("POST", server->url("/echo"), std::nullopt,
                                                                 TextDict{{"user_email", "a"}});
        QVERIFY(req);
        QCOMPARE(req->method, QByteArray("POST"));
        QCOMPARE(req->body, QByteArray(R"({"user_email":"a"})"));
        const auto bare =
            SupportTools::makeHttpRequestWithMethod("GET", server->url("/echo"), std::nullopt, std::nullopt);
        QVERIFY(bare->body.isEmpty());
        QVERIFY(!bare->request.header(QNetworkRequest::ContentTypeHeader).isValid());
        // An address that does not parse gives no request at all.
        QVERIFY(!SupportTools::makeHttpRequestWithMethod("GET", "not a url", std::nullopt, std::nullopt));
    }

    void errorStatusStillDeliversTheBody() {
        const auto r = send("GET", server->url("/missing"));
        QCOMPARE(r.calls, 1);
        // The callback receives only the text, so a caller cannot tell this 404 page from the body
        // of a successful reply.
        QCOMPARE(r.body.value(), QString::fromUtf8("没有"));
    }

    void failuresCompleteOnceWithNone() {
        // The transfer itself succeeds here. It is the text that cannot be decoded, and that is
        // reported like a failed request.
        QCOMPARE(send("GET", server->url("/latin1")).body, std::nullopt);
        // Nothing listens on port 9 of loopback.
        const auto refused = send("GET", "http://127.0.0.1:9/x");
        QCOMPARE(refused.calls, 1);
        QVERIFY(refused.onMain);
        QCOMPARE(refused.body, std::nullopt);
        // An address that cannot be made completes at once, before the call returns.
        int calls = 0;
        // The callback may hold a reference to the local counter because it runs inside this very
        // call.
        SupportTools::sendHttpRequestWithMethod("GET", "::nope::", std::nullopt, std::nullopt,
                                                [&calls](std::optional<QString> b) {
                                                    QVERIFY(!b);
                                                    ++calls;
                                                });
        QCOMPARE(calls, 1);
    }

    void aHungRequestTimesOut() {
        // The timeout belongs to the shared client and would apply to later tests too. It is put
        // back before the checks, since a failed QCOMPARE leaves the function at once.
        platform::HttpClient::shared().setTransferTimeout(300);
        // The wait of 3000 ms is longer than the server's two seconds. If the timeout did not
        // work, the body "late" would arrive and the last check would fail.
        const auto r = send("GET", server->url("/hang"), std::nullopt, 3000);
        platform::HttpClient::shared().setTransferTimeout(platform::HttpClient::kDefaultTimeoutMs);
        QCOMPARE(r.calls, 1);
        QVERIFY(r.onMain);
        QCOMPARE(r.body, std::nullopt);
    }

    // A reply is read up to its request's limit: one that announces more, or brings more without
    // announcing, is refused as too large (no body); one of exactly the limit arrives whole.
    void replyLimit_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("tooLarge");
        // Must stay equal to the limit passed to get() in replyLimit, or the rows at the limit and
        // one byte over no longer test the edge.
        const int limit = 100000;
        QTest::newRow("announced, at the limit") << "/sized" << limit << false;
        QTest::newRow("announced, one byte over") << "/sized" << limit + 1 << true;
        QTest::newRow("announced, far over") << "/sized" << 50 * limit << true;
        QTest::newRow("streamed, at the limit") << "/streamed" << limit << false;
        QTest::newRow("streamed, one byte over") << "/streamed" << limit + 1 << true;
        QTest::newRow("streamed, far over") << "/streamed" << 50 * limit << true;
    }
    void replyLimit() {
        QFETCH(QString, path);
        QFETCH(int, size);
        QFETCH(bool, tooLarge);
        int calls = 0;
        platform::HttpClient::Reply got;
        platform::HttpClient::shared().get(
            QUrl(server->url(path) + QStringLiteral("?n=%1").arg(size)),
            [&](const platform::HttpClient::Reply& r) {
                ++calls;
                got = r;
            },
            100000);
        QVERIFY(QTest::qWaitFor([&calls] { return calls > 0; }, 10000));
        QTest::qWait(50); // a second completion would arrive by now
        QCOMPARE(calls, 1);
        QCOMPARE(got.tooLarge, tooLarge);
        if (tooLarge) {
            // A refused reply hands over nothing, not even the part that had already been read.
            QVERIFY(!got.body);
            QCOMPARE(got.error, platform::HttpClient::kReplyTooLarge);
        } else {
            QCOMPARE(got.status, 200);
            QCOMPARE(got.body.value().size(), size);
        }
    }

    void aRequestFromAWorkerThreadCompletesOnMain() {
        // The client may first be made on a worker thread; it still works from the main thread.
        platform::HttpClient::resetSharedForTests();
        auto out = std::make_shared<Outcome>();
        const QString url = server->url("/echo");
        // The reset above makes this thread the one that first creates the client.
        std::thread worker([out, url] {
            SupportTools::sendHttpRequestWithMethod(
                "POST", url, std::nullopt, TextDict{{"k", "v"}}, [out](std::optional<QString> body) {
                    out->calls++;
                    out->onMain = QThread::currentThread() == qApp->thread();
                    out->body = body;
                });
        });
        // The main thread is blocked here, so the call in the worker must return without waiting
        // for it. The reply is delivered afterwards, when qWaitFor runs the main event loop.
        worker.join();
        QVERIFY(QTest::qWaitFor([out] { return out->calls > 0; }, 5000));
        QCOMPARE(out->calls, 1);
        QVERIFY(out->onMain);
        QCOMPARE(out->body.value(), QString(R"(application/json; charset=utf-8|{"k":"v"})"));
        // The network manager belongs to the main thread although a worker asked for it first. In
        // Qt its replies are handled in the thread it lives in, and the worker is already gone.
        QCOMPARE(platform::HttpClient::shared().manager().thread(), qApp->thread());
    }

    // Only http and https reach the system's opener, whatever characters the query holds. Any
    // other scheme is refused with an alert, even when the address is well formed.
    void onlyWebLinksAreOpened_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/a?b=c" << true;
        QTest::newRow("http with chinese") << QString::fromUtf8("http://example.org/?q=你好") << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "smb://host/share" << false;
        QTest::newRow("not a url") << "" << false;
    }
    void onlyWebLinksAreOpened() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QList<QUrl> openedUrls;
        QList<Alert::Spec> alerts;
        // Stands in for the system's opener, so no browser starts during the test and the address
        // can be recorded.
        platform::Workspace::setOpenerForTests([&](const QUrl& u) {
            openedUrls << u;
            return true;
        });
        // Answers at once with the first button, so no dialog waits for a user.
        Alert::setPresenterForTests([&](Alert::Spec& s) {
            alerts << s;
            return Alert::kFirstButton;
        });
        SupportTools::openUrlWithUrlString(link);
        // Both hooks refer to local lists, so they are removed before the checks: a failed check
        // returns early and would leave them pointing at lists that no longer exist.
        platform::Workspace::setOpenerForTests(nullptr);
        Alert::setPresenterForTests(nullptr);
        // Each link leads to exactly one of the two, an opened address or an alert, never both or
        // neither.
        QCOMPARE(openedUrls.size(), opened ? 1 : 0);
        QCOMPARE(alerts.size(), opened ? 0 : 1);
        if (!opened) {
            QCOMPARE(alerts[0].messageText, QString::fromUtf8("链接解析失败"));
            // The alert shows the link as it was given, so the user can see what was refused.
            QCOMPARE(alerts[0].informativeText, "\n" + link + "\n");
            QCOMPARE(alerts[0].buttons, QStringList{QString::fromUtf8("好的")});
        }
    }
};

LUMI_TEST_MAIN(SupportHttp)
#include "tst_support_http.moc"
