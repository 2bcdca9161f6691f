// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screen-word capture: the gesture state machine fed by the mouse monitors, and the
// capture of the selected text. Press and release counters are readings of a millisecond
// clock (one tick = 1 ms).
#include <QString>
#include <functional>
#include <optional>

namespace lumi {

class CatchGlobalSearchText {
public:
    static CatchGlobalSearchText& shared();
    static void resetForTests();
    // The millisecond clock the counters read (tests step it by hand).
    void setClockForTests(std::function<qint64()> clock);

    // The number of ticks of the current (or last) press.
    int clickSpeed = 0;
    // "Hover", "Click", "DoubleClick" or "Drag".
    QString CurrentState = QStringLiteral("Hover");
    // The pause after a too-fast sequence of releases is running (0.4 s).
    bool isErrorStoping() const;
    // The press counter runs.
    bool isPressCounting() const { return mPressStart.has_value(); }

    // One tick of the press counter.
    void enterFrame();
    // Left mouse down: the press counter restarts from 0.
    void startListenMouseEvent();
    // Left mouse up: the press ends and the gesture state moves on.
    void finishListenMouseEvent();
    // Reads the selected text (the X11 PRIMARY selection) and opens the panel with it.
    void startCatchText();
    // On X11 reading the selection needs no permission: nothing to ask.
    void checkAccess();

private:
    CatchGlobalSearchText();
    qint64 now() const;
    void refreshPressTicks();

    std::function<qint64()> mClock;
    std::optional<qint64> mPressStart;  // the press counter
    std::optional<qint64> mLastRelease; // the release counter
    qint64 mErrorPauseUntil = -1;
    int mExtraTicks = 0;
};

} // namespace lumi
