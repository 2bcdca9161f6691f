// SPDX-License-Identifier: GPL-3.0-or-later
// The account: the login window over the stand-in server's real login page, its result codes,
// where a result may come from, the automatic login, the login check and the adoption of the
// study data made while nobody was logged in.
#include "../web/WebTestTools.h"
#include "app/LayerSeams.h"
#include "app/LimitFunction.h"
#include "app/LoginVCor.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/Toast.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/RecordingNotices.h"
#include "support/StandInServer.h"
#include "support/StudyStoreFixture.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/ViewAnimator.h"
#include "web/MyWKWebView.h"
#include <QLabel>
#include <QWebEngineLoadingInfo>

using namespace lumi;

namespace {
// Drives the login window, the automatic login and the login check through real windows and pages,
// while alerts, notices and secrets go to in-memory objects that the tests read. The main window
// and the server are started once; before each test init restores the server address, forgets the
// user and empties the records, and cleanup closes the login windows after it. Tests that use the
// page call openLoginPage, then submit, and then poll Settings, because the result arrives later
// through a navigation. The flag for the one automatic login per run is shared, so the tests of
// that login reset it themselves.
QList<LoginVCor*> openLoginWindows() {
    QList<LoginVCor*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<LoginVCor*>(w); login && login->isVisible()) found << login;
    return found;
}

// A document that has no body yet gives an empty text instead of a script error.
QString pageText(MyWKWebView* view) {
    return test::runScript(view, "document.body ? document.body.innerText : ''").toString();
}
} // namespace

class TestAccount : public QObject {
    Q_OBJECT
    test::StandInServer mServer;
    std::unique_ptr<MainWCor> mWindow;
    // The program is handed these same two objects in initTestCase, so the tests can read here
    // what it delivered and stored.
    std::shared_ptr<test::RecordingNotices> mNotices;
    std::shared_ptr<platform::MemorySecretStore> mSecrets;
    QList<Alert::Spec> mAlerts;

    QString toastText() { return platform::Toast::currentText(mWindow->centralWidget()); }
    // Searches all alerts recorded since the list was last cleared, by exact title, and so also
    // finds one that was shown and answered earlier in the test.
    bool alerted(const QString& messageText) const {
        for (const auto& a : mAlerts)
            if (a.messageText == messageText) return true;
        return false;
    }
    // Three nones stand for nobody being logged in. Settings then reads its stored values again,
    // so that the next test starts from them.
    void forgetUser() {
        Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
        Settings::getUserInfo();
    }
    void useServer(const QString& base) {
        // The variable is set before the reset, so that the address read after the reset is the
        // new one.
        qputenv("LUMIVOCARE_SERVER", base.toUtf8());
        ServerInfo::resetForTests();
    }

