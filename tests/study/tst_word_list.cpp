// SPDX-License-Identifier: GPL-3.0-or-later
// The word list over a real study store: which words each current list holds with its name and
// identifier, the orders and the memory filter, a fresh user's lists, an empty list, the option
// menus, the card texts, press-and-drag marking and the card menu's rows.
#include "WordListFixture.h"
#include "app/LayerSeams.h"
#include "data/Curve.h"
#include "data/StudyPlanPicker.h"
#include "lookup/EXSearchWindow.h"
#include "platform/Toast.h"
#include "platform/UserDefaults.h"
#include "study/WordCards.h"
#include "study/WordListRules.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsReading.h"
#include "study/WordsSelectionBar.h"
#include "study/WordsVCor.h"
#include "support/FreshDefaults.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/TimeController.h"

#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>

using namespace lumi;
using namespace lumi::test;
using V = Settings::Value;
using K = Settings::Key;

namespace {

// Stands in for the voice and notes each utterance as "text|tag". It does not report an end by
// itself: a test emits finished() to move the reading on. The list is static because the reader
// owns its sink, and it is cleared before each test.
struct RecordingSink : ReadingSpeechSink {
    static inline QStringList spoken;
    bool isAvailable() override { return true; }
    void speak(const QString& text, const QString& tag) override { spoken << text + "|" + tag; }
    void stop() override {}
};

// Looks through the menu's own actions and not those of its submenus, which must be searched
// separately. The first match wins, and null means there is none.
QAction* actionByText(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}
QAction* actionById(QMenu* menu, const QString& id) {
    for (QAction* a : menu->actions())
        if (a->objectName() == id) return a;
    return nullptr;
}
QString stored(const QString& key) {
    return Settings::defaults().string(key).value_or(QStringLiteral("<none>"));
}
// Cuts the call down to its argument: the nine characters of "setupPie(" go from the front and two
// from the end, so setupPie({"a":1}); becomes {"a":1}. Text that does not parse gives an empty
// object, whose numbers all read as 0, so a check for zeros needs a second check that a pie was
// there.
QJsonObject lastPie(const WordsVCor& view) {
    QString call = view.lastPieCall();
    call.remove(0, QStringLiteral("setupPie(").size());
    call.chop(2);
    return QJsonDocument::fromJson(call.toUtf8()).object();
}

} // namespace

// Each test gets fresh defaults, an empty store and a new view from init(). Most then fill the
// store, call reload() so the model sees it, and show() a path. The ruled words and the current
// path are static in WordsVCor, so they outlive a view and have to be reset between tests.
class TestWordList : public QObject {
    Q_OBJECT
    std::unique_ptr<WordsVCor> mView;
    QStringList mAlerts;

