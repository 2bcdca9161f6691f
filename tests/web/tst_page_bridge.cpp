// SPDX-License-Identifier: GPL-3.0-or-later
// The call_device bridge driven by real pages in the web engine, and the cookies shared between
// the pages and the HTTP client.
#include "WebTestTools.h"
#include "app/DiscoverVCor.h"
#include "app/LayerSeams.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "platform/HttpClient.h"
#include "platform/Toast.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/ViewAnimator.h"
#include "web/PageSchemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWebEngineProfile>

using namespace lumi;
using lumi::test::PageServer;
using lumi::test::RecordingOwner;

// Drives real pages through the call_device bridge and checks which messages reach the owner,
// which become actions of the program, and which are dropped, then checks that cookies pass both
// ways between pages and HTTP client. initTestCase starts two local page servers, makes one of
// them the configured server and opens the main window; most bridge tests then load this page,
// wait for its PAGE-LOADED message and post their own. The page posts that message from its head,
// while still loading. Servers, window and cookies live on from slot to slot.
static const QByteArray kBridgePage = "<!doctype html><meta charset='utf-8'><title>bridge</title>"
                                      "<script>window.webkit.messageHandlers.call_device.postMessage({name:'"
                                      "PAGE-LOADED', contents:{early:true}});</script>"
                                      "<body>桥</body>";

class TestPageBridge : public QObject {
    Q_OBJECT
    QTemporaryDir mResources;
    std::unique_ptr<PageServer> mServer;
    // Serves the same bridge page as mServer but is never configured as the program's server, so
    // its pages count as a foreign origin.
    std::unique_ptr<PageServer> mForeign;
    std::unique_ptr<MainWCor> mWindow;
    // Filled by the presenter installed in initTestCase; a test that counts alerts has to clear it
    // first.
    QList<Alert::Spec> mAlerts;

    // The view is given a plain pointer to the owner. Callers declare the owner before the view,
    // so that the view is destroyed first.
    std::unique_ptr<MyWKWebView> makeView(RecordingOwner* owner) {
        auto view = std::make_unique<MyWKWebView>();
        view->resize(400, 300);
        view->enableCallDeviceWithDelegate(owner);
        return view;
    }

    // Posts one message from the page and waits until the view has dealt with it.
    bool post(MyWKWebView* view, const QString& bodyLiteral) {
        // The spy has to exist before the script runs: runScript processes events, so the signal
        // may arrive before it returns. That is why the count is looked at before waiting, as
        // wait() would only notice a further signal.
        QSignalSpy handled(view, &MyWKWebView::callDeviceHandled);
        // The body is JavaScript source, not JSON, so {name:'BARE'} with an unquoted key is fine.
        // The closing true gives the script a plain result to hand back.
        test::runScript(view,
                        "window.webkit.messageHandlers.call_device.postMessage(" + bodyLiteral + "); true");
        // Handled does not mean accepted: the foreign origin row relies on this being true for a
        // message its owner never gets.
        return handled.count() > 0 || handled.wait(10000);
    }

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        test::freshDefaults();
        QVERIFY(mResources.isValid());
        QDir(mResources.path()).mkpath("LumivocareWebPage");
        QFile page(mResources.path() + "/LumivocareWebPage/bridge.html");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(kBridgePage);
        page.close();
        // Points to the directory above LumivocareWebPage, where the page was just written, so
        // that urlForLocalPage can find bridge.html.
        qputenv("LUMIVOCARE_RESOURCES", mResources.path().toUtf8());

