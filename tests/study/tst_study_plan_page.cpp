// SPDX-License-Identifier: GPL-3.0-or-later
// The plan chart of the study page in the web engine: the page answers its height, draws the
// plan data it is sent (the five stacks, the total, today's start and repeat, titles by memory
// mode), and its stack controls post the messages that select the learned-words lists.
// LUMI_PLAN_SCREENSHOT=<file.png> saves what the study page shows.
#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "study/StudyVCor.h"
#include "study/WordsVCor.h"
#include "support/StudyStoreFixture.h"
#include "support/WebTestMain.h"
#include "tools/TimeController.h"
#include "web/MyWKWebView.h"

#include <QWebEnginePage>
#include <QtTest>

using namespace lumi;

namespace {

platform::ObjectStore& context() {
    return CoreDataManager::shared().managedObjectContext();
}

// runJavaScript answers through the event loop, so this keeps the loop running until the callback
// sets done. After 20 seconds it warns and returns an invalid QVariant, whose toString() is empty,
// so a caller's comparison fails instead of hanging.
QVariant run(MyWKWebView* view, const QString& script) {
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000)) qWarning() << "script did not answer:" << script;
    return result;
}

// What the pages logged from their scripts.
QStringList& pageLog() {
    static QStringList log;
    return log;
}
QtMessageHandler previousHandler = nullptr;
// Messages of the "js" category, which the web engine uses for page consoles, are copied to
// pageLog(). Every message still goes on to the handler that was installed before, if there was
// one.
void recordPageLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "js") == 0) pageLog() << message;
    if (previousHandler) previousHandler(type, context, message);
}

} // namespace

// The test functions run in the order they are declared and share one store and one page, both
// built in initTestCase. A function that changes the chart or the current path must put it back or
// set it anew for the next one.
class TestStudyPlanPage : public QObject {
    Q_OBJECT
    StudyVCor* mPage = nullptr;

private slots:
    void initTestCase() {
        // Installed before the page exists, so that errors from its first scripts are recorded
        // too.
        previousHandler = qInstallMessageHandler(recordPageLog);
        test::resetStudyData();
        Settings::setMPreferredLanguage("it");
        const QDateTime now = Curve::currentTime();
        auto* l = static_cast<List*>(context().insertNewObject("List"));
        l->setList_name(QStringLiteral("Viaggio"));
        l->setUnico_id(QStringLiteral("L1"));
        l->setPreferred_language(QStringLiteral("it"));
        l->setBeing(QStringLiteral("NewAdd"));
        // The numbers are memo values: 1 counts as start, 3 as known, 5 as familiar, 0 as danger
        // and -1 as untracked. The six words therefore give stacks of 2, 1, 1, 1 and 1.
        const QList<QPair<QString, int>> words = {{"casa", 1},  {"cane", 1}, {"gatto", 3},
                                                  {"amico", 5}, {"mare", 0}, {"sole", -1}};
        for (const auto& [text, memo] : words) {
            auto* w = static_cast<Word*>(context().insertNewObject("Word"));
            w->setWord_string(text);
            w->setParent_list_unico_id(QStringLiteral("L1"));
            w->setPreferred_language(QStringLiteral("it"));
            w->setBeing(QStringLiteral("NewAdd"));
            w->setMemo(memo);
            // The five words with a memo of 0 or more get a curve starting now and make up today's
            // start of 5. "sole" stays without a curve.
            if (memo >= 0) w->setCurve_points(Curve::encodeCurve(Curve::makeNewCurve(text, "L1", now)));
        }
        QVERIFY(!context().save());
        StudyDataController::shared().refetchAllCoreData();

        mPage = new StudyVCor();
        mPage->resize(1000, 640);
        // wait() succeeds on a signal that arrives while it runs the event loop. The spy must be
        // connected before that, and the 30 seconds leave room for the web engine to start.
        QSignalSpy ready(mPage, &StudyVCor::planChartReady);
        mPage->show();
        QVERIFY(ready.wait(30000));
    }
    void cleanupTestCase() {
        delete mPage;
        qInstallMessageHandler(previousHandler);
    }

    // The page is called only once its script is there: the start logs no script error.
    void startLogsNoScriptError() {
        // Until the script has set the mark, the value is undefined and reads as an empty text, so
        // the comparison is tried again. Waiting for it first means the start is over when the log
        // is examined.
        QTRY_COMPARE_WITH_TIMEOUT(run(mPage->mPlanWebView, "document.body.dataset.drawn").toString(),
                                  QStringLiteral("true"), 10000);
        // The filter looks for a part of the text, so "TypeError" and "ReferenceError" are caught
        // as well.
        QCOMPARE(pageLog().filter(QStringLiteral("Error")), QStringList());
        QCOMPARE(mPage->mLastPlanData.value("memo_stack").toObject().value("total").toInt(), 6);
    }

