// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecretStore.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QtTest>

using lumi::platform::KeychainSecretStore;

// Runs against the Secret Service of a private session (see keyring-session.sh).
class KeyringTests : public QObject {
    Q_OBJECT
private slots:
    void roundTrip() {
        KeychainSecretStore store("Lumivocare-test");
        QVERIFY(store.writeSecret("account-password", QString::fromUtf8("pässwörd 密码")));
        QCOMPARE(store.readSecret("account-password").value(), QString::fromUtf8("pässwörd 密码"));
        QVERIFY(store.writeSecret("account-password", "second"));
        QCOMPARE(store.readSecret("account-password").value(), QString("second"));
        QVERIFY(store.removeSecret("account-password"));
        QCOMPARE(store.readSecret("account-password"), std::nullopt);
        QVERIFY(store.removeSecret("account-password")); // nothing to remove is fine
    }
};

LUMI_TEST_MAIN(KeyringTests)
#include "tst_keyring.moc"