        mServer = std::make_unique<PageServer>();
        mForeign = std::make_unique<PageServer>();
        // The address is known only once the server exists. It has to be in place before
        // ServerInfo is reset and the main window is built.
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
        // Both servers give out identical bytes, so a different outcome in the origin test can
        // only come from the origin.
        for (PageServer* s : {mServer.get(), mForeign.get()})
            s->setPage("/bridge.html", kBridgePage);
        mServer->setPage("/ciao", "<!doctype html><meta charset='utf-8'><body>发现</body>");
        // The iframe's onload fires after the frame's document has loaded and its inline script
        // has run, so HOST-DONE tells that the frame has made its attempts.
        mServer->setPage(
            "/frame-host.html",
            "<!doctype html><body><iframe src='" + mForeign->url("/frame.html").toUtf8() +
                "' onload=\"window.webkit.messageHandlers.call_device.postMessage({name:'HOST-DONE'})\">"
                "</iframe></body>");
        // The frame tries its own handler, its parent's handler and a DOM event. The first two are
        // wrapped in try because a missing handler or access to a parent of another origin throws,
        // which would end the script before the later attempts.
        mForeign->setPage(
            "/frame.html",
            "<!doctype html><script>"
            "try { window.webkit.messageHandlers.call_device.postMessage({name:'FROM-FRAME'}); } catch (e) {}"
            "try { parent.webkit.messageHandlers.call_device.postMessage({name:'FROM-FRAME'}); } catch (e) {}"
            "document.dispatchEvent(new CustomEvent('lumivocare-call-device', {detail: "
            "'{\"name\":\"FROM-FRAME\"}'}));"
            "</script>");
        // Puts the request's cookies between brackets, so a page text of exactly [] means that
        // none were sent.
        mServer->setHandler("/cookie-echo", [](const QString&, const QString&, const QByteArray& cookies) {
            PageServer::Reply r;
            r.body = "<!doctype html><body>[" + cookies + "]</body>";
            return r;
        });
        // Max-Age makes pagec a lasting cookie instead of one for the session, and Path=/ makes it
        // valid for /cookie-echo too.
        mServer->setHandler("/set-cookie", [](const QString&, const QString&, const QByteArray&) {
            PageServer::Reply r;
            r.body = "<!doctype html><body>set</body>";
            r.headers.append(
                qMakePair(QByteArray("Set-Cookie"), QByteArray("pagec=2; Max-Age=3600; Path=/")));
            return r;
        });

