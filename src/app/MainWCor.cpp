// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWCor.h"

#include "app/MainVCor.h"
#include "platform/Bundle.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/ViewAnimator.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>

namespace lumi {

// Keeps the window's frame in step with the saved settings. At construction the stored frame is
// applied first and the main view is built after it; from then on resize events flow into
// windowDidResize, which tells the delegate and stores the new geometry. Two flags hold back the
// storing: one while a frame is being set directly, one for a few seconds after a double click.
QPointer<MainWCor> MainWCor::sHolder;

MainWCor::MainWCor(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("澜图"));
    // Runs before the main view is built, so holder() already answers and the frame is in place
    // while MainVCor is constructed.
    windowDidLoad();
    mMainVCor = new MainVCor(this);
    setCentralWidget(mMainVCor);
}

MainWCor::~MainWCor() = default;

MainWCor* MainWCor::holder() {
    return sHolder.data();
}

void MainWCor::windowDidLoad() {
    sHolder = this;
    setupWindowSize();
}

void MainWCor::setupWindowSize() {
    if (auto stored = Settings::getWindowSize()) mWindowSize = *stored;
    setFrame(mWindowSize, false);
    mShouldSaveSize = true;
}

void MainWCor::setFrame(const QRectF& frame, bool animate) {
    const QRect target = frame.toRect();
    // The animated path leaves mApplyingFrame alone, since its resize events go on arriving after
    // this call returns; mouseUp keeps them from being stored by switching mShouldSaveSize off.
    if (animate && ViewAnimator::animationsEnabled()) {
        auto* animation = new QPropertyAnimation(this, "geometry", this);
        animation->setEndValue(target);
        animation->setDuration(250);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    mApplyingFrame = true;
    setGeometry(target);
    mApplyingFrame = false;
}

void MainWCor::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    windowDidResize();
}

void MainWCor::windowDidResize() {
    if (mMainWCorDelegate) mMainWCorDelegate->mainWCorDidResize();
    if (!mShouldSaveSize || mApplyingFrame) return;
    // A resize event that only reports the frame set at load (delivered when the window first
    // shows) is not a change.
    if (QRectF(geometry()) == mWindowSize) return;
    mWindowSize = QRectF(geometry());
    Settings::setWindowSizeWithSize(mWindowSize);
}

void MainWCor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) mouseUp(2);
    QMainWindow::mouseDoubleClickEvent(event);
}

void MainWCor::mouseUp(int clickCount) {
    if (clickCount != 2) return;
    // Storing stays off for 3 s, well beyond the 250 ms animation, so mWindowSize still holds the
    // earlier frame to restore at the next double click. The QPointer covers a window destroyed
    // before the delay ends.
    mShouldSaveSize = false;
    QPointer<MainWCor> self = this;
    SupportTools::delay(kSaveOffSeconds, [self] {
        if (self) self->mShouldSaveSize = true;
    });
    if (mIsMaximized) {
        setFrame(mWindowSize, true);
    } else {
        QScreen* screen = this->screen();
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) setFrame(QRectF(screen->availableGeometry()), true);
    }
    mIsMaximized = !mIsMaximized;
}

void MainWCor::showWindow() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWCor::keyPressEvent(QKeyEvent* event) {
    if (mMainVCor && mMainVCor->resumeTypingWithKeyEvent(event)) return;
    QMainWindow::keyPressEvent(event);
}

void MainWCor::closeEvent(QCloseEvent* event) {
    // Closing the window leaves the program running; it shows the window again when it is
    // started a second time.
    event->ignore();
    hide();
}

} // namespace lumi
