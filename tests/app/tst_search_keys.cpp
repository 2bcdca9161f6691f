// SPDX-License-Identifier: GPL-3.0-or-later
// The search box's keys on the main window, end to end: the typed text is looked up by an engine
// that answers when told, and Return, Up and Down in the box choose the row the detail view shows.
#include "../dictionary_road/RoadFixtures.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "app/SearchTextField.h"
#include "support/PageServer.h"
#include "support/WebTestMain.h"
#include "tools/ViewAnimator.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTableView>

using namespace lumi;

class TestSearchKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PageServer> mServer;
    std::unique_ptr<MainWCor> mWindow;
    test::FakeEngineHost* mHost = nullptr;

    MainVCor* main() const { return mWindow->mainVCor(); }
    SearchVCor* list() const { return main()->mSearchVCor; }
    SearchDetagliVCor* detail() const { return list()->mSearchDetagliVCor; }
    SearchTextField* field() const { return main()->theSearchTextField; }
    QString currentWord() const {
        const int row = list()->theTableView->currentIndex().row();
        return row < 0 ? QString() : list()->results.at(row).result_index.value_or(QString());
    }

    QStringList shownWords() const {
        QStringList out;
        for (const ResultModel& r : list()->results)
            out << r.result_index.value_or(QString());
        return out;
    }

    // Types into the box and lets the pause in typing run out; the engine answers with `words`.
    // `shown`: the rows expected in the list when they differ from the answered words.
    void typeAndAnswer(const QString& text, const QStringList& words, const QStringList& shown = {}) {
        // The box takes the focus first (which lists the history), as a click into it does.
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        field()->setFocus();
        QTRY_VERIFY(field()->hasFocus());
        QTest::keyClicks(field(), text);
        QCOMPARE(list()->typedText(), text);
        while (SearchController::shared().isBuffering())
            SearchController::shared().safeEnterFrame();
        QCOMPARE(mHost->lastText(), "mdxSearchNormal(\"" + text + "\");");
        QJsonArray records;
        for (const QString& w : words)
            records.append(test::record("D", text, w, w + " mean", ""));
        mHost->reply(mHost->lastId(), "mdxSearchNormalCallBack", records);
        QTRY_COMPARE(shownWords(), shown.isEmpty() ? words : shown);
    }

