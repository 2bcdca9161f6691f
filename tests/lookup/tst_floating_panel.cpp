// SPDX-License-Identifier: GPL-3.0-or-later
// The floating panel and the capture's reading of the selection: the cleaning of a caught word,
// the panel's frame on the screen under the pointer, the close on a press outside it (windows
// opened from it count as inside), the first word reaching a page that is still loading, and
// the capture that takes a selection once and never a blank one, nor one older than its
// gesture when the gesture is a drag.
#include "../dictionary_road/RoadFixtures.h"
#include "../web/WebTestTools.h"
#include "lookup/AppuntiEditorVCor.h"
#include "lookup/CatchGlobalSearchText.h"
#include "lookup/EXSearchWindow.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "support/WebTestMain.h"
#include "web/MddSchemeHandler.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QJsonArray>
#include <QToolButton>
#include <QWebEnginePage>
#include <QtTest>

using namespace lumi;

class FloatingPanelTests : public QObject {
    Q_OBJECT
    test::RoadHarness h;

    // The capture with a reader that answers what the test says.
    std::optional<CatchGlobalSearchText::Selection> mSelection;
    int mReads = 0;
    int mChecks = 0;

private slots:
    void init() {
        test::resetStudyData();
        h.setUp("it", false);
        h.makeReady();
        EXSearchWindow::resetForTests();
        CatchGlobalSearchText::resetForTests();
        mReads = 0;
        mChecks = 0;
        CatchGlobalSearchText::setAccessChecker([this] { return ++mChecks, true; });
        CatchGlobalSearchText::setSelectionReader(
            [this](std::function<void(std::optional<CatchGlobalSearchText::Selection>)> done) {
                ++mReads;
                done(mSelection);
            });
    }
    void cleanup() {
        EXSearchWindow::resetForTests();
        CatchGlobalSearchText::setAccessChecker({});
        CatchGlobalSearchText::setSelectionReader({});
        CatchGlobalSearchText::resetForTests();
        h.tearDown();
    }

    void cleaning_data() {
        QTest::addColumn<QString>("caught");
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << "casa"
                               << "casa";
        QTest::newRow("full-width marks") << "casa，"
                                          << "casa";
        QTest::newRow("trailing line break") << "casa\n"
                                             << "casa";
        QTest::newRow("blanks and a mark") << "  casa. "
                                           << "casa";
        QTest::newRow("quotes") << "\u201Ccasa\u201D"
                                << "\u201Ccasa";
        QTest::newRow("ASCII marks") << "[casa]{!?:;/,\"}"
                                     << "casa";
        QTest::newRow("inner blank stays") << "la casa"
                                           << "la casa";
        QTest::newRow("apostrophe stays") << "l'amico"
                                          << "l'amico";
        QTest::newRow("only marks") << "?!。"
                                    << "";
        QTest::newRow("only white space") << " \n\t"
                                          << "";
    }
    void cleaning() {
        QFETCH(QString, caught);
        QFETCH(QString, word);
        QCOMPARE(EXSearchWindow::removingCatchPunctuation(caught), word);
    }

