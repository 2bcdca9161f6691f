// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the displayed words aloud: each word in an Italian voice, then its meaning (in a
// Chinese voice when it has Chinese), then after a short pause the next word, from the top again
// at the end, until stopped. The words are asked for at every step, so a list that changes while
// reading is read as it is then; an empty list stops reading.
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace lumi {

class Word;

// Where the utterances go: the speech service in the program, a recorder in tests. The sink calls
// the finished function once for every utterance that ended by itself (not for one stopped).
class ReadingSpeechSink {
public:
    virtual ~ReadingSpeechSink() = default;
    // False when no voice can speak at all; reading then stops and says so.
    virtual bool isAvailable() = 0;
    virtual void speak(const QString& text, const QString& languageTag) = 0;
    virtual void stop() = 0;
    std::function<void()> finished;
    // The engine failed while speaking.
    std::function<void()> failed;
};

// The sink over the program's one speech service.
std::unique_ptr<ReadingSpeechSink> makeSpeechServiceSink();

class WordsReader {
public:
    struct Hooks {
        std::function<QList<Word*>()> words;              // the displayed words now
        std::function<void(int row)> moveIndicator;       // the row being read
        std::function<void(bool reading)> readingChanged; // indicator shown, play/pause image
        std::function<void()> emptyAlert;                 // nothing to read
        std::function<void()> noVoice;                    // no voice to read with
        // Runs the closure after the delay (a timer on the main thread in the program).
        std::function<void(int ms, std::function<void()>)> delay;
    };
    static inline const QString kItalianVoice = QStringLiteral("it-IT");
    static inline const QString kChineseVoice = QStringLiteral("zh-CN");
    static constexpr int kPauseBetweenRowsMs = 250;
    static constexpr int kDelayBeforeChosenRowMs = 500;

    WordsReader(std::unique_ptr<ReadingSpeechSink> sink, Hooks hooks);
    ~WordsReader();

    bool pausing() const { return mPausing; }
    int readingIndexNum() const { return mReadingIndexNum; }
    QString readingPart() const { return mReadingPart; }
    ReadingSpeechSink* sink() const { return mSink.get(); }

    // The read button: from the first visible row, or stop when reading.
    void clickAutoReadWords(int firstVisibleRow);
    // The play button: start (resuming the interrupted part) or stop.
    void clickPlayButton();
    // From a chosen row: stops when reading, then starts there with the word after a pause.
    void clickReadFromHere(int row);
    // Stops at once, keeping the row and part.
    void stop();

    // The text and voice of a part of a word ("A" the word, "B" its meaning).
    static QString textOfPart(const Word* word, const QString& part);
    static QString voiceOfText(const QString& text);

private:
    void start();
    void speakOnece();
    void didFinishSpeaking();

    std::unique_ptr<ReadingSpeechSink> mSink;
    Hooks mHooks;
    bool mPausing = true;
    int mReadingIndexNum = 0;
    QString mReadingPart = QStringLiteral("A");
    // Bumped by every start and stop: delayed steps of an earlier run do nothing.
    quint64 mRun = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace lumi
