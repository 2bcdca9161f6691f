// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SpeechService.h"

#include "tools/Extensions.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextToSpeech>

namespace lumi {

SpeechService& SpeechService::shared() {
    static SpeechService* service = new SpeechService();
    return *service;
}

SpeechService::SpeechService() : QObject(QCoreApplication::instance()) {}

QTextToSpeech* SpeechService::engine() {
    if (!mEngine) {
        const QStringList engines = QTextToSpeech::availableEngines();
        mEngine = engines.contains(QStringLiteral("speechd"))
                      ? new QTextToSpeech(QStringLiteral("speechd"), this)
                      : new QTextToSpeech(this);
        connect(mEngine, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Speaking) emit speakingStarted();
            if (state == QTextToSpeech::Ready) emit speakingEnded();
            if (state == QTextToSpeech::Error) emit speakingFailed();
        });
    }
    return mEngine;
}

void SpeechService::speak(const QString& text, const QString& languageTag) {
    if (isBlank(text)) return;
    mLastText = text;
    mLastLanguage = languageTag;
    QTextToSpeech* tts = engine();
    if (tts->state() == QTextToSpeech::Error) return;
    tts->stop();
    const QLocale wanted(QString(languageTag).replace('-', '_'));
    QLocale chosen;
    bool found = false;
    for (const QLocale& locale : tts->availableLocales()) {
        if (locale.language() != wanted.language()) continue;
        if (!found || locale.territory() == wanted.territory()) chosen = locale;
        found = true;
    }
    if (found && tts->locale() != chosen) tts->setLocale(chosen);
    tts->setRate(0.0);
    tts->setVolume(1.0); // the engine's full volume; its scale ends at 1
    tts->say(text);
}

bool SpeechService::isAvailable() {
    QTextToSpeech* tts = engine();
    return tts->state() != QTextToSpeech::Error && !tts->availableVoices().isEmpty();
}

void SpeechService::stop() {
    if (mEngine) mEngine->stop();
}

} // namespace lumi