private slots:
    void initTestCase() {
        mServer = std::make_unique<test::PageServer>();
        mServer->setPage("/ciao", "<!doctype html><meta charset='utf-8'><body>发现</body>");
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ViewAnimator::setAnimationsEnabled(false);
    }

    void init() {
        test::freshDefaults();
        Settings::resetForTests();
        Settings::setMPreferredLanguage("fr");
        ServerInfo::resetForTests();
        MdxFileManager::resetForTests();
        MdxParser::resetForTests();
        SearchController::resetForTests();
        SearchController::setManualTicksForTests(true);
        mWindow = std::make_unique<MainWCor>();
        mWindow->show();
        mHost = new test::FakeEngineHost;
        MdxParser::shared().setEngineHost(mHost);
        MdxParser::shared().refetchMdxFilesThenReload();
        mHost->reply(mHost->lastId(), "mdxMakeObjectCallBack", QJsonArray{});
        QVERIFY(MdxParser::shared().isMdxReady());
    }

    void cleanup() {
        mWindow.reset();
        MdxParser::resetForTests();
        SearchController::resetForTests();
        SearchController::setManualTicksForTests(false);
    }

    // Up and Down make row 1 the current row, so the detail view shows it, whatever was shown.
    void upAndDownShowRowOne_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("firstShown"); // the first row was shown before the key
        QTest::newRow("down") << int(Qt::Key_Down) << false;
        QTest::newRow("up") << int(Qt::Key_Up) << false;
        QTest::newRow("down after the first row") << int(Qt::Key_Down) << true;
        QTest::newRow("up after the first row") << int(Qt::Key_Up) << true;
    }
    void upAndDownShowRowOne() {
        QFETCH(int, key);
        QFETCH(bool, firstShown);
        typeAndAnswer("chat", {"chat", "chateau", "chatte"});
        if (firstShown) {
            list()->fireFirstCellTimerForTests(); // the pause after the answer shows the exact headword
            QCOMPARE(detail()->wordString(), QString("chat"));
        }
        QTest::keyClick(field(), Qt::Key(key));
        QCOMPARE(currentWord(), QString("chateau"));
        QCOMPARE(detail()->wordString(), QString("chateau"));
        QCOMPARE(detail()->wordKey(), QString("chateau mean"));
        QCOMPARE(mHost->lastText(), QString("mdxFetchMainpart(\"chateau\");"));
    }

    // No exact headword: row 0 offers the super search. Down shows row 1 and never passes over
    // row 0, which would start the super search and replace the list.
    void downPassesOverTheSuperSearchOffer() {
        typeAndAnswer("chatx", {"chateau", "chatte"}, {"chatx", "chateau", "chatte"});
        QSignalSpy rows(list()->theTableView->selectionModel(), &QItemSelectionModel::currentRowChanged);
        QTest::keyClick(field(), Qt::Key_Down);
        QVERIFY(list()->theTableView->hasFocus());
        QCOMPARE(currentWord(), QString("chateau"));
        QCOMPARE(detail()->wordString(), QString("chateau"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().first().toModelIndex().row(), 1);
    }

    // A menu opened over the page (the detail view's list menu) gives the focus back to the box
    // when it closes: the results stay, the history does not replace them.
    void aClosedMenuKeepsTheResults() {
        typeAndAnswer("chat", {"chat", "chateau"});
        QMenu menu;
        menu.addAction("x");
        menu.popup(field()->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.close();
        QTRY_VERIFY(field()->hasFocus());
        QCOMPARE(shownWords(), (QStringList{"chat", "chateau"}));
        // A click into the box still lists the history.
        field()->clearFocus();
        field()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(shownWords() != (QStringList{"chat", "chateau"}));
    }

    // One row only: Up and Down have nothing to move to.
    void upWithOneRowKeepsIt() {
        typeAndAnswer("chat", {"chat"});
        list()->fireFirstCellTimerForTests();
        QCOMPARE(detail()->wordString(), QString("chat"));
        const int calls = int(mHost->calls.size());
        QTest::keyClick(field(), Qt::Key_Up);
        QCOMPARE(detail()->wordString(), QString("chat"));
        QCOMPARE(int(mHost->calls.size()), calls);
    }

    // Return shows the first row (the exact headword) and leaves the box, whatever row was shown.
    void returnShowsTheFirstRow() {
        typeAndAnswer("chat", {"chat", "chateau"});
        list()->selectResultRow(1); // as a click on the second row
        QCOMPARE(detail()->wordString(), QString("chateau"));
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(currentWord(), QString("chat"));
        QCOMPARE(detail()->wordString(), QString("chat"));
        QCOMPARE(mHost->lastText(), QString("mdxFetchMainpart(\"chat\");"));
        QVERIFY(!field()->hasFocus());
        QCOMPARE(field()->text(), QString("chat")); // the keys never edit the text
    }

    // After Return the box has let the focus go, yet the next letters are typed on in the box:
    // they never reach the result list (whose keyboard search would change the shown row).
    void lettersAfterReturnGoOnInTheBox() {
        typeAndAnswer("chat", {"chat", "chateau", "chatte"});
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(detail()->wordString(), QString("chat"));
        QVERIFY(!field()->hasFocus());
        QVERIFY(!list()->theTableView->hasFocus());
        QTest::keyClick(mWindow->windowHandle(), Qt::Key_T);
        QTRY_VERIFY(field()->hasFocus());
        QCOMPARE(field()->text(), QString("chatt"));
        QCOMPARE(list()->typedText(), QString("chatt"));
        QCOMPARE(currentWord(), QString("chat"));
        QCOMPARE(detail()->wordString(), QString("chat"));
        // The history did not replace the rows while the typed text waits for its search.
        QCOMPARE(shownWords(), (QStringList{"chat", "chateau", "chatte"}));
        QTest::keyClick(mWindow->windowHandle(), Qt::Key_E);
        QCOMPARE(field()->text(), QString("chatte"));

        // The window left and came back: the focus went to the first view that takes it, and a
        // letter is still typed in the box.
        QTest::keyClick(field(), Qt::Key_Return);
        QVERIFY(!field()->hasFocus());
        {
            QWidget other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        QTest::keyClick(mWindow->windowHandle(), Qt::Key_S);
        QTRY_COMPARE(field()->text(), QString("chattes"));
        QVERIFY(!list()->theTableView->hasFocus());
    }
};

LUMI_WEB_TEST_MAIN(TestSearchKeys)
#include "tst_search_keys.moc"
