// SPDX-License-Identifier: GPL-3.0-or-later
// The speech service over engines that never answer: one that never starts an utterance and one
// whose calls block. The window's thread keeps running (a timer on it keeps firing), every call
// of the service returns, and each utterance is reported as failed once its bound has passed.
#include "lookup/SpeechEngine.h"
#include "lookup/SpeechService.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace lumi;

namespace {

struct Shared {
    std::atomic<int> says{0};
    std::atomic<int> stops{0};
    std::atomic<bool> inside{false};
    QSemaphore release;
};

// Takes every call and never starts or ends an utterance (a daemon without audio output).
struct SilentEngine : SpeechEngine {
    std::shared_ptr<Shared> s;
    bool block = false;
    bool isAvailable() override { return true; }
    void say(const QString&, const QString&) override {
        ++s->says;
        if (!block) return;
        s->inside = true;
        s->release.acquire(); // until the test lets it go
        s->inside = false;
    }
    void stop() override { ++s->stops; }
};

// Starts and ends each utterance at once.
struct QuickEngine : SpeechEngine {
    bool isAvailable() override { return true; }
    void say(const QString&, const QString&) override {
        started();
        ended();
    }
    void stop() override {}
};

} // namespace

class SpeechTests : public QObject {
    Q_OBJECT
    std::shared_ptr<Shared> mShared;

    SpeechService& serviceWith(bool block) {
        mShared = std::make_shared<Shared>();
        auto shared = mShared;
        SpeechService::setEngineFactoryForTests([shared, block] {
            auto e = std::make_unique<SilentEngine>();
            e->s = shared;
            e->block = block;
            return e;
        });
        SpeechService& service = SpeechService::shared();
        service.setTimeoutsForTests(200, 200);
        return service;
    }

private slots:
    void cleanup() {
        if (mShared) mShared->release.release(100);
        SpeechService::resetForTests();
        SpeechService::setEngineFactoryForTests({});
        mShared.reset();
    }

    void engineThatNeverAnswers_data() {
        QTest::addColumn<bool>("block");
        QTest::newRow("never starts") << false;
        QTest::newRow("its calls block") << true;
    }
    void engineThatNeverAnswers() {
        QFETCH(bool, block);
        SpeechService& service = serviceWith(block);
        QSignalSpy failed(&service, &SpeechService::speakingFailed);
        QSignalSpy started(&service, &SpeechService::speakingStarted);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(5);

        QVERIFY(service.isAvailable());
        service.speak(QStringLiteral("casa"), QStringLiteral("it-IT"));
        QTRY_COMPARE_WITH_TIMEOUT(mShared->says.load(), 1, 10000);
        if (block) QTRY_VERIFY_WITH_TIMEOUT(mShared->inside.load(), 10000);
        const int before = ticks;
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ticks > before + 3, 10000);
        QCOMPARE(started.count(), 0);

        // Pressing again (stop, read, read) returns at once and fails again.
        service.stop();
        service.speak(QStringLiteral("gatto"), QStringLiteral("it-IT"));
        service.speak(QStringLiteral("cane"), QStringLiteral("it-IT"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 10000);
        QCOMPARE(service.lastSpokenText(), QString("cane"));
        if (block)
            QVERIFY(mShared->inside.load()); // still held, and the window went on
        else
            QTRY_COMPARE_WITH_TIMEOUT(mShared->says.load(), 3, 10000);
    }

    // An engine that answers: the start and the end reach the window's thread, no failure.
    void engineThatAnswers() {
        SpeechService::setEngineFactoryForTests([] { return std::make_unique<QuickEngine>(); });
        SpeechService& service = SpeechService::shared();
        service.setTimeoutsForTests(200, 200);
        QSignalSpy failed(&service, &SpeechService::speakingFailed);
        QSignalSpy started(&service, &SpeechService::speakingStarted);
        QSignalSpy ended(&service, &SpeechService::speakingEnded);
        service.speak(QStringLiteral("casa"), QStringLiteral("it-IT"));
        QVERIFY(ended.wait(10000));
        QCOMPARE(started.count(), 1);
        QCOMPARE(failed.count(), 0);
    }
};

LUMI_TEST_MAIN(SpeechTests)
#include "tst_speech.moc"
