// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the program over a study store of 50,000 words with curves in 500 lists (every
// tenth a word book): the time from the start of main to the first paint of the main window, to
// the study model's first announcement (the study data is in the model), and to the moment the
// study page's lists (with their counted rings) and the word list's cards have arrived. The real
// main window is made offscreen by the program's own start-up sequence; the memory mode is the
// curve mode.
//
// The bench writes the store once into a private home, then starts itself again as a child for
// every run (each a fresh process, as a user's start is) and prints the figures of each run and
// their median. Options: --runs N (default 5), --words-per-list N (default 100), --current all
// (the current list is all words instead of the first list).
#include "BenchHome.h"
#include "BenchStudyStore.h"
#include "app/AppDelegate.h"
#include "app/MainWCor.h"
#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "study/StudyVCor.h"
#include "study/WordsVCor.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "web/MddSchemeHandler.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace lumi;

namespace {

constexpr int kLists = 500;

// One start of the program; prints "first_paint_ms lists_ms".
int runChild(int argc, char** argv, const QElapsedTimer& sinceMain) {
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    PageSchemes::registerSchemes();
    MddSchemeHandler::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    qint64 firstPaint = -1;
    qint64 listsArrived = -1;
    // The first paint of any widget of the main window.
    struct PaintWatch : QObject {
        qint64* at;
        const QElapsedTimer* clock;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (*at < 0 && e->type() == QEvent::Paint) {
                auto* w = qobject_cast<QWidget*>(o);
                MainWCor* main = AppDelegate::theMainWCor();
                if (w && main && w->window() == main) *at = clock->nsecsElapsed() / 1000;
            }
            return false;
        }
    } watch;
    watch.at = &firstPaint;
    watch.clock = &sinceMain;
    app.installEventFilter(&watch);

    // The study data is in the model (the first announcement of the model).
    qint64 dataLoaded = -1;
    QObject::connect(&StudyDataController::signalSource(), &StudyDataController::studyDataChanged, [&] {
        if (dataLoaded < 0) dataLoaded = sinceMain.nsecsElapsed() / 1000;
    });

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        StudyVCor* page = StudyVCor::holder();
        const bool arrived =
            page && page->numberOfRows() > 0 && !WordsVCor::ruled_words_in_the_list().isEmpty();
        if (listsArrived < 0 && arrived) listsArrived = sinceMain.nsecsElapsed() / 1000;
        if (firstPaint >= 0 && listsArrived >= 0) app.exit(0);
    });
    poll.start();
    QTimer::singleShot(60000, &app, [&app] { app.exit(1); });
    const int rc = app.exec();
    std::printf("%lld %lld %lld\n", static_cast<long long>(firstPaint), static_cast<long long>(dataLoaded),
                static_cast<long long>(listsArrived));
    std::fflush(stdout);
    // The engine's pages and workers are not waited for.
    _exit(rc);
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? 0 : (n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2);
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc > 1 && QByteArray(argv[1]) == "--child") return runChild(argc, argv, sinceMain);

    int runs = 5;
    int wordsPerList = 100;
    bool allWords = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--current" && QByteArray(argv[i + 1]) == "all") allWords = true;
        if (QByteArray(argv[i]) == "--runs") runs = std::max(1, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--words-per-list")
            wordsPerList = std::max(1, QByteArray(argv[i + 1]).toInt());
    }

    bench::BenchHome home;
    // No keyring and no session bus: the start of a user who is not logged in.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    {
        QCoreApplication app(argc, argv);
        MyFileManager::tryMakeFolderWithUrl(MyFileManager::appFolderUrl());
        MyFileManager::tryMakeFolderWithUrl(MyFileManager::appCoreDataFolderUrl());
        Settings::setMPreferredLanguage(QStringLiteral("it"));
        Settings::setDisplayingValueWithKey(Settings::Key::MemoMode, QStringLiteral("memo_mode_curve"));
        if (allWords) Settings::setCurrentListIndexWithIndexPath(IndexPath{-1, 0});
        bench::fillStudyStore(kLists, wordsPerList, 10);
        CoreDataManager::resetForTests();
        std::printf("store: %d lists, %d words (%s)\n", kLists, kLists * wordsPerList,
                    qPrintable(QDir::toNativeSeparators(CoreDataManager::storePath())));
    }

    QList<double> paints, loads, lists;
    for (int r = 0; r < runs; ++r) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child")});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            std::printf("run %d failed\n", r + 1);
            continue;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3) continue;
        const double paint = figures.at(0).toDouble() / 1000.0;
        const double loaded = figures.at(1).toDouble() / 1000.0;
        const double arrived = figures.at(2).toDouble() / 1000.0;
        paints << paint;
        loads << loaded;
        lists << arrived;
        std::printf("run %d: first paint of the main window %.0f ms, study data in the model %.0f ms, lists "
                    "and cards arrived %.0f ms\n",
                    r + 1, paint, loaded, arrived);
    }
    std::printf(
        "median of %lld runs: first paint %.0f ms, study data in the model %.0f ms, lists arrived %.0f "
        "ms\n",
        static_cast<long long>(paints.size()), median(paints), median(loads), median(lists));
    return 0;
}
