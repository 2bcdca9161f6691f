// SPDX-License-Identifier: GPL-3.0-or-later
// The memory pie header page in the web engine: a payload drawn as ring and legend, a list name
// with markup shown as text, legend and order clicks posted to the native side, an empty ring;
// and the word list feeding the page once it has loaded. LUMI_PIE_SCREENSHOT=<file.png> saves
// what the word list shows.
#include "../web/WebTestTools.h"
#include "WordListFixture.h"
#include "app/LayerSeams.h"
#include "study/WordListRules.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsVCor.h"
#include "support/FreshDefaults.h"
#include "support/WebTestMain.h"
#include "tools/Settings.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QMenu>
#include <QVBoxLayout>

using namespace lumi;
using namespace lumi::test;

// Checks the pie page from both sides of the bridge between script and native code. The first two
// tests load the page alone, hand it a made-up payload as script and read the drawn result back
// from the DOM. The last two put a real word list around the page, so that data goes from the
// store through the model and the view into the page, and clicks come back as messages that change
// the filter or open a menu. Both directions are asynchronous, hence the retrying checks. The word
// list and its options keep static state, which those two tests reset before adding data.
class TestCurvePie : public QObject {
    Q_OBJECT

    static QString payload(const QString& name, int known, int danger, bool knownOnly) {
        // The total is the sum of the two counts, so 3 known and 7 in danger give 10; the other
        // three states stay at zero.
        QJsonObject stack{{"total", known + danger}, {"memo_start", 0},       {"memo_known", known},
                          {"memo_familiar", 0},      {"memo_danger", danger}, {"memo_untracked", 0}};
        // With knownOnly set, memo_known is the one state left switched on, which lets a test look
        // at shown and filtered-out states in the same drawing.
        QJsonObject option{{"memo_start", !knownOnly},
                           {"memo_known", true},
                           {"memo_familiar", !knownOnly},
                           {"memo_danger", !knownOnly},
                           {"memo_untracked", !knownOnly}};
        QJsonObject pie{{"list_name", name},
                        {"rule_string", "当前 按原文 显示单词"},
                        {"memo_stack", stack},
                        {"memo_option", option},
                        {"memo_mode", "memo_mode_normal"}};
        return WordListRules::pieCallText(pie);
    }

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        freshDefaults();
    }

    void pageDrawsThePayloadAndPostsClicks() {
        MyWKWebView view;
        RecordingOwner owner;
        view.resize(600, 135);
        // The owner records what the page posts, which is how the clicks further down are
        // observed.
        view.enableCallDeviceWithDelegate(&owner);
        QVERIFY(loadAndWait(&view, PageSchemes::urlForLocalPage("Curve/CurvePie.html")));
        runScript(&view, payload("<b id='x'>Lista</b> & co", 3, 7, true) + "true");
        // Both checks are needed for the markup: parsed as HTML, the name would lose its tags in
        // textContent and an element with the id x would exist.
        QCOMPARE(runScript(&view, "document.getElementById('list_name').textContent").toString(),
                 QStringLiteral("<b id='x'>Lista</b> & co"));
        QCOMPARE(runScript(&view, "document.getElementById('x') === null").toBool(), true);
        QCOMPARE(runScript(&view, "document.getElementById('total').textContent").toString(),
                 QStringLiteral("10"));
        // Two coloured segments over the background ring; the filtered-out one dimmed.
        QCOMPARE(runScript(&view, "document.querySelectorAll('#segments circle[data-state]').length").toInt(),
                 2);
        // The payload switched memo_danger off, so its segment is still drawn for its 7 words, but
        // faded.
        QCOMPARE(runScript(&view, "document.querySelector(\"circle[data-state='memo_danger']\")"
                                  ".getAttribute('opacity')")
                     .toString(),
                 QStringLiteral("0.35"));
        QCOMPARE(runScript(&view, "document.querySelector(\".item[data-state='memo_known']\").textContent")
                     .toString(),
                 QStringLiteral("巩固 3"));
        QCOMPARE(runScript(&view, "document.querySelector(\".item[data-state='memo_danger']\").className")
                     .toString(),
                 QStringLiteral("item off"));
        QCOMPARE(runScript(&view, "document.getElementById('rule_text').textContent").toString(),
                 QStringLiteral("当前 按原文 显示单词"));

        runScript(&view, "document.querySelector(\".item[data-state='memo_known']\").click(); true");
        // The click's message reaches the native side some time after the script returns, so wait
        // for it before reading the last message.
        QTRY_VERIFY_WITH_TIMEOUT(owner.received("click_memo"), 10000);
        QCOMPARE(owner.messages.last().second.toString(), QStringLiteral("memo_known"));
        runScript(&view, "document.getElementById('rule').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(owner.received("click_option"), 10000);
    }

    void emptyListDrawsAnEmptyRing() {
        MyWKWebView view;
        view.resize(600, 135);
        QVERIFY(loadAndWait(&view, PageSchemes::urlForLocalPage("Curve/CurvePie.html")));
        runScript(&view, payload("Vuota", 0, 0, false) + "true");
        // This selector has no data-state condition, so it counts the background ring too. With no
        // words that ring is the single circle left.
        QCOMPARE(runScript(&view, "document.querySelectorAll('#segments circle').length").toInt(), 1);
        QCOMPARE(runScript(&view, "document.getElementById('total').textContent").toString(),
                 QStringLiteral("0"));
        // The legend keeps its five entries even when all counts are zero.
        QCOMPARE(runScript(&view, "document.querySelectorAll('#legend .item').length").toInt(), 5);
    }

    // The word list feeds the page when it has loaded, and again on every redisplay.
    void wordListFeedsThePageOnLoad() {
        resetStudyData();
        // A filter or current list left by an earlier test would change which words are shown
        // here.
        WordsVCor::resetForTests();
        WordsOptionsPopVCor::resetForTests();
        addList("Prima <i>lista</i>", "L1");
        // In the normal memory mode memo 1 counts as memo_start, 3 as memo_known and 0 as
        // memo_danger, so each word falls into a state of its own.
        addWord({"casa", "L1", 1, 1, {}, QStringLiteral("房子")});
        addWord({"cane", "L1", 3, 2, {}, QStringLiteral("狗")});
        addWord({"gatto", "L1", 0, 3, {}, QStringLiteral("猫")});
        addNote("casa", "una nota");
        reload();
        // Section 0, item 0 is the first study list, here L1. It is chosen before the view is
        // built, so the first feed is already about that list.
        Settings::setCurrentListIndexWithIndexPath({0, 0});
        WordsVCor view;
        view.resize(520, 560);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.isPieLoaded(), 20000);
        // The loaded flag alone does not prove that the data has been drawn, so the name is polled
        // until it appears.
        QTRY_COMPARE_WITH_TIMEOUT(
            runScript(view.mPieWebView, "document.getElementById('list_name').textContent").toString(),
            QStringLiteral("Prima <i>lista</i>"), 10000);
        QCOMPARE(runScript(view.mPieWebView, "document.getElementById('total').textContent").toString(),
                 QStringLiteral("3"));
        QCOMPARE(WordsVCor::ruled_words_in_the_list().size(), 3);

        // A legend click on the page sets the filter and the cards follow.
        runScript(view.mPieWebView,
                  "document.querySelector(\".item[data-state='memo_known']\").click(); true");
        // Of the memo values 1, 3 and 0, just the 3 of "cane" is memo_known, which leaves one
        // card.
        QTRY_COMPARE_WITH_TIMEOUT(WordsVCor::ruled_words_in_the_list().size(), 1, 10000);
        // The dimmed entry shows that the page was fed again with the new filter, not merely that
        // the native list changed.
        QTRY_COMPARE_WITH_TIMEOUT(
            runScript(view.mPieWebView,
                      "document.querySelector(\".item[data-state='memo_start']\").className")
                .toString(),
            QStringLiteral("item off"), 10000);
        // A click on the ring lifts the filter and all three words return. The event is dispatched
        // by hand because SVG elements have no click() method.
        runScript(view.mPieWebView,
                  "document.getElementById('ring').dispatchEvent(new MouseEvent('click')); true");
        QTRY_COMPARE_WITH_TIMEOUT(WordsVCor::ruled_words_in_the_list().size(), 3, 10000);

        if (const QByteArray file = qgetenv("LUMI_PIE_SCREENSHOT"); !file.isEmpty()) {
            // The DOM can be up to date before the web engine has painted it, so give it time
            // before grabbing the picture.
            QTest::qWait(500);
            QVERIFY(view.grab().save(QString::fromLocal8Bit(file)));
        }
    }

    // The legend's titles follow the memory mode, as the plan chart's do; the order line's
    // menu opens under the line, inside the window.
    void legendTitlesAndOrderMenu() {
        resetStudyData();
        WordsVCor::resetForTests();
        WordsOptionsPopVCor::resetForTests();
        addList("Viaggio", "L1");
        // These words have memo numbers but no curve. Curve mode therefore counts both as
        // untracked, while normal mode counts memo 1 as memo_start and memo 0 as memo_danger.
        addWord({"casa", "L1", 1, 1});
        addWord({"cane", "L1", 0, 2});
        reload();
        Settings::setCurrentListIndexWithIndexPath({0, 0});
        Settings::setDisplayingValueWithKey(Settings::Key::MemoMode, QStringLiteral("memo_mode_curve"));
        QWidget window;
        // Away from the screen's origin, window coordinates mistaken for global ones would put the
        // menu in the wrong place and fail the checks below.
        window.move(300, 200);
        window.resize(560, 620);
        auto* view = new WordsVCor(&window);
        (new QVBoxLayout(&window))->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(view->isPieLoaded(), 20000);
        const auto legend = [view] {
            return runScript(view->mPieWebView,
                             "Array.from(document.querySelectorAll('#legend .item')).map(e => "
                             "e.textContent).join(',')")
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            legend(), QStringLiteral("开始记忆 0,正在巩固 0,已牢记 0,遗忘严重 0,未记忆 2"), 10000);
        // Switches from curve to normal mode: the titles change and the two words move from the
        // last entry to the first and fourth.
        WordsOptionsPopVCor::shared().clickOptionMemoModeWithSender(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(legend(), QStringLiteral("认识 1,巩固 0,熟悉 0,陌生 1,未记忆 0"), 10000);

        QRect shown;
        QRect ruleInView;
        bool looked = false;
        // Takes the geometry while the menu is still open, then closes it so that it cannot block
        // the rest of the test. Ticks without a popup change nothing.
        const auto lookAtMenu = [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = menu->geometry();
                looked = true;
                menu->close();
            }
        };
        QTimer poll;
        connect(&poll, &QTimer::timeout, lookAtMenu);
        // Started before the click, so that the timer can also fire inside an event loop run by
        // the menu itself.
        poll.start(20);
        // The line's box is measured before the click, in the same script, so both belong to the
        // same layout.
        const QVariantList r =
            runScript(view->mPieWebView,
                      "(function(){var r=document.getElementById('rule').getBoundingClientRect();"
                      "document.getElementById('rule').click();"
                      "return [r.left, r.top, r.width, r.height];})()")
                .toList();
        QCOMPARE(r.size(), 4);
        ruleInView = QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
        QTRY_VERIFY_WITH_TIMEOUT(looked, 10000);
        // The script's numbers are relative to the web view, while the menu's geometry is in
        // screen coordinates, so the line is mapped before comparing.
        const QRect rule(view->mPieWebView->mapToGlobal(ruleInView.topLeft()), ruleInView.size());
        // QRect::bottom() is top + height - 1. A line at 10 with height 20 has its bottom at 29,
        // so a menu starting at 28 or lower passes; the slack of one pixel absorbs rounding to
        // whole numbers.
        QVERIFY2(shown.top() >= rule.bottom() - 1,
                 qPrintable(QStringLiteral("menu %1,%2 %3x%4 rule bottom %5")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(rule.bottom())));
        QVERIFY(window.geometry().contains(shown));
        // The left edges need not match exactly: 39 pixels apart passes, 40 fails.
        QVERIFY(qAbs(shown.left() - rule.left()) < 40);
    }
};

LUMI_WEB_TEST_MAIN(TestCurvePie)
#include "tst_curve_pie.moc"
