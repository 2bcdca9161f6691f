// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screen-word capture: the gesture state machine fed by the mouse monitors, and the
// capture of the selected text. Press and release counters are readings of a millisecond
// clock (one tick = 1 ms).
//
// The selected text is the X11 PRIMARY selection, read through a reader that the program's
// start-up installs (the X connection lives there). Nothing is ever written to the clipboard and
// no key is sent to another program.
#include <QString>
#include <functional>
#include <optional>

namespace lumi {

class CatchGlobalSearchText {
public:
    static CatchGlobalSearchText& shared();
    static void resetForTests();

    // What a read of the selection gives: its text and a number that changes whenever another
    // owner (or the same one again) takes the selection, 0 for the owner it had when the reader
    // began to watch; none where that is not known.
    struct Selection {
        QString text;
        std::optional<quint64> ownerSerial;
        // The time, on the clock of the mouse events' own source (wrapping at 32 bits), at which
        // its owner took it; none when it has not changed since the reader began to watch.
        std::optional<quint32> ownerChangedAt;
    };
    // Reads the selection and answers once, on the main thread (none: nobody holds a text, or
    // the owner did not answer in time).
    using SelectionReader = std::function<void(std::function<void(std::optional<Selection>)>)>;
    static void setSelectionReader(SelectionReader reader);
    // Whether the mouse can be watched and the selection read (an X11 display with XInput 2).
    using AccessChecker = std::function<bool()>;
    static void setAccessChecker(AccessChecker checker);
    // How long a capture waits before it reads, so that the program under the pointer has taken
    // the release (and with it the selection) first.
    static constexpr int kSettleMilliseconds = 80;
    // When the selection is still the one the last capture took, it is read once more this much
    // later (a program that is slow to take it).
    static constexpr int kSecondLookMilliseconds = 250;
    // When the selection is older than the gesture, the capture waits this long for a program to
    // take it (a busy program answers a click late) before it decides without it.
    static constexpr int kChangeWaitMilliseconds = 1500;
    // A program took the selection (the reader's news; a capture waiting for it reads again).
    void selectionOwnerChanged();
    // How many captures have ended, with or without a word.
    quint64 endedCaptures() const { return mEndedCaptures; }
    // The text of the capture in progress (or the last one); none before the first.
    std::optional<QString> mCatchedText;
    // The millisecond clock the counters read (tests step it by hand).
    void setClockForTests(std::function<qint64()> clock);
    // The time of the mouse event the next steps handle, when its source gives one (all events
    // then come from that source and its clock); none: the clock above.
    void setEventTime(std::optional<qint64> eventTime) { mEventTime = eventTime; }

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
    // Reads the selected text (the X11 PRIMARY selection) a moment later and opens the panel
    // with it, unless it is blank or is the selection the last capture already took. Where the
    // time of the owner's change is known, a selection older than the gesture is not taken at
    // once: the capture waits for a new one; when none comes, a drag (a long press) opens
    // nothing, and a double click takes the old one unless the last capture took it.
    void startCatchText();
    // Asks whether capture is possible here and keeps the answer: at start-up and whenever the
    // switch is turned on. False: no X11 display or no XInput 2 (a Wayland session without
    // XWayland); captures then do nothing.
    bool checkAccess();
    bool isAccessible() const { return mAccessible; }
    // The read itself, without the settling wait (tests; startCatchText calls it).
    void catchSelectByPrimarySelection();

private:
    CatchGlobalSearchText();
    qint64 now() const;
    enum class Look { first, second, afterChange };
    void catchSelectByPrimarySelection(Look look);
    void takeSelection(const Selection& selection);
    void decideWithoutChange(const Selection& selection);
    bool isTaken(const Selection& selection) const;
    void endCapture();
    void refreshPressTicks();

    std::function<qint64()> mClock;
    std::optional<qint64> mEventTime;
    std::optional<qint64> mPressStart;  // the press counter
    std::optional<qint64> mLastRelease; // the release counter
    qint64 mErrorPauseUntil = -1;
    int mExtraTicks = 0;
    // The event time of the first press of the gesture under way, and whether the gesture of
    // the last release was a drag; and the same two for the capture under way.
    std::optional<qint64> mGestureStart;
    bool mGestureIsDrag = false;
    std::optional<qint64> mCaptureStart;
    bool mCaptureIsDrag = false;
    // The capture waiting for a program to take the selection, and what it read before.
    quint64 mWaitingForChange = 0;
    std::optional<Selection> mOldSelection;
    quint64 mEndedCaptures = 0;
    bool mAccessible = false;
    bool mAccessReported = false;
    quint64 mCaptureNumber = 0; // the latest capture; older answers are dropped
    // The selection the last capture took; at first the one held before the program watched,
    // which no gesture of this run made.
    std::optional<quint64> mTakenSerial = 0;
    std::optional<QString> mTakenText;
};

} // namespace lumi
