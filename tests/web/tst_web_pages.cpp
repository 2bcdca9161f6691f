// SPDX-License-Identifier: GPL-3.0-or-later
// The navigation policy of the page views, the JavaScript panels, new-window links, the history
// purge after a form post, and the local page scheme.
#include "WebTestTools.h"
#include "app/LayerSeams.h"
#include "app/LoginVCor.h"
#include "lookup/EXSearchWindow.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "web/MyUserAgent.h"
#include "web/PageSchemes.h"
#include "web/ZMRWKProcessPool.h"

#include <QTemporaryDir>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

using namespace lumi;
using lumi::test::PageServer;
using lumi::test::RecordingOwner;

// Drives web views against a small HTTP server and a temporary page folder, checking which
// navigations are let through, what the lookup panel then shows, and what remains in the history.
// Setup runs once and installs handlers that record auto-login requests and alerts in the members;
// these records and the lookup panel are reset before each test and each data row. The policy is
// called directly for the table of URLs and through the real engine for clicks, form posts and
// reloads. Since the engine answers asynchronously, those tests poll or wait on signals rather
// than compare at once.
class TestWebPages : public QObject {
    Q_OBJECT
    QTemporaryDir mResources;
    // Must be a different directory from mResources: the file placed here is the target that
    // neither the local scheme nor a script may reach.
    QTemporaryDir mOutside;
    std::unique_ptr<PageServer> mServer;
    // Raw pointers to views that live on a test's stack. Only the size of the list is read, and
    // init() empties it, so a pointer must not be followed after its test ends.
    QList<MyWKWebView*> mAutoLogins;
    QList<Alert::Spec> mAlerts;
    // Read by the recording presenter at the moment an alert is shown, so a test sets it before
    // running the script. init() does not reset it; a test that changes it puts the first button
    // back.
    int mAlertAnswer = Alert::kFirstButton;