    // A study list "Uno" (casa memo 1, cane memo 3, gatto memo 0), an archived list holding
    // "orfano", a French word of an archived list, and the book "Libro" with "albero".
    void fillStandardStore() {
        addList("Uno", "L1");
        addList("Vecchia", "LX", false, "Archived");
        addList("Libro", "B1", true);
        // The third value is the memo and the fourth the place in the original order. The list
        // therefore reads cane, casa, gatto, nascosto, although casa is added first.
        addWord({"casa", "L1", 1, 2});
        addWord({"cane", "L1", 3, 1});
        addWord({"gatto", "L1", 0, 3});
        // A memo of -1 marks a word that is not learned yet: it belongs to its list and to all
        // words, but not to the learned words.
        addWord({"nascosto", "L1", -1, 4});
        addWord({"orfano", "LX", 1});
        addWord({"maison", "LX", 1, 0, {}, {}, "fr"});
        addWord({"albero", "B1", 5});
        reload();
    }
    // The stored index and the static path are both set before the redisplay, so that they agree
    // with the path the view is given.
    void show(const IndexPath& path) {
        Settings::setCurrentListIndexWithIndexPath(path);
        WordsVCor::setMCurrentListIndexPath(path);
        mView->tryHandleIndexPathThenRedisplayWithCurrentIndex(path);
    }
    // These are the words after the order and the filter have been applied, in the order of the
    // rows.
    QStringList rows() const { return texts(WordsVCor::ruled_words_in_the_list()); }

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        WordsVCor::setSpeechSinkFactoryForTests([] { return std::make_unique<RecordingSink>(); });
    }
    // The order matters: the language is set after the defaults are emptied, which would drop it,
    // and the view is made last, so that it starts from the reset state.
    void init() {
        RecordingSink::spoken.clear();
        freshDefaults();
        resetStudyData();
        Settings::setMPreferredLanguage("it");
        WordsVCor::resetForTests();
        WordsOptionsPopVCor::resetForTests();
        mAlerts.clear();
        // Answers each alert with its first button and keeps its text, so a test does not stop at
        // a dialog waiting for a click.
        Alert::setPresenterForTests([this](Alert::Spec& s) {
            mAlerts << s.messageText + s.informativeText;
            return Alert::kFirstButton;
        });
        mView = std::make_unique<WordsVCor>();
        mView->resize(480, 600);
    }
    void cleanup() {
        // The view goes first, while the presenter is still there to take an alert raised during
        // its destruction.
        mView.reset();
        Alert::setPresenterForTests({});
    }

    // ---- the current list ----

    void currentListTable_data() {
        // A path's section picks the kind of list: -1, -2 and -3 are the built-in ones, 0 the
        // study lists and 1 the chapters of the book. A path that fits none falls back to the name
        // and identifier of the learned words, but holds no words.
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("words");
        // "orfano" is left out because its list is archived, and "maison" also because it is not
        // in the current language.
        QTest::newRow("all words") << -1 << 0 << "所有单词"
                                   << "LIST_ALL"
                                   << QStringList{"albero", "cane", "casa", "gatto", "nascosto"};
        // The same words without "nascosto", whose memo is -1.
        QTest::newRow("learned") << -2 << 0 << "所有学过的单词"
                                 << "LIST_LEARNING" << QStringList{"albero", "cane", "casa", "gatto"};
        // Words of the current language whose list is no longer live.
        QTest::newRow("ungrouped") << -3 << 0 << "未分组的单词"
                                   << "LIST_ISOLATED" << QStringList{"orfano"};
        QTest::newRow("study list") << 0 << 0 << "Uno"
                                    << "L1" << QStringList{"cane", "casa", "gatto", "nascosto"};
        // The archived "Vecchia" does not count as a study list, so item 1 is already one too far.
        QTest::newRow("study list out of range") << 0 << 1 << "所有学过的单词"
                                                 << "LIST_LEARNING" << QStringList{};
        QTest::newRow("negative item") << 0 << -1 << "所有学过的单词"
                                       << "LIST_LEARNING" << QStringList{};
        // The chapter's name is made by the model, so the row holds a placeholder that the test
        // replaces. The identifier is that of the whole book.
        QTest::newRow("chapter") << 1 << 0 << "<chapter>"
                                 << "B1" << QStringList{"albero"};
        QTest::newRow("chapter out of range") << 1 << 4 << "所有学过的单词"
                                              << "LIST_LEARNING" << QStringList{};
        QTest::newRow("other section") << 7 << 0 << "所有学过的单词"
                                       << "LIST_LEARNING" << QStringList{};
    }
    void currentListTable() {
        QFETCH(int, section);
        QFETCH(int, item);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QStringList, words);
        fillStandardStore();
        const IndexPath path{section, item};
        if (name == "<chapter>") name = model().studyBookChapters.at(0)->list_name().value();
        QCOMPARE(WordListRules::listName(path, model()), name);
        QCOMPARE(WordListRules::listUnicoID(path, model()), id);
        QStringList found = texts(WordListRules::wordsOfList(path, model()));
        // Sorted because only the membership is compared here; the order of the rows has its own
        // test.
        found.sort();
        QCOMPARE(found, words);
    }

    // With no book there are no chapters, so even item 0 of section 1 takes the same way out as an
    // index beyond the end.
    void noWordBookGivesTheFallbackForChapters() {
        addList("Uno", "L1");
        addWord({"casa", "L1"});
        reload();
        QCOMPARE(WordListRules::listUnicoID({1, 0}, model()), QStringLiteral("LIST_LEARNING"));
        QCOMPARE(WordListRules::listName({1, 0}, model()), QStringLiteral("所有学过的单词"));
        QVERIFY(WordListRules::wordsOfList({1, 0}, model()).isEmpty());
    }

    // The learned words' items choose the memory filter, store it and say so.
    void memoryFilterItems_data() {
        // Items 1 to 4 each keep one state, and in the standard store each state has one learned
        // word: casa has memo 1, cane 3, albero 5 and gatto 0.
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("storedFilter");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QStringList>("rows");
        // The stored filter includes memo_untracked, yet "nascosto" does not show: the learned
        // words leave it out before the filter is applied.
        QTest::newRow("all") << 0 << "memo_start,memo_known,memo_familiar,memo_danger,memo_untracked"
                             << "显示所有单词" << QStringList{"albero", "cane", "casa", "gatto"};
        QTest::newRow("start") << 1 << "memo_start"
                               << "只显示 认识的单词" << QStringList{"casa"};
        QTest::newRow("known") << 2 << "memo_known"
                               << "只显示 巩固的单词" << QStringList{"cane"};
        QTest::newRow("familiar") << 3 << "memo_familiar"
                                  << "只显示 熟悉的单词" << QStringList{"albero"};
        QTest::newRow("danger") << 4 << "memo_danger"
                                << "只显示 陌生的单词" << QStringList{"gatto"};
        // An item beyond the states acts like item 0 and opens the filter fully, rather than
        // leaving the earlier one in place.
        QTest::newRow("beyond") << 7 << "memo_start,memo_known,memo_familiar,memo_danger,memo_untracked"
                                << "显示所有单词" << QStringList{"albero", "cane", "casa", "gatto"};
    }
    void memoryFilterItems() {
        QFETCH(int, item);
        QFETCH(QString, storedFilter);
        QFETCH(QString, toast);
        QFETCH(QStringList, rows);
        fillStandardStore();
        show({-2, item});
        // The filter is stored under the "GLOBAL" scope and not under the identifier of the list
        // shown.
        QCOMPARE(stored(Settings::scopedDisplayingKey("GLOBAL", K::CurveMemos)), storedFilter);
        QCOMPARE(platform::Toast::currentText(mView.get()), toast);
        QStringList shown = this->rows();
        shown.sort();
        QCOMPARE(shown, rows);
    }

    void curveModeTitlesInTheToast() {
        fillStandardStore();
        Settings::setDisplayingValueWithKey(K::MemoMode, "memo_mode_curve");
        // The option state is held statically, so a setting written directly has to be fetched
        // before the click. The toast then names memo_danger "遗忘严重" instead of "陌生".
        WordsOptionsPopVCor::refetchRules();
        WordsOptionsPopVCor::trigerMemoOptionClickByMemoType("memo_danger");
        QCOMPARE(platform::Toast::currentText(mView.get()), QStringLiteral("只显示 遗忘严重的单词"));
        // An unknown name changes nothing.
        WordsOptionsPopVCor::trigerMemoOptionClickByMemoType("memo_everything");
        QCOMPARE(stored(Settings::scopedDisplayingKey("GLOBAL", K::CurveMemos)),
                 QStringLiteral("memo_danger"));
    }

    // A fresh user has no filter stored: every state shows, new words included.
    void freshUserSeesNewWords() {
        // The memos 0, -1 and 1 cover a word in danger, an untracked one and a started one; a
        // default that left out a state would give fewer than three rows.
        addList("Uno", "L1");
        addWord({"nuovo", "L1", 0});
        addWord({"mai", "L1", -1});
        addWord({"visto", "L1", 1});
        reload();
        show({0, 0});
        QCOMPARE(rows().size(), 3);
        QCOMPARE(WordsOptionsPopVCor::curveMemos(), WordListRules::allMemoValues());
        // Taking the last state out of the filter stores the empty text, which again shows all.
        Settings::setScopedDisplayingValuesWithKey("GLOBAL", K::CurveMemos, {});
        mView->tryRefetchRulesThenRedisplay();
        QCOMPARE(rows().size(), 3);
    }

    void orders_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("rows");
        // The original order follows the fourth value of each word below: b has 1, C 2, a 3, d 4
        // and e 5.
        QTest::newRow("origin") << "按原文 显示" << QStringList{"b", "C", "a", "d", "e"};
        // Case is ignored: a comparison by character code would put "C" before "a".
        QTest::newRow("letters") << "按首字母顺序 显示" << QStringList{"a", "b", "C", "d", "e"};
        QTest::newRow("letters reverse") << "按首字母倒序 显示" << QStringList{"e", "d", "C", "b", "a"};
        // Dates compare as dates: 2018-9-30 comes before 2018-10-1; texts that do not parse
        // (the missing one as the empty text) come first.
        QTest::newRow("time") << "按时间顺序 显示" << QStringList{"e", "d", "b", "C", "a"};
        // The exact reverse, so the texts without a readable date move to the end.
        QTest::newRow("time reverse") << "按时间倒序 显示" << QStringList{"a", "C", "b", "d", "e"};
    }
    void orders() {
        QFETCH(QString, order);
        QFETCH(QStringList, rows);
        addList("Uno", "L1");
        // Compared as text, "2018-10-1" would come before "2018-9-30", because "1" is less than
        // "9"; this word shows whether the dates are parsed. The next two share a day and differ
        // in the hour.
        addWord({"a", "L1", 1, 3, QStringLiteral("2018-10-1 9:5")});
        addWord({"b", "L1", 1, 1, QStringLiteral("2018-9-30 9:5")});
        addWord({"C", "L1", 1, 2, QStringLiteral("2018-9-30 10:0")});
        addWord({"d", "L1", 1, 4, QStringLiteral("ieri")});
        addWord({"e", "L1", 1, 5, std::nullopt});
        reload();
        // Stored before show(), whose redisplay reads the order.
        Settings::setScopedDisplayingValueWithKey("GLOBAL", K::Order, order);
        show({0, 0});
        QCOMPARE(this->rows(), rows);
        QVERIFY(mView->lastPieCall().contains("当前 " + order + "单词"));
    }

    void randomOrderThenFilter() {
        addList("Uno", "L1");
        QStringList known;
        // The names are padded to two digits, so sorting them gives back the order of the numbers.
        // The odd ones get memo 3, which makes 12 of the 24 known.
        for (int i = 0; i < 24; ++i) {
            const QString w = QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0'));
            addWord({w, "L1", i % 2 ? 3 : 1, i});
            if (i % 2) known << w;
        }
        reload();
        Settings::setScopedDisplayingValueWithKey("GLOBAL", K::Order, "随机 显示");
        Settings::setScopedDisplayingValuesWithKey("GLOBAL", K::CurveMemos, {V::curve_memo_known});
        // Each show() shuffles again. Twelve words have about 479 million orders, so six equal
        // results would mean in practice that nothing was shuffled.
        QSet<QString> orders;
        for (int i = 0; i < 6; ++i) {
            show({0, 0});
            QStringList shown = rows();
            orders.insert(shown.join(','));
            shown.sort();
            QCOMPARE(shown, known); // filtered after the shuffle, nothing lost
        }
        QVERIFY(orders.size() > 1);
        // The pie counts the whole list, before the filter.
        const QJsonObject pie = lastPie(*mView);
        QCOMPARE(pie["memo_stack"].toObject()["total"].toInt(), 24);
        QCOMPARE(pie["memo_stack"].toObject()["memo_known"].toInt(), 12);
        // memo_option tells which states the filter lets through, next to the counts, which ignore
        // it.
        QCOMPARE(pie["memo_option"].toObject()["memo_known"].toBool(), true);
        QCOMPARE(pie["memo_option"].toObject()["memo_start"].toBool(), false);
    }

    // A list that becomes empty leaves no rows, no marked cards and a pie of zeros behind.
    void emptyListClearsRowsSelectionAndPie() {
        fillStandardStore();
        addList("Vuota", "L2");
        reload();
        show({0, 0});
        QCOMPARE(rows().size(), 4);
        // Two cards are marked first, so that marks left over from the previous list would be
        // noticed.
        mView->cardsDragged({0, 1});
        QVERIFY(mView->mShowingSelectionView);
        QCOMPARE(mView->marking().mSelectedIndexs.size(), 2);
        // The place of the new list is looked up by its identifier, so the test does not depend on
        // how the study lists are ordered.
        const int empty = int(model().studyLists.indexOf(
            *std::find_if(model().studyLists.begin(), model().studyLists.end(),
                          [](List* l) { return l->unico_id() == QStringLiteral("L2"); })));
        show({0, empty});
        QVERIFY(rows().isEmpty());
        QVERIFY(mView->marking().mSelectedIndexs.isEmpty());
        // The view is not on screen in this test, so isVisible() would be false for its children
        // in any case; isHidden() tells whether the widget itself was hidden.
        QVERIFY(!mView->mEmptyDataView->isHidden());
        const QJsonObject pie = lastPie(*mView);
        // The name proves that a pie was sent for this list; the zeros below would also come out
        // of a missing one.
        QCOMPARE(pie["list_name"].toString(), QStringLiteral("Vuota"));
        QCOMPARE(pie["memo_stack"].toObject()["total"].toInt(), 0);
        for (const QString& type : WordListRules::memoTypes())
            QCOMPARE(pie["memo_stack"].toObject()[type].toInt(), 0);
    }

    // The forget point is brought up to now in memory; nothing is saved.
    void redisplayRefreshesCurvesWithoutSaving() {
        addList("Uno", "L1");
        Word* w = addWord({"casa", "L1", 1});
        // The curve has one memo point on 1 March and no forget point, so a "forget" in the text
        // afterwards can only come from the redisplay, with the clock set to 5 March.
        w->setCurve_points(QStringLiteral(
            R"({"start_time":"2026-03-01 10:00","points":[{"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo"}]})"));
        reload();
        TimeController::setNowForTests(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        show({0, 0});
        // An invalid time ends the fixed clock. It comes before the checks because a failing check
        // leaves the function at once and would let later tests run on 5 March.
        TimeController::setNowForTests(QDateTime());
        QVERIFY(w->curve_points()->contains("\"forget\""));
        QVERIFY(context().hasChanges());
    }

    // Every word of a long list gets its forget point, as brought up one by one; a second
    // redisplay in the same minute leaves the texts, a later minute or a changed text moves them.
    void redisplayRefreshesEveryCurveOfALongList() {
        addList("Uno", "L1");
        // The places stand for the day, the distance and an optional further point. Each arg()
        // call fills the lowest place still open, so the three calls below have to keep this
        // order.
        const QString start = QStringLiteral(
            R"({"start_time":"2026-03-01 10:00","points":[{"time":"2026-03-0%1 10:00","distance":%2,"value":100,"type":"memo"}%3]})");
        const QString forcedForget = QStringLiteral(
            R"(,{"time":"2026-03-04 08:00","distance":3,"value":40,"type":"forget","mark":"force"})");
        QList<Word*> words;
        for (int i = 0; i < 5000; ++i)
            words << addWord({QStringLiteral("parola%1").arg(i), "L1", 1, i});
        reload();
        QStringList before;
        for (int i = 0; i < words.size(); ++i) {
            // The remainders mix three days, seven distances and a forced forget point on each
            // fifth word. Word 5, for instance, gets 3 March, distance 5 and the forced point.
            QString text = start.arg(1 + i % 3).arg(i % 7).arg(i % 5 == 0 ? forcedForget : QString());
            // Words 0, 997, 1994, 2991, 3988 and 4985 get text that is no curve; the redisplay
            // must leave it as it is and still handle the words around it.
            if (i % 997 == 0) text = QStringLiteral("not a curve");
            words.at(i)->setCurve_points(text);
            before << text;
        }
        // The reference result: it brings one text up to date through Curve alone, without the
        // view. Text that cannot be decoded or encoded comes back unchanged.
        const auto expected = [](const QString& text, const QDateTime& now) {
            const auto curve = Curve::decodeWithCurveString(text);
            if (!curve) return text;
            return SupportTools::encodeJsonFrom(Curve::curveAddForgetPointWithWordCurve(*curve, now))
                .value_or(text);
        };
        const QDateTime nine(QDate(2026, 3, 5), QTime(9, 0));
        TimeController::setNowForTests(nine);
        show({0, 0});
        QStringList after;
        for (int i = 0; i < words.size(); ++i) {
            // Compared word by word, so a result written to the wrong word is found, not just a
            // missing one.
            QCOMPARE(*words.at(i)->curve_points(), expected(before.at(i), nine));
            after << *words.at(i)->curve_points();
        }
        mView->tryRefetchRulesThenRedisplay();
        for (int i = 0; i < words.size(); ++i)
            QCOMPARE(*words.at(i)->curve_points(), expected(after.at(i), nine));
        // Word 3 has a plain readable curve. Its old text is put back within the same minute: work
        // skipped because the minute has not changed would leave it without its forget point.
        words.at(3)->setCurve_points(before.at(3));
        mView->tryRefetchRulesThenRedisplay();
        QCOMPARE(*words.at(3)->curve_points(), after.at(3));
        const QDateTime ten(QDate(2026, 3, 5), QTime(10, 0));
        TimeController::setNowForTests(ten);
        mView->tryRefetchRulesThenRedisplay();
        TimeController::setNowForTests(QDateTime());
        // The expected text is built from the one of nine o'clock and not from the first one,
        // because the refresh goes on from what the word holds now.
        for (int i = 0; i < words.size(); ++i)
            QCOMPARE(*words.at(i)->curve_points(), expected(after.at(i), ten));
        // A direct look at one word, so that the test does not pass merely because the view and
        // the reference both changed nothing.
        QVERIFY(words.at(1)->curve_points()->contains("2026-03-05 10:00"));
    }

    // ---- the option menus ----

    void freshUserCheckMarks() {
        // The menu is made without a parent, so the test owns it and deletes it through the
        // pointer.
        std::unique_ptr<QMenu> menu(WordsOptionsPopVCor::shared().makeWordsMenu(nullptr));
        QCOMPARE(menu->title(), "设置" + WordsVCor::getCurrentListName());
        QVERIFY(actionByText(menu.get(), "原文")->isChecked());
        QVERIFY(actionByText(menu.get(), "显示记忆标记")->isChecked());
        QVERIFY(!actionByText(menu.get(), "艾宾浩斯自动遗忘")->isChecked());
        QVERIFY(!actionByText(menu.get(), "精简释义")->isChecked());
        for (const QString& caption : {"随机", "时间正序", "时间倒序", "字母正序", "字母倒序"})
            QVERIFY(!actionByText(menu.get(), caption)->isChecked());
        // "顺序" is the heading over the orders and cannot be chosen.
        QVERIFY(!actionByText(menu.get(), "顺序")->isEnabled());
    }

    void orderIsStoredWithGlobalScope() {
        fillStandardStore();
        show({0, 0});
        std::unique_ptr<QMenu> menu(WordsOptionsPopVCor::shared().makeWordsMenu(nullptr));
        // trigger() acts like a click: the order is stored and the rows are arranged again before
        // it returns, so they can be checked at once.
        actionByText(menu.get(), "字母倒序")->trigger();
        QCOMPARE(stored(Settings::scopedDisplayingKey("GLOBAL", K::Order)),
                 QStringLiteral("按首字母倒序 显示"));
        QCOMPARE(rows(), QStringList({"nascosto", "gatto", "casa", "cane"}));
        QCOMPARE(lastPie(*mView)["rule_string"].toString(), QStringLiteral("当前 按首字母倒序 显示单词"));
        // The check marks are looked up in a newly made menu, which has to take them from the
        // stored order.
        std::unique_ptr<QMenu> again(WordsOptionsPopVCor::shared().makeWordsMenu(nullptr));
        QVERIFY(actionByText(again.get(), "字母倒序")->isChecked());
        QVERIFY(!actionByText(again.get(), "原文")->isChecked());
    }

    // With an empty list the toggles still turn the stored value over each time.
    void togglesWithAnEmptyList() {
        show({0, 0}); // no lists at all
        QVERIFY(rows().isEmpty());
        const QString markKey = Settings::displayingKey(K::Mark);
        // The marks are shown for a fresh user, so the first click hides them. The third one
        // proves that the value goes back and forth and does not stop after one round.
        for (const QString expected : {"memo_mark_hide", "memo_mark_shown", "memo_mark_hide"}) {
            std::unique_ptr<QMenu> menu(WordsOptionsPopVCor::shared().makeWordsMenu(nullptr));
            actionByText(menu.get(), "显示记忆标记")->trigger();
            QCOMPARE(stored(markKey), expected);
        }
        // Short meanings are off at first, so the first click turns them on. The action is called
        // directly with no sender, so it cannot rely on one.
        for (const QString expected : {"short_mean_on", "short_mean_off"}) {
            WordsOptionsPopVCor::shared().clickOptionDisplayShortMeanWithSender(nullptr);
            QCOMPARE(stored(Settings::displayingKey(K::ShortMean)), expected);
        }
        // The same for the memory mode, which starts as normal.
        for (const QString expected : {"memo_mode_curve", "memo_mode_normal"}) {
            WordsOptionsPopVCor::shared().clickOptionMemoModeWithSender(nullptr);
            QCOMPARE(stored(Settings::displayingKey(K::MemoMode)), expected);
        }
    }

    void booksMenuByNumberAndByLetter() {
        std::unique_ptr<QMenu> menu(WordsOptionsPopVCor::shared().makeBooksMenu(nullptr));
        QAction* byNumber = actionByText(menu.get(), "按数量");
        QVERIFY(byNumber && byNumber->menu());
        QVERIFY(byNumber->isChecked()); // the default split mode is "NUMBER"
        QVERIFY(!actionByText(menu.get(), "按字母")->isChecked());
        const QList<QAction*> items = byNumber->menu()->actions();
        // The groups go from 10 to 350 in steps of 10, which makes 35.
        QCOMPARE(items.size(), 35);
        QCOMPARE(items.first()->text(), QStringLiteral("每组 10"));
        QCOMPARE(items.last()->text(), QStringLiteral("每组 350"));
        for (QAction* a : items)
            QVERIFY(!a->isChecked());
        // Choosing a size sets both the mode and the interval.
        actionByText(byNumber->menu(), "每组 50")->trigger();
        QCOMPARE(StudyPlanPicker::shared().mSetting->split_mode, QStringLiteral("NUMBER"));
        QCOMPARE(StudyPlanPicker::shared().mSetting->split_interval, 50);
        actionByText(menu.get(), "按字母")->trigger();
        QCOMPARE(StudyPlanPicker::shared().mSetting->split_mode, QStringLiteral("ALPHA"));
        // Splitting by letter changes the mode alone; the interval of 50 is kept.
        QCOMPARE(StudyPlanPicker::shared().mSetting->split_interval, 50);
    }

    // ---- cards ----

    void shortMeanings_data() {
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("shown");
        // The text is cut at the first separator, whichever comes first, so what follows the comma
        // goes along with what follows the semicolon.
        QTest::newRow("three senses") << "a,b;c" << true << "a";
        // The full-width comma and semicolon separate as well.
        QTest::newRow("full-width") << "房子，家；住宅" << true << "房子";
        // A separator at the very start leaves an empty text; the next sense is not taken in its
        // place.
        QTest::newRow("leading mark") << "；casa" << true << "";
        // Switched off, the text passes unchanged, with its separators and line break.
        QTest::newRow("off keeps all") << "a,b\nc" << false << "a,b\nc";
    }
    void shortMeanings() {
        QFETCH(QString, meaning);
        QFETCH(bool, on);
        QFETCH(QString, shown);
        QCOMPARE(WordListRules::shortMean(meaning, on), shown);
    }

    void cardTexts() {
        addList("Uno", "L1");
        Word* w = addWord({"casa", "L1", 1, 0, {}, QStringLiteral("房子,家;住宅")});
        addWord({"cane", "L1"});
        // The note starts with an empty line and has another in the middle; the card drops both
        // and keeps the two lines of text.
        addNote("casa", "\nprima riga\n\nseconda riga");
        // Differs from the first note only in case. Each word must find its own, so the lookup has
        // to respect case.
        addNote("Casa", "altra");
        reload();
        show({0, 0});
        CardText card = CardText::ofWord(w);
        QCOMPARE(card.word, QStringLiteral("casa"));
        QCOMPARE(card.meaning, QStringLiteral("房子,家;住宅"));
        QCOMPARE(card.note, QStringLiteral("prima riga\nseconda riga"));
        Settings::setDisplayingValueWithKey(K::ShortMean, "short_mean_on");
        // The switch for short meanings takes effect once the rules are fetched again, so the
        // setting alone would not yet change the card.
        mView->tryRefetchRulesThenRedisplay();
        QCOMPARE(CardText::ofWord(w).meaning, QStringLiteral("房子"));
        // The card's document holds the note after one blank line, as text.
        QTextDocument document;
        CardText::ofWord(w).fillDocument(document, 300);
        QCOMPARE(document.toPlainText(), QStringLiteral("casa\n房子\n\nprima riga\nseconda riga"));
        // A word without a note gives an empty text here, and in the table's hash below it has no
        // entry.
        QCOMPARE(WordListRules::noteText(QStringLiteral("cane"), model().allAppuntis), QString());
        // The cards of the table look the notes up once per reload, with the same result.
        const QHash<QString, QString> notes = CardText::firstNotes();
        QCOMPARE(notes.value("casa"), QStringLiteral("prima riga\nseconda riga"));
        QCOMPARE(notes.value("Casa"), QStringLiteral("altra"));
        QVERIFY(!notes.contains("cane"));
    }

    // The table shows the list's words in order; the cards in view have their text's height,
    // after a redisplay, a scroll and a change of width.
    void cardsFollowTheListWithTheirHeights() {
        addList("Uno", "L1");
        for (int i = 0; i < 400; ++i)
            addWord({QStringLiteral("parola%1").arg(i, 3, 10, QLatin1Char('0')),
                     "L1",
                     1,
                     i,
                     {},
                     i % 3 == 0 ? QStringLiteral("uno\ndue\ntre") : QStringLiteral("uno")});
        addNote("parola000", "una nota\nsu due righe");
        reload();
        mView->show();
        // The table needs its real size on screen before it can say which rows are in view.
        QVERIFY(QTest::qWaitForWindowExposed(mView.get()));
        Settings::setScopedDisplayingValueWithKey("GLOBAL", K::Order, "按首字母顺序 显示");
        show({0, 0});
        WordCardsTable* table = mView->mWordsTableView;
        const auto* cards = qobject_cast<const WordCardsModel*>(table->model());
        QVERIFY(cards);
        const QList<Word*> ruled = WordsVCor::ruled_words_in_the_list();
        QCOMPARE(ruled.size(), 400);
        QCOMPARE(cards->rowCount(), 400);
        // The model must give the word object itself and its text for each row, including the rows
        // that have not been drawn.
        for (int row = 0; row < ruled.size(); ++row) {
            QCOMPARE(cards->wordAt(row), ruled.at(row));
            QCOMPARE(cards->index(row, 0).data().toString(), *ruled.at(row)->word_string());
        }
        // rowAt() gives -1 where there is no row, so the check also fails if the rows do not fill
        // the view. For each row in view the height set must equal the height its card asks for.
        const auto checkRowsInView = [table] {
            const int first = table->rowAt(0);
            const int last = table->rowAt(table->viewport()->height() - 1);
            QVERIFY(first >= 0 && last >= first);
            for (int row = first; row <= last; ++row)
                QCOMPARE(table->rowHeight(row), table->sizeHintForRow(row));
        };
        checkRowsInView();
        QVERIFY(table->rowHeight(0) > table->rowHeight(1)); // the note
        QVERIFY(table->rowHeight(3) > table->rowHeight(1)); // three lines of meaning
        // Measuring all 400 cards at each redisplay would be slow, so the table is expected to
        // measure those near the view and to leave the rest until they are scrolled to.
        QVERIFY(table->measuredRowCount() < 100);
        // Jumps to rows that have not been in view yet, whose heights must be right as soon as
        // they appear.
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
        checkRowsInView();
        table->scrollToBottom();
        checkRowsInView();
        mView->resize(260, 600);
        // The new width reaches the viewport through the event loop. It has to be awaited, because
        // the narrower cards break their lines differently and need new heights.
        QTRY_VERIFY(table->viewport()->width() < 260);
        checkRowsInView();
        mView->tryRefetchRulesThenRedisplay();
        checkRowsInView();
    }

    // A click opens the floating panel with the word; in selection mode it only marks.
    void clickOpensThePanel() {
        fillStandardStore();
        show({0, 0});
        mView->cardClicked(1);
        QVERIFY(EXSearchWindow::sharedIfMade());
        QCOMPARE(EXSearchWindow::sharedIfMade()->mCatchedText, QStringLiteral("casa"));
        // The panel is removed, so that its existence after the second click would prove that this
        // click made it.
        EXSearchWindow::resetForTests();
        // Dragging over cards enters the selection mode, in which the next click must not open the
        // panel.
        mView->cardsDragged({0, 1});
        mView->cardClicked(1);
        QVERIFY(!EXSearchWindow::sharedIfMade());
    }

    void dragMarking() {
        CardMarking marking;
        marking.mSelectedIndexs = {0};
        marking.press(0); // a marked card: the drag removes
        QCOMPARE(marking.mFirstSelectMode, QStringLiteral("REMOVE"));
        // The card pressed first decides for the whole drag: cards 1 to 3 were not marked and stay
        // so, instead of being turned over one by one.
        marking.drag({0, 1, 2, 3});
        QVERIFY(marking.mSelectedIndexs.isEmpty());
        // Card 2 is not marked now, so the same gesture adds, and the cards are kept in the order
        // they were passed.
        marking.press(2);
        QCOMPARE(marking.mFirstSelectMode, QStringLiteral("ADD"));
        marking.drag({2, 3, 4});
        QCOMPARE(marking.mSelectedIndexs, QList<int>({2, 3, 4}));
    }

    void dragOverCardsEntersSelectionMode() {
        fillStandardStore();
        show({0, 0});
        mView->cardPressed(0); // a press alone marks nothing
        QVERIFY(mView->marking().mSelectedIndexs.isEmpty());
        // The drag passes the rows it has covered, the pressed one included, and switches the
        // selection mode on.
        mView->cardsDragged({0, 1, 2});
        QVERIFY(mView->mShowingSelectionView);
        QCOMPARE(mView->marking().mSelectedIndexs, QList<int>({0, 1, 2}));
        // Without a study page the word list has a selection bar of its own.
        QCOMPARE(mView->selectionBar()->parentWidget(), static_cast<QWidget*>(mView.get()));
        QCOMPARE(mView->selectionBar()->getSelectedWords(), WordsVCor::ruled_words_in_the_list().mid(0, 3));
        // Card 1 is marked, so this press starts a removing drag; it takes 1 and 2 away and leaves
        // 0.
        mView->cardPressed(1); // in selection mode a press toggles
        mView->cardsDragged({1, 2});
        QCOMPARE(mView->marking().mSelectedIndexs, QList<int>({0}));
        // In selection mode the card's menu is still made, but none of its entries shows.
        std::unique_ptr<QMenu> menu(mView->makeWordMenu(0));
        for (QAction* a : menu->actions())
            QVERIFY(!a->isVisible());
        mView->hideSelectionContainer();
        QVERIFY(mView->marking().mSelectedIndexs.isEmpty());
    }

    // The menu takes its row when it opens and carries the word itself.
    void cardMenuRows() {
        fillStandardStore();
        show({0, 0}); // cane, casa, gatto, nascosto
        // Row -1 stands for a place without a card. A menu is still returned, with an empty word
        // and its actions disabled, so a caller need not check for null.
        std::unique_ptr<QMenu> none(mView->makeWordMenu(-1));
        QCOMPARE(actionById(none.get(), "word")->text(), QString());
        for (const QString id : {"delete_word", "memo_known", "memo_update", "read_from_here"})
            QVERIFY(!actionById(none.get(), id)->isEnabled());
        // Row 9 is beyond the four words and is treated the same way.
        std::unique_ptr<QMenu> beyond(mView->makeWordMenu(9));
        QVERIFY(!actionById(beyond.get(), "delete_word")->isEnabled());

        std::unique_ptr<QMenu> menu(mView->makeWordMenu(1));
        QCOMPARE(actionById(menu.get(), "word")->text(), QStringLiteral("casa"));
        QCOMPARE(actionById(menu.get(), "memo_start")->text(), QStringLiteral("认识"));
        QCOMPARE(actionById(menu.get(), "memo_untracked")->text(), QStringLiteral("未记忆"));
        // The rows change before the choice: the menu still marks "casa", not the new row 1.
        Settings::setScopedDisplayingValueWithKey("GLOBAL", K::Order, "按首字母倒序 显示");
        mView->tryRefetchRulesThenRedisplay();
        QCOMPARE(rows().at(1), QStringLiteral("gatto"));
        actionById(menu.get(), "memo_familiar")->trigger();
        // In reverse order the rows are nascosto, gatto, casa and cane, so "casa" has moved from
        // row 1 to row 2.
        QCOMPARE(Curve::curveFindMemoTypeWithWord(WordsVCor::ruled_words_in_the_list().at(2)),
                 QStringLiteral("memo_familiar"));
        QCOMPARE(rows().at(2), QStringLiteral("casa"));
        // "gatto" now stands in row 1 and keeps its state from memo 0, which shows that the choice
        // did not go by the row.
        QCOMPARE(Curve::curveFindMemoTypeWithWord(WordsVCor::ruled_words_in_the_list().at(1)),
                 QStringLiteral("memo_danger"));
        // The pie follows the mark.
        const QJsonObject stack = lastPie(*mView)["memo_stack"].toObject();
        // "casa" was the one word in the start state, so marking it moves the count from start to
        // familiar.
        QCOMPARE(stack["memo_familiar"].toInt(), 1);
        QCOMPARE(stack["memo_start"].toInt(), 0);
        QCOMPARE(platform::Toast::currentText(mView.get()), QStringLiteral("已修改记忆标记"));
    }

    void markHiddenByTheFilterSaysSo() {
        fillStandardStore();
        Settings::setScopedDisplayingValuesWithKey("GLOBAL", K::CurveMemos, {V::curve_memo_start});
        show({0, 0});
        QCOMPARE(rows(), QStringList({"casa"}));
        std::unique_ptr<QMenu> menu(mView->makeWordMenu(0));
        // The filter lets only started words through, so marking "casa" as known takes it out of
        // the rows at once. The toast then names the hidden word instead of reporting the mark.
        actionById(menu.get(), "memo_known")->trigger();
        QCOMPARE(platform::Toast::currentText(mView.get()), QStringLiteral("casa 已隐藏显示"));
        QVERIFY(rows().isEmpty());
    }

    void deleteFromTheCardMenu() {
        fillStandardStore();
        show({0, 0});
        std::unique_ptr<QMenu> menu(mView->makeWordMenu(0));
        // The pointer is taken before the deletion, because afterwards the word is no longer among
        // the rows.
        Word* cane = WordsVCor::ruled_words_in_the_list().at(0);
        actionById(menu.get(), "delete_word")->trigger();
        // Deleting sets the word to "Archived" and keeps the object, so the pointer can still be
        // read. The next two checks show that the word is marked fresh and the change saved at
        // once.
        QCOMPARE(cane->being(), QStringLiteral("Archived"));
        QVERIFY(cane->is_fresh());
        QVERIFY(!context().hasChanges());
        QCOMPARE(rows(), QStringList({"casa", "gatto", "nascosto"}));
        // A second choice in the old menu finds its word gone and does nothing.
        actionById(menu.get(), "memo_known")->trigger();
        // QCOMPARE needs both sides of the same type, hence the qint16. The memo is still the 3 of
        // the standard store.
        QCOMPARE(cane->memo(), qint16(3));
    }

    void readingAnEmptyListAlerts() {
        show({0, 0});
        mView->clickAutoReadWordsWithSender();
        QCOMPARE(mAlerts, QStringList({"\n单词本当前没有显示内容"}));
        // With nothing to read, the reader must stay paused and not wait for an utterance to end.
        QVERIFY(mView->reader()->pausing());
    }

    // The indicator stands by the row being read and follows it; the play button pauses.
    void readingMovesTheIndicator() {
        fillStandardStore();
        show({0, 0});
        mView->show();
        // The positions of the rows and isVisible() mean something only once the window is on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(mView.get()));
        mView->clickAutoReadWordsWithSender();
        QVERIFY(!mView->reader()->pausing());
        QCOMPARE(RecordingSink::spoken, QStringList({"cane|it-IT"}));
        QVERIFY(mView->mReadingIndicator->isVisible());
        // The middle of a row within the table's viewport. It is worked out anew at each call,
        // since the table may have scrolled in between.
        const auto rowMiddle = [this](int row) {
            return mView->mWordsTableView->visualRect(mView->mWordsTableView->model()->index(row, 0))
                .center()
                .y();
        };
        // y() is the top edge of the indicator, which stands 16 pixels above the middle of the
        // row.
        QCOMPARE(mView->mReadingIndicator->y(), rowMiddle(0) - 16);
        // The sink speaks nothing, so the end of the utterance is reported by hand. A word is read
        // in two parts, "cane" and then "cane (key)", and the indicator moves on after the second.
        mView->reader()->sink()->finished();
        QCOMPARE(RecordingSink::spoken.last(), QStringLiteral("cane (key)|it-IT"));
        mView->reader()->sink()->finished();
        // The next word does not have to follow at once, so its utterance is awaited before the
        // indicator is compared with row 1.
        QTRY_COMPARE_WITH_TIMEOUT(RecordingSink::spoken.size(), 3, 5000);
        QCOMPARE(mView->mReadingIndicator->y(), rowMiddle(1) - 16);
        mView->clickPlayButtonWithSender();
        QVERIFY(mView->reader()->pausing());
        QVERIFY(!mView->mReadingIndicator->isVisible());
    }

    void registeredForTheStoryboard() {
        // The registration has to come before the lookup by identifier. The caller owns the widget
        // it gets, and the cast confirms that it is a word list.
        WordsVCor::registerStoryBoardController();
        std::unique_ptr<QWidget> made(SupportTools::getStoryBoardControllerByIDWithIdentifier("WordsVCor"));
        QVERIFY(qobject_cast<WordsVCor*>(made.get()));
    }
};

LUMI_WEB_TEST_MAIN(TestWordList)
#include "tst_word_list.moc"
