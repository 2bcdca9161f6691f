// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordsReading.h"

#include "data/modern/Word.h"
#include "lookup/SpeechService.h"
#include "study/StudyLog.h"
#include "tools/Extensions.h"

#include <QObject>

namespace lumi {

namespace {
// Reads words aloud as a loop driven by callbacks: start() speaks one part, the sink reports its
// end, and didFinishSpeaking() goes on to the meaning of the same row or, after a delay, to the
// next row. The sink narrows the shared service's signals to its own utterances. mPausing says
// whether reading is on, and mRun changes with every start and stop so that leftover delayed steps
// do nothing.
class SpeechServiceSink : public ReadingSpeechSink {
public:
    // The sink is no QObject, so its end does not cut these connections by itself; they are kept
    // for the destructor because the lambdas hold this.
    SpeechServiceSink() {
        SpeechService& service = SpeechService::shared();
        mConnections << QObject::connect(&service, &SpeechService::speakingStarted, [this] {
            if (mActive) mSeenSpeaking = true;
        });
        mConnections << QObject::connect(&service, &SpeechService::speakingEnded, [this] {
            // Only the end of our own utterance, after it began (the service's stop before a new
            // utterance also ends in "ready").
            if (!mActive || !mSeenSpeaking) return;
            // Cleared before the call because finished() can lead straight to speak() for the
            // meaning, which sets it again; clearing afterwards would leave the new utterance's
            // end unheard.
            mActive = false;
            if (finished) finished();
        });
        mConnections << QObject::connect(&service, &SpeechService::speakingFailed, [this] {
            if (!mActive) return;
            mActive = false;
            if (failed) failed();
        });
    }
    ~SpeechServiceSink() override {
        for (const auto& c : mConnections)
            QObject::disconnect(c);
    }
    bool isAvailable() override { return SpeechService::shared().isAvailable(); }
    void speak(const QString& text, const QString& languageTag) override {
        mActive = true;
        mSeenSpeaking = false;
        SpeechService::shared().speak(text, languageTag);
    }
    void stop() override {
        // Cleared first so that the end signal of the stopped utterance is not reported as
        // finished.
        mActive = false;
        SpeechService::shared().stop();
    }

private:
    bool mActive = false;
    bool mSeenSpeaking = false;
    QList<QMetaObject::Connection> mConnections;
};
} // namespace

std::unique_ptr<ReadingSpeechSink> makeSpeechServiceSink() {
    return std::make_unique<SpeechServiceSink>();
}

WordsReader::WordsReader(std::unique_ptr<ReadingSpeechSink> sink, Hooks hooks)
    : mSink(std::move(sink)), mHooks(std::move(hooks)) {
    mSink->finished = [this] { didFinishSpeaking(); };
    mSink->failed = [this] {
        qCWarning(lcStudy) << "the speech engine failed while reading the word list; reading stopped";
        stop();
        if (mHooks.noVoice) mHooks.noVoice();
    };
}

WordsReader::~WordsReader() {
    *mAlive = false;
    // The callbacks go first so that stopping cannot call back into a reader being destroyed. A
    // paused reader leaves the shared service alone, as it may be speaking for others.
    mSink->finished = nullptr;
    mSink->failed = nullptr;
    if (!mPausing) mSink->stop();
}

QString WordsReader::textOfPart(const Word* word, const QString& part) {
    QString text;
    if (part == QStringLiteral("B")) {
        const QString meaning = word->word_key().value_or(QString());
        const QStringList pieces = meaning.split(QLatin1Char(','));
        // "a,b,c" is read as "a,b"; with two pieces or fewer the whole meaning is read.
        text = pieces.size() > 2 ? pieces.at(0) + QLatin1Char(',') + pieces.at(1) : meaning;
    } else {
        text = word->word_string().value_or(QString());
    }
    return text.isEmpty() ? QStringLiteral("你猜") : text;
}

QString WordsReader::voiceOfText(const QString& text) {
    return containsChinese(text) ? kChineseVoice : kItalianVoice;
}

void WordsReader::clickAutoReadWords(int firstVisibleRow) {
    if (mHooks.words().isEmpty()) {
        if (mHooks.emptyAlert) mHooks.emptyAlert();
        return;
    }
    // Set even while reading, when the call below stops; the play button then goes on from this
    // row.
    mReadingIndexNum = std::max(0, firstVisibleRow);
    mReadingPart = QStringLiteral("A");
    clickPlayButton();
}

void WordsReader::clickPlayButton() {
    if (mPausing)
        start();
    else
        stop();
}

void WordsReader::clickReadFromHere(int row) {
    if (!mPausing) stop();
    mReadingIndexNum = std::max(0, row);
    // A second choice within the delay cancels the first: if run is 6, the next click raises mRun
    // and the older closure returns. It tests alive first, since mRun belongs to a reader that may
    // be gone.
    const quint64 run = ++mRun;
    std::weak_ptr<bool> alive = mAlive;
    mHooks.delay(kDelayBeforeChosenRowMs, [this, run, alive] {
        if (alive.expired() || run != mRun || !mPausing) return;
        mReadingPart = QStringLiteral("A");
        start();
    });
}

void WordsReader::start() {
    if (mHooks.words().isEmpty()) {
        if (mHooks.emptyAlert) mHooks.emptyAlert();
        return;
    }
    if (!mSink->isAvailable()) {
        qCWarning(lcStudy) << "no speech voice is available; the word list is not read aloud";
        if (mHooks.noVoice) mHooks.noVoice();
        return;
    }
    ++mRun;
    mPausing = false;
    if (mHooks.readingChanged) mHooks.readingChanged(true);
    speakOnece();
}

void WordsReader::stop() {
    ++mRun;
    const bool wasReading = !mPausing;
    mPausing = true;
    mSink->stop();
    if (wasReading && mHooks.readingChanged) mHooks.readingChanged(false);
}

void WordsReader::speakOnece() {
    if (mPausing) return;
    const QList<Word*> words = mHooks.words();
    if (words.isEmpty()) { // the list went empty while reading
        stop();
        return;
    }
    if (mReadingIndexNum < 0 || mReadingIndexNum >= words.size()) { // the list shrank
        mReadingIndexNum = 0;
        mReadingPart = QStringLiteral("A");
    }
    if (mHooks.moveIndicator) mHooks.moveIndicator(mReadingIndexNum);
    const QString text = textOfPart(words.at(mReadingIndexNum), mReadingPart);
    mSink->speak(text, voiceOfText(text));
}

void WordsReader::didFinishSpeaking() {
    if (mPausing) return;
    if (mReadingPart == QStringLiteral("A")) {
        mReadingPart = QStringLiteral("B");
        speakOnece();
        return;
    }
    mReadingPart = QStringLiteral("A");
    // The row advances before the pause, so stopping during it and playing again begins with the
    // next word. With 3 words, row 2 leads to 3, which wraps to 0.
    ++mReadingIndexNum;
    if (mReadingIndexNum >= mHooks.words().size()) mReadingIndexNum = 0;
    const quint64 run = mRun;
    std::weak_ptr<bool> alive = mAlive;
    mHooks.delay(kPauseBetweenRowsMs, [this, run, alive] {
        if (alive.expired() || run != mRun) return;
        speakOnece();
    });
}

} // namespace lumi
