// SPDX-License-Identifier: GPL-3.0-or-later
// The program frame: start-up order and the data-folder repair, the quit decision, the window
// frame, the tab state machine, the mouse steps of the capture, logout and the single-instance
// guard.
#include "app/AppDelegate.h"
#include "app/DiscoverVCor.h"
#include "app/LayerSeams.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "app/SingleInstanceGuard.h"
#include "app/StudyDataHooks.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "lookup/CatchGlobalSearchText.h"
#include "lookup/SearchVCor.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/Toast.h"
#include "platform/UserDefaults.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/RecordingNotices.h"
#include "support/StandInServer.h"
#include "support/StudyStoreFixture.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/MyFileManager.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/ViewAnimator.h"
#include "tools/ViewTools.h"

#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

using namespace lumi;

namespace {
// A floating panel that hides in place of closing.
class HidingPanel : public QWidget {
public:
    // There is no parent, so the panel is a top-level window of its own that Qt counts among the
    // windows to close, as it does the main window.
    HidingPanel() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {}

protected:
    // Ignoring the event makes QWidget::close() return false, which a caller closing all windows
    // takes as a refusal. The hide() afterwards still takes the panel off the screen, so a hidden
    // panel doesn't mean a closed one.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};
} // namespace

namespace {
// Creates the missing parent folders and writes the content over whatever the file held. QVERIFY
// in a helper leaves only the helper: a failed open marks the test as failed, but the caller runs
// on. The file is flushed and closed when f goes out of scope, so callers can rely on its content
// at once.
void touch(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

// Qt Test runs the slots in the order of their declaration, in one process, so defaults, hooks,
// environment and shared stores carry over from one test to the next. A test that changes them
// sets up its own start state and puts back what later tests rely on.
class TestAppFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PageServer> mServer;
    // Shared with the notification centre, which delivers into it; the tests read the delivered
    // list from here.
    std::shared_ptr<test::RecordingNotices> mNotices;
    // Copies of the alerts asked for since init() or the last clear(), oldest first. Tests look at
    // first() for the opening question and at last() for a follow-up.
    QList<Alert::Spec> mAlerts;
    // The button the presenter reports for each alert. It must be set before the call that raises
    // the alert, because the answer is returned at once.
    int mAlertAnswer = Alert::kFirstButton;

private slots:
    // The page server has to exist before its address goes into the environment, and ServerInfo is
    // reset after that change, as at each later change of LUMIVOCARE_SERVER in this class.
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        test::freshDefaults();
        mServer = std::make_unique<test::PageServer>();
        mServer->setPage("/ciao", "<!doctype html><meta charset='utf-8'><body>发现</body>");
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
        mNotices = std::make_shared<test::RecordingNotices>();
        platform::NotificationCenter::setSharedForTests(mNotices);
        // Alerts are answered from the test object in place of a dialog, so no modal window waits
        // for a click. The lambda holds this, which is why cleanupTestCase() takes the presenter
        // out again.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return mAlertAnswer;
        });
        // With animations off a fade has its final value at once, so the tab test can compare
        // alpha values directly after a switch without waiting.
        ViewAnimator::setAnimationsEnabled(false);
    }

    // The presenter points into this object and the notices belong to it, so both are detached
    // here before the object goes away.
    void cleanupTestCase() {
        Alert::setPresenterForTests({});
        platform::NotificationCenter::setSharedForTests(nullptr);
        StudyDataHooks::setQuitContextForTests(std::nullopt);
    }

    // Runs before each test function and also before each data row, so no row sees the alerts, the
    // answer or the notices of the row before it.
    void init() {
        mAlerts.clear();
        mAlertAnswer = Alert::kFirstButton;
        mNotices->delivered.clear();
    }

    // ---- start-up ----

    void startupRunsInOrderAndRepairsTheDataFolders() {
        // The files have to be in place before applicationDidFinishLaunching(), since the repair
        // runs inside that call and not as a step of its own. Each file gets different content, so
        // a later check can tell which one ended up under a name.
        const QString docs = MyFileManager::documentPath();
        const QString studyFolder = docs + "/澜图/学习数据";
        // An old store with its journal but no shared-memory file: both move.
        touch(docs + "/LumivocareUserData.sqlite", "old");
        touch(docs + "/LumivocareUserData.sqlite-wal", "old-wal");
        // A newer store whose journal already exists in the target: none of its files moves.
        touch(docs + "/LumivocareUserData5.0.sqlite", "new");
        touch(docs + "/LumivocareUserData5.0.sqlite-shm", "new-shm");
        touch(docs + "/LumivocareUserData5.0.sqlite-wal", "new-wal");
        touch(studyFolder + "/LumivocareUserData5.0.sqlite-wal", "other-wal");
        touch(docs + "/单词本备份/list.txt", "backup");

        SupportTools::setMainViewHost({}); // start-up must install the wiring itself
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();

        // The support tools reach the main view and window through the wiring of start-up.
        QCOMPARE(SupportTools::topViewController(), static_cast<QWidget*>(MainVCor::holder()));
        QCOMPARE(SupportTools::getScreen(), AppDelegate::theMainWCor()->screen());
        SupportTools::showToastByMessage("saved");
        QCOMPARE(platform::Toast::currentText(AppDelegate::theMainWCor()->centralWidget()), QString("saved"));

        // The whole list is compared, so an added, missing or swapped step fails the test. Data
        // repair stands before the main window in it: the files are in their final place by the
        // time the window is made.
        QCOMPARE(delegate.startupTrace(),
                 (QStringList{"user-agent", "user", "data-repair", "main-window", "mouse-monitors",
                              "dictionary-engine", "update-check"}));
        QVERIFY(AppDelegate::theMainWCor());
        QVERIFY(AppDelegate::theMainWCor()->isVisible());
        QVERIFY(MainVCor::holder());
        QVERIFY(
            platform::UserDefaults::standard().string("UserAgent")->contains("/morva/lumivocare_mul/osx/"));

        QVERIFY(QFileInfo(studyFolder).isDir());
        QVERIFY(QFileInfo::exists(studyFolder + "/LumivocareUserData.sqlite"));
        QVERIFY(QFileInfo::exists(studyFolder + "/LumivocareUserData.sqlite-wal"));
        QVERIFY(!QFileInfo::exists(docs + "/LumivocareUserData.sqlite"));
        QVERIFY(!QFileInfo::exists(docs + "/LumivocareUserData.sqlite-wal"));
        // The store moves as a unit or not at all. One clash, here the journal, keeps the database
        // and the shared-memory file in the documents folder too, because a database parted from
        // its journal can lose committed changes.
        for (const char* suffix : {"", "-shm", "-wal"})
            QVERIFY(QFileInfo::exists(docs + "/LumivocareUserData5.0.sqlite" + suffix));
        QVERIFY(!QFileInfo::exists(studyFolder + "/LumivocareUserData5.0.sqlite"));
        // That the file exists would not be enough, as an overwritten journal exists as well.
        // Reading "other-wal" and not "new-wal" shows that the target was left as it was.
        QFile kept(studyFolder + "/LumivocareUserData5.0.sqlite-wal");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("other-wal"));
        // The backup folder is moved with its content: the list is found under the new parent and
        // the old folder is gone, not just emptied.
        QVERIFY(QFileInfo::exists(docs + "/澜图/单词本备份/list.txt"));
        QVERIFY(!QFileInfo::exists(docs + "/单词本备份"));

        // Closing the window keeps the program; a reopen shows the window again.
        AppDelegate::theMainWCor()->close();
        QVERIFY(!AppDelegate::theMainWCor()->isVisible());
        // The return value is false although the window is shown: the delegate has done the
        // reopening itself.
        QVERIFY(!delegate.applicationShouldHandleReopen(false));
        QVERIFY(AppDelegate::theMainWCor()->isVisible());

        // Both folders are emptied of the store names, because the next test expects none of them
        // in the study-data folder. Removing a file that isn't there just returns false.
        for (const QString& name : AppDelegate::oldStoreFileNames()) {
            QFile::remove(docs + "/" + name);
            QFile::remove(studyFolder + "/" + name);
        }
    }

    // A journal without its database is not a store: moved into the study-data folder it would
    // be replayed into the next database made there under that name.
    void orphanJournalsStayInDocuments() {
        const QString docs = MyFileManager::documentPath();
        const QString studyFolder = docs + "/澜图/学习数据";
        touch(docs + "/LumivocareUserData.sqlite-wal", "orphan-wal");
        touch(docs + "/LumivocareUserData.sqlite-shm", "orphan-shm");

        AppDelegate delegate;
        // Only the repair step is called, without the rest of the start-up, so nothing else can
        // have made or moved the files checked below.
        delegate.autoRepairUserData();

        // The empty suffix matters too: the repair must not make up a database to go with the
        // journals.
        for (const char* suffix : {"", "-shm", "-wal"})
            QVERIFY(!QFileInfo::exists(studyFolder + "/LumivocareUserData.sqlite" + suffix));
        QVERIFY(QFileInfo::exists(docs + "/LumivocareUserData.sqlite-wal"));
        QVERIFY(QFileInfo::exists(docs + "/LumivocareUserData.sqlite-shm"));
        for (const QString& name : AppDelegate::oldStoreFileNames()) {
            QFile::remove(docs + "/" + name);
            QFile::remove(studyFolder + "/" + name);
        }
    }

    // ---- quit ----

    void quitDecision_data() {
        // The first four columns set the scene, alertAnswer is the user's click, and the last two
        // are the expected result. QTest compares the type of each streamed value with its column
        // at run time, hence the int(...) around the button constants further down. A 0 stands in
        // rows where no alert is expected.
        QTest::addColumn<bool>("commitOk");
        QTest::addColumn<bool>("pendingEdit");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("errorDealtWith");
        QTest::addColumn<int>("alertAnswer");
        QTest::addColumn<bool>("terminates");
        QTest::addColumn<bool>("alerted");

        // A refused commit ends the quit before saving is tried, so there is no alert, and the
        // pending edit stays.
        QTest::newRow("commit fails") << false << true << false << false << 0 << false << false;
        QTest::newRow("nothing to save") << true << false << false << false << 0 << true << false;
        QTest::newRow("saved") << true << true << false << false << 0 << true << false;
        // When presentError reports the error as dealt with, the quit is cancelled without a
        // second question. Only an error it leaves open leads to the alert of the two rows below.
        QTest::newRow("error dealt with") << true << true << true << true << 0 << false << false;
        QTest::newRow("quit anyway") << true << true << true << false << int(Alert::kFirstButton) << true
                                     << true;
        QTest::newRow("cancel") << true << true << true << false << int(Alert::kSecondButton) << false
                                << true;
    }

    void quitDecision() {
        QFETCH(bool, commitOk);
        QFETCH(bool, pendingEdit);
        QFETCH(bool, saveFails);
        QFETCH(bool, errorDealtWith);
        QFETCH(int, alertAnswer);
        QFETCH(bool, terminates);
        QFETCH(bool, alerted);

        test::resetStudyData();
        platform::ObjectStore& store = CoreDataManager::shared().managedObjectContext();
        // An inserted object that isn't saved is what makes hasChanges() true. Without it the quit
        // has nothing to save and ends at once, as in the row "nothing to save".
        if (pendingEdit) QVERIFY(store.insertNewObject("List"));
        if (saveFails) store.setSaveFailureForTests(QStringLiteral("disk full"));
        // The current context is copied and just two callbacks are replaced, so everything else in
        // it stays as the program has it. They capture by value and don't depend on the locals of
        // this function.
        StudyDataHooks::QuitContext context = StudyDataHooks::quitContext();
        context.commitEditing = [commitOk] { return commitOk; };
        context.presentError = [errorDealtWith](const QString&) { return errorDealtWith; };
        StudyDataHooks::setQuitContextForTests(context);
        mAlertAnswer = alertAnswer;

        AppDelegate delegate;
        const auto reply = delegate.applicationShouldTerminate();
        QCOMPARE(reply == AppDelegate::TerminateReply::TerminateNow, terminates);
        QCOMPARE(!mAlerts.isEmpty(), alerted);
        if (alerted) {
            QCOMPARE(mAlerts.first().messageText,
                     QString("Could not save changes while quitting. Quit anyway?"));
            QCOMPARE(mAlerts.first().buttons, (QStringList{"Quit anyway", "Cancel"}));
        }
        // A cancelled quit keeps the unsaved changes in memory; a saved one leaves none.
        if (pendingEdit) QCOMPARE(store.hasChanges(), saveFails || !commitOk);
        // The injected failure sits in the shared store and the context in a global hook, so both
        // are taken out here; otherwise later saves and quits would run into them.
        store.setSaveFailureForTests(std::nullopt);
        StudyDataHooks::setQuitContextForTests(std::nullopt);
    }

    // A quit with the main window and a panel on screen ends the event loop. Both only hide
    // when asked to close (as the main window does), so a quit that closes the windows one by
    // one stops at the first and leaves the other open, and the program running.
    void quitWithAPanelOpenEndsTheProgram() {
        test::resetStudyData();
        StudyDataHooks::QuitContext context = StudyDataHooks::quitContext();
        context.commitEditing = [] { return true; };
        StudyDataHooks::setQuitContextForTests(context);
        MainWCor window;
        window.show();
        HidingPanel panel;
        panel.show();
        // The quit must meet a panel that is really on screen. show() alone only asks the window
        // system for it.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        AppDelegate delegate;
        // The request is queued with a zero timer so that it runs inside exec(). Asking for the
        // end of an event loop that hasn't started has no effect, and the loop would then run
        // until the guard fires.
        QTimer::singleShot(0, &delegate, [&delegate] { delegate.requestQuit(); });
        // Only a guard: a quit that is refused never ends the loop by itself.
        QTimer guard;
        guard.setSingleShot(true);
        // The exit code 99 differs from the expected 0, so a quit that hangs turns into a failed
        // comparison after 20 seconds and not into a test run that never ends.
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        StudyDataHooks::setQuitContextForTests(std::nullopt);
    }

    // ---- the window frame ----

    void windowFrameRestoreAndSave() {
        // Start from empty defaults, and reset Settings after them, so that no stored frame is
        // found and the window has to take its built-in one.
        test::freshDefaults();
        Settings::resetForTests();
        {
            // The block destroys the first window before the second is made, so the size seen
            // below can come only from the settings.
            MainWCor window;
            window.show();
            QCOMPARE(window.geometry(), QRect(200, 200, 650, 450));
            QVERIFY(!Settings::getWindowSize()); // the first frame is not saved
            window.resize(700, 480);
            QCOMPARE(Settings::getWindowSize()->size(), QSizeF(700, 480));
        }
        MainWCor again;
        again.show();
        // Only the size is compared. The position is left out of this check.
        QCOMPARE(again.geometry().size(), QSize(700, 480));
    }

    void doubleClickMaximisesAndRestores() {
        test::freshDefaults();
        // The stored frame is set before the window is built, since it is read when the window
        // comes up.
        Settings::setWindowSizeWithSize(QRectF(120, 100, 640, 420));
        MainWCor window;
        window.show();
        const QRect before = window.geometry();
        // The argument is the click count. One and three clicks must leave the frame alone; only
        // two toggle it.
        window.mouseUp(1);
        window.mouseUp(3);
        QCOMPARE(window.geometry(), before);

        window.mouseUp(2);
        QCOMPARE(window.geometry(), window.screen()->availableGeometry());
        // Maximising is itself a resize. While the flag is down the large frame isn't saved over
        // the user's own, which the second double click still needs for restoring.
        QVERIFY(!window.mShouldSaveSize);
        window.resize(500, 300); // within the pause: neither saved nor recorded
        QCOMPARE(Settings::getWindowSize()->toRect(), before);
        window.mouseUp(2); // restores at once, pause or not
        QCOMPARE(window.geometry(), before);
        // The flag comes back by itself after the pause, so the test waits for it in the event
        // loop. A resize before that moment would not be stored.
        QTRY_VERIFY_WITH_TIMEOUT(window.mShouldSaveSize, 5000);
        window.resize(660, 430);
        QCOMPARE(Settings::getWindowSize()->size(), QSizeF(660, 430));
        // The toggle goes out and back once more. It must return to 660 x 430, the size set last,
        // and not to the 640 x 420 of the start: the frame to restore follows each resize that is
        // saved.
        window.mouseUp(2);
        window.mouseUp(2);
        QCOMPARE(window.geometry().size(), QSize(660, 430));
    }

    // ---- tabs ----

    void tabStateMachine() {
        test::freshDefaults();
        MainWCor window;
        window.show();
        MainVCor* main = window.mainVCor();
        QCOMPARE(MainVCor::holder(), main);
        // The tab indexes used throughout this test are 0 for search, 1 for study and 2 for
        // discover. A fresh window starts on study, and the pre-selected button has to agree with
        // that, since leaving the search goes back to an earlier tab.
        QCOMPARE(main->theTabView->currentIndex(), 1);
        QCOMPARE(main->mPreSelectedButton.data(), static_cast<QAbstractButton*>(main->mTabStudyButton));
        QVERIFY(main->mTabRefreshButton->isHidden());
        QCOMPARE(ViewAnimator::alpha(main->theEnlargeButton), 0.0);

        // Leaving the search tab right after start returns to the study tab.
        main->showSearchTab();
        QCOMPARE(main->theTabView->currentIndex(), 0);
        QVERIFY(!main->theExitSearchButton->isHidden());
        main->hideSearchTab();
        QCOMPARE(main->theTabView->currentIndex(), 1);
        QVERIFY(main->theExitSearchButton->isHidden());

        main->showDiscoverTab();
        QCOMPARE(main->theTabView->currentIndex(), 2);
        // On the discover tab its button fades out and the refresh button takes its place. Opacity
        // and hidden state are separate, so both are checked: a shown button at alpha 0 could not
        // be seen.
        QCOMPARE(ViewAnimator::alpha(main->mTabDiscoverButton), 0.0);
        QCOMPARE(ViewAnimator::alpha(main->mTabRefreshButton), 1.0);
        QVERIFY(!main->mTabRefreshButton->isHidden());
        QCOMPARE(backgroundColor(main->mTabDiscoverButton)->alphaF(),
                 backgroundColor(main->mTabRefreshButton)->alphaF());
        // The tolerance allows for rounding of the colour's alpha. Kept in eight bits, 0.1 becomes
        // 26/255, about 0.102, which still passes.
        QVERIFY(qAbs(backgroundColor(main->mTabDiscoverButton)->alphaF() - 0.1) < 0.01);
        QCOMPARE(backgroundColor(main->mTabStudyButton)->alpha(), 0);

        // Typing switches to the search tab before the text reaches the result list.
        window.activateWindow();
        main->theSearchTextField->setFocus();
        QTest::keyClicks(main->theSearchTextField, "cane");
        QCOMPARE(main->theTabView->currentIndex(), 0);
        // The first letter already causes the switch of tabs. That all four letters arrive shows
        // that the switch neither drops a key nor replaces the text typed so far.
        QCOMPARE(SearchVCor::shared()->typedText(), QString("cane"));
        main->showSearchTab(); // already there: nothing changes
        QCOMPARE(main->theTabView->currentIndex(), 0);
        // Leaving it returns to the discover tab, with its refresh button.
        main->hideSearchTab();
        QCOMPARE(main->theTabView->currentIndex(), 2);
        QVERIFY(!main->mTabRefreshButton->isHidden());
        main->showStudyTab();
        QVERIFY(main->mTabRefreshButton->isHidden());
        QCOMPARE(ViewAnimator::alpha(main->mTabDiscoverButton), 1.0);
    }

    void captureSwitchMirrorsTheDefault() {
        test::freshDefaults();
        MainWCor window;
        MainVCor* main = window.mainVCor();
        QVERIFY(!main->AllowScreenDizio);
        // The expected value is a stored false, not an empty optional: the key exists in the
        // defaults before the switch is first used.
        QCOMPARE(platform::UserDefaults::standard().boolean("SCREEN-DIZIO"), std::optional<bool>(false));
        // Without X11 (a Wayland session without XWayland) the switch says capture is unavailable.
        int checks = 0;
        // The comma expression counts the call and then answers false. Counting shows that the
        // question is really asked and not answered from an earlier result.
        CatchGlobalSearchText::setAccessChecker([&checks] { return ++checks, false; });
        main->SwitchScreenDizioWithSender();
        QCOMPARE(checks, 1);
        QVERIFY(!main->AllowScreenDizio);
        QCOMPARE(main->theScreenDizioLabel->text(), QString("屏幕取词不可用"));
        // A refused switch must not reach the defaults, or the next start would read capture as
        // turned on.
        QCOMPARE(platform::UserDefaults::standard().boolean("SCREEN-DIZIO"), std::optional<bool>(false));
        QVERIFY(!CatchGlobalSearchText::shared().isAccessible());
        CatchGlobalSearchText::setAccessChecker([&checks] { return ++checks, true; });
        main->SwitchScreenDizioWithSender();
        QCOMPARE(checks, 2); // asked again when the switch is turned on
        // The checker refers to the local counter, so it is taken out before this function ends.
        CatchGlobalSearchText::setAccessChecker({});
        QVERIFY(main->AllowScreenDizio);
        QCOMPARE(main->theScreenDizioLabel->text(), QString("屏幕取词开启"));
        QCOMPARE(platform::UserDefaults::standard().boolean("SCREEN-DIZIO"), std::optional<bool>(true));
        MainWCor second; // a new start reads the stored switch
        QVERIFY(second.mainVCor()->AllowScreenDizio);
    }

    // ---- the mouse steps of the capture ----

    void mouseSteps_data() {
        QTest::addColumn<QList<int>>("presses"); // down, up, down, up, ... times in ms
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<int>("captures");
        QTest::addColumn<QString>("finalState");

        // The single click reads as a press at 0 and a release at 50, a held time of 50 ms. That
        // is too short for a drag and has no partner for a double click, so the state waits in
        // "Click" without a capture.
        QTest::newRow("single click") << QList<int>{0, 50} << true << 0 << "Click";
        // The releases at 50 and 200 are 150 ms apart, which makes a double click: one capture,
        // and the state is back at "Hover". With the switch off, the next row, the states run the
        // same way and only the capture is left out.
        QTest::newRow("double click") << QList<int>{0, 50, 150, 200} << true << 1 << "Hover";
        QTest::newRow("double click, switch off") << QList<int>{0, 50, 150, 200} << false << 0 << "Hover";
        // Held for 400 ms, the press counts as a selection by dragging and captures on its one
        // release. The limit lies between the 300 and 301 ms of the rows below.
        QTest::newRow("drag") << QList<int>{0, 400} << true << 1 << "Hover";
        // The second release comes 700 ms after the first, so it opens a new sequence and ends in
        // "Click" again.
        QTest::newRow("slow second click") << QList<int>{0, 50, 700, 750} << true << 0 << "Click";
        // A third quick click after a caught double click only reaches "Click".
        QTest::newRow("third quick click") << QList<int>{0, 50, 150, 200, 300, 350} << true << 1 << "Click";
        // A long press without movement counts as a drag selection.
        QTest::newRow("long press") << QList<int>{0, 301} << true << 1 << "Hover";
        QTest::newRow("press of 300 ticks is a click") << QList<int>{0, 300} << true << 0 << "Click";
        // A second release 500 ticks after the first still counts; at 501 it starts again, also
        // when the second press came in time.
        QTest::newRow("second release at 500") << QList<int>{0, 50, 540, 550} << true << 1 << "Hover";
        QTest::newRow("second release at 501") << QList<int>{0, 50, 541, 551} << true << 0 << "Click";
        // The second press is 400 ms after the first release, but its own release is 560 - 50 =
        // 510 ms after it. The release decides, so there is no capture.
        QTest::newRow("second press in time, release late")
            << QList<int>{0, 50, 450, 560} << true << 0 << "Click";
        QTest::newRow("second click at 501") << QList<int>{0, 50, 551, 560} << true << 0 << "Click";
        // Two releases in one tick: the pause stops the double click that follows.
        QTest::newRow("too fast releases")
            << QList<int>{0, 50, 50, 50, 100, 120, 130, 150} << true << 0 << "DoubleClick";
        // The same burst at 50, but the next clicks start at 600, when the pause is over. The
        // releases at 620 and 650 then pair as usual and capture once.
        QTest::newRow("after the pause")
            << QList<int>{0, 50, 50, 50, 600, 620, 630, 650} << true << 1 << "Hover";
    }

    void mouseSteps() {
        QFETCH(QList<int>, presses);
        QFETCH(bool, switchOn);
        QFETCH(int, captures);
        QFETCH(QString, finalState);

        // The reset drops the state that the row before left behind. It has to come before the
        // clock is set, because it would otherwise undo the clock.
        CatchGlobalSearchText::resetForTests();
        qint64 now = 0;
        // The clock reads the local variable by reference: the loop sets the time by assigning to
        // now, without any real waiting. The reset at the end removes the clock before the
        // variable is gone.
        CatchGlobalSearchText::shared().setClockForTests([&now] { return now; });
        platform::UserDefaults::standard().setBool("SCREEN-DIZIO", switchOn);
        int started = 0;
        AppDelegate::setCaptureHandlerForTests([&started] { ++started; });
        // Even positions are presses and odd ones releases, so {0, 50, 150, 200} plays as down,
        // up, down, up.
        for (int i = 0; i < presses.size(); ++i) {
            now = presses.at(i);
            if (i % 2 == 0) {
                AppDelegate::mouseDownStep();
                // Each press sets the measured speed back to 0, so a release is judged by its own
                // click and not by a value left from an earlier one.
                QCOMPARE(CatchGlobalSearchText::shared().clickSpeed, 0);
            } else {
                AppDelegate::mouseUpStep();
            }
        }
        AppDelegate::setCaptureHandlerForTests({});
        QCOMPARE(started, captures);
        QCOMPARE(CatchGlobalSearchText::shared().CurrentState, finalState);
        CatchGlobalSearchText::resetForTests();
    }

    // Events read late and all at once (a busy moment) keep their own times: the double click
    // is still one, not a too-fast burst.
    void mouseStepsUseTheEventTimes() {
        CatchGlobalSearchText::resetForTests();
        // The clock stands still at 5000. If the steps took their time from it, both releases
        // would fall in one tick and count as too fast, so a capture shows that the times passed
        // in are used.
        CatchGlobalSearchText::shared().setClockForTests([] { return qint64(5000); });
        platform::UserDefaults::standard().setBool("SCREEN-DIZIO", true);
        int started = 0;
        AppDelegate::setCaptureHandlerForTests([&started] { ++started; });
        AppDelegate::mouseDownStep(1000);
        AppDelegate::mouseUpStep(1010);
        AppDelegate::mouseDownStep(1090);
        // The releases at 1010 and 1100 are 90 ms apart, a valid double click. The return value is
        // true for the release that completes it.
        QVERIFY(AppDelegate::mouseUpStep(1100));
        AppDelegate::setCaptureHandlerForTests({});
        QCOMPARE(started, 1);
        CatchGlobalSearchText::resetForTests();
    }

    // ---- logout ----

    void logout_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("backupOk");
        QTest::addColumn<bool>("clearOk");
        QTest::addColumn<bool>("loggedOut");
        QTest::addColumn<bool>("dataCleared");
        QTest::addColumn<bool>("notice");

        QTest::newRow("注销") << int(Alert::kSecondButton) << true << true << true << true << true;
        // If clearing fails the user is still logged out: the account is gone from the settings,
        // the records stay, and the notice of success is left out.
        QTest::newRow("注销, clearing fails")
            << int(Alert::kSecondButton) << true << false << true << false << false;
        // A failed backup stops everything after it, so the user stays logged in and the data
        // stays.
        QTest::newRow("注销, no backup")
            << int(Alert::kSecondButton) << false << true << false << false << false;
        QTest::newRow("取消") << int(Alert::kThirdButton) << true << true << false << false << false;
    }

    void logout() {
        QFETCH(int, answer);
        QFETCH(bool, backupOk);
        QFETCH(bool, clearOk);
        QFETCH(bool, loggedOut);
        QFETCH(bool, dataCleared);
        QFETCH(bool, notice);

        test::resetStudyData();
        test::freshDefaults();
        Settings::saveUserInfoWithUserEmail(QStringLiteral("a@b.it"), std::nullopt, QStringLiteral("Anna"));
        platform::ObjectStore& store = CoreDataManager::shared().managedObjectContext();
        QVERIFY(store.insertNewObject("List"));
        // save() hands back an error when it fails, so an empty result means success. The list has
        // to be saved, because the test checks below whether it is still fetched.
        QVERIFY(!store.save());
        MainWCor window;
        MainVCor* main = window.mainVCor();

        QStringList steps;
        // Both hooks note their call in order. The clearing one either reports failure without
        // touching the store or does the real clearing, so dataCleared is measured on the store
        // and not just taken from the hook's answer.
        StudyDataHooks::setLogoutHooksForTests(
            [&] {
                steps << "backup";
                return backupOk;
            },
            [&] {
                steps << "clear";
                if (!clearOk) return false;
                return CoreDataManager::shared().clearAllCoreData();
            });
        mAlertAnswer = answer;
        main->clickLogOutWithSender();
        StudyDataHooks::setLogoutHooksForTests({}, {});

        QCOMPARE(mAlerts.first().messageText, QString("登出当前账号"));
        QCOMPARE(mAlerts.first().buttons, (QStringList{"同步", "注销", "取消"}));
        // A missing e-mail key in the defaults is what counts as logged out.
        QCOMPARE(!Settings::defaults().string(Settings::kUserEmail).has_value(), loggedOut);
        if (answer == Alert::kSecondButton && backupOk) QCOMPARE(steps, (QStringList{"backup", "clear"}));
        QCOMPARE(CoreDataManager::shared().fetchAllLists().isEmpty(), dataCleared);
        // The notices are joined into one text, so the check doesn't depend on how many were
        // delivered or in what order.
        QCOMPARE(mNotices->delivered.join(",").contains("已退出登录"), notice);
        Settings::resetForTests();
    }

    // Logout with the real backup: the question says how many records are not synced, and the
    // backup is on disk before anything is cleared; without it nothing is cleared and the user
    // stays logged in.
    void logoutBacksUpBeforeClearing_data() {
        QTest::addColumn<bool>("backupWritable");
        QTest::newRow("backup written") << true;
        QTest::newRow("backup folder unusable") << false;
    }
    void logoutBacksUpBeforeClearing() {
        QFETCH(bool, backupWritable);
        test::resetStudyData();
        test::freshDefaults();
        // cleanPath() takes off a trailing slash. The same path is used as a folder and, in the
        // second row, as the name of a plain file, which would not work with the slash.
        const QString backups = QDir::cleanPath(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile());
        // What lies at this path may be a folder with backups or a plain file, and each call
        // removes only its own kind. An empty place is needed for the count of one folder below.
        QDir(backups).removeRecursively();
        QFile::remove(backups);
        Settings::saveUserInfoWithUserEmail(QStringLiteral("a@b.it"), std::nullopt, QStringLiteral("Anna"));
        platform::ObjectStore& store = CoreDataManager::shared().managedObjectContext();
        auto* list = static_cast<List*>(store.insertNewObject("List"));
        // The word belongs to the list only through the shared id "L1". Both records are marked
        // fresh and so count as not synced, which gives the 2 in the question: one list and one
        // word.
        list->setUnico_id(QStringLiteral("L1"));
        list->setList_name(QStringLiteral("Viaggio"));
        list->setIs_fresh(true);
        auto* word = static_cast<Word*>(store.insertNewObject("Word"));
        word->setParent_list_unico_id(QStringLiteral("L1"));
        word->setWord_string(QStringLiteral("treno"));
        word->setIs_fresh(true);
        QVERIFY(!store.save());
        // A plain file where the backup folder belongs makes the folder impossible to create,
        // which gives a real failure on disk without a hook.
        if (!backupWritable) touch(backups);

        MainWCor window;
        mAlerts.clear();
        mAlertAnswer = Alert::kSecondButton;
        window.mainVCor()->clickLogOutWithSender();

        QVERIFY2(mAlerts.first().informativeText.contains("还有2条学习记录没有同步"),
                 qPrintable(mAlerts.first().informativeText));
        if (backupWritable) {
            // Each backup goes into a subfolder of its own, so one logout must leave exactly one.
            // Its name isn't fixed here and is read from the listing.
            const QStringList folders = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            QCOMPARE(folders.size(), 1);
            QFile source(backups + "/" + folders.first() + "/source.txt");
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QJsonObject o = QJsonDocument::fromJson(source.readAll()).object();
            QCOMPARE(o.value("words").toArray().at(0).toObject().value("word_string").toString(),
                     QString("treno"));
            // Next to the JSON there is a text file for the list, named after the list.
            QVERIFY(QFileInfo::exists(backups + "/" + folders.first() + "/Viaggio.txt"));
            QVERIFY(CoreDataManager::shared().fetchAllWords().isEmpty());
            QVERIFY(!Settings::defaults().string(Settings::kUserEmail));
        } else {
            // The first alert is the logout question; the failure is told in a later one, hence
            // last(). The word and the account must both still be there.
            QCOMPARE(mAlerts.last().messageText, QString("无法备份学习数据"));
            QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 1);
            QCOMPARE(Settings::defaults().string(Settings::kUserEmail), std::optional<QString>("a@b.it"));
            QFile::remove(backups);
        }
        Settings::resetForTests();
    }

    // The settings menu's sync item runs the whole sequence against the stand-in server.
    void settingsMenuSyncs() {
        platform::SecretStore::setSharedForTests(std::make_shared<platform::MemorySecretStore>());
        test::StandInServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // The plus sign in the address is a useful case: in form encoding an unescaped plus reads
        // as a space, so an address encoded wrongly on the way would not match this user.
        QVERIFY(server.addUser(QStringLiteral("a+b@x.it"), QStringLiteral("Anna"),
                               QStringLiteral("parola-segreta")));
        qputenv("LUMIVOCARE_SERVER", server.baseUrl().toUtf8());
        ServerInfo::resetForTests();
        test::resetStudyData();
        test::freshDefaults();
        QNetworkRequest login(QUrl(server.baseUrl() + "/api/login?language=it&device=osx"));
        login.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // A value of -1 means no answer yet. The reply comes through the event loop, which
        // qWaitFor keeps running until the value changes.
        int status = -1;
        platform::HttpClient::shared().send(
            login, "POST", R"({"user_email":"a+b@x.it","password":"parola-segreta"})",
            [&status](const platform::HttpClient::Reply& r) { status = r.status; });
        QVERIFY(QTest::qWaitFor([&status] { return status != -1; }, 10000));
        QCOMPARE(status, 200);
        // The request above speaks to the server alone, so the account is entered in the settings
        // by hand, with the same address the server knows.
        Settings::saveUserInfoWithUserEmail(QStringLiteral("a+b@x.it"), std::nullopt, QStringLiteral("Anna"));
        CoreDataManager& store = CoreDataManager::shared();
        const auto listID =
            store.insertListWithSafeDictWithOneList(store.makeSafeListDictionaryWithListName("Viaggio"));
        // The id is optional and is checked before the word below dereferences it. The list must
        // exist first, since the word is filed under its id.
        QVERIFY(listID);
        QVERIFY(StudyDataController::shared().insertWordWithSafeDictWithOneWord(
            store.makeSafeWordDictionaryWithParentListUnicoID(*listID, "treno", "火车", 1), false));

        MainWCor window;
        QAction* item = nullptr;
        // The item is found by its visible text, so a change of the menu label has to be made here
        // as well.
        for (QAction* a : window.mainVCor()->findChildren<QAction*>())
            if (a->text() == QStringLiteral("同步学习数据")) item = a;
        QVERIFY(item);
        mAlerts.clear();
        mAlertAnswer = Alert::kFirstButton;
        item->trigger();
        // The sync goes on after trigger() returns. The wait depends on the running flag being set
        // by then; otherwise it would end before the sync had begun.
        QVERIFY(QTest::qWaitFor([] { return !StudyDataController::isSynchronising(); }, 30000));
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().informativeText, QString("同步成功"));
        // Nothing may be left to send, and the word must still be there exactly once: taking the
        // server's records back in must neither double nor drop it.
        QCOMPARE(StudyDataController::shared().countUnsyncedRecords(), 0);
        QCOMPARE(store.fetchAllWords().size(), 1);
        platform::HttpClient::resetSharedForTests();
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
        Settings::resetForTests();
        platform::SecretStore::setSharedForTests(nullptr);
    }

    // ---- a second start ----

    void secondStartReactivatesTheFirst() {
        // The process id in the name keeps test runs at the same time, or a running program, from
        // being taken for the first instance.
        const QString name = "lumivocare-test-" + QString::number(QCoreApplication::applicationPid());
        SingleInstanceGuard first(name);
        QVERIFY(first.tryRunAsPrimary());
        // The spy is connected before the second guard starts, as the signal may come as early as
        // its tryRunAsPrimary().
        QSignalSpy activated(&first, &SingleInstanceGuard::activationRequested);
        SingleInstanceGuard second(name);
        QVERIFY(!second.tryRunAsPrimary());
        // The count is looked at first, because wait() needs a further signal and would time out
        // if the one expected had already arrived.
        QVERIFY(activated.count() > 0 || activated.wait(5000));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be included
// after it, as the last line does.
LUMI_WEB_TEST_MAIN(TestAppFrame)
#include "tst_app_frame.moc"
