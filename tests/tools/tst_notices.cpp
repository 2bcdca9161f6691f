// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notices over D-Bus, against a notification service of the test's own on a private
// session bus (dbus-run-session): a progress notice never expires by itself, other notices
// keep the service's time-out, and hiding closes what was delivered.
#include "platform/NotificationCenter.h"
#include "support/TestHome.h"
#include "tools/Alert.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

using namespace lumi;

// A stand-in for org.freedesktop.Notifications that records what it is asked.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString summary, body;
        int expireTimeout = 0;
        uint id = 0;
    };
    QList<Notice> notices;
    QList<uint> closed; // closing goes through the bus: it arrives a little later
    uint lastId = 0;

public slots:
    uint Notify(const QString& /*appName*/, uint /*replacesId*/, const QString& /*icon*/,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int expireTimeout) {
        const uint id = ++lastId;
        notices.append({summary, body, expireTimeout, id});
        return id;
    }
    void CloseNotification(uint id) { closed.append(id); }
};

class TestNotices : public QObject {
    Q_OBJECT
    FakeNotificationService* service = nullptr;

private slots:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) QSKIP("no D-Bus session bus (run under dbus-run-session)");
        service = new FakeNotificationService;
        QVERIFY(
            bus.registerObject("/org/freedesktop/Notifications", service, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.Notifications"));
        QVERIFY(bus.interface()->isServiceRegistered("org.freedesktop.Notifications").value());
        platform::NotificationCenter::setSharedForTests(nullptr); // the desktop centre
    }
    void init() {
        Alert::hideProgressingAlert();
        service->notices.clear();
        service->closed.clear();
    }

    void expiryByKindOfNotice_data() {
        QTest::addColumn<bool>("progress");
        QTest::addColumn<bool>("withMessage");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("expireTimeout");
        QTest::newRow("progress, with message") << true << true << "正在检查更新"
                                                << "请稍候" << 0;
        QTest::newRow("progress, title only") << true << false << "正在同步"
                                              << "" << 0;
        QTest::newRow("notice, with message") << false << true << "同步完成"
                                              << "已下载" << -1;
        QTest::newRow("notice, title only") << false << false << "已复制"
                                            << "" << -1;
    }
    void expiryByKindOfNotice() {
        QFETCH(bool, progress);
        QFETCH(bool, withMessage);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(int, expireTimeout);
        const std::optional<QString> message = withMessage ? std::optional(body) : std::nullopt;
        if (progress)
            Alert::showProgressingAlertWithTitle(summary, message);
        else
            Alert::showNotificationByTitle(summary, message);
        QCOMPARE(service->notices.size(), 1);
        QCOMPARE(service->notices[0].summary, summary);
        QCOMPARE(service->notices[0].body, body);
        QCOMPARE(service->notices[0].expireTimeout, expireTimeout);
    }

    // A progress notice is gone when it is hidden or when the next notice replaces it.
    void progressNoticeIsClosedWhenHiddenOrReplaced() {
        Alert::showProgressingAlertWithTitle("正在上传", std::nullopt);
        Alert::showProgressingAlertWithTitle("正在下载", std::nullopt);
        QCOMPARE(service->notices.size(), 2);
        const uint first = service->notices[0].id;
        const uint second = service->notices[1].id;
        QTRY_VERIFY(service->closed.contains(first));
        QVERIFY(!service->closed.contains(second));
        Alert::hideProgressingAlert();
        QTRY_VERIFY(service->closed.contains(second));
    }
};

LUMI_TEST_MAIN(TestNotices)
#include "tst_notices.moc"
