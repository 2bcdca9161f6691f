// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one speech service: reads texts aloud with QTextToSpeech (speech-dispatcher when
// it is there), in the voice of a language such as "it-IT". A new request stops the one before.
//
// The engine lives on a thread of its own and is only called there, through queued calls: a
// speech daemon that blocks (no audio output) never holds the window. An utterance that does not
// start, or does not end, within its bound is given up and reported as failed.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace lumi {

class SpeechEngine;

class SpeechService : public QObject {
    Q_OBJECT
public:
    static SpeechService& shared();
    ~SpeechService() override;

    // Reads the text in a voice of the language tag ("it-IT", "fr-FR", "en-IE"); the system's
    // default voice when the language has none. Blank texts are not read.
    void speak(const QString& text, const QString& languageTag);
    void stop();
    // False once the engine has said it cannot speak (no engine, no voice); true while that is
    // not known yet. Never waits for the engine.
    bool isAvailable();

    // How long an utterance may take to start, and to end once started (a base and a share per
    // character of the text).
    static constexpr int kStartTimeoutMs = 6000;
    static constexpr int kEndTimeoutMs = 20000;
    static constexpr int kEndTimeoutPerCharMs = 300;

signals:
    // The engine began an utterance, went back to rest (after an utterance or a stop), failed
    // (or did not start or end in time).
    void speakingStarted();
    void speakingEnded();
    void speakingFailed();

public:
    // What was last handed to the engine, for tests and diagnostics.
    QString lastSpokenText() const { return mLastText; }
    QString lastLanguageTag() const { return mLastLanguage; }

    // Tests: the engine the next service makes, and its bounds; resetForTests ends the service
    // (the next shared() makes a new one).
    using EngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;
    static void setEngineFactoryForTests(EngineFactory factory);
    void setTimeoutsForTests(int startMs, int endMs);
    static void resetForTests();

private:
    SpeechService();
    void ensureWorker();
    void engineStarted(quint64 utterance);
    void engineEnded(quint64 utterance);
    void engineFailed(quint64 utterance);
    void utteranceTimedOut();

    QThread* mThread = nullptr;
    QObject* mWorker = nullptr; // lives on mThread
    QTimer mWatchdog;
    quint64 mUtterance = 0;
    bool mStarted = false;
    std::optional<bool> mAvailable;
    int mStartTimeoutMs = kStartTimeoutMs;
    int mEndTimeoutMs = kEndTimeoutMs;
    int mEndTimeoutPerCharMs = kEndTimeoutPerCharMs;
    QString mLastText;
    QString mLastLanguage;
};

} // namespace lumi
