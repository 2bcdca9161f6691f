// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QFile>
#include <QtConcurrent/QtConcurrent>
#include <QtTest>
#include <thread>

using lumi::platform::UserDefaults;

// Checks a key-value store kept in a JSON file, mainly by writing with one UserDefaults object and
// reading with another on the same path, so that a value has to pass through the file to be seen.
// The tests that use path() share one file, the one standard() answers with, so a key left by one
// test can still be there in the next. The damaged-file and thread tests work on files of their
// own.
class UserDefaultsTests : public QObject {
    Q_OBJECT
    QString path() const { return lumi::test::testHome().configHome() + "/lumivocare/defaults.json"; }
private slots:
    void standardStoreIsInTheConfigFolder() { QCOMPARE(UserDefaults::standard().filePath(), path()); }

    void typedValuesSurviveAReopen() {
        {
            UserDefaults d(path());
            d.setString("USER-EMAIL", QString::fromUtf8("a+b@例子.com"));
            d.setBool("SCREEN-DIZIO", true);
            // This is 2^53 + 1 = 9007199254740993, which a double cannot hold: a number that went
            // through one would come back as 9007199254740992.
            d.setInteger("BIG", 1LL << 53 | 1);
            d.setDouble("RATIO", 0.25);
            // The length is given because the data starts with a zero byte, where a plain C string
            // would end.
            d.setBytes("WINDOW-SIZE", QByteArray("\x00\x01\xff", 3));
            QVERIFY(d.lastWriteSucceeded());
        }
        UserDefaults d(path());
        QCOMPARE(d.string("USER-EMAIL").value(), QString::fromUtf8("a+b@例子.com"));
        QCOMPARE(d.boolean("SCREEN-DIZIO").value(), true);
        QCOMPARE(d.integer("BIG").value(), 1LL << 53 | 1);
        QCOMPARE(d.real("RATIO").value(), 0.25);
        QCOMPARE(d.bytes("WINDOW-SIZE").value(), QByteArray("\x00\x01\xff", 3));
    }

    void anotherTypeReadsAsAbsent() {
        UserDefaults d(path());
        d.setString("K", "true");
        QVERIFY(!d.boolean("K"));
        QVERIFY(!d.integer("K"));
        d.setInteger("N", 3);
        QVERIFY(!d.string("N"));
        QVERIFY(!d.real("N"));
        d.remove("N");
        QVERIFY(!d.contains("N"));
    }

    void registeredDefaultsAnswerUntilAValueIsStored() {
        UserDefaults d(path());
        // Clears a value an earlier run on the shared file may have stored, since it would hide
        // the registered default.
        d.remove("LEGACY");
        d.registerDefaults({{"LEGACY", true}, {"COUNT", 2}});
        QCOMPARE(d.boolean("LEGACY").value(), true);
        QCOMPARE(d.integer("COUNT").value(), 2);
        d.setBool("LEGACY", false);
        QCOMPARE(d.boolean("LEGACY").value(), false);
        d.remove("LEGACY");
        QCOMPARE(d.boolean("LEGACY").value(), true);
        UserDefaults fresh(path()); // defaults are not written to the file
        QVERIFY(!fresh.contains("COUNT"));
    }

    void aDamagedFileReadsAsEmpty() {
        const QString p = lumi::test::testHome().root() + "/broken.json";
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"values\": {\"A\": ");
        f.close();
        // Set before the constructor runs, because the expected warning comes while the file is
        // loaded.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unreadable file"));
        UserDefaults d(p);
        QVERIFY(!d.contains("A"));
        d.setString("A", "x"); // and it can be written again
        UserDefaults again(p);
        QCOMPARE(again.string("A").value(), QString("x"));
    }

    void concurrentWritersKeepEveryKey() {
        UserDefaults d(lumi::test::testHome().root() + "/threads.json");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&d, t] {
                // The threads use different keys, 4 × 25 = 100 in all, so a missing one means that
                // a write saved over another thread's.
                for (int i = 0; i < 25; ++i)
                    d.setInteger(QString("T%1-%2").arg(t).arg(i), i);
            });
        for (auto& th : threads)
            th.join();
        UserDefaults reread(d.filePath());
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 25; ++i)
                QCOMPARE(reread.integer(QString("T%1-%2").arg(t).arg(i)).value(), qint64(i));
    }
};

LUMI_TEST_MAIN(UserDefaultsTests)
#include "tst_user_defaults.moc"
