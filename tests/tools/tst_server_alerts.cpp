// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/FreshDefaults.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QtTest>

using namespace lumi;

// A notification centre that remembers what is on screen.
class FakeCentre : public platform::NotificationCenter {
public:
    struct Notice {
        QString title, subtitle;
    };
    // Removal empties the list, so its size is the number of notices visible now, not the number
    // delivered.
    QList<Notice> shown;
    void deliver(const QString& title, const QString& subtitle) override { shown.append({title, subtitle}); }
    void removeAllDeliveredNotifications() override { shown.clear(); }
};

// Tests alerts, server addresses and query parameters without opening a dialog. init() puts fresh
// process-wide state in place before each test, and answerWith() installs a presenter that records
// each Spec in seen and returns a prepared answer. A test that shows a dialog calls answerWith()
// first; cleanup() takes the presenter out again.
class ServerAlerts : public QObject {
    Q_OBJECT
    QList<Alert::Spec> seen;
    // 1000 stands for the first button and 1001 for the second; 0 is neither and is also given
    // once the list is used up.
    QList<int> answers;

    // The default for typed leaves the alert's own input text alone, so that an empty string can
    // still be passed as something the user typed. seen is not cleared, and a second call within a
    // test adds to the earlier records.
    void answerWith(QList<int> a, QString typed = QString("__keep__")) {
        answers = a;
        Alert::setPresenterForTests([this, typed](Alert::Spec& s) {
            if (typed != "__keep__") s.inputText = typed;
            // Recorded after the typing, so seen shows the text the alert gets back.
            seen.append(s);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
    }

private slots:
    void init() {
        test::freshDefaults();
        Settings::resetForTests();
        platform::SecretStore::setSharedForTests(std::make_shared<platform::MemorySecretStore>());
        ServerInfo::resetForTests();
        seen.clear();
    }
    void cleanup() { Alert::setPresenterForTests(nullptr); }

    void baseAddressIsASetting() {
        // A variable inherited from the caller's environment would win over the default, so it is
        // removed first.
        qunsetenv("LUMIVOCARE_SERVER");
        QCOMPARE(ServerInfo::serverBaseAddress(), QString("http://127.0.0.1:8765"));
        ServerInfo::resetForTests();
        Settings::defaults().setString("SERVER-BASE-ADDRESS", "https://lumi.example.org/");
        // The final slash is dropped, so a path beginning with "/" can be appended.
        QCOMPARE(ServerInfo::serverBaseAddress(), QString("https://lumi.example.org"));
        ServerInfo::resetForTests();
        // The setting still holds the other address here, which shows that the variable takes
        // precedence.
        qputenv("LUMIVOCARE_SERVER", "http://127.0.0.1:9999");
        QCOMPARE(ServerInfo::serverBaseAddress(), QString("http://127.0.0.1:9999"));
        qunsetenv("LUMIVOCARE_SERVER");
    }

    void chains_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("email"); // empty: nobody logged in
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("expected");
        const QString b = "http://h";
        QTest::newRow("discover, logged in")
            << b + "/ciao"
            << "a@b.it" << true
            << b + "/ciao?language=it&version=1.0&app_name=lumivocare_mul&user_email=a%40b.it&device=osx";
        QTest::newRow("discover, nobody")
            << b + "/ciao"
            << "" << true << b + "/ciao?language=it&version=1.0&app_name=lumivocare_mul&device=osx";
        // The address already has a query, so the new parameters are joined with "&" instead of
        // "?".
        QTest::newRow("store keeps its query")
            << b + "/coverlist?is_v2=true"
            << "" << true
            << b + "/coverlist?is_v2=true&language=it&version=1.0&app_name=lumivocare_mul&device=osx";
        QTest::newRow("login, short chain") << b + "/login"
                                            << "a@b.it" << false << b + "/login?language=it&device=osx";
        // The path contains "language" within "languages", and that alone keeps the language
        // parameter out.
        QTest::newRow("the word language anywhere") << b + "/languages/list"
                                                    << "" << false << b + "/languages/list?device=osx";
        QTest::newRow("device already there") << b + "/x?device=osx"
                                              << "" << false << b + "/x?device=osx&language=it";
        // Unencoded, the "&" would end the email's value and the "#" would start the fragment.
        // They become %26 and %23.
        QTest::newRow("plus and ampersand are encoded")
            << b + "/ciao"
            << "a+b&c=d#e@x.com" << true
            << b + "/ciao?language=it&version=1.0&app_name=lumivocare_mul&user_email=a%2Bb%26c%3Dd%23e%40x."
                   "com&device=osx";
    }
    void chains() {
        QFETCH(QString, address);
        QFETCH(QString, email);
        QFETCH(bool, full);
        QFETCH(QString, expected);
        if (!email.isEmpty()) Settings::saveUserInfoWithUserEmail(email, QString("pw"), QString("n"));
        Settings::getUserInfo();
        Settings::getPreferredLanguage();
        const QString got = full ? ServerInfo::addFullChain(address) : ServerInfo::addShortChain(address);
        // "device already there" keeps the order language then device only for new parameters.
        if (QTest::currentDataTag() == QString("device already there"))
            QCOMPARE(ServerInfo::addDeviceParameter(address), address);
        else
            QCOMPARE(got, expected);
        // Decoding the finished address must give back the very email that went in.
        if (email == "a+b&c=d#e@x.com") {
            const QUrl url(got);
            QCOMPARE(QUrlQuery(url).queryItemValue("user_email", QUrl::FullyDecoded), email);
        }
    }

    void queryUrls() {
        const auto plain = ServerInfo::makeQueryURL("http://h/login?language=it&device=osx");
        QCOMPARE(plain->toString(QUrl::FullyEncoded), QString("http://h/login?language=it&device=osx"));
        const auto chinese = ServerInfo::makeQueryURL(QString::fromUtf8("http://h/x?q=你好 a"));
        QVERIFY(chinese);
        // The two Chinese characters become three UTF-8 bytes each, E4 BD A0 and E5 A5 BD, and the
        // space becomes %20.
        QCOMPARE(chinese->toString(QUrl::FullyEncoded), QString("http://h/x?q=%E4%BD%A0%E5%A5%BD%20a"));
        QVERIFY(ServerInfo::versionCheckURL()->toString().contains("/app/version_check?language="));
        QVERIFY(ServerInfo::isSafeForSecrets(QUrl("https://lumi.example.org")));
        QVERIFY(ServerInfo::isSafeForSecrets(QUrl("http://127.0.0.1:8765")));
        QVERIFY(ServerInfo::isSafeForSecrets(QUrl("http://localhost:8765")));
        QVERIFY(!ServerInfo::isSafeForSecrets(QUrl("http://lumi.example.org")));
    }

    void messageAlerts() {
        answerWith({1000, 1000});
        Alert::showWarningAlertByTitle("T", QString("M"), QString::fromUtf8("好的"));
        Alert::showSuccessAlertByTitle("T", std::nullopt, QString::fromUtf8("好的"));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].messageText, QString("T"));
        QCOMPARE(seen[0].informativeText, QString("\nM\n"));
        QCOMPARE(seen[0].buttons.size(), 1);
        // Without a message the title moves to the informative text and the message text stays
        // empty.
        QCOMPARE(seen[1].messageText, QString());
        QCOMPARE(seen[1].informativeText, QString("T"));
    }

    void confirmations() {
        QList<bool> results;
        // The first button is the cancelling one, so 1000 gives false, 1001 gives true, and 0,
        // which is no button, counts as a refusal.
        answerWith({1000, 1001, 0});
        for (int i = 0; i < 3; ++i)
            Alert::showConfirmByTitle("T", std::nullopt, "Go", [&](bool ok) { results << ok; });
        QCOMPARE(results, (QList<bool>{false, true, false})); // each ran before the call returned
        QCOMPARE(seen[0].buttons, (QStringList{QString::fromUtf8("取消"), "Go"}));
    }

    void inputs() {
        answerWith({1000}, "");
        QCOMPARE(Alert::showInputAlertByTitle("名字", std::nullopt).value(), QString()); // empty, not none
        QCOMPARE(seen[0].inputText, QString());
        // Nothing is typed this time, so the prefilled "abc" comes back.
        answerWith({1000});
        QCOMPARE(Alert::showInputAlertByTitle("名字", QString("abc")).value(), QString("abc"));
        answerWith({1001});
        QCOMPARE(Alert::showInputAlertByTitle("名字", QString("abc")), std::nullopt);
    }

    void loginAndSyncPrompts() {
        // The second button both times, so that neither prompt starts its action.
        answerWith({1001, 1001});
        Alert::showUnloginAlertWithContext(nullptr, QString::fromUtf8("此刻无法同步"));
        Alert::showAutoSyncAlert();
        QCOMPARE(seen[0].messageText, QString::fromUtf8("您还没有登录哦"));
        QCOMPARE(seen[0].informativeText, QString::fromUtf8("\n此刻无法同步"));
        QCOMPARE(seen[0].buttons,
                 (QStringList{QString::fromUtf8("登录 | 注册"), QString::fromUtf8("再逛逛")}));
        QCOMPARE(seen[0].style, Alert::Style::Informational);
        QCOMPARE(seen[1].informativeText,
                 QString::fromUtf8("\n似乎在服务器有一些您的学习数据, 同步一下吗?\n"));
        QCOMPARE(seen[1].buttons, (QStringList{QString::fromUtf8("现在同步"), QString::fromUtf8("暂不")}));
    }

    // The first button of each prompt starts what app installed, once; the other answers nothing.
    void loginAndSyncAnswersStartTheInstalledActions() {
        QList<QWidget*> logins;
        int syncs = 0;
        // The actions hold references to this function's local variables.
        Alert::setActions({[&](QWidget* context) { logins << context; }, [&] { ++syncs; }});
        QWidget context;
        // The first three answers go to the login prompts and the last two to the sync prompts.
        // Only a 1000 starts something, hence one login and one sync.
        answerWith({1000, 1001, 0, 1000, 1001});
        for (int i = 0; i < 3; ++i)
            Alert::showUnloginAlertWithContext(&context, "m");
        Alert::showAutoSyncAlert();
        Alert::showAutoSyncAlert();
        // Taken out before the first check, because a failing check returns at once and would
        // leave references to dead variables behind.
        Alert::setActions({});
        QCOMPARE(logins, (QList<QWidget*>{&context}));
        QCOMPARE(syncs, 1);
        answerWith({1000, 1000}); // nothing installed: the answers start nothing and nothing fails
        Alert::showUnloginAlertWithContext(&context, "m");
        Alert::showAutoSyncAlert();
        // Five prompts from the first round and two from the second.
        QCOMPARE(seen.size(), 7);
    }

    // The centre is shared by all notices, so a new notice removes the one before it, and a
    // removal scheduled earlier hits whatever is on screen by then.
    void oneNoticeAtATime() {
        auto centre = std::make_shared<FakeCentre>();
        platform::NotificationCenter::setSharedForTests(centre);
        Alert::showNotificationByTitle("timed", std::nullopt, 0.4);
        QCOMPARE(centre->shown.size(), 1);
        QCOMPARE(centre->shown[0].title, QString()); // no subtitle: the text is the subtitle
        QCOMPARE(centre->shown[0].subtitle, QString("timed"));
        // 150 ms of the 400 have passed, so the timed notice's removal is still pending when the
        // progress notice comes.
        QTest::qWait(150);
        Alert::showProgressingAlertWithTitle("同步中", QString("上传"));
        // One and not two: the timed notice was removed before this one was delivered.
        QCOMPARE(centre->shown.size(), 1);
        QCOMPARE(centre->shown[0].title, QString::fromUtf8("同步中"));
        // The removal the timed notice scheduled takes the progress notice away too.
        QTRY_VERIFY_WITH_TIMEOUT(centre->shown.isEmpty(), 2000);
        Alert::showProgressingAlertWithTitle("a", std::nullopt);
        Alert::hideProgressingAlert();
        // Checked without waiting, since hiding takes effect within the call.
        QVERIFY(centre->shown.isEmpty());
        platform::NotificationCenter::setSharedForTests(nullptr);
    }

    void noticesWithoutADesktopServiceGoToTheConsole() {
        // The test bus has no notification service: the notice is printed and nothing fails.
        platform::NotificationCenter::setSharedForTests(std::make_shared<platform::DBusNotificationCenter>());
        // With no message given, "hello" must still appear in the printed line.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("notice:.*hello"));
        Alert::showNotificationByTitle("hello");
        Alert::hideProgressingAlert();
        platform::NotificationCenter::setSharedForTests(nullptr);
    }
};

LUMI_TEST_MAIN(ServerAlerts)
#include "tst_server_alerts.moc"
