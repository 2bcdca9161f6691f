// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SpeechEngine.h"

#include <QLocale>
#include <QTextToSpeech>

namespace lumi {

namespace {

// Reads text aloud through Qt's QTextToSpeech, preferring the speechd engine when Qt lists it. The
// constructor turns the state changes of mTts into calls of started, ended and failed; say() picks
// a locale and begins an utterance, whose news then arrives through those functions. They may be
// unset, so each is tested before it is called.
class SystemSpeechEngine : public SpeechEngine {
public:
    SystemSpeechEngine() {
        const QStringList engines = QTextToSpeech::availableEngines();
        mTts = engines.contains(QStringLiteral("speechd")) ? new QTextToSpeech(QStringLiteral("speechd"))
                                                           : new QTextToSpeech();
        QObject::connect(mTts, &QTextToSpeech::stateChanged, [this](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Speaking && started) started();
            if (state == QTextToSpeech::Ready && ended) ended();
            if (state == QTextToSpeech::Error && failed) failed();
        });
    }
    ~SystemSpeechEngine() override { delete mTts; }
    bool isAvailable() override {
        return mTts->state() != QTextToSpeech::Error && !mTts->availableVoices().isEmpty();
    }
    void say(const QString& text, const QString& languageTag) override {
        if (mTts->state() == QTextToSpeech::Error) {
            if (failed) failed();
            return;
        }
        mTts->stop();
        // Turns the tag into QLocale's underscore form: it-IT becomes it_IT.
        const QLocale wanted(QString(languageTag).replace('-', '_'));
        QLocale chosen;
        bool found = false;
        for (const QLocale& locale : mTts->availableLocales()) {
            if (locale.language() != wanted.language()) continue;
            // The first locale of the language is the fallback, and one with the wanted territory
            // replaces it: for it-CH, with it_IT listed before it_CH, it_IT is taken first and
            // then gives way.
            if (!found || locale.territory() == wanted.territory()) chosen = locale;
            found = true;
        }
        if (found && mTts->locale() != chosen) mTts->setLocale(chosen);
        mTts->setRate(0.0);
        mTts->setVolume(1.0); // the engine's full volume; its scale ends at 1
        mTts->say(text);
    }
    void stop() override { mTts->stop(); }

private:
    QTextToSpeech* mTts = nullptr;
};

} // namespace

std::unique_ptr<SpeechEngine> makeSystemSpeechEngine() {
    return std::make_unique<SystemSpeechEngine>();
}

} // namespace lumi
