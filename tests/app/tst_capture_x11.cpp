// SPDX-License-Identifier: GPL-3.0-or-later
// The screen-word capture end to end on an X server (run under xvfb-run): the program starts as
// it does for a user, the capture switch is turned on, another program shows Italian text, and
// a double click on "casa" there (xdotool) opens the floating panel with the entry of casa. The
// clipboard that program held before is unchanged afterwards. A note written in the editor from
// the panel shows in its page and is stored. A drag there that selects nothing opens no panel
// with the older selection; a drag that selects a word opens it with that word.
// LUMI_CAPTURE_SCREENSHOT=<file.png> saves the screen.
//
// The other program is this executable started with "--reader-window".
#include "../web/WebTestTools.h"
#include "app/AppDelegate.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "dictionary/MdxFileManager.h"
#include "dictionary/MdxParser.h"
#include "lookup/AppuntiEditorVCor.h"
#include "lookup/CatchGlobalSearchText.h"
#include "lookup/EXSearchWindow.h"
#include "lookup/SearchDetagliVCor.h"
#include "platform/UserDefaults.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/ViewAnimator.h"
#include "web/MddSchemeHandler.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QWebEnginePage>
#include <QtTest>

#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace lumi;

namespace {

constexpr const char* kClipboardBefore = "appunti di prima";

// The other program: one line of Italian text and a plain area in a window of its own; it holds
// the clipboard and prints where "casa" and the area are on the screen. Told "select" on its
// input, it selects "bella" (without the mouse) and prints "SELECTED".
struct ReaderLine : QLineEdit {
    using QLineEdit::cursorRect;
    using QLineEdit::QLineEdit;
};

int runReaderWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("lettore"));
    window.setGeometry(60, 200, 420, 160);
    auto* line = new ReaderLine(QStringLiteral("la casa è bella"), &window);
    line->setReadOnly(true);
    QFont f = line->font();
    f.setPixelSize(28);
    line->setFont(f);
    line->setGeometry(0, 0, 420, 60);
    auto* area = new QLabel(QStringLiteral("trascina"), &window);
    area->setGeometry(0, 80, 420, 80);
    window.show();
    QApplication::clipboard()->setText(QString::fromUtf8(kClipboardBefore), QClipboard::Clipboard);
    if (!QTest::qWaitForWindowExposed(&window, 10000)) return 2;
    auto cursorAt = [line](int position) {
        line->setCursorPosition(position);
        return line->mapToGlobal(line->cursorRect().center());
    };
    const QPoint casaStart = cursorAt(3), casaEnd = cursorAt(7);
    const QPoint at = cursorAt(5); // inside "casa"
    const QPoint plain = area->mapToGlobal(area->rect().center());
    std::printf("READY %d %d %d %d %d %d %d %d\n", at.x(), at.y(), plain.x(), plain.y(), casaStart.x(),
                casaStart.y(), casaEnd.x(), casaEnd.y());
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [line, &input] {
        char buffer[64];
        const auto n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        line->setSelection(10, 5);
        QApplication::clipboard()->setText(line->selectedText(), QClipboard::Selection);
        std::printf("SELECTED\n");
        std::fflush(stdout);
    });
    return app.exec();
}

