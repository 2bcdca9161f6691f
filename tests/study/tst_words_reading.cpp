// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the word list aloud against a recording speech sink: the utterances and voices in
// order with the pause between rows and the wrap to the top, stopping and resuming, reading from
// a chosen row, no voice, and lists that are empty or shrink while reading; and over the speech
// service, an engine that never answers.
#include "WordListFixture.h"
#include "lookup/SpeechEngine.h"
#include "lookup/SpeechService.h"
#include "study/WordsReading.h"
#include "support/TestHome.h"

#include <QSemaphore>

using namespace lumi;
using namespace lumi::test;

namespace {

// An engine that takes every utterance and never starts it; with block, its calls hold until
// released.
struct MuteEngine : SpeechEngine {
    bool block = false;
    std::shared_ptr<QSemaphore> release;
    bool isAvailable() override { return true; }
    void say(const QString&, const QString&) override {
        if (block) release->acquire();
    }
    void stop() override {}
};

struct RecordingSink : ReadingSpeechSink {
    QStringList spoken; // "text|voice"
    int stops = 0;
    bool available = true;
    bool isAvailable() override { return available; }
    void speak(const QString& text, const QString& languageTag) override {
        spoken << text + "|" + languageTag;
    }
    void stop() override { ++stops; }
    void end() { finished(); }
};

} // namespace

class TestWordsReading : public QObject {
    Q_OBJECT
    QList<Word*> mWords;
    QList<std::pair<int, std::function<void()>>> mDelayed;
    QList<int> mIndicator;
    int mEmptyAlerts = 0;
    int mNoVoice = 0;
    RecordingSink* mSink = nullptr;
    std::unique_ptr<WordsReader> mReader;

    void runDelayed(int expectedMs) {
        QVERIFY(!mDelayed.isEmpty());
        auto [ms, closure] = mDelayed.takeFirst();
        QCOMPARE(ms, expectedMs);
        closure();
    }

private slots:
    void init() {
        resetStudyData();
        addList("Uno", "L1");
        mWords = {addWord({"casa", "L1", 0, 0, {}, QStringLiteral("房子,家,住宅")}),
                  addWord({"ciao", "L1", 0, 0, {}, QString()})};
        mDelayed.clear();
        mIndicator.clear();
        mEmptyAlerts = mNoVoice = 0;
        auto sink = std::make_unique<RecordingSink>();
        mSink = sink.get();
        WordsReader::Hooks hooks;
        hooks.words = [this] { return mWords; };
        hooks.moveIndicator = [this](int row) { mIndicator << row; };
        hooks.emptyAlert = [this] { ++mEmptyAlerts; };
        hooks.noVoice = [this] { ++mNoVoice; };
        hooks.delay = [this](int ms, std::function<void()> f) { mDelayed.append({ms, std::move(f)}); };
        mReader = std::make_unique<WordsReader>(std::move(sink), std::move(hooks));
    }
    void cleanup() { mReader.reset(); }

    void partTexts_data() {
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("read");
        QTest::newRow("three pieces") << "房子,家,住宅"
                                      << "房子,家";
        QTest::newRow("one comma") << "房子,家"
                                   << "房子,家";
        QTest::newRow("full-width commas do not cut") << "房子，家，住宅"
                                                      << "房子，家，住宅";
        QTest::newRow("none") << ""
                              << "你猜";
    }
    void partTexts() {
        QFETCH(QString, meaning);
        QFETCH(QString, read);
        mWords.first()->setWord_key(meaning);
        QCOMPARE(WordsReader::textOfPart(mWords.first(), "B"), read);
        QCOMPARE(WordsReader::textOfPart(mWords.first(), "A"), QStringLiteral("casa"));
    }

    void readsWordThenMeaningThenWrapsToTheTop() {
        mReader->clickPlayButton();
        QVERIFY(!mReader->pausing());
        QCOMPARE(mSink->spoken, QStringList({"casa|it-IT"}));
        mSink->end(); // the meaning follows at once
        QCOMPARE(mSink->spoken.last(), QStringLiteral("房子,家|zh-CN"));
        QVERIFY(mDelayed.isEmpty());
        mSink->end(); // then a pause before the next row
        QCOMPARE(mSink->spoken.size(), 2);
        runDelayed(WordsReader::kPauseBetweenRowsMs);
        QCOMPARE(mSink->spoken.last(), QStringLiteral("ciao|it-IT"));
        mSink->end();
        QCOMPARE(mSink->spoken.last(), QStringLiteral("你猜|zh-CN"));
        mSink->end();
        runDelayed(WordsReader::kPauseBetweenRowsMs);
        QCOMPARE(mSink->spoken.last(), QStringLiteral("casa|it-IT"));
        QCOMPARE(mIndicator, QList<int>({0, 0, 1, 1, 0}));
    }

