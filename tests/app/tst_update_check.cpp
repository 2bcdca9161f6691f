// SPDX-License-Identifier: GPL-3.0-or-later
// The version check against a local server whose answer each case sets: when an update is
// offered, what the alert's buttons do, the skip day, and what a failed check tells the user.
#include "app/LayerSeams.h"
#include "app/LimitFunction.h"
#include "app/MainWCor.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/Toast.h"
#include "platform/Workspace.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/RecordingNotices.h"
#include "support/StudyStoreFixture.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/MyDateFormatter.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/ViewAnimator.h"

using namespace lumi;

namespace {
// Uses the day format that the skip day is stored in, so the two can be compared as plain text.
QString today() {
    return MyDateFormatter(MyDateFormatter::kDayTime).stringFromDate(QDateTime::currentDateTime());
}
} // namespace

// Each case sets mReply, mStatus and mAnswer, which the server handler and the alert hook read at
// the moment they are called. What the check does is collected in mAlerts, mOpened and the
// notices, and must be cleared before the next case.
class TestUpdateCheck : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PageServer> mServer;
    std::unique_ptr<MainWCor> mWindow;
    std::shared_ptr<test::RecordingNotices> mNotices;
    QList<Alert::Spec> mAlerts;
    int mAnswer = 0;
    QList<QUrl> mOpened;
    QByteArray mReply;
    int mStatus = 200;

    // The server's request log grows over the whole run, so the tests compare this count before
    // and after a check and do not expect a fixed number.
    int versionRequests() const { return int(mServer->requests().filter("/app/version_check").size()); }

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        test::freshDefaults();
        test::resetStudyData();
        mServer = std::make_unique<test::PageServer>();
        mServer->setHandler("/app/version_check", [this](const QString&, const QString&, const QByteArray&) {
            test::PageServer::Reply r;
            r.body = mReply;
            r.contentType = "application/json";
            r.status = mStatus;
            return r;
        });
        // The variable is set before the reset, so that no address worked out earlier stays in
        // use.
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
        mNotices = std::make_shared<test::RecordingNotices>();
        // Removals are recorded as "(removed)" entries among the notices; the failure cases look
        // for one to see that the progress notice was taken away.
        mNotices->recordRemovals = true;
        platform::NotificationCenter::setSharedForTests(mNotices);
        // Only the update alert gets the case's answer. Any other alert, such as the one for a bad
        // link, is closed with its first button.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return spec.messageText == QStringLiteral("澜图可以更新啦") ? mAnswer : Alert::kFirstButton;
        });
        // Addresses are noted and reported as opened, so no browser starts during the test.
        platform::Workspace::setOpenerForTests([this](const QUrl& url) {
            mOpened << url;
            return true;
        });
        ViewAnimator::setAnimationsEnabled(false);
        // This is the installed version that every reply in the table is measured against.
        platform::Bundle::setShortVersionForTests("1.5");
        mWindow = std::make_unique<MainWCor>();
        mWindow->show();
    }

    void cleanupTestCase() {
        // The window goes first, while the hooks it may still use are in place; the hooks capture
        // this object and are removed after it.
        mWindow.reset();
        platform::Bundle::setShortVersionForTests({});
        platform::Workspace::setOpenerForTests(nullptr);
        Alert::setPresenterForTests({});
        platform::NotificationCenter::setSharedForTests(nullptr);
    }

    void decisionTable_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("skipDayBefore"); // "today", "other" or "" (none)
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("skipDayToday");
        QTest::addColumn<QString>("said"); // a toast, a notice title, or "" for nothing
        QTest::addColumn<QString>("opened");

        // The version is pasted in as raw JSON, so a caller must bring its own quotes. That is
        // what lets one row send the bare number 2.
        auto reply = [](const char* version, const char* url = "http://127.0.0.1/app/download") {
            return QByteArray("{\"version\":") + version +
                   ",\"update_description\":\"Novit\u00e0\",\"download_url\":\"" + url + "\"}";
        };
        const int never = Alert::kThirdButton; // the alert closed without an answer
        // A finished check with nothing to offer marks today as the skip day, whether it was
        // manual or daily; only the manual one also tells the user.
        QTest::newRow("same version, manual")
            << reply("\"1.5\"") << 200 << true << "" << never << true << false << true << "当前版本是最新的"
            << "";
        // A skip day in the past must not hold the daily check back, so this row still expects a
        // request.
        QTest::newRow("same version, daily")
            << reply("\"1.5\"") << 200 << false << "other" << never << true << false << true << ""
            << "";
        QTest::newRow("older") << reply("\"1.4.9\"") << 200 << false << "" << never << true << false << true
                               << ""
                               << "";
        // The parts are compared as numbers: 10 is above 5, so 1.10 is newer. Compared as text or
        // as a decimal fraction, it would count as older than 1.5.
        QTest::newRow("1.10 is newer than 1.5, download")
            << reply("\"1.10\"") << 200 << false << "" << Alert::kSecondButton << true << true << false << ""
            << "http://127.0.0.1/app/download";
        QTest::newRow("不再提醒") << reply("\"2.0\"") << 200 << false << "" << Alert::kFirstButton << true
                                  << true << true << ""
                                  << "";
        // Closing the alert leaves the skip day unset, in contrast to "不再提醒", so a later daily
        // check may offer the update again.
        QTest::newRow("closed without an answer")
            << reply("\"2.0\"") << 200 << false << "" << never << true << true << false << ""
            << "";
        // A bare 2 would be newer than 1.5 if it were converted; the check treats it as a failure
        // because the version must be text.
        QTest::newRow("number instead of text")
            << reply("2") << 200 << true << "" << never << true << false << false << "检查更新失败"
            << "";
        QTest::newRow("not a version")
            << reply("\"nuova\"") << 200 << true << "" << never << true << false << false << "检查更新失败"
            << "";
        // A version reply is small: a huge one is refused unread, whatever it holds.
        QTest::newRow("reply too large")
            << reply(("\"2.0\",\"x\":\"" + QByteArray(70 * 1024, 'x') + "\"").constData()) << 200 << true
            << "" << never << true << false << false << "检查更新失败"
            << "";
        QTest::newRow("server error")
            << QByteArray("{}") << 500 << true << "" << never << true << false << false << "检查更新失败"
            << "";
        // The update is still offered; the address is judged only when the download button is
        // pressed. The user then gets a second alert, and nothing is opened.
        QTest::newRow("download address not on the web")
            << reply("\"2.0\"", "file:///etc/passwd") << 200 << false << "" << Alert::kSecondButton << true
            << true << false << "链接解析失败"
            << "";
        QTest::newRow("skip day is today")
            << reply("\"2.0\"") << 200 << false << "today" << never << false << false << true << ""
            << "";
    }
    void decisionTable() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, manual);
        QFETCH(QString, skipDayBefore);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, offered);
        QFETCH(bool, skipDayToday);
        QFETCH(QString, said);
        QFETCH(QString, opened);

        mReply = reply;
        mStatus = status;
        mAnswer = answer;
        mAlerts.clear();
        mOpened.clear();
        mNotices->delivered.clear();
        // The skip day is a stored setting that survives from row to row, so it is removed before
        // the row's own value is written.
        Settings::defaults().remove(Settings::kLatestSkipDay);
        if (skipDayBefore == "today") Settings::setLatestSkipDayWithDateString(today());
        if (skipDayBefore == "other") Settings::setLatestSkipDayWithDateString("2000-01-01");
        const int requestsBefore = versionRequests();

        if (manual)
            LimitFunction::checkUpdate(true);
        else
            LimitFunction::checkUpdateDaily();

        // Nothing announces that a check was skipped, so the test gives a wrong request 300 ms to
        // arrive and then looks for none.
        if (!asked) {
            QTest::qWait(300);
            QCOMPARE(versionRequests(), requestsBefore);
            QVERIFY(mAlerts.isEmpty());
            return;
        }
        // value(1) gives an empty text when there are fewer entries, so a missing notice fails the
        // check instead of reading past the list.
        if (manual) QVERIFY(mNotices->delivered.value(1).startsWith("正在检查更新|"));
        // Every answer ends in something the user or the preferences see.
        const auto ended = [&] {
            return !mAlerts.isEmpty() || Settings::getLatestSkipDay() == today() ||
                   mNotices->delivered.filter("检查更新失败").size() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
        // Exactly one more request: a failed answer must not be followed by a silent second try.
        QCOMPARE(versionRequests(), requestsBefore + 1);

        bool wasOffered = false;
        for (const auto& a : mAlerts) {
            // The bad-link case adds an alert of its own, so other titles are passed over and only
            // the offer is compared in full.
            if (a.messageText != QStringLiteral("澜图可以更新啦")) continue;
            wasOffered = true;
            QCOMPARE(a.informativeText, QString("Novità\n\n安装新版本之前请记得同步单词本数据哦\n"));
            QCOMPARE(a.buttons, QStringList({"不再提醒", "下载更新"}));
        }
        QCOMPARE(wasOffered, offered);
        QCOMPARE(Settings::getLatestSkipDay() == today(), skipDayToday);
        QCOMPARE(mOpened.isEmpty() ? QString() : mOpened.first().toString(), opened);
        if (said == "当前版本是最新的") {
            QCOMPARE(platform::Toast::currentText(mWindow->centralWidget()), said);
        } else if (said == "检查更新失败") {
            // The progress notice is replaced: nothing says "正在检查更新" any longer.
            QVERIFY(mNotices->delivered.contains("(removed)"));
            // Recorded notices read "title|text"; the part before the first bar is the title.
            QCOMPARE(mNotices->delivered.last().section('|', 0, 0), said);
        } else if (said == "链接解析失败") {
            QCOMPARE(mAlerts.last().messageText, said);
        }
        if (!skipDayToday) QVERIFY(Settings::getLatestSkipDay() != today());
    }

    // "不再提醒" keeps the daily check of the same day from asking again.
    void skipDayStopsTheSecondDailyCheck() {
        mReply = "{\"version\":\"3.0\",\"update_description\":\"x\",\"download_url\":\"http://127.0.0.1/d\"}";
        mStatus = 200;
        mAnswer = Alert::kFirstButton;
        mAlerts.clear();
        Settings::defaults().remove(Settings::kLatestSkipDay);
        LimitFunction::checkUpdateDaily();
        QTRY_COMPARE_WITH_TIMEOUT(mAlerts.size(), 1, 10000);
        // Answering with the first button has stored today as the skip day, so the second check
        // must leave both this count and the single alert unchanged.
        const int asked = versionRequests();
        LimitFunction::checkUpdateDaily();
        QTest::qWait(300);
        QCOMPARE(versionRequests(), asked);
        QCOMPARE(mAlerts.size(), 1);
    }
};

LUMI_WEB_TEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
