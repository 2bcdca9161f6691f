// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one speech service: reads texts aloud with QTextToSpeech (speech-dispatcher when
// it is there), in the voice of a language such as "it-IT". A new request stops the one before.
// Failures (no engine, no voice) are silent: reading aloud is a convenience.
#include <QObject>
#include <QString>

#include <memory>

class QTextToSpeech;

namespace lumi {

class SpeechService : public QObject {
    Q_OBJECT
public:
    static SpeechService& shared();

    // Reads the text in a voice of the language tag ("it-IT", "fr-FR", "en-IE"); the system's
    // default voice when the language has none. Blank texts are not read.
    void speak(const QString& text, const QString& languageTag);
    void stop();
    // False when there is no speech engine or it has no voice at all.
    bool isAvailable();

signals:
    // The engine began an utterance, went back to rest (after an utterance or a stop), failed.
    void speakingStarted();
    void speakingEnded();
    void speakingFailed();

public:
    // What was last handed to the engine, for tests and diagnostics.
    QString lastSpokenText() const { return mLastText; }
    QString lastLanguageTag() const { return mLastLanguage; }

private:
    SpeechService();
    QTextToSpeech* engine();

    QTextToSpeech* mEngine = nullptr;
    QString mLastText;
    QString mLastLanguage;
};

} // namespace lumi
