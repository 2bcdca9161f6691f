// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start-up sequence, activation, the mouse steps of the screen-word capture and
// the quit decision.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QColor;

namespace lumi {

class GlobalMouseMonitor;
class LocalMouseMonitor;
class PrimarySelectionReader;
class MainWCor;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;
    static AppDelegate* shared();
    // The main window controller made at start-up; null before.
    static MainWCor* theMainWCor();

    // The old store files moved from Documents into the study-data folder, as sets of three.
    static const QStringList& oldStoreFileNames();

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // A later start of the program (or the desktop asking to reopen it): the window shows again.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    enum class TerminateReply { TerminateNow, TerminateCancel };
    TerminateReply applicationShouldTerminate();
    // Quits when applicationShouldTerminate allows it.
    void requestQuit();

    void setupCatchText();
    // The steps the four mouse monitors run, with the event's time when the monitor knows it
    // (the X server's clock), else read from the capture's own clock.
    static void mouseDownStep(std::optional<qint64> eventTime = std::nullopt);
    // True when the step started a capture.
    static bool mouseUpStep(std::optional<qint64> eventTime = std::nullopt);
    // Starts a capture when "SCREEN-DIZIO" holds true; answers whether it did.
    static bool trigerMouseUp();
    void autoRepairUserData();
    static QImage tintedImage(const QImage& image, const QColor& tint);
    static void delay(double seconds, std::function<void()> closure);

    // The native dictionary engine's start (the engine page of the original design).
    static void startDictionaryEngine();
    // The start-up steps in the order they ran.
    QStringList startupTrace() const { return mStartupTrace; }
    // Tests: replace the capture itself (the X11 selection read).
    static void setCaptureHandlerForTests(std::function<void()> handler);

    // How long start-up waits for the main window's first paint before it loads the study data
    // anyway (a window that is not painted, such as one started minimised).
    static constexpr int kStudyDataLoadFallbackMs = 2000;

private:
    void loadStudyDataAfterFirstPaint();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveOldStoreSet(const QString& documents, const QString& target, const QString& storeName);

    QPointer<MainWCor> mMainWCor;
    // How long the program holding the selection has to answer.
    static constexpr int kSelectionTimeoutMs = 500;
    GlobalMouseMonitor* mGlobalMonitor = nullptr;
    PrimarySelectionReader* mSelectionReader = nullptr;
    LocalMouseMonitor* mLocalMonitor = nullptr;
    QStringList mStartupTrace;
    bool mWatchingFirstPaint = false;
    static QPointer<AppDelegate> sShared;
};

} // namespace lumi
