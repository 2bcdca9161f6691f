// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window controller: the one window of the program. It restores the frame saved in the
// preferences, saves the frame after every resize, and toggles between the screen's available
// area and the saved frame on a double click.
#include "app/MainWCorDelegate.h"

#include <QMainWindow>
#include <QPointer>
#include <QRectF>

namespace lumi {

class MainVCor;

class MainWCor : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWCor(QWidget* parent = nullptr);
    ~MainWCor() override;
    // The live main window controller; null before its window has loaded and after it is gone.
    static MainWCor* holder();

    static constexpr double kSaveOffSeconds = 3.0;

    bool mIsMaximized = false;
    bool mShouldSaveSize = false;
    QRectF mWindowSize{200, 200, 650, 450};
    MainWCorDelegate* mMainWCorDelegate = nullptr;

    MainVCor* mainVCor() const { return mMainVCor; }

    // Re-applies the saved frame.
    void setupWindowSize();
    // A mouse-up that reached the window; a click count of exactly 2 maximises or restores.
    void mouseUp(int clickCount);
    void windowDidResize();
    // Shows the window again (activation, reopen, a second start).
    void showWindow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Keys no view of the window took.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void windowDidLoad();
    void setFrame(const QRectF& frame, bool animate);

    MainVCor* mMainVCor = nullptr;
    bool mApplyingFrame = false;
    static QPointer<MainWCor> sHolder;
};

} // namespace lumi
