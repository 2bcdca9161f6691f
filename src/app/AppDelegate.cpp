// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"
#include "app/AppLog.h"

#include "app/BooksVCor.h"
#include "app/GlobalMouseMonitor.h"
#include "app/LayerSeams.h"
#include "app/LimitFunction.h"
#include "app/LoginVCor.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "app/StudyDataHooks.h"
#include "data/StudyDataController.h"
#include "dictionary/MdxParser.h"
#include "lookup/AppuntiEditorVCor.h"
#include "lookup/CatchGlobalSearchText.h"
#include "lookup/EXSearchWindow.h"
#include "platform/UserDefaults.h"
#include "tools/Alert.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "web/MyUserAgent.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

namespace lumi {

QPointer<AppDelegate> AppDelegate::sShared;

static std::function<void()>& captureHandler() {
    static std::function<void()> h;
    return h;
}

void AppDelegate::setCaptureHandlerForTests(std::function<void()> handler) {
    captureHandler() = std::move(handler);
}

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    sShared = this;
    // The lower layers reach the windows, pages and study data above them only through these.
    LayerSeams::install();
}

AppDelegate::~AppDelegate() {
    delete mMainWCor.data();
}

AppDelegate* AppDelegate::shared() {
    return sShared.data();
}

MainWCor* AppDelegate::theMainWCor() {
    return sShared ? sShared->mMainWCor.data() : nullptr;
}

const QStringList& AppDelegate::oldStoreFileNames() {
    static const QStringList names = {
        QStringLiteral("LumivocareUserData.sqlite"),
        QStringLiteral("LumivocareUserData.sqlite-shm"),
        QStringLiteral("LumivocareUserData.sqlite-wal"),
        QStringLiteral("LumivocareUserData5.0.sqlite"),
        QStringLiteral("LumivocareUserData5.0.sqlite-shm"),
        QStringLiteral("LumivocareUserData5.0.sqlite-wal"),
    };
    return names;
}

void AppDelegate::applicationDidFinishLaunching() {
    // 1. The user agent of the page views, also as the default "UserAgent".
    const QString agent = MyUserAgent::makeUserAgent();
    if (!agent.isEmpty())
        platform::UserDefaults::standard().registerDefaults({{QStringLiteral("UserAgent"), agent}});
    mStartupTrace << QStringLiteral("user-agent");

    // 2. The study language and the stored user.
    Settings::getPreferredLanguage();
    Settings::getUserInfo();
    mStartupTrace << QStringLiteral("user");

    // 3. The data folders and the legacy store.
    autoRepairUserData();
    mStartupTrace << QStringLiteral("data-repair");

    // 4. The main window with its main view and the three pages.
    if (!mMainWCor) {
        mMainWCor = new MainWCor();
        connect(mMainWCor->mainVCor(), &MainVCor::quitRequested, this, &AppDelegate::requestQuit);
        auto* quit = new QShortcut(QKeySequence::Quit, mMainWCor);
        quit->setContext(Qt::ApplicationShortcut);
        connect(quit, &QShortcut::activated, this, &AppDelegate::requestQuit);
    }
    mMainWCor->show();
    loadStudyDataAfterFirstPaint();
    mStartupTrace << QStringLiteral("main-window");

    // 5. The mouse monitors of the screen-word capture.
    setupCatchText();
    mStartupTrace << QStringLiteral("mouse-monitors");

    // 6. The dictionary engine.
    startDictionaryEngine();
    mStartupTrace << QStringLiteral("dictionary-engine");

    // 7. The daily version check, a minute later.
    SupportTools::delay(60, [] { LimitFunction::checkUpdateDaily(); });
    mStartupTrace << QStringLiteral("update-check");

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationDidBecomeActive();
    });
}