    // The page goes into the subfolder that initTestCase() creates, which must exist first.
    // QVERIFY only leaves this helper, not its caller, so a failed open is recorded while the
    // setup continues. The file is flushed and closed when f goes out of scope.
    void writePage(const QString& name, const QByteArray& html) {
        QFile f(mResources.path() + "/LumivocareWebPage/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(html);
    }

    // Gives an empty string both when there is no visible panel and when the visible panel has
    // caught nothing, so an expected "" in the table covers either outcome. The lookup does not
    // depend on a panel having been made.
    static QString panelWord() {
        EXSearchWindow* panel = EXSearchWindow::sharedIfMade();
        return panel && panel->isVisible() ? panel->mCatchedText : QString();
    }

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        test::freshDefaults();
        QDir(mResources.path()).mkpath("LumivocareWebPage");
        // Points the page lookup at the temporary folder, so it has to be set before a test
        // resolves a local page.
        qputenv("LUMIVOCARE_RESOURCES", mResources.path().toUtf8());
        writePage("links.html", "<!doctype html><meta charset='utf-8'><body>"
                                "<a id='entry' href='entry://abbaiare'>abbaiare</a>"
                                "<a id='word' href='word://caf%C3%A8'>cafè</a>"
                                "<a id='capital' href='entry://Roma antica'>Roma antica</a>"
                                "<a id='blank' target='_blank' href='second.html'>new window</a></body>");
        writePage("second.html", "<!doctype html><title>second</title><body>second</body>");
        QFile secret(mOutside.path() + "/secret.txt");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        // The link's own name lies inside the served folder while its target lies outside, so a
        // check of the path text alone would accept it. The target is written and closed first, so
        // a refusal cannot come from a missing file.
        QFile::link(mOutside.path() + "/secret.txt", mResources.path() + "/LumivocareWebPage/escape.txt");

        mServer = std::make_unique<PageServer>();
        // The server picks its address when it is constructed, so the variable is set after that,
        // and ServerInfo is reset last so that it does not keep an address taken earlier.
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
        mServer->setPage("/one", "<!doctype html><title>one</title><body>one</body>");
        // One page offers both ways out, a POST form and a GET link, so the history tests can
        // compare the two from the same starting point.
        mServer->setPage("/two",
                         "<!doctype html><title>two</title><body><form id='f' method='post' action='/posted'>"
                         "<input name='a' value='b'></form><a id='get' href='/three'>three</a></body>");
        mServer->setPage("/posted", "<!doctype html><title>posted</title><body>posted</body>");
        mServer->setPage("/three", "<!doctype html><title>three</title><body>three</body>");

        // Both handlers capture this and write to the members, which is why cleanupTestCase()
        // replaces them with empty ones before the object goes away.
        MyWKWebView::setAutoLoginHandlerForTests([this](MyWKWebView* v) { mAutoLogins << v; });
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return mAlertAnswer;
        });
    }

    void cleanupTestCase() {
        MyWKWebView::setAutoLoginHandlerForTests({});
        Alert::setPresenterForTests({});
        EXSearchWindow::resetForTests();
    }

    // Qt Test runs this before every data row as well as every test function, so the counts and
    // the panel word compared in policyTable() belong to one row only.
    void init() {
        mAutoLogins.clear();
        mAlerts.clear();
        EXSearchWindow::resetForTests();
    }

    void profileIsSharedAndNamesTheProgram() {
        MyWKWebView a, b;
        QCOMPARE(a.page()->profile(), b.page()->profile());
        // The shared profile has to be a persistent one; an off-the-record profile would keep its
        // cookies and cache in memory only.
        QVERIFY(!a.page()->profile()->isOffTheRecord());
        QCOMPARE(a.page()->profile()->httpUserAgent(), MyUserAgent::makeUserAgent());
        QCOMPARE(MyUserAgent::makeUserAgent(),
                 QString("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) AppleWebKit/605.1.15 (KHTML, like "
                         "Gecko)/morva/lumivocare_mul/osx/1.0"));
    }

    // Each row gives a URL, the kind of view and the owner's answer, followed by the three
    // expected results. The same login address appears with all three views: only the plain view
    // refuses it and asks for an auto-login.
    void policyTable_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("view"); // "plain", "login", "auto"
        QTest::addColumn<int>("veto");     // -1 none, 0 false, 1 true
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<QString>("panel");

        const QString login = mServer->url("/login?language=it");
        QTest::newRow("login page from a page view") << login << "plain" << -1 << false << true << "";
        QTest::newRow("login page in the login window") << login << "login" << -1 << true << false << "";
        QTest::newRow("login page in the auto-login view") << login << "auto" << -1 << true << false << "";
        // The path is /login here too, but the host is not the configured server, so it is treated
        // as an ordinary page: allowed, with no auto-login.
        QTest::newRow("another server's login") << "http://example.invalid/login"
                                                << "plain" << -1 << true << false << "";
        QTest::newRow("entry link") << "entry://abbaiare"
                                    << "plain" << -1 << false << false << "abbaiare";
        // The bytes C3 A8 are the UTF-8 form of è, so caf%C3%A8 has to reach the panel as cafè.
        QTest::newRow("word link decoded") << "word://caf%C3%A8"
                                           << "plain" << -1 << false << false << "cafè";
        QTest::newRow("clicked word link") << "word:caf%C3%A8"
                                           << "plain" << -1 << false << false << "cafè";
        // Without the slashes the word is the URL's path, not its host. QUrl lowercases hosts but
        // leaves paths alone, so the capital R survives, and %20 becomes a space.
        QTest::newRow("clicked link keeps case") << "entry:Roma%20antica"
                                                 << "plain" << -1 << false << false << "Roma antica";
        // Only the entry branch runs: the word:// part stays in the word (its marks removed).
        QTest::newRow("both schemes") << "entry://uno/word://due"
                                      << "plain" << -1 << false << false << "unoworddue";
        // FF and FE never occur in valid UTF-8, so no word can be decoded. The navigation is still
        // refused, since the scheme is a lookup scheme whatever follows it.
        QTest::newRow("broken encoding") << "entry:%FF%FE"
                                         << "plain" << -1 << false << false << "";
        QTest::newRow("not a host name") << "entry://%FF%FE"
                                         << "plain" << -1 << false << false << "";
        // The escapes decode to a comma and a full stop; once the marks are removed nothing is
        // left to look up.
        QTest::newRow("only marks") << "word:%2C%2E"
                                    << "plain" << -1 << false << false << "";
        // These three rows share one URL, so the result depends on the owner alone; with no answer
        // from it the page is allowed.
        QTest::newRow("owner allows") << mServer->url("/one") << "plain" << 1 << true << false << "";
        QTest::newRow("owner vetoes") << mServer->url("/one") << "plain" << 0 << false << false << "";
        QTest::newRow("no owner answer") << mServer->url("/one") << "plain" << -1 << true << false << "";
    }

    void policyTable() {
        QFETCH(QString, url);
        QFETCH(QString, view);
        QFETCH(int, veto);
        QFETCH(bool, allowed);
        QFETCH(bool, autoLogin);
        QFETCH(QString, panel);

        MyWKWebView web;
        LoginVCor login;
        if (view == "login") web.mParentVCor = &login;
        if (view == "auto") web.isAutoLogin = true;
        RecordingOwner owner;
        // With -1 the owner keeps its initial state, so the row tests an owner that gives no
        // answer rather than one that says no.
        if (veto >= 0) owner.veto = veto == 1;
        web.setDelegate(&owner);
        const QUrl previous(mServer->url("/previous"));
        // A known earlier request makes the last check meaningful: an allowed URL must replace it,
        // and a refused one must leave it untouched.
        web.mLoadingRequest = previous;

        // Called without the engine, so the effects on the handler and the panel are already there
        // when the call returns and need no polling.
        QCOMPARE(web.decidePolicyForNavigationAction(QUrl(url), false, true), allowed);
        QCOMPARE(mAutoLogins.size(), autoLogin ? 1 : 0);
        QCOMPARE(panelWord(), panel);
        QCOMPARE(*web.mLoadingRequest, allowed ? QUrl(url) : previous);
    }

    // Links clicked or followed from script go through the policy in the real engine.
    void lookupLinksOpenThePanelAndAreNotLoaded() {
        MyWKWebView web;
        web.resize(300, 200);
        const QUrl page = PageSchemes::urlForLocalPage("links.html");
        QVERIFY(test::loadAndWait(&web, page));
        // The three words expected in turn all differ, so a wait cannot be satisfied by text left
        // over from the previous click.
        test::runScript(&web, "document.getElementById('entry').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(panelWord(), QString("abbaiare"), 10000);
        test::runScript(&web, "document.getElementById('word').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(panelWord(), QString("cafè"), 10000);
        test::runScript(&web, "document.getElementById('capital').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(panelWord(), QString("Roma antica"), 10000);
        // Followed from script, the link still goes through the policy.
        EXSearchWindow::shared()->mCatchedText.clear();
        test::runScript(&web, "location.href = 'entry://abbaiare'; true");
        QTRY_COMPARE_WITH_TIMEOUT(panelWord(), QString("abbaiare"), 10000);
        // Four lookups were refused by now; both the page shown and the remembered request must
        // still be the page that held the links.
        QCOMPARE(web.url(), page);
        QCOMPARE(*web.mLoadingRequest, page);
    }

    void newWindowLinksLoadInTheSameView() {
        MyWKWebView web;
        web.resize(300, 200);
        QVERIFY(test::loadAndWait(&web, PageSchemes::urlForLocalPage("links.html")));
        QSignalSpy finished(&web, &QWebEngineView::loadFinished);
        test::runScript(&web, "document.getElementById('blank').click(); true");
        // The address can change before the new document has been parsed, so the title is awaited
        // separately to show that the page really arrived in this view.
        QTRY_COMPARE_WITH_TIMEOUT(web.url(), PageSchemes::urlForLocalPage("second.html"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(web.title(), QString("second"), 10000);
    }

    void formPostEmptiesTheHistoryGetKeepsIt() {
        MyWKWebView web;
        web.resize(300, 200);
        QVERIFY(test::loadAndWait(&web, QUrl(mServer->url("/one"))));
        QVERIFY(test::loadAndWait(&web, QUrl(mServer->url("/two"))));
        QVERIFY(web.history()->canGoBack());
        QSignalSpy finished(&web, &QWebEngineView::loadFinished);
        test::runScript(&web, "document.getElementById('get').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(web.title(), QString("three"), 10000);
        QCOMPARE(web.history()->count(), 3); // a GET keeps the pages behind it
        // Goes back to the form page by a fresh load, so there are several entries behind it for
        // the post to remove.
        QVERIFY(test::loadAndWait(&web, QUrl(mServer->url("/two"))));
        QSignalSpy posted(&web, &QWebEngineView::loadFinished);
        test::runScript(&web, "document.getElementById('f').submit(); true");
        QTRY_COMPARE_WITH_TIMEOUT(web.title(), QString("posted"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(posted.count() > 0, 10000); // the page is there, not only its title
        // Checked once, without polling: when the end of the load has been seen, the purge must
        // already be done.
        QVERIFY(!web.history()->canGoBack());
        // Shows that the server received a real POST, so the empty history was not brought about
        // by some other navigation.
        QVERIFY(mServer->requests().contains("POST /posted"));
    }

    // A post that never loads (the owner refused it) leaves no purge behind for the next GET.
    void vetoedPostDoesNotEmptyALaterGetsHistory() {
        MyWKWebView web;
        web.resize(300, 200);
        RecordingOwner owner;
        web.setDelegate(&owner);
        QVERIFY(test::loadAndWait(&web, QUrl(mServer->url("/one"))));
        QVERIFY(test::loadAndWait(&web, QUrl(mServer->url("/two"))));
        owner.veto = false;
        test::runScript(&web, "document.getElementById('f').submit(); true");
        // The submit reaches the policy asynchronously. Lifting the veto before the owner has been
        // asked about /posted would let the post through and spoil the test.
        QTRY_VERIFY_WITH_TIMEOUT(
            !owner.asked.isEmpty() && owner.asked.last() == QUrl(mServer->url("/posted")), 10000);
        owner.veto = std::nullopt;
        QSignalSpy loaded(&web, &QWebEngineView::loadFinished);
        test::runScript(&web, "document.getElementById('get').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(web.title(), QString("three"), 10000);
        // The spy may also catch the unsuccessful end of the refused post, so the wait is for a
        // latest result that is true, not merely for a signal.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().at(0).toBool(), 10000);
        QVERIFY(web.history()->canGoBack());
    }

    // After a veto the view reloads the page it had, not the refused one.
    void reloadAfterAVetoLoadsThePreviousPage() {
        MyWKWebView web;
        RecordingOwner owner;
        web.setDelegate(&owner);
        QVERIFY(test::loadAndWait(&web, QUrl(mServer->url("/one"))));
        owner.veto = false;
        // The refused load ends (unsuccessfully) before the reload starts.
        QSignalSpy refused(&web, &QWebEngineView::loadFinished);
        web.load(QUrl(mServer->url("/three")));
        QVERIFY(refused.wait(10000));
        QCOMPARE(refused.last().at(0).toBool(), false);
        QCOMPARE(owner.asked.last(), QUrl(mServer->url("/three")));
        // Lifted before the reload, so that the owner does not refuse that one as well.
        owner.veto = std::nullopt;
        QSignalSpy finished(&web, &QWebEngineView::loadFinished);
        web.reloadIgnoringCache();
        QVERIFY(finished.wait(10000));
        QCOMPARE(web.title(), QString("one"));
    }

    // "GLOBAL:RELOAD" reloads without the cache: every reload asks the server and comes to an end.
    void reloadIgnoringCacheAlwaysFinishes() {
        MyWKWebView web;
        QVERIFY(test::loadAndWait(&web, QUrl(mServer->url("/one"))));
        const auto asked = [this] { return mServer->requests().count("GET /one"); };
        // The first load has already asked the server, so the count is relative: if it stands at 1
        // here, 13 is expected after the loop.
        const int before = asked();
        for (int i = 0; i < 12; ++i) {
            // A new spy for each round, so its last result cannot come from an earlier reload.
            QSignalSpy finished(&web, &QWebEngineView::loadFinished);
            web.reloadIgnoringCache();
            QVERIFY2(finished.wait(10000), qPrintable(QString("reload %1 never ended").arg(i)));
            QCOMPARE(finished.last().at(0).toBool(), true);
        }
        // An exact match catches both faults: a reload answered from the cache would leave the
        // count short, and one that asked twice would push it over.
        QCOMPARE(asked(), before + 12);
        QCOMPARE(web.title(), QString("one"));
    }

    void confirmPanel_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("取消") << int(Alert::kFirstButton) << false;
        QTest::newRow("确认") << int(Alert::kSecondButton) << true;
    }

    void confirmPanel() {
        QFETCH(int, answer);
        QFETCH(bool, result);
        mAlertAnswer = answer;
        MyWKWebView web;
        QVERIFY(test::loadAndWait(&web, PageSchemes::urlForLocalPage("second.html")));
        // confirm() holds the script until the presenter returns, so the button's answer comes
        // straight back as the script's value.
        QCOMPARE(test::runScript(&web, "confirm('删除这个单词本?')").toBool(), result);
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, QString());
        QCOMPARE(mAlerts.first().informativeText, QString("删除这个单词本?"));
        // The order matters as much as the captions: the second button is the one that makes
        // confirm() return true, the first gives false.
        QCOMPARE(mAlerts.first().buttons, (QStringList{"取消", "确认"}));
        mAlertAnswer = Alert::kFirstButton;
    }

    void promptPanelAnswersTheFieldOrNothing() {
        MyWKWebView web;
        QVERIFY(test::loadAndWait(&web, PageSchemes::urlForLocalPage("second.html")));
        Alert::setPresenterForTests([](Alert::Spec& spec) {
            // The spec is passed by reference, so text written here is what the panel reads back
            // as the field's content. Unlike in confirm(), the first button is the accepting one.
            spec.inputText = "ciao";
            return Alert::kFirstButton;
        });
        QCOMPARE(test::runScript(&web, "prompt('名字', 'x')").toString(), QString("ciao"));
        Alert::setPresenterForTests([](Alert::Spec&) { return Alert::kSecondButton; });
        // Compared inside the script, because null and an empty string must be told apart and both
        // would look empty after conversion to a QString.
        QVERIFY(test::runScript(&web, "prompt('名字', 'x') === null").toBool());
        // Puts the recording presenter back, since it is installed only once in initTestCase() and
        // later tests would otherwise get the one that always presses the second button.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return mAlertAnswer;
        });
    }

    // ---- the local page scheme ----

    void localSchemeServesOnlyItsFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("served");
        QTest::newRow("a page") << "/second.html" << true;
        QTest::newRow("dot-dot") << "/../../etc/passwd" << false;
        // Two encoded levels up: %2E is a dot, so the path means the same as the plain dot-dot row
        // and must be refused too.
        QTest::newRow("encoded dot-dot") << "/%2E%2E/%2E%2E/etc/passwd" << false;
        QTest::newRow("link leaving the folder") << "/escape.txt" << false;
        QTest::newRow("missing") << "/none.html" << false;
        QTest::newRow("the folder itself") << "/" << false;
    }

    void localSchemeServesOnlyItsFolder() {
        QFETCH(QString, path);
        QFETCH(bool, served);
        QUrl url;
        // Built by hand so that paths can be tried which do not name a page in the folder.
        url.setScheme("lumipage");
        url.setHost("app");
        // TolerantMode reads %2E as an escape. The default mode of setPath takes a percent sign
        // literally, and the encoded row would then only test an odd file name.
        url.setPath(path, QUrl::TolerantMode);
        // An empty path is how a refusal is reported, whether the file is missing or lies outside
        // the folder.
        QCOMPARE(!PageSchemes::filePathForLocalPageUrl(url).isEmpty(), served);
    }

    void localPagesCannotReadFiles() {
        MyWKWebView web;
        QVERIFY(test::loadAndWait(&web, PageSchemes::urlForLocalPage("second.html")));
        // Both outcomes become plain text: a successful read would give "read:secret", a rejected
        // fetch gives "refused". The file does exist, so the rejection is not due to a wrong path.
        const QString script = "new Promise(function (ok) {"
                               "  fetch('file://" +
                               mOutside.path() +
                               "/secret.txt').then(function (r) { return r.text(); })"
                               "    .then(function (t) { ok('read:' + t); }, function () { ok('refused'); });"
                               "})";
        // runJavaScript does not wait for promises: keep the answer on the page and read it back.
        test::runScript(&web, "window.__answer = null; (" + script +
                                  ").then(function (a) { window.__answer = a; }); true");
        // The answer starts as null and is set once when the promise settles, so a non-null value
        // means the fetch has ended either way.
        QTRY_VERIFY_WITH_TIMEOUT(!test::runScript(&web, "window.__answer").isNull(), 10000);
        QCOMPARE(test::runScript(&web, "window.__answer").toString(), QString("refused"));
    }
};

// The class has Q_OBJECT but is defined in a .cpp, so its generated moc code is included after it,
// where the full definition is visible.
LUMI_WEB_TEST_MAIN(TestWebPages)
#include "tst_web_pages.moc"