        // Records the alert and answers with its first button at once, so no dialog waits for a
        // user. The lambda captures this, hence cleanupTestCase replaces it.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return Alert::kFirstButton;
        });
        ViewAnimator::setAnimationsEnabled(false);
        mWindow = std::make_unique<MainWCor>();
        mWindow->show();
    }

    void cleanupTestCase() {
        // The window goes first, so an alert raised while it closes would still meet the recording
        // presenter.
        mWindow.reset();
        Alert::setPresenterForTests({});
    }

    // A message posted by a page script before the channel is ready still arrives.
    void messagesPostedWhileLoadingAreQueued() {
        RecordingOwner owner;
        auto view = makeView(&owner);
        QVERIFY(test::loadAndWait(view.get(), PageSchemes::urlForLocalPage("bridge.html")));
        // The end of the load does not promise that the queued message has been delivered, so its
        // arrival is polled.
        QTRY_VERIFY_WITH_TIMEOUT(owner.received("PAGE-LOADED"), 10000);
        QCOMPARE(owner.messages.first().second.toObject().value("early").toBool(), true);
        // The channel lives outside the page's script world.
        QCOMPARE(test::runScript(view.get(), "typeof qt").toString(), QString("undefined"));
    }

    // Each row is one posted body with its expected effects: a message to the owner, an alert, a
    // reload, or none of them. An empty alertTitle means an alert without a title, which is why
    // "-" stands for no alert.
    void bridgeTable_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("toOwner"); // the name the owner receives, empty for none
        QTest::addColumn<QString>("contentsJson");
        QTest::addColumn<QString>("alertTitle"); // "-" for no alert
        QTest::addColumn<bool>("reloads");

        QTest::newRow("owner name") << "{name:'WORDS', contents:[1,'a']}"
                                    << "WORDS"
                                    << "[1,\"a\"]"
                                    << "-" << false;
        QTest::newRow("no contents") << "{name:'BARE'}"
                                     << "BARE"
                                     << ""
                                     << "-" << false;
        // Commands must match in full. A name with GLOBAL in it that is no known command is
        // dropped, not passed to the owner; the next row shows that this holds when GLOBAL is not
        // at the start.
        QTest::newRow("unknown GLOBAL") << "{name:'GLOBAL:RELOADX'}"
                                        << ""
                                        << ""
                                        << "-" << false;
        QTest::newRow("GLOBAL inside") << "{name:'X-GLOBAL:RELOAD'}"
                                       << ""
                                       << ""
                                       << "-" << false;
        QTest::newRow("name not text") << "{name:5}"
                                       << ""
                                       << ""
                                       << "-" << false;
        // The text equals a command, but the body is a plain string without a name field, so
        // nothing may reload.
        QTest::newRow("not a dictionary") << "'GLOBAL:RELOAD'"
                                          << ""
                                          << ""
                                          << "-" << false;
        QTest::newRow("alert message only") << "{name:'GLOBAL:ALERT', contents:{message:'没有网络'}}"
                                            << ""
                                            << ""
                                            << "" << false;
        // The title is a number and there is no message, which leaves no text to show, so no alert
        // appears.
        QTest::newRow("alert not texts") << "{name:'GLOBAL:ALERT', contents:{title:1}}"
                                         << ""
                                         << ""
                                         << "-" << false;
        QTest::newRow("reload") << "{name:'GLOBAL:RELOAD'}"
                                << ""
                                << ""
                                << "-" << true;
    }

    void bridgeTable() {
        QFETCH(QString, body);
        QFETCH(QString, toOwner);
        QFETCH(QString, contentsJson);
        QFETCH(QString, alertTitle);
        QFETCH(bool, reloads);

        RecordingOwner owner;
        auto view = makeView(&owner);
        QVERIFY(test::loadAndWait(view.get(), PageSchemes::urlForLocalPage("bridge.html")));
        QTRY_VERIFY_WITH_TIMEOUT(owner.received("PAGE-LOADED"), 10000);
        // Removes the page's own PAGE-LOADED, so the size check below counts only the posted
        // message. Clearing before its arrival was seen would let it slip in later.
        owner.messages.clear();
        mAlerts.clear();
        // Made after the first load, so it counts only loads caused by the posted message.
        QSignalSpy started(view.get(), &QWebEngineView::loadStarted);

        QVERIFY(post(view.get(), body));
        if (toOwner.isEmpty()) {
            QVERIFY(owner.messages.isEmpty());
        } else {
            QCOMPARE(owner.messages.size(), 1);
            QCOMPARE(owner.messages.first().first, toOwner);
            const QJsonValue contents = owner.messages.first().second;
            // Contents the page left out reach the owner as undefined, which QJsonValue keeps
            // distinct from null.
            if (contentsJson.isEmpty())
                QVERIFY(contents.isUndefined());
            else
                QCOMPARE(QJsonDocument(contents.toArray()).toJson(QJsonDocument::Compact),
                         contentsJson.toUtf8());
        }
        if (alertTitle == "-") {
            QVERIFY(mAlerts.isEmpty());
        } else {
            QCOMPARE(mAlerts.size(), 1);
            QCOMPARE(mAlerts.first().messageText, alertTitle);
            // The message text is looked for within the informative text, so additions around it
            // are allowed.
            QVERIFY(mAlerts.first().informativeText.contains("没有网络"));
            QCOMPARE(mAlerts.first().buttons, QStringList{"好的"});
        }
        // The reload may have started while post() was still processing events, so the count comes
        // before the wait. For the other rows, no load may have started by the time post() has
        // returned.
        if (reloads)
            QVERIFY(started.count() > 0 || started.wait(10000));
        else
            QCOMPARE(started.count(), 0);
    }

    // "GLOBAL:RELOAD-DISCOVER" switches to the discover tab and reloads the discover page only.
    void reloadDiscoverSwitchesTabAndReloadsDiscoverOnly() {
        MainVCor* main = MainVCor::holder();
        QVERIFY(main);
        // Starts from another tab; otherwise the index check below could pass without any switch.
        main->showStudyTab();
        RecordingOwner owner;
        auto view = makeView(&owner);
        QVERIFY(test::loadAndWait(view.get(), PageSchemes::urlForLocalPage("bridge.html")));
        QTRY_VERIFY_WITH_TIMEOUT(owner.received("PAGE-LOADED"), 10000);
        // Counts the discover page's requests in the server's log. The window may have loaded that
        // page before, so the test compares with an earlier count and not with a fixed number.
        const auto countCiao = [this] {
            int n = 0;
            for (const QString& r : mServer->requests())
                n += r.startsWith("GET /ciao") ? 1 : 0;
            return n;
        };
        const int before = countCiao();
        QSignalSpy started(view.get(), &QWebEngineView::loadStarted);
        QVERIFY(post(view.get(), "{name:'GLOBAL:RELOAD-DISCOVER'}"));
        QCOMPARE(main->theTabView->currentIndex(), 2);
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(main->mPreSelectedButton.data(), static_cast<QAbstractButton*>(main->mTabDiscoverButton));
        QTRY_VERIFY_WITH_TIMEOUT(countCiao() > before, 10000);
        // The view that sent the message must not have reloaded itself; only the discover page
        // does.
        QCOMPARE(started.count(), 0);
        QVERIFY(owner.messages.size() == 1); // only the page's own PAGE-LOADED
    }

    void toastShowsOnTheMainWindow() {
        RecordingOwner owner;
        auto view = makeView(&owner);
        QVERIFY(test::loadAndWait(view.get(), PageSchemes::urlForLocalPage("bridge.html")));
        QTRY_VERIFY_WITH_TIMEOUT(owner.received("PAGE-LOADED"), 10000);
        QVERIFY(post(view.get(), "{name:'GLOBAL:TOAST', contents:'已添加到单词本'}"));
        // The toast belongs to the main window's central widget, although the view that posted it
        // is a separate top-level widget. Its contents are the text itself, not a dictionary.
        QCOMPARE(platform::Toast::currentText(mWindow->centralWidget()), QString("已添加到单词本"));
    }

    // Pages of the configured server may talk to the program; other origins and frames may not.
    void originDecidesWhoIsHeard_data() {
        QTest::addColumn<bool>("foreign");
        QTest::newRow("configured server") << false;
        QTest::newRow("foreign origin") << true;
    }

    void originDecidesWhoIsHeard() {
        QFETCH(bool, foreign);
        RecordingOwner owner;
        auto view = makeView(&owner);
        PageServer* server = foreign ? mForeign.get() : mServer.get();
        QVERIFY(test::loadAndWait(view.get(), QUrl(server->url("/bridge.html"))));
        QVERIFY(post(view.get(), "{name:'HELLO', contents:'x'}"));
        // HELLO is posted after the load and PAGE-LOADED during it, so the two lines check the
        // origin rule for direct and for queued messages.
        QCOMPARE(owner.received("HELLO"), !foreign);
        QCOMPARE(owner.received("PAGE-LOADED"), !foreign);
    }

    void framesOfOtherOriginsAreNotHeard() {
        RecordingOwner owner;
        auto view = makeView(&owner);
        QVERIFY(test::loadAndWait(view.get(), QUrl(mServer->url("/frame-host.html"))));
        QTRY_VERIFY_WITH_TIMEOUT(owner.received("HOST-DONE"), 10000);
        // Means something only after HOST-DONE: checked earlier, it would pass simply because the
        // frame had not run yet.
        QVERIFY(!owner.received("FROM-FRAME"));
    }

    // ---- cookies ----

    void jarCookiesReachThePages() {
        QNetworkCookie cookie("jarc", "1");
        // A cookie's domain carries no port, so it applies to the test server whichever port that
        // listens on.
        cookie.setDomain("127.0.0.1");
        cookie.setPath("/");
        // An expiry date in the future makes this a lasting cookie; without one it would be a
        // session cookie.
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        QVERIFY(platform::HttpClient::shared().cookieJar().insertCookie(cookie));
        RecordingOwner owner;
        auto view = makeView(&owner);
        // The comma expression loads the page anew on each try, because the echo shows only the
        // cookies sent with that request and the jar's cookie may reach the engine later. The
        // outer parentheses keep the comma from splitting the macro's arguments.
        QTRY_VERIFY_WITH_TIMEOUT(
            (test::loadAndWait(view.get(), QUrl(mServer->url("/cookie-echo"))),
             test::runScript(view.get(), "document.body.textContent").toString().contains("jarc=1")),
            15000);
    }

    void pageCookiesReachTheJar() {
        RecordingOwner owner;
        auto view = makeView(&owner);
        QVERIFY(test::loadAndWait(view.get(), QUrl(mServer->url("/set-cookie"))));
        // Sets a cookie from script, without a Set-Cookie header, so both ways a page can create
        // one are covered.
        test::runScript(view.get(), "document.cookie = 'jsc=3; max-age=3600; path=/'; true");
        // Asks the jar again on each call, as the cookies arrive there some time after the page
        // has set them.
        auto jarHas = [](const QByteArray& name, const QByteArray& value) {
            for (const QNetworkCookie& c : platform::HttpClient::shared().cookieJar().cookies())
                if (c.name() == name && c.value() == value) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(jarHas("pagec", "2"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(jarHas("jsc", "3"), 10000);
        // Copies are not echoed back and forth.
        int names = 0;
        for (const QNetworkCookie& c : platform::HttpClient::shared().cookieJar().cookies())
            names += c.name() == "pagec" ? 1 : 0;
        QCOMPARE(names, 1);
    }

    void clearCookieEmptiesBothSides() {
        RecordingOwner owner;
        auto view = makeView(&owner);
        QVERIFY(test::loadAndWait(view.get(), QUrl(mServer->url("/set-cookie"))));
        // Something must be in the jar before it is cleared, or the check for an empty jar would
        // prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!platform::HttpClient::shared().cookieJar().cookies().isEmpty(), 10000);
        MyWKWebView::clearCookie();
        // The jar has to be empty as soon as clearCookie returns, whereas the engine's side below
        // is given time.
        QVERIFY(platform::HttpClient::shared().cookieJar().cookies().isEmpty());
        // Comparing with the whole text [] also rules out cookies left by the earlier slots, such
        // as jarc and jsc. The page is loaded again on each try until the engine sends none.
        QTRY_VERIFY_WITH_TIMEOUT(
            (test::loadAndWait(view.get(), QUrl(mServer->url("/cookie-echo"))),
             test::runScript(view.get(), "document.body.textContent").toString() == "[]"),
            15000);
    }
};

LUMI_WEB_TEST_MAIN(TestPageBridge)
#include "tst_page_bridge.moc"