    void stopIgnoresTheLateEndAndPlayResumesThePart() {
        mReader->clickPlayButton();
        mSink->end(); // now reading the meaning of row 0
        mReader->clickPlayButton();
        QVERIFY(mReader->pausing());
        QCOMPARE(mSink->stops, 1);
        mSink->end(); // the stopped utterance's notice
        QCOMPARE(mSink->spoken.size(), 2);
        QVERIFY(mDelayed.isEmpty());
        mReader->clickPlayButton();
        QCOMPARE(mSink->spoken.last(), QStringLiteral("房子,家|zh-CN"));
    }

    // A pause scheduled before a stop does not restart reading.
    void stopDuringThePause() {
        mReader->clickPlayButton();
        mSink->end();
        mSink->end();
        mReader->clickPlayButton();
        runDelayed(WordsReader::kPauseBetweenRowsMs);
        QCOMPARE(mSink->spoken.size(), 2);
    }

    void readButtonStartsAtTheFirstVisibleRow() {
        mReader->clickAutoReadWords(1);
        QCOMPARE(mSink->spoken, QStringList({"ciao|it-IT"}));
        mReader->clickAutoReadWords(0); // while reading it stops
        QVERIFY(mReader->pausing());
    }

    void readFromAChosenRowWhileReading() {
        mReader->clickPlayButton();
        mSink->end(); // meaning of row 0
        mReader->clickReadFromHere(1);
        QVERIFY(mReader->pausing());
        runDelayed(WordsReader::kDelayBeforeChosenRowMs);
        QVERIFY(!mReader->pausing());
        QCOMPARE(mSink->spoken.last(), QStringLiteral("ciao|it-IT"));
    }

    void emptyListAlertsAndChangesNothing() {
        mWords.clear();
        mReader->clickAutoReadWords(0);
        mReader->clickPlayButton();
        QCOMPARE(mEmptyAlerts, 2);
        QVERIFY(mReader->pausing());
        QVERIFY(mSink->spoken.isEmpty());
    }

    void shrinkingListWrapsAndAnEmptyOneStops() {
        mReader->clickAutoReadWords(1);
        mWords.removeLast(); // row 1 is gone while its word is read
        mSink->end();
        QCOMPARE(mSink->spoken.last(), QStringLiteral("casa|it-IT")); // from the top, word first
        mSink->end();
        mWords.clear();
        mSink->end();
        runDelayed(WordsReader::kPauseBetweenRowsMs);
        QVERIFY(mReader->pausing());
        QCOMPARE(mSink->spoken.size(), 3);
    }

    void noVoiceSaysSo() {
        mSink->available = false;
        mReader->clickPlayButton();
        QCOMPARE(mNoVoice, 1);
        QVERIFY(mReader->pausing());
        QVERIFY(mSink->spoken.isEmpty());
    }

    // Over the speech service with an engine that takes the utterance and never starts it (a
    // speech daemon without audio output), or whose calls block: reading stops with the message
    // once the bound has passed, and the buttons work again.
    void engineThatNeverAnswersStopsReadingWithAMessage_data() {
        QTest::addColumn<bool>("block");
        QTest::newRow("never starts") << false;
        QTest::newRow("its calls block") << true;
    }
    void engineThatNeverAnswersStopsReadingWithAMessage() {
        QFETCH(bool, block);
        auto release = std::make_shared<QSemaphore>();
        SpeechService::setEngineFactoryForTests([block, release] {
            auto e = std::make_unique<MuteEngine>();
            e->block = block;
            e->release = release;
            return e;
        });
        SpeechService::shared().setTimeoutsForTests(200, 200);
        WordsReader::Hooks hooks;
        hooks.words = [this] { return mWords; };
        hooks.noVoice = [this] { ++mNoVoice; };
        hooks.delay = [](int ms, std::function<void()> f) { QTimer::singleShot(ms, std::move(f)); };
        WordsReader reader(makeSpeechServiceSink(), std::move(hooks));

        reader.clickAutoReadWords(0);
        QVERIFY(!reader.pausing());
        QTRY_COMPARE_WITH_TIMEOUT(mNoVoice, 1, 10000);
        QVERIFY(reader.pausing());
        QCOMPARE(reader.readingIndexNum(), 0);
        reader.clickPlayButton(); // again
        QVERIFY(!reader.pausing());
        reader.clickPlayButton(); // and stop
        QVERIFY(reader.pausing());
        reader.clickPlayButton();
        QTRY_COMPARE_WITH_TIMEOUT(mNoVoice, 2, 10000);
        QVERIFY(reader.pausing());
        release->release(100);
        SpeechService::resetForTests();
        SpeechService::setEngineFactoryForTests({});
    }
};

LUMI_TEST_CORE_MAIN(TestWordsReading)
#include "tst_words_reading.moc"