    void pageAnswersItsHeightAndDrawsThePayload() {
        // The lists regrouped before the page existed are counted when it is shown.
        QTRY_COMPARE(mPage->numberOfRows(), 1);
        QCOMPARE(mPage->cellContentForRow(0).numText, QStringLiteral("6"));
        QVERIFY(mPage->mPlanWebView);
        QCOMPARE(mPage->mPlanWebViewContainerHeight, 205);
        QCOMPARE(mPage->mPlanWebViewContainer->height(), 205);
        QTRY_COMPARE_WITH_TIMEOUT(run(mPage->mPlanWebView, "document.body.dataset.drawn").toString(),
                                  QStringLiteral("true"), 10000);
        QCOMPARE(run(mPage->mPlanWebView, "document.getElementById('total').textContent").toString(), "6");
        QCOMPARE(run(mPage->mPlanWebView, "document.getElementById('start').textContent").toString(), "5");
        QCOMPARE(run(mPage->mPlanWebView, "document.getElementById('repeat').textContent").toString(), "0");
        const QString counts =
            run(mPage->mPlanWebView, "Array.from(document.querySelectorAll('#stacks .count')).map(e => "
                                     "e.textContent).join(',')")
                .toString();
        QCOMPARE(counts, QStringLiteral("2,1,1,1,1")); // start, known, familiar, danger, untracked
        QCOMPARE(
            run(mPage->mPlanWebView,
                "Array.from(document.querySelectorAll('#labels span')).map(e => e.textContent).join(',')")
                .toString(),
            QStringLiteral("认识,巩固,熟悉,陌生,未记忆"));
        // The titles follow the memory mode of the data.
        run(mPage->mPlanWebView, "updateInfo({memo_stack:{total:1,memo_start:1,memo_known:0,memo_familiar:0,"
                                 "memo_danger:0,memo_untracked:0},memo_behaviour:{start:1,repeat:0},"
                                 "memo_mode:'memo_mode_curve'});");
        QCOMPARE(run(mPage->mPlanWebView, "document.querySelector('#labels span').textContent").toString(),
                 QStringLiteral("开始记忆"));
        // The chart still holds the hand-made total of 1, so the page is asked for its own data
        // again before the picture is taken and the next test runs.
        mPage->refreshPlanData();

        if (const QByteArray shot = qgetenv("LUMI_PLAN_SCREENSHOT"); !shot.isEmpty()) {
            // grab() takes what is painted at that moment; the pause gives the web engine time to
            // draw.
            QTest::qWait(500);
            mPage->grab().save(QString::fromLocal8Bit(shot));
        }
    }

    void stackControlsPostTheirMessages() {
        // Section -2 is the learned words and the item picks the stack: 2 for known, 4 for danger.
        // The head of the chart uses item 0, which stands for the whole list.
        const QList<QPair<QString, IndexPath>> controls = {
            {"[data-action='ACTION-ITEM-KNOWN']", {-2, 2}},
            {"[data-action='ACTION-ITEM-DANGER']", {-2, 4}},
            {"#head", {-2, 0}},
        };
        for (const auto& [selector, path] : controls) {
            // Reset in each round, so that the path left by the previous control cannot satisfy
            // the check. The click's message arrives later, hence the retried comparison.
            WordsVCor::setMCurrentListIndexPath({0, 0});
            run(mPage->mPlanWebView, QStringLiteral("document.querySelector(\"%1\").click();").arg(selector));
            QTRY_COMPARE_WITH_TIMEOUT(WordsVCor::mCurrentListIndexPath(), path, 10000);
            QVERIFY(!mPage->highlightedRow());
        }
        // The untracked stack has no control.
        WordsVCor::setMCurrentListIndexPath({0, 0});
        run(mPage->mPlanWebView, "document.querySelector(\"[data-key='memo_untracked']\").click();");
        // That nothing happens cannot be awaited, so a fixed time is given in which a message
        // would have arrived.
        QTest::qWait(200);
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, 0}));
    }
};

LUMI_WEB_TEST_MAIN(TestStudyPlanPage)
#include "tst_study_plan_page.moc"