void AppDelegate::loadStudyDataAfterFirstPaint() {
    // The window is painted with the pages' empty states first; the study data (lists, words,
    // notes) is loaded on the turn after, and every view fills in from the model's signal.
    StudyDataController& model = StudyDataController::signalSource();
    if (model.isLoaded() || mWatchingFirstPaint) return;
    mWatchingFirstPaint = true;
    mMainWCor->installEventFilter(this);
    // The rows are read meanwhile on a worker, from the first turn of the event loop on.
    QTimer::singleShot(0, this, [] { StudyDataController::signalSource().readStoreInBackground(); });
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(kStudyDataLoadFallbackMs, this, [self] {
        if (!self || !self->mWatchingFirstPaint) return;
        self->mWatchingFirstPaint = false;
        if (self->mMainWCor) self->mMainWCor->removeEventFilter(self);
        StudyDataController::signalSource().loadOnLaterTurn();
    });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (mWatchingFirstPaint && watched == mMainWCor && event->type() == QEvent::Paint) {
        mWatchingFirstPaint = false;
        mMainWCor->removeEventFilter(this);
        // Posted: the paint of the whole window goes on, and reaches the screen, before the load.
        StudyDataController::signalSource().loadOnLaterTurn();
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::startDictionaryEngine() {
    MdxParser::shared().initWebViewThenInitMdxObject();
}

void AppDelegate::applicationDidBecomeActive() {
    if (mMainWCor && !mMainWCor->isVisible()) mMainWCor->showWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    if (mMainWCor) mMainWCor->showWindow();
    return false;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    const StudyDataHooks::QuitContext context = StudyDataHooks::quitContext();
    if (!context.commitEditing()) {
        qCWarning(lcApp).noquote() << metaObject()->className() << " unable to commit editing to terminate";
        return TerminateReply::TerminateCancel;
    }
    if (!context.hasChanges()) return TerminateReply::TerminateNow;
    const std::optional<QString> error = context.save();
    if (!error) return TerminateReply::TerminateNow;
    if (context.presentError(*error)) return TerminateReply::TerminateCancel;

    Alert::Spec spec;
    spec.messageText = tr("Could not save changes while quitting. Quit anyway?");
    spec.informativeText =
        tr("Quitting now will lose any changes you have made since the last successful save");
    spec.style = Alert::Style::Warning;
    spec.buttons = {tr("Quit anyway"), tr("Cancel")};
    if (Alert::runModal(spec) == Alert::kSecondButton) return TerminateReply::TerminateCancel;
    return TerminateReply::TerminateNow;
}

void AppDelegate::requestQuit() {
    // exit() ends the event loop at once. quit() first asks the windows to close, one by one,
    // and gives up at the first that refuses: the main window only hides on close, so another
    // window (the floating panel) stayed open and the program went on running without its
    // main window.
    if (applicationShouldTerminate() == TerminateReply::TerminateNow) QCoreApplication::exit(0);
}

// ---- the screen-word capture ----

void AppDelegate::setupCatchText() {
    if (mLocalMonitor) return;
    // One source of presses and releases: the raw X events see every window, this program's
    // included, so while they flow the program's own event filter stays silent (it would feed
    // the same release a second time). Without X the filter is all there is.
    mGlobalMonitor = new GlobalMouseMonitor(this);
    connect(mGlobalMonitor, &GlobalMouseMonitor::leftMouseDown, this, [](qint64 t) { mouseDownStep(t); });
    connect(mGlobalMonitor, &GlobalMouseMonitor::leftMouseUp, this, [](qint64 t) { mouseUpStep(t); });
    mGlobalMonitor->start();

    mLocalMonitor = new LocalMouseMonitor(this);
    qApp->installEventFilter(mLocalMonitor);
    QPointer<GlobalMouseMonitor> global(mGlobalMonitor);
    connect(mLocalMonitor, &LocalMouseMonitor::leftMouseDown, this, [global] {
        if (!global || !global->isRunning()) mouseDownStep();
    });
    connect(mLocalMonitor, &LocalMouseMonitor::leftMouseUp, this, [global] {
        if (!global || !global->isRunning()) mouseUpStep();
    });

    mSelectionReader = new PrimarySelectionReader(this);
    mSelectionReader->start();
    QPointer<PrimarySelectionReader> reader(mSelectionReader);
    CatchGlobalSearchText::setSelectionReader(
        [reader](std::function<void(std::optional<CatchGlobalSearchText::Selection>)> done) {
            if (!reader) {
                done(std::nullopt);
                return;
            }
            reader->read(kSelectionTimeoutMs, [done](std::optional<PrimarySelectionReader::Selection> got) {
                if (!got) {
                    done(std::nullopt);
                    return;
                }
                done(CatchGlobalSearchText::Selection{got->text, got->ownerSerial, got->ownerChangedAt});
            });
        });
    // The raw mouse events and the owner changes both carry the X server's time.
    // Queued: the capture may read again at once, and the reader is still reading its events.
    connect(
        mSelectionReader, &PrimarySelectionReader::ownerChanged, this,
        [] { CatchGlobalSearchText::shared().selectionOwnerChanged(); }, Qt::QueuedConnection);
    // Asked once here and again when the switch is turned on (an X server may have come up).
    CatchGlobalSearchText::setAccessChecker([global, reader] {
        if (!global || !reader) return false;
        return global->start() && reader->start();
    });
    EXSearchWindow::setShowOnAllDesktops([](QWidget* w) { PrimarySelectionReader::showOnAllDesktops(w); });
    if (!CatchGlobalSearchText::shared().checkAccess())
        if (MainVCor* main = MainVCor::holder(); main && main->AllowScreenDizio)
            main->showScreenDizioUnavailable();
}

void AppDelegate::mouseDownStep(std::optional<qint64> eventTime) {
    CatchGlobalSearchText::shared().setEventTime(eventTime);
    CatchGlobalSearchText::shared().startListenMouseEvent();
    EXSearchWindow::tryClose();
}

bool AppDelegate::mouseUpStep(std::optional<qint64> eventTime) {
    CatchGlobalSearchText& capture = CatchGlobalSearchText::shared();
    capture.setEventTime(eventTime);
    capture.finishListenMouseEvent();
    if (capture.CurrentState != QLatin1String("DoubleClick") && capture.CurrentState != QLatin1String("Drag"))
        return false;
    if (capture.isErrorStoping()) return false;
    capture.CurrentState = QStringLiteral("Hover");
    return trigerMouseUp();
}

bool AppDelegate::trigerMouseUp() {
    const auto on = platform::UserDefaults::standard().boolean(MainVCor::kScreenDizioKey);
    if (!on || !*on) return false;
    if (captureHandler())
        captureHandler()();
    else
        CatchGlobalSearchText::shared().startCatchText();
    return true;
}

// ---- data repair ----

void AppDelegate::moveOldStoreSet(const QString& documents, const QString& target, const QString& storeName) {
    // A store is its file and its "-shm" and "-wal" companions: they move together or not at
    // all, so that a journal never ends up beside another database.
    const QStringList set = {storeName, storeName + "-shm", storeName + "-wal"};
    QStringList present;
    for (const QString& name : set)
        if (QFileInfo::exists(documents + "/" + name)) present << name;
    if (present.isEmpty()) return;
    // Journals without their database belong to no store here; moved, they would be replayed
    // into whatever database is later made under that name.
    if (!present.contains(storeName)) {
        qCInfo(lcApp).noquote() << "the journal of an old store" << storeName
                                << "has no database beside it and stays in Documents";
        return;
    }
    for (const QString& name : set) {
        if (QFileInfo::exists(target + "/" + name)) {
            qCInfo(lcApp).noquote() << "an old store" << storeName << "stays in Documents:" << name
                                    << "already exists in" << target;
            return;
        }
    }
    QStringList moved;
    for (const QString& name : present) {
        if (MyFileManager::tryMoveFromPath(documents + "/" + name, target + "/" + name)) {
            moved << name;
            continue;
        }
        qCInfo(lcApp).noquote() << "cannot move the old store file" << name
                                << "; the store stays in Documents";
        for (const QString& back : moved)
            MyFileManager::tryMoveFromPath(target + "/" + back, documents + "/" + back);
        return;
    }
}

void AppDelegate::autoRepairUserData() {
    MyFileManager::tryMakeFolderWithUrl(MyFileManager::appFolderUrl());
    MyFileManager::tryMakeFolderWithUrl(MyFileManager::appCoreDataFolderUrl());

    const QString documents = MyFileManager::documentPath();
    if (QFileInfo(documents).isDir()) {
        const QString target = MyFileManager::appCoreDataFolderUrl().toLocalFile();
        const QStringList& names = oldStoreFileNames();
        for (int i = 0; i < names.size(); i += 3)
            moveOldStoreSet(documents, target, names.at(i));

        const QString oldBackups = documents + "/" + MyFileManager::kBackupFolderName;
        if (QFileInfo(oldBackups).isDir())
            MyFileManager::tryMoveFromPath(oldBackups,
                                           MyFileManager::appStudyDataBackupFolderUrl().toLocalFile());
    }
    StudyDataHooks::loadLegacyStore();
}

QImage AppDelegate::tintedImage(const QImage& image, const QColor& tint) {
    if (image.isNull()) return image;
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRect(QPoint(0, 0), copy.size()), tint);
    painter.end();
    return copy;
}

void AppDelegate::delay(double seconds, std::function<void()> closure) {
    SupportTools::delay(seconds, std::move(closure));
}

} // namespace lumi
