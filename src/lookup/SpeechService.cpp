// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SpeechService.h"

#include "lookup/LookupLog.h"
#include "lookup/SpeechEngine.h"
#include "tools/Extensions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace lumi {

namespace {

// Lives on the main thread; what the engine's thread reports reaches the service through it.
// It outlives a service whose engine thread could not be ended.
struct Relay : QObject {
    SpeechService* service = nullptr;
};

// Lives on the engine's thread; the engine is made and called there only.
struct Worker : QObject {
    std::unique_ptr<SpeechEngine> engine;
    Relay* relay = nullptr;
    quint64 current = 0; // the utterance the engine's news belong to

    // Runs f on the main thread with the service, unless the service is gone.
    template <typename F> void report(F f) {
        Relay* r = relay;
        QMetaObject::invokeMethod(
            r,
            [r, f] {
                if (r->service) f(r->service);
            },
            Qt::QueuedConnection);
    }
};

SpeechService::EngineFactory& engineFactory() {
    static SpeechService::EngineFactory f;
    return f;
}

SpeechService*& instance() {
    static SpeechService* s = nullptr;
    return s;
}

} // namespace

SpeechService& SpeechService::shared() {
    if (!instance()) instance() = new SpeechService();
    return *instance();
}

void SpeechService::setEngineFactoryForTests(EngineFactory factory) {
    engineFactory() = std::move(factory);
}

void SpeechService::resetForTests() {
    delete instance();
    instance() = nullptr;
}

SpeechService::SpeechService() : QObject(QCoreApplication::instance()) {
    mWatchdog.setSingleShot(true);
    connect(&mWatchdog, &QTimer::timeout, this, &SpeechService::utteranceTimedOut);
}

SpeechService::~SpeechService() {
    if (instance() == this) instance() = nullptr;
    if (!mThread) return;
    auto* worker = static_cast<Worker*>(mWorker);
    Relay* relay = worker->relay;
    relay->service = nullptr;
    // The engine goes with its thread; a thread stuck in the engine is left to the end of the
    // process rather than waited for.
    QThread* thread = mThread;
    QMetaObject::invokeMethod(
        worker,
        [worker, thread] {
            worker->deleteLater(); // with the engine, on its thread, as the thread ends
            thread->quit();
        },
        Qt::QueuedConnection);
    if (thread->wait(1000)) {
        delete thread;
        delete relay;
    } else {
        qCWarning(lcLookup).noquote() << "the speech engine does not answer; it is left behind";
    }
}

void SpeechService::setTimeoutsForTests(int startMs, int endMs) {
    mStartTimeoutMs = startMs;
    mEndTimeoutMs = endMs;
    mEndTimeoutPerCharMs = 0;
}

void SpeechService::ensureWorker() {
    if (mThread) return;
    mThread = new QThread();
    mThread->setObjectName(QStringLiteral("speech"));
    auto* relay = new Relay();
    relay->service = this;
    auto* worker = new Worker();
    worker->relay = relay;
    worker->moveToThread(mThread);
    mWorker = worker;
    mThread->start();
    // The engine is made at once, so that whether it can speak is known early.
    EngineFactory factory = engineFactory();
    QMetaObject::invokeMethod(
        worker,
        [worker, factory] {
            worker->engine = factory ? factory() : makeSystemSpeechEngine();
            SpeechEngine* engine = worker->engine.get();
            // Each piece of the engine's news goes to the service with the utterance it belongs to.
            const auto relayTo = [worker](void (SpeechService::*news)(quint64)) {
                return [worker, news] {
                    const quint64 u = worker->current;
                    worker->report([u, news](SpeechService* s) { (s->*news)(u); });
                };
            };
            engine->started = relayTo(&SpeechService::engineStarted);
            engine->ended = relayTo(&SpeechService::engineEnded);
            engine->failed = relayTo(&SpeechService::engineFailed);
            const bool available = engine->isAvailable();
            worker->report([available](SpeechService* s) {
                s->mAvailable = available;
                if (!available)
                    qCWarning(lcLookup).noquote() << "the speech engine has no voice to read with";
            });
        },
        Qt::QueuedConnection);
}

void SpeechService::speak(const QString& text, const QString& languageTag) {
    if (isBlank(text)) return;
    mLastText = text;
    mLastLanguage = languageTag;
    ensureWorker();
    const quint64 utterance = ++mUtterance;
    mStarted = false;
    auto* worker = static_cast<Worker*>(mWorker);
    QMetaObject::invokeMethod(
        worker,
        [worker, utterance, text, languageTag] {
            worker->current = utterance;
            worker->engine->say(text, languageTag);
        },
        Qt::QueuedConnection);
    mWatchdog.start(mStartTimeoutMs);
}

void SpeechService::stop() {
    mWatchdog.stop();
    if (!mThread) return;
    auto* worker = static_cast<Worker*>(mWorker);
    QMetaObject::invokeMethod(
        worker, [worker] { worker->engine->stop(); }, Qt::QueuedConnection);
}

bool SpeechService::isAvailable() {
    ensureWorker();
    return mAvailable.value_or(true);
}

void SpeechService::engineStarted(quint64 utterance) {
    if (utterance != mUtterance) return;
    if (!mStarted && mWatchdog.isActive())
        mWatchdog.start(mEndTimeoutMs +
                        int(std::min<qsizetype>(mLastText.size(), 1000)) * mEndTimeoutPerCharMs);
    mStarted = true;
    emit speakingStarted();
}

void SpeechService::engineEnded(quint64 utterance) {
    if (utterance != mUtterance) return;
    if (mStarted) mWatchdog.stop();
    emit speakingEnded();
}

void SpeechService::engineFailed(quint64 utterance) {
    if (utterance != mUtterance) return;
    mWatchdog.stop();
    emit speakingFailed();
}

void SpeechService::utteranceTimedOut() {
    qCWarning(lcLookup).noquote() << (mStarted ? "the speech engine did not finish reading in time; given up"
                                               : "the speech engine did not start reading in time; given up");
    ++mUtterance; // whatever it reports later belongs to nobody
    stop();
    emit speakingFailed();
}

} // namespace lumi
