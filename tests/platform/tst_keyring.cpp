// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecretStore.h"
#include "support/TestHome.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QtTest>

using lumi::platform::KeychainSecretStore;
using lumi::platform::SecretStore;

namespace {
// Waits for the keyring's answer (it comes on this thread, after the call has returned).
template <typename T, typename Start> std::optional<T> answer(Start start) {
    std::optional<T> got;
    bool returned = false;
    start([&](T value) {
        QVERIFY2(returned, "the keyring answered inside the call");
        got = std::move(value);
    });
    returned = true;
    (void)QTest::qWaitFor([&] { return got.has_value(); }, 30000); // none: the keyring never answered
    return got;
}
} // namespace

// Runs against the Secret Service of a private session (see keyring-session.sh).
class KeyringTests : public QObject {
    Q_OBJECT
    KeychainSecretStore store{"Lumivocare-test"};

    bool write(const QString& secret) {
        return answer<bool>([&](auto done) { store.writeSecret("account-password", secret, done); })
            .value_or(false);
    }
    bool remove() {
        return answer<bool>([&](auto done) { store.removeSecret("account-password", done); }).value_or(false);
    }
    SecretStore::ReadResult read() {
        auto got =
            answer<SecretStore::ReadResult>([&](auto done) { store.readSecret("account-password", done); });
        return got.value_or(SecretStore::ReadResult{SecretStore::ReadStatus::failed, {}});
    }

private slots:
    void roundTrip() {
        QVERIFY(write(QString::fromUtf8("pässwörd 密码")));
        QCOMPARE(int(read().status), int(SecretStore::ReadStatus::found));
        QCOMPARE(read().secret, QString::fromUtf8("pässwörd 密码"));
        QVERIFY(write("second"));
        QCOMPARE(read().secret, QString("second"));
        QVERIFY(remove());
        QCOMPARE(int(read().status), int(SecretStore::ReadStatus::notFound));
        QVERIFY(remove()); // nothing to remove is fine
    }

    // Jobs asked one after the other without waiting keep their order.
    void jobsKeepTheirOrder() {
        store.writeSecret("account-password", "uno");
        store.writeSecret("account-password", "due");
        QCOMPARE(read().secret, QString("due"));
        QVERIFY(remove());
    }

    // A locked keyring whose unlock prompt does not come through (cancelled; here no prompt
    // can be shown): the read gives no password, the program's thread goes on while it is
    // asked, and the program does not ask again in the same run.
    void lockedKeyringIsAskedOnceAndGivesNothing() {
        QVERIFY(write("bloccata"));
        QDBusMessage lock = QDBusMessage::createMethodCall(
            "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock");
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
        const QDBusMessage locked = QDBusConnection::sessionBus().call(lock);
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));

        lumi::platform::SecretStore::setSharedForTests(
            std::make_shared<KeychainSecretStore>("Lumivocare-test"));
        lumi::Settings::resetForTests();
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(1);
        std::optional<std::optional<QString>> got;
        lumi::Settings::requestPassword([&](std::optional<QString> p) { got = p; });
        QVERIFY(!got); // not inside the call: the keyring is asked
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 60000));
        QCOMPARE(*got, std::nullopt);
        QVERIFY(ticks > 0);
        // Asked again: answered inside the call, the keyring is left alone.
        got.reset();
        lumi::Settings::requestPassword([&](std::optional<QString> p) { got = p; });
        QVERIFY(got);
        QCOMPARE(*got, std::nullopt);
        lumi::platform::SecretStore::setSharedForTests(nullptr);
    }
};

LUMI_TEST_MAIN(KeyringTests)
#include "tst_keyring.moc"