    // Opens the login window and waits for the server's page with its form.
    LoginVCor* openLoginPage() {
        // Null means that the program refused to open the window, as noPasswordToAnUnsafeServer
        // expects; there is then nothing to wait for.
        LoginVCor* login = LoginVCor::showUPWithContext(MainVCor::holder(), nullptr);
        if (!login) return nullptr;
        QElapsedTimer t;
        t.start();
        // Polls every 50 ms for at most 20 seconds. The event loop has to run in between, or the
        // page would never load.
        while (t.elapsed() < 20000) {
            // The view may not exist yet. The form alone is not enough: the message handlers must
            // be there as well, or the page could be submitted before it is able to send its
            // messages to the program.
            if (login->mWebView &&
                test::runScript(
                    login->mWebView,
                    "!!document.getElementById('form') && !!(window.webkit && window.webkit.messageHandlers)")
                    .toBool())
                return login;
            QTest::qWait(50);
        }
        return nullptr;
    }
    // Fills in the form and clicks the button whose value is the action, "login" or "regist". The
    // values go between single quotes unescaped, so they must hold no quote or backslash. The
    // click only starts the work: callers have to wait for the outcome.
    void submit(LoginVCor* login, const QString& email, const QString& password, const QString& nick,
                const QString& action) {
        test::runScript(login->mWebView,
                        QStringLiteral("document.getElementById('user_email').value = '%1';"
                                       "document.getElementById('password').value = '%2';"
                                       "document.getElementById('nick_name').value = '%3';"
                                       "document.querySelector('button[value=%4]').click(); true")
                            .arg(email, password, nick, action));
    }

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        test::freshDefaults();
        test::resetStudyData();
        mSecrets = std::make_shared<platform::MemorySecretStore>();
        // The replacement stores are set before the main window is made, so that nothing it does
        // at start reaches the user's real keyring or notifications.
        platform::SecretStore::setSharedForTests(mSecrets);
        mNotices = std::make_shared<test::RecordingNotices>();
        platform::NotificationCenter::setSharedForTests(mNotices);
        // Answers each alert at once and records it, so that no modal dialog stops the run. The
        // function captures this object and is therefore removed again in cleanupTestCase.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            // "暂不" for the sync offer, the first button otherwise.
            return spec.messageText == QStringLiteral("欢迎回到澜图") ? Alert::kSecondButton
                                                                      : Alert::kFirstButton;
        });
        // Without animations, size and visibility can be checked in their final state.
        ViewAnimator::setAnimationsEnabled(false);
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
        // The account the server knows from the start. The rows for a wrong password use the same
        // e-mail with another password.
        QVERIFY(mServer.addUser("anna@example.com", "Anna", "giusta123"));
        // The address must be set before the main window exists, because its main view loads a
        // page from the server straight away.
        useServer(mServer.baseUrl());
        mWindow = std::make_unique<MainWCor>();
        mWindow->show();
        QVERIFY(MainVCor::holder());
        // With nobody logged in the main view loads the logout page once; let it end first.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                // The view is recognised by the path of its page and must have stopped loading. A
                // logout still under way could end the session that the first test opens.
                for (auto* v : MainVCor::holder()->findChildren<MyWKWebView*>())
                    if (v->url().path() == "/api/logout" && !v->page()->isLoading()) return true;
                return false;
            }(),
            20000);
    }

    void cleanupTestCase() {
        for (LoginVCor* login : openLoginWindows())
            login->close();
        // The window goes before the presenter and the notices, so that what it may still report
        // while closing reaches the test's objects.
        mWindow.reset();
        Alert::setPresenterForTests({});
        platform::NotificationCenter::setSharedForTests(nullptr);
    }

    void init() {
        // Some tests point the program at another address; this brings it back to the test server
        // before anything else is done.
        useServer(mServer.baseUrl());
        forgetUser();
        mAlerts.clear();
        mNotices->delivered.clear();
    }

    void cleanup() {
        for (LoginVCor* login : openLoginWindows())
            login->close();
        // Carries out the pending deferred deletions now, so that no closed window lives on into
        // the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Registration through the page: the user is stored with the password in the keyring, and
    // the window closes without the sync offer.
    void registrationStoresTheUser() {
        LoginVCor* login = openLoginPage();
        QVERIFY(login);
        // The window may delete itself after a success, so it is watched through a pointer that
        // then turns null.
        QPointer<LoginVCor> window = login;
        QVERIFY(login->isVisible());
        QCOMPARE(login->size(), QSize(350, 550));
        submit(login, "neu@example.com", "segreto1", "Neu", "regist");
        // The e-mail appears only after the page has posted the form, the server has answered with
        // its result address and the window has read it.
        QTRY_COMPARE_WITH_TIMEOUT(Settings::mUserEmail().value_or(QString()), QString("neu@example.com"),
                                  20000);
        QCOMPARE(Settings::mNickName().value_or(QString()), QString("Neu"));
        QCOMPARE(mSecrets->stored(Settings::kPasswordSecret).value_or(QString()), QString("segreto1"));
        QVERIFY(!Settings::defaults().string(Settings::kPassWord)); // never in the preference file
        QCOMPARE(toastText(), QString("欢迎来到澜图"));
        // Hidden and deleted both count as closed.
        QTRY_VERIFY_WITH_TIMEOUT(!window || !window->isVisible(), 5000);
        // Checked after the window has closed, so that an offer made on the way there would
        // already be in the list.
        QVERIFY(!alerted("欢迎回到澜图"));
    }

    void resultCodesThroughTheLoginPage_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("loggedIn");
        // A notice is recorded as its title, a bar and its text; with an empty title the bar comes
        // first. The row for the success leaves the notice empty because the test does not look at
        // it.
        QTest::newRow("wrong password") << "anna@example.com"
                                        << "sbagliata"
                                        << "|密码错误啦" << false;
        QTest::newRow("unknown e-mail") << "nessuno@example.com"
                                        << "qualcosa1"
                                        << "|nessuno@example.com 还没注册哦" << false;
        QTest::newRow("success") << "anna@example.com"
                                 << "giusta123"
                                 << "" << true;
    }
    void resultCodesThroughTheLoginPage() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, notice);
        QFETCH(bool, loggedIn);
        LoginVCor* login = openLoginPage();
        QVERIFY(login);
        QPointer<LoginVCor> window = login;
        submit(login, email, password, "", "login");
        if (!loggedIn) {
            // The notice is the sign that the refusal has arrived. Checking for a missing user
            // before that would prove nothing, since nobody is logged in at the start either.
            QTRY_VERIFY_WITH_TIMEOUT(mNotices->delivered.contains(notice), 20000);
            QVERIFY(!Settings::mUserEmail());
            QTest::qWait(1500); // the window stays for another try
            QVERIFY(window && window->isVisible());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(Settings::mUserEmail().value_or(QString()), email, 20000);
        QCOMPARE(Settings::mNickName().value_or(QString()), QString("Anna"));
        QCOMPARE(mSecrets->stored(Settings::kPasswordSecret).value_or(QString()), password);
        QCOMPARE(toastText(), QString("登录成功"));
        // The presenter declines this offer with the second button. The window has to be out of
        // sight by the time the offer is recorded, so the next check does not wait.
        QTRY_VERIFY_WITH_TIMEOUT(alerted("欢迎回到澜图"), 5000);
        QVERIFY(!window || !window->isVisible());
        // The page's session is the web profile's: the discover page shows the user.
        MyWKWebView view;
        // This view has no tie to the login window. It can show the user's name only if the
        // session cookie is kept in the profile that both share.
        QVERIFY(test::loadAndWait(&view, QUrl(mServer.baseUrl() + "/ciao?language=it")));
        QVERIFY2(pageText(&view).contains("Anna"), qPrintable(pageText(&view)));
    }

    // A result counts only from a main-frame navigation to the configured server.
    void resultAddressOfAnotherOriginIsIgnored_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("mainFrame");
        const QString query = "/account/params?result_code=LOGIN_SUCCESS&user_email=mallory@example.com";
        QTest::newRow("other host") << "http://evil.example" + query << true;
        QTest::newRow("other port") << "http://127.0.0.1:1" + query << true;
        // Keeps the server's host and port, so that only the scheme differs.
        QTest::newRow("https in place of http")
            << "https://127.0.0.1:" + QString::number(mServer.port()) + query << true;
        QTest::newRow("server, but a frame") << mServer.baseUrl() + query << false;
    }
    void resultAddressOfAnotherOriginIsIgnored() {
        QFETCH(QString, address);
        QFETCH(bool, mainFrame);
        LoginVCor login;
        MyWKWebView view;
        // The two are linked by hand, as no window is shown here: the view reaches the window as
        // its parent and its delegate, and the window reaches the view through mWebView.
        view.mParentVCor = &login;
        view.setDelegate(&login);
        login.mWebView = &view;
        // The navigation itself must be refused; that no user was stored is checked separately
        // below.
        QVERIFY(!view.decidePolicyForNavigationAction(QUrl(address), false, mainFrame));
        // A result could be handed on through a queued call. Running the events before and after
        // the pause gives it time to arrive; without this the next check could pass too early.
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCoreApplication::processEvents();
        QVERIFY(!Settings::mUserEmail());
        // The server's own result address in the main frame is read; other addresses load.
        QVERIFY(view.decidePolicyForNavigationAction(QUrl(mServer.baseUrl() + "/login?mode=regist"), false,
                                                     true));
    }

    // Another site's page shown in the login window sends the window to the server's result
    // address, from its script or through a redirect of its own: nobody is logged in. The
    // server's own login page in the same window then logs in.
    void aResultFromAnotherSitesPageIsIgnored() {
        // A complete result at the server's own address. Nothing in the address gives a reason to
        // refuse it, so the refusal has to rest on the page that the navigation came from.
        const QString result = mServer.baseUrl() + "/account/params?result_code=LOGIN_SUCCESS"
                                                   "&user_email=mallory%40evil.example&nick_name=Mallory";
        test::PageServer foreign; // 127.0.0.1 on another port: another origin
        foreign.setPage("/altro",
                        "<!doctype html><meta charset='utf-8'><title>altro</title><body>altro sito</body>");
        // The page asks its own site for this path and is redirected to the result, so the
        // navigation reaches the server without naming it at the start.
        foreign.setHandler("/rimbalzo", [result](const QString&, const QString&, const QByteArray&) {
            test::PageServer::Reply reply;
            reply.status = 302;
            reply.headers << qMakePair(QByteArray("Location"), result.toUtf8());
            return reply;
        });
        LoginVCor* login = openLoginPage();
        QVERIFY(login);
        QPointer<LoginVCor> window = login;
        MyWKWebView* view = login->mWebView;
        QVERIFY(test::loadAndWait(view, QUrl(foreign.url("/altro"))));
        // Removes toasts left by earlier tests, one after another until none is current. Only then
        // does the empty toast text checked after the loop prove that no login was announced.
        while (QLabel* shown = platform::Toast::currentToast(mWindow->centralWidget()))
            delete shown;

        // Each try ends as a load that stops without leaving the other site's page.
        const QStringList ways{"location.href = '" + result + "'",
                               "location.href = '" + foreign.url("/rimbalzo") + "'"};
        for (const QString& way : ways) {
            bool stopped = false;
            // Connected before the script runs, so that a load which stops quickly is not missed.
            // The start of a load carries the same path and is left out; whatever follows it
            // counts as the stop.
            const auto watch = connect(view->page(), &QWebEnginePage::loadingChanged, this,
                                       [&](const QWebEngineLoadingInfo& info) {
                                           if (info.url().path() == "/account/params" &&
                                               info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                                               stopped = true;
                                       });
            test::runScript(view, way + "; true");
            QTRY_VERIFY_WITH_TIMEOUT(stopped, 20000);
            // The function refers to the flag of this round, which is gone in the next one.
            disconnect(watch);
            // Delivers calls still waiting in the queue, so that a login stored late would be seen
            // by the checks below.
            QCoreApplication::sendPostedEvents();
            // A refused navigation leaves the shown page in place, which the second way also needs
            // as its starting point.
            QCOMPARE(view->url(), QUrl(foreign.url("/altro")));
            QVERIFY2(!Settings::mUserEmail(), qPrintable(way));
        }
        QCOMPARE(toastText(), QString());
        QVERIFY(window && window->isVisible());

        // The server's own page, in the same window.
        QVERIFY(test::loadAndWait(view, *LoginVCor::loginPageURL()));
        // The end of the load does not promise that the message handlers are ready, so the same
        // two conditions as in openLoginPage are polled here.
        QTRY_VERIFY_WITH_TIMEOUT(
            test::runScript(view, "!!document.getElementById('form') && !!window.webkit.messageHandlers")
                .toBool(),
            20000);
        submit(login, "anna@example.com", "giusta123", "", "login");
        QTRY_COMPARE_WITH_TIMEOUT(Settings::mUserEmail().value_or(QString()), QString("anna@example.com"),
                                  20000);
        QCOMPARE(toastText(), QString("登录成功"));
    }

    // A success code that names nobody is no login.
    void successWithoutEmailIsAFailure() {
        LoginVCor login;
        // The first call lacks the e-mail altogether and the second has an empty one, once for a
        // login and once for a registration. Both codes have to be treated as failures.
        login.handleLoginResult({{"result_code", "LOGIN_SUCCESS"}, {"nick_name", "X"}});
        login.handleLoginResult({{"result_code", "REGIST_SUCCESS"}, {"user_email", ""}});
        QVERIFY(!Settings::mUserEmail());
        // Comparing the whole list shows that each call gives exactly one notice.
        QCOMPARE(mNotices->delivered,
                 QStringList({"|登录没有成功, 请再试一次", "|登录没有成功, 请再试一次"}));
    }

    // Without "SET-PASSWORD" the user is stored without a password, and the next start's
    // automatic login opens the login window instead of posting.
    void noPasswordMessageMeansNoAutomaticLogin() {
        LoginVCor* login = LoginVCor::showUPWithContext(MainVCor::holder(), nullptr);
        QVERIFY(login);
        // Waits until the window has given its view an address; otherwise its own first load could
        // replace the one started below.
        QTRY_VERIFY_WITH_TIMEOUT(login->mWebView && !login->mWebView->url().isEmpty(), 20000);
        // Goes straight to the result address. No form is submitted, so the page never sends a
        // password.
        login->mWebView->load(QUrl(
            mServer.baseUrl() + "/account/params?result_code=LOGIN_SUCCESS&user_email=anna%40example.com"));
        QTRY_COMPARE_WITH_TIMEOUT(Settings::mUserEmail().value_or(QString()), QString("anna@example.com"),
                                  20000);
        QVERIFY(!mSecrets->stored(Settings::kPasswordSecret));
        QTRY_VERIFY_WITH_TIMEOUT(openLoginWindows().isEmpty(), 5000);

        // The next start.
        Settings::resetForTests();
        Settings::getUserInfo();
        // The function returns a reference to the flag, so the test can set it back as for a new
        // run.
        MyWKWebView::hasTryedAutoLogin() = false;
        mNotices->delivered.clear();
        MyWKWebView page;
        MyWKWebView::tryAutoLoginWithWebView(&page);
        QTRY_COMPARE_WITH_TIMEOUT(openLoginWindows().size(), 1, 10000); // after the keyring answered
        // The window remembers the page that asked for the login.
        QCOMPARE(openLoginWindows().first()->mPassingWebView.data(), &page);
        QVERIFY(mNotices->delivered.isEmpty());
        // The flag stays false because no account was posted; only an actual attempt uses up the
        // one try of the run.
        QVERIFY(!MyWKWebView::hasTryedAutoLogin());
    }

    // A locked keyring: neither the start nor the settings menu asks it (they need only the
    // e-mail); the first automatic login does, without waiting for it, and once its prompt was
    // cancelled it is not asked again in the run.
    void lockedKeyringIsAskedOnlyForALoginAndOnce() {
        Settings::saveUserInfoWithUserEmail(QString("anna@example.com"), QString("giusta123"),
                                            QString("Anna"));
        // The next start.
        Settings::resetForTests();
        MyWKWebView::hasTryedAutoLogin() = false;
        // The counter runs on through the whole class, so the checks below compare against its
        // value at this point.
        const int reads = mSecrets->reads;
        // Reads now stay unanswered until answerHeldReads is called, like a keyring prompt that is
        // still open.
        mSecrets->holdReads = true;
        Settings::getUserInfo();
        MainVCor* main = MainVCor::holder();
        // Opened twice, so that a read made only on a later opening would be noticed too.
        main->clickSettingMenuWithSender(nullptr);
        main->clickSettingMenuWithSender(nullptr);
        QCOMPARE(main->theUserNameItem->text(), QString("anna@example.com Anna"));
        QCOMPARE(mSecrets->reads, reads);

        MyWKWebView page;
        MyWKWebView::tryAutoLoginWithWebView(&page);
        // The count has risen by the time the call returns, while the read itself is still held:
        // the keyring was asked, but the program did not wait for it.
        QCOMPARE(mSecrets->reads, reads + 1);
        QCOMPARE(mSecrets->heldReads(), 1);
        QVERIFY(openLoginWindows().isEmpty()); // the prompt is up; nothing else yet
        // Set before the held read is answered, so that the answer is a failure.
        mSecrets->failReads = true;            // Cancel
        mSecrets->answerHeldReads();
        QTRY_COMPARE_WITH_TIMEOUT(openLoginWindows().size(), 1, 10000);
        QVERIFY(!MyWKWebView::hasTryedAutoLogin());
        openLoginWindows().first()->close();
        QTRY_VERIFY_WITH_TIMEOUT(openLoginWindows().isEmpty(), 5000);

        main->clickSettingMenuWithSender(nullptr);
        MyWKWebView::tryAutoLoginWithWebView(&page);
        // There is no wait here, unlike after the first attempt: the window has to be open when
        // the call returns, as no answer from the keyring is needed any more.
        QCOMPARE(openLoginWindows().size(), 1); // at once
        QCOMPARE(mSecrets->reads, reads + 1);
        openLoginWindows().first()->close();
        // The store is shared by the whole class and has to answer normally again for the tests
        // that follow.
        mSecrets->holdReads = false;
        mSecrets->failReads = false;
        QTRY_VERIFY_WITH_TIMEOUT(openLoginWindows().isEmpty(), 5000);
    }

    // The automatic login posts the stored account once a run; the session reaches the pages
    // through the shared cookies. A refused account asks for a new login.
    void automaticLoginReplies_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("succeeds");
        // An empty base keeps the test server. The row "no server" names a port at which no server
        // is expected to answer, so the post fails without a reply.
        QTest::newRow("accepted") << "giusta123"
                                  << "" << true;
        QTest::newRow("wrong password") << "sbagliata"
                                        << "" << false;
        QTest::newRow("no server") << "giusta123"
                                   << "http://127.0.0.1:1" << false;
    }
    void automaticLoginReplies() {
        QFETCH(QString, password);
        QFETCH(QString, base);
        QFETCH(bool, succeeds);
        if (!base.isEmpty()) useServer(base);
        // Both the jar of the HTTP client and the cookies of the pages are emptied. A session left
        // from an earlier test would show the user's name without any new login.
        platform::HttpClient::shared().cookieJar().clear();
        MyWKWebView::clearCookie();
        Settings::saveUserInfoWithUserEmail(QString("anna@example.com"), password, QString("Anna"));
        MyWKWebView::hasTryedAutoLogin() = false;

        MyWKWebView page;
        // The page comes from the test server in every row, even when the program's own address
        // was changed above, so there is a loaded page to ask for the login.
        QVERIFY(test::loadAndWait(&page, QUrl(mServer.baseUrl() + "/ciao?language=it")));
        // Made after the first load, so that it records only the reload that the login causes.
        QSignalSpy reloaded(&page, &QWebEngineView::loadFinished);
        MyWKWebView::tryAutoLoginWithWebView(&page);
        // The flag is set before the reply arrives, so that a second request in the meantime does
        // not post again.
        QVERIFY(MyWKWebView::hasTryedAutoLogin());
        QVERIFY(mNotices->delivered.contains(
            "正在验证账号信息|这需要一些时间\n\n页面自动刷新后, 您可能需要重新操作一下哦"));
        if (succeeds) {
            // The page that asked is reloaded. The HTTP client did the login, so the user's name
            // appears only if its cookie was carried over to the profile's store.
            QVERIFY(reloaded.wait(20000));
            QVERIFY2(pageText(&page).contains("Anna"), qPrintable(pageText(&page)));
            QVERIFY(openLoginWindows().isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(toastText(), QString("需要重新登录哦"), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(openLoginWindows().size(), 1, 5000);
            // After a failed attempt the window opens without a page attached, unlike in the
            // second request below.
            QVERIFY(!openLoginWindows().first()->mPassingWebView);
            QCOMPARE(Settings::mUserEmail().value_or(QString()), QString("anna@example.com")); // kept
            openLoginWindows().first()->close();
        }
        // A second need in the same run opens the window at once.
        mNotices->delivered.clear();
        // The one attempt is used up, whether it succeeded or not. The window is there without a
        // wait, this time with the asking page attached, and no notice of a check is given.
        MyWKWebView::tryAutoLoginWithWebView(&page);
        QCOMPARE(openLoginWindows().size(), 1);
        QCOMPARE(openLoginWindows().first()->mPassingWebView.data(), &page);
        QVERIFY(mNotices->delivered.isEmpty());
    }

    // A server reached over plain http on the network gets no password: no window, no post.
    void noPasswordToAnUnsafeServer() {
        // The test server uses plain http too, but on this machine. This address lies elsewhere,
        // which is what makes the program refuse.
        useServer("http://192.0.2.1:8765");
        Settings::saveUserInfoWithUserEmail(QString("anna@example.com"), QString("giusta123"),
                                            QString("Anna"));
        MyWKWebView::hasTryedAutoLogin() = false;
        QVERIFY(!LoginVCor::showUPWithContext(MainVCor::holder(), nullptr));
        QVERIFY(alerted("暂时无法登录"));
        // Emptied so that the same alert found again further down must come from the automatic
        // login.
        mAlerts.clear();
        MyWKWebView page;
        MyWKWebView::tryAutoLoginWithWebView(&page);
        // The refusal comes before the attempt is counted, so the run keeps its one automatic
        // login.
        QVERIFY(!MyWKWebView::hasTryedAutoLogin());
        QVERIFY(mNotices->delivered.isEmpty());
        QVERIFY(alerted("暂时无法登录"));
        QVERIFY(openLoginWindows().isEmpty());
    }

    void checkLoginPrompt_data() {
        QTest::addColumn<bool>("storedEmpty");
        QTest::addColumn<bool>("withContext");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The message "default" selects this standard text; another message is shown after a fixed
        // beginning instead. An empty expected text means that no alert may appear at all.
        const QString standard = "\n登录后可以管理您的个人学习数据\n还有更多有趣的原创功能等着您哦 😛";
        QTest::newRow("stored empty, default") << true << true << "default" << standard;
        QTest::newRow("none stored, default") << false << true << "default" << standard;
        QTest::newRow("other message") << true << true << "无法同步学习数据到云端"
                                       << "\n此刻无法同步学习数据到云端";
        QTest::newRow("no context") << true << false << "default"
                                    << "";
        QTest::newRow("no message") << true << true << ""
                                    << "";
    }
    void checkLoginPrompt() {
        QFETCH(bool, storedEmpty);
        QFETCH(bool, withContext);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        if (storedEmpty) {
            // Writes an empty e-mail directly, which is not the same as none. The comparison with
            // "none" as the fallback makes sure that the empty value was really read, and the
            // login check has to treat it as nobody.
            Settings::defaults().setString(Settings::kUserEmail, QString());
            Settings::getUserInfo();
            QCOMPARE(Settings::mUserEmail().value_or("none"), QString());
        }
        // "再逛逛" so that no window opens.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return Alert::kSecondButton;
        });
        // A test column cannot be left out, so an empty text in the row stands for no message.
        const std::optional<QString> m = message.isEmpty() ? std::nullopt : std::optional<QString>(message);
        QVERIFY(!LimitFunction::checkLogin(withContext ? MainVCor::holder() : nullptr, m));
        if (shown.isEmpty()) {
            QVERIFY(mAlerts.isEmpty());
        } else {
            QCOMPARE(mAlerts.size(), 1);
            QCOMPARE(mAlerts.first().messageText, QString("您还没有登录哦"));
            QCOMPARE(mAlerts.first().informativeText, shown);
        }
        // The e-mail alone makes a user: the check passes without a password or a nickname.
        Settings::saveUserInfoWithUserEmail(QString("anna@example.com"), std::nullopt, std::nullopt);
        QVERIFY(LimitFunction::checkLogin(MainVCor::holder(), QString("default")));
        // Puts back the answers set in initTestCase, since the presenter is shared by all tests.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return spec.messageText == QStringLiteral("欢迎回到澜图") ? Alert::kSecondButton
                                                                      : Alert::kFirstButton;
        });
    }

    // After a login the lists and words of nobody become the user's; another account's stay.
    void loginAdoptsOnlyUnownedData() {
        CoreDataManager& store = CoreDataManager::shared();
        StudyDataController& model = StudyDataController::shared();
        // Makes a list with one word in it, both marked with the given owner in place of the one
        // in the prepared dictionary, and returns the id of the list.
        auto addList = [&](const QString& name, const QString& owner) {
            QJsonObject d = store.makeSafeListDictionaryWithListName(name);
            d.insert("parent_user_email", owner);
            const auto id = store.insertListWithSafeDictWithOneList(d);
            QJsonObject w = store.makeSafeWordDictionaryWithParentListUnicoID(*id, name + "-parola", "", 0);
            w.insert("parent_user_email", owner);
            model.insertWordWithSafeDictWithOneWord(w, false);
            return *id;
        };
        // "unknown_user" is the owner that marks data made while nobody was logged in; the second
        // list belongs to another account.
        const QString mine = addList("senza", "unknown_user");
        const QString theirs = addList("altrui", "bruno@example.com");
        // The lists were written through the store, so the model has to fetch again before it
        // knows them.
        model.refetchAllCoreData();

        LoginVCor login;
        login.handleLoginResult({{"result_code", "LOGIN_SUCCESS"}, {"user_email", "anna@example.com"}});
        // Opens the study data again, so that the checks below read what was saved and not objects
        // left in memory.
        test::restartStudyData();
        StudyDataController& reopened = StudyDataController::shared();
        // Counts the items that were compared. Each match adds one, so two lists and their two
        // words give 4; without the count the loops would also pass if nothing had been found.
        int checked = 0;
        for (List* l : reopened.allLists) {
            if (l->unico_id() == mine)
                QCOMPARE(l->parent_user_email().value_or(""), QString("anna@example.com"));
            if (l->unico_id() == theirs)
                QCOMPARE(l->parent_user_email().value_or(""), QString("bruno@example.com"));
            checked += l->unico_id() == mine || l->unico_id() == theirs;
        }
        for (Word* w : reopened.allWords) {
            if (w->parent_list_unico_id() == mine)
                QCOMPARE(w->parent_user_email().value_or(""), QString("anna@example.com"));
            if (w->parent_list_unico_id() == theirs)
                QCOMPARE(w->parent_user_email().value_or(""), QString("bruno@example.com"));
            checked += w->parent_list_unico_id() == mine || w->parent_list_unico_id() == theirs;
        }
        QCOMPARE(checked, 4);
    }
};

LUMI_WEB_TEST_MAIN(TestAccount)
#include "tst_account.moc"