// Runs a program while this one goes on handling its events.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000))
        return QStringLiteral("<timeout>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class CaptureX11Tests : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PageServer> mServer;
    std::unique_ptr<AppDelegate> mDelegate;
    QProcess mReader;
    QStringList mAlerts;
    // Where the other program shows "casa" (x y), its plain area, the start and the end of
    // "casa".
    QStringList mPoints;

    // Presses at one point, holds the button longer than a click, moves to the other, releases.
    bool dragOnScreen(const QString& fromX, const QString& fromY, const QString& toX, const QString& toY) {
        return run("xdotool", {"mousemove", fromX, fromY, "mousedown", "1", "sleep", "0.5", "mousemove", toX,
                               toY, "sleep", "0.1", "mouseup", "1"}) != "<timeout>";
    }

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server (xvfb-run)");
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("xdotool is not installed");
        if (!QFileInfo::exists(MdxFileManager::builtInPacksPath() + "/" +
                               MdxFileManager::kBuiltInItalianPack))
            QSKIP("the bundled packs were not built");
        test::freshDefaults();
        mServer = std::make_unique<test::PageServer>();
        mServer->setPage("/ciao", "<!doctype html><meta charset='utf-8'><body>发现</body>");
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
        ViewAnimator::setAnimationsEnabled(false);
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec.messageText;
            return Alert::kFirstButton;
        });
        mDelegate = std::make_unique<AppDelegate>();
        mDelegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitFor([] { return MdxParser::shared().isMdxReady(); }, 60000));
        // A list to keep the word in.
        auto& context = CoreDataManager::shared().managedObjectContext();
        auto* l = static_cast<List*>(context.insertNewObject("List"));
        l->setList_name(QStringLiteral("Uno"));
        l->setUnico_id(QStringLiteral("L1"));
        l->setPreferred_language(QStringLiteral("it"));
        l->setBeing(QStringLiteral("NewAdd"));
        QVERIFY(!context.save());
        StudyDataController::shared().refetchAllCoreData();
    }
    void cleanupTestCase() {
        if (mReader.state() != QProcess::NotRunning) {
            mReader.kill();
            mReader.waitForFinished(5000);
        }
        EXSearchWindow::resetForTests();
        mDelegate.reset();
        Alert::setPresenterForTests({});
    }

    void switchIsAvailableOnX11() {
        MainVCor* main = MainVCor::holder();
        QVERIFY(main);
        main->SwitchONScreenDizio();
        QVERIFY(CatchGlobalSearchText::shared().isAccessible());
        QCOMPARE(platform::UserDefaults::standard().boolean("SCREEN-DIZIO"), std::optional<bool>(true));
        QCOMPARE(main->theScreenDizioLabel->text(), QString("屏幕取词开启"));
    }

    void doubleClickInAnotherProgramOpensThePanel() {
        mReader.setProgram(QCoreApplication::applicationFilePath());
        mReader.setArguments({"--reader-window"});
        mReader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mReader.start();
        QVERIFY(mReader.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return mReader.canReadLine(); }, 20000));
        const QStringList ready = QString::fromUtf8(mReader.readLine()).trimmed().split(' ');
        QCOMPARE(ready.size(), 9);
        QCOMPARE(ready.first(), QString("READY"));
        mPoints = ready.mid(1);
        const QString x = mPoints.at(0), y = mPoints.at(1);
        QCOMPARE(run("xsel", {"-b", "-o"}), QString::fromUtf8(kClipboardBefore));

        QElapsedTimer shown;
        QVERIFY(run("xdotool", {"mousemove", x, y}) != "<timeout>");
        shown.start();
        QVERIFY(run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"}) != "<timeout>");
        QVERIFY(QTest::qWaitFor(
            [] {
                EXSearchWindow* p = EXSearchWindow::sharedIfMade();
                return p && p->isVisible() && p->mCatchedText == QLatin1String("casa");
            },
            10000));
        EXSearchWindow* panel = EXSearchWindow::sharedIfMade();
        SearchDetagliVCor* detail = panel->mEXSearchDetagliVCor;
        QVERIFY(QTest::qWaitFor([&] { return !detail->mainpartRecords().isEmpty(); }, 10000));
        qInfo("the panel showed the entry of casa %lld ms after the double click", shown.elapsed());
        QCOMPARE(detail->wordString(), QString("casa"));
        QVERIFY(mAlerts.isEmpty());
        // The panel lies on the screen, at its right edge, in front.
        const QRect area = panel->screen()->availableGeometry();
        QCOMPARE(panel->geometry().right(), area.right() - EXSearchWindow::kPanelMargin);
        QCOMPARE(panel->width(), EXSearchWindow::kPanelWidth);
        QWebEnginePage* page = detail->mWebView->page();
        QVERIFY(QTest::qWaitFor(
            [&] { return test::runScript(page, "document.body.innerText").toString().contains("casa"); },
            20000));
        // Nothing was copied over the other program's clipboard, and its selection is the word.
        QCOMPARE(run("xsel", {"-b", "-o"}), QString::fromUtf8(kClipboardBefore));
        QCOMPARE(run("xsel", {"-p", "-o"}), QString("casa"));

        const QString shot = qEnvironmentVariable("LUMI_CAPTURE_SCREENSHOT");
        if (!shot.isEmpty()) {
            QTest::qWait(500);
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
        }
    }

    void noteWrittenFromThePanelShowsAndIsStored() {
        EXSearchWindow* panel = EXSearchWindow::sharedIfMade();
        QVERIFY(panel && panel->isVisible());
        SearchDetagliVCor* detail = panel->mEXSearchDetagliVCor;
        detail->clickShowAppuntiEditorWithSender();
        QPointer<AppuntiEditorVCor> editor = panel->findChild<AppuntiEditorVCor*>();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->theIndiceLabel->text(), QString("casa"));
        editor->theAppuntiTextView->setPlainText(QStringLiteral("la mia nota sulla casa"));
        QCOMPARE(editor->clickSaveAppuntoWithSender(editor->theSaveButton),
                 AppuntiEditorVCor::SaveOutcome::saved);
        QVERIFY(!editor || !editor->isVisible());
        QVERIFY(panel->isVisible());
        QWebEnginePage* page = detail->mWebView->page();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return test::runScript(page, "document.body.innerText")
                    .toString()
                    .contains("la mia nota sulla casa");
            },
            20000));
        bool stored = false;
        for (Appunto* n : CoreDataManager::shared().fetchAllAppuntis())
            stored = stored || (n->parent_word() == QString("casa") &&
                                n->content() == QString("la mia nota sulla casa"));
        QVERIFY(stored);
        const QString shot = qEnvironmentVariable("LUMI_CAPTURE_NOTE_SCREENSHOT");
        if (!shot.isEmpty()) {
            QTest::qWait(500);
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
        }
    }

    // A drag that selects nothing (a file or a window moved in the other program) leaves an
    // older selection in place: no panel. A drag that selects text opens it with that text.
    void dragOpensThePanelOnlyWithTheTextItSelected() {
        QVERIFY(mPoints.size() == 8);
        EXSearchWindow* panel = EXSearchWindow::sharedIfMade();
        QVERIFY(panel);
        CatchGlobalSearchText& capture = CatchGlobalSearchText::shared();
        mReader.write("select\n");
        QVERIFY(QTest::qWaitFor([&] { return mReader.canReadLine(); }, 20000));
        QCOMPARE(QString::fromUtf8(mReader.readLine()).trimmed(), QString("SELECTED"));
        QCOMPARE(run("xsel", {"-p", "-o"}), QString("bella"));

        quint64 ended = capture.endedCaptures();
        const int right = mPoints.at(2).toInt() + 150;
        QVERIFY(dragOnScreen(mPoints.at(2), mPoints.at(3), QString::number(right), mPoints.at(3)));
        QVERIFY(QTest::qWaitFor([&] { return capture.endedCaptures() > ended; }, 20000));
        QVERIFY(!panel->isVisible());
        QCOMPARE(capture.mCatchedText, std::nullopt);

        ended = capture.endedCaptures();
        QVERIFY(dragOnScreen(mPoints.at(4), mPoints.at(5), mPoints.at(6), mPoints.at(7)));
        QVERIFY(QTest::qWaitFor([&] { return capture.endedCaptures() > ended; }, 20000));
        QVERIFY(QTest::qWaitFor(
            [&] { return panel->isVisible() && panel->mCatchedText == QLatin1String("casa"); }, 20000));
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--reader-window") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return runReaderWindow(argc, argv);
    }
    lumi::test::installTestHome();
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    lumi::PageSchemes::registerSchemes();
    lumi::MddSchemeHandler::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    CaptureX11Tests tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_capture_x11.moc"