    void frameOnTheScreenUnderThePointer_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("frame");
        // Two screens side by side; the left one has a panel of 30 at the top.
        QTest::newRow("left screen") << QPoint(200, 300) << QRect(1440 - 310, 40, 300, 877 - 30 - 20);
        QTest::newRow("right screen") << QPoint(2000, 300) << QRect(1440 + 1920 - 310, 10, 300, 1080 - 20);
        QTest::newRow("on no screen") << QPoint(-50, -50) << QRect(1440 - 310, 40, 300, 877 - 30 - 20);
    }
    void frameOnTheScreenUnderThePointer() {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, frame);
        const QList<EXSearchWindow::ScreenArea> screens = {
            {QRect(0, 0, 1440, 877), QRect(0, 30, 1440, 847)},
            {QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080)},
        };
        QCOMPARE(EXSearchWindow::panelFrameForPointer(pointer, screens), frame);
        QCOMPARE(EXSearchWindow::panelFrameForAvailableGeometry(QRect(0, 0, 1440, 877)),
                 QRect(1130, 10, 300, 857));
    }

    void aWordOfOnlyMarksLeavesThePanelAsItWas() {
        EXSearchWindow::handleCatchWordWithWordString("?!。");
        QVERIFY(!EXSearchWindow::sharedIfMade());
    }

    // The first word: the page is made as the panel opens, and what is shown before it has
    // loaded reaches it once it has.
    void firstWordReachesTheLoadingPage() {
        EXSearchWindow::handleCatchWordWithWordString("Casa\n");
        EXSearchWindow* panel = EXSearchWindow::sharedIfMade();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->mCatchedText, QString("Casa"));
        QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(panel->width(), 300);
        QVERIFY(h.host->lastText().startsWith("mdxSearchNormal("));
        QVERIFY(h.host->lastText().contains("\"casa\"") || h.host->lastText().contains("'casa'"));
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("意汉词典", "casa", "casa", "房子", "")});
        SearchDetagliVCor* detail = panel->mEXSearchDetagliVCor;
        QTRY_COMPARE(detail->wordString(), QString("casa"));
        QVERIFY(detail->mWebView);
        QWebEnginePage* page = detail->mWebView->page();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return test::runScript(page, "document.getElementById('theIndice') ? "
                                             "document.getElementById('theIndice').textContent : ''")
                           .toString() == QString("casa");
            },
            30000));
        // A second word reuses the one window and empties the page first.
        EXSearchWindow::handleCatchWordWithWordString("gatto");
        QCOMPARE(EXSearchWindow::sharedIfMade(), panel);
        // Until its answer, the panel shows no word: no notes or list actions for the earlier one.
        QCOMPARE(detail->wordString(), QString());
        QVERIFY(!detail->theAppuntiButton->isEnabled());
        QVERIFY(!detail->theDefaultListButton->isEnabled());
        QVERIFY(QTest::qWaitFor(
            [&] { return !test::runScript(page, "document.body.innerText").toString().contains("casa"); },
            10000));
    }

    void pressOutsideClosesButNotOnWindowsOpenedFromIt() {
        EXSearchWindow::handleCatchWordWithWordString("casa");
        EXSearchWindow* panel = EXSearchWindow::sharedIfMade();
        QVERIFY(panel && panel->isVisible());
        h.host->reply(h.host->lastId(), "mdxSearchNormalCallBack",
                      QJsonArray{test::record("意汉词典", "casa", "casa", "房子", "")});
        QTRY_COMPARE(panel->mEXSearchDetagliVCor->wordString(), QString("casa"));
        panel->setGeometry(800, 10, 300, 600);
        QCursor::setPos(900, 300);
        EXSearchWindow::tryClose();
        QVERIFY(panel->isVisible());

        // The notes editor opened from the panel's detail view: a press on it keeps the panel.
        AppuntiEditorVCor::registerStoryBoardController();
        panel->mEXSearchDetagliVCor->clickShowAppuntiEditorWithSender();
        QPointer<AppuntiEditorVCor> editor = panel->findChild<AppuntiEditorVCor*>();
        QVERIFY(editor && editor->isVisible());
        editor->setGeometry(100, 100, 300, 200);
        QCursor::setPos(150, 150);
        QCOMPARE(QApplication::topLevelAt(QCursor::pos()), editor.data());
        EXSearchWindow::tryClose();
        QVERIFY(panel->isVisible());
        editor->clickCancelWithSender();
        QVERIFY(!editor || !editor->isVisible());

        QCursor::setPos(150, 150);
        EXSearchWindow::tryClose();
        QVERIFY(!panel->isVisible());
        EXSearchWindow::tryClose(); // hidden: nothing happens
        QVERIFY(!panel->isVisible());
    }

    // What was selected before the program started watching is no word of this gesture: the
    // first capture after start-up does not show it.
    void selectionFromBeforeTheStartIsNotCaught() {
        CatchGlobalSearchText& capture = CatchGlobalSearchText::shared();
        QVERIFY(capture.checkAccess());
        mSelection = CatchGlobalSearchText::Selection{"vecchio", 0};
        capture.startCatchText();
        QTRY_COMPARE_WITH_TIMEOUT(capture.endedCaptures(), quint64(1), 10000);
        h.settle();
        QCOMPARE(mReads, 2); // read, and looked at once more
        QVERIFY(!EXSearchWindow::sharedIfMade() || !EXSearchWindow::sharedIfMade()->isVisible());
    }

    void captureTakesANewSelectionOnce() {
        CatchGlobalSearchText& capture = CatchGlobalSearchText::shared();
        QVERIFY(capture.checkAccess());
        auto catchNow = [&] {
            const quint64 ended = capture.endedCaptures();
            capture.startCatchText();
            if (capture.isAccessible()) QTRY_COMPARE_WITH_TIMEOUT(capture.endedCaptures(), ended + 1, 10000);
            h.settle();
        };
        auto shown = [] {
            EXSearchWindow* p = EXSearchWindow::sharedIfMade();
            return p && p->isVisible() ? p->mCatchedText : QString();
        };
        mSelection = CatchGlobalSearchText::Selection{"casa ", 1};
        catchNow();
        QCOMPARE(mReads, 1);
        QCOMPARE(shown(), QString("casa"));
        EXSearchWindow::sharedIfMade()->close();
        // The same selection again (a double click where nothing can be selected): no panel,
        // after a second look.
        catchNow();
        QCOMPARE(mReads, 3);
        QCOMPARE(shown(), QString());
        // A program that takes the selection late is seen at the second look.
        int late = 0;
        CatchGlobalSearchText::setSelectionReader(
            [this, &late](std::function<void(std::optional<CatchGlobalSearchText::Selection>)> done) {
                ++mReads;
                done(++late == 1 ? mSelection : CatchGlobalSearchText::Selection{"tardi", 5});
            });
        catchNow();
        QCOMPARE(late, 2);
        QCOMPARE(shown(), QString("tardi"));
        EXSearchWindow::sharedIfMade()->close();
        CatchGlobalSearchText::setSelectionReader(
            [this](std::function<void(std::optional<CatchGlobalSearchText::Selection>)> done) {
                ++mReads;
                done(mSelection);
            });
        // The same text selected anew is a new selection.
        mSelection = CatchGlobalSearchText::Selection{"casa", 6};
        catchNow();
        QCOMPARE(shown(), QString("casa"));
        EXSearchWindow::sharedIfMade()->close();
        // A blank selection opens nothing; nor does a failed read.
        mSelection = CatchGlobalSearchText::Selection{" \n", 7};
        catchNow();
        QCOMPARE(shown(), QString());
        mSelection.reset();
        catchNow();
        QCOMPARE(shown(), QString());
        // Without an owner number, only a changed text is new.
        mSelection = CatchGlobalSearchText::Selection{"gatto", std::nullopt};
        catchNow();
        QCOMPARE(shown(), QString("gatto"));
        EXSearchWindow::sharedIfMade()->close();
        catchNow();
        QCOMPARE(shown(), QString());
        // The access is asked once, not at every capture.
        QCOMPARE(mChecks, 1);
        // Without access nothing is read.
        CatchGlobalSearchText::setAccessChecker([] { return false; });
        QVERIFY(!capture.checkAccess());
        const int reads = mReads;
        mSelection = CatchGlobalSearchText::Selection{"cane", 9};
        catchNow();
        QCOMPARE(mReads, reads);
        QCOMPARE(shown(), QString());
    }

    // With the time of the owner's change on the clock of the mouse events: a gesture takes the
    // selection made after it began; a selection from before is waited on, and when no new one
    // comes a double click takes it, a drag (a file or a window moved) never does.
    void gestureTakesItsOwnSelection_data() {
        QTest::addColumn<bool>("drag");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<bool>("madeBefore"); // the first read finds the old selection
        QTest::addColumn<bool>("changeComes");
        QTest::addColumn<QString>("shown");
        const qint64 t = 100000;
        const qint64 wrap = (qint64(1) << 32) - 300; // the server's clock wraps during the gesture
        QTest::newRow("double click") << false << t << false << false << "casa";
        QTest::newRow("double click, taken late") << false << t << true << true << "casa";
        QTest::newRow("double click, nothing new") << false << t << true << false << "vecchio";
        QTest::newRow("drag selection") << true << t << false << false << "casa";
        QTest::newRow("drag selection, taken late") << true << t << true << true << "casa";
        QTest::newRow("drag that selected nothing") << true << t << true << false << "";
        QTest::newRow("drag across the wrap") << true << wrap << false << false << "casa";
        QTest::newRow("drag across the wrap, nothing") << true << wrap << true << false << "";
    }
    void gestureTakesItsOwnSelection() {
        QFETCH(bool, drag);
        QFETCH(qint64, start);
        QFETCH(bool, madeBefore);
        QFETCH(bool, changeComes);
        QFETCH(QString, shown);
        CatchGlobalSearchText& capture = CatchGlobalSearchText::shared();
        QVERIFY(capture.checkAccess());
        const CatchGlobalSearchText::Selection old{"vecchio", 1, quint32(start - 5000)};
        const CatchGlobalSearchText::Selection made{"casa", 2, quint32(start + 400)};
        mSelection = madeBefore ? old : made;
        auto press = [&](qint64 t) {
            capture.setEventTime(start + t);
            capture.startListenMouseEvent();
        };
        auto release = [&](qint64 t) {
            capture.setEventTime(start + t);
            capture.finishListenMouseEvent();
        };
        if (drag) {
            press(0);
            release(700);
            QCOMPARE(capture.CurrentState, QString("Drag"));
        } else {
            press(0);
            release(90);
            press(200);
            release(290);
            QCOMPARE(capture.CurrentState, QString("DoubleClick"));
        }
        capture.CurrentState = QStringLiteral("Hover");
        capture.startCatchText();
        if (changeComes) {
            QTRY_COMPARE_WITH_TIMEOUT(mReads, 1, 10000);
            mSelection = made;
            capture.selectionOwnerChanged();
        }
        QTRY_COMPARE_WITH_TIMEOUT(capture.endedCaptures(), quint64(1), 10000);
        h.settle();
        EXSearchWindow* p = EXSearchWindow::sharedIfMade();
        QCOMPARE(p && p->isVisible() ? p->mCatchedText : QString(), shown);
    }
};

LUMI_PACK_PAGE_TEST_MAIN(FloatingPanelTests)
#include "tst_floating_panel.moc"
