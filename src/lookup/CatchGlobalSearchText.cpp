// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/CatchGlobalSearchText.h"

#include "lookup/EXSearchWindow.h"
#include "lookup/LookupLog.h"
#include "platform/Dispatch.h"
#include "tools/Extensions.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace lumi {

static constexpr qint64 kLongestClick = 300; // ticks of a click; longer is a drag
static constexpr qint64 kGestureReset = 500; // ticks after a release that end a gesture
static constexpr qint64 kErrorPause = 400;   // 4 ticks of a 0.1 s timer

static std::unique_ptr<CatchGlobalSearchText>& instance() {
    static std::unique_ptr<CatchGlobalSearchText> p;
    return p;
}

static CatchGlobalSearchText::SelectionReader& selectionReader() {
    static CatchGlobalSearchText::SelectionReader r;
    return r;
}

static CatchGlobalSearchText::AccessChecker& accessChecker() {
    static CatchGlobalSearchText::AccessChecker c;
    return c;
}

void CatchGlobalSearchText::setSelectionReader(SelectionReader reader) {
    selectionReader() = std::move(reader);
}

void CatchGlobalSearchText::setAccessChecker(AccessChecker checker) {
    accessChecker() = std::move(checker);
}

CatchGlobalSearchText& CatchGlobalSearchText::shared() {
    if (!instance()) instance().reset(new CatchGlobalSearchText());
    return *instance();
}

void CatchGlobalSearchText::resetForTests() {
    instance().reset();
}

CatchGlobalSearchText::CatchGlobalSearchText() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    mClock = [timer] { return timer->elapsed(); };
}

void CatchGlobalSearchText::setClockForTests(std::function<qint64()> clock) {
    mClock = std::move(clock);
}

qint64 CatchGlobalSearchText::now() const {
    return mEventTime ? *mEventTime : mClock();
}

bool CatchGlobalSearchText::isErrorStoping() const {
    return mErrorPauseUntil >= 0 && now() < mErrorPauseUntil;
}

void CatchGlobalSearchText::enterFrame() {
    ++mExtraTicks;
    refreshPressTicks();
}

void CatchGlobalSearchText::refreshPressTicks() {
    if (mPressStart) clickSpeed = int(now() - *mPressStart) + mExtraTicks;
}

void CatchGlobalSearchText::startListenMouseEvent() {
    const qint64 t = now();
    // A gesture whose last release lies more than 500 ticks back has ended.
    if (mLastRelease && t - *mLastRelease > kGestureReset) CurrentState = QStringLiteral("Hover");
    clickSpeed = 0;
    mExtraTicks = 0;
    mPressStart = t;
    if (CurrentState == QLatin1String("Hover") || !mGestureStart) mGestureStart = mEventTime;
}

void CatchGlobalSearchText::finishListenMouseEvent() {
    const qint64 t = now();
    qCDebug(lcLookup).noquote() << "release after a press of" << (mPressStart ? t - *mPressStart : -1)
                                << "ms in state" << CurrentState;
    // The release counter ends a gesture 500 ticks after a release, also while the button is
    // down again: a second click whose release comes later than that is a first click.
    if (mLastRelease && t - *mLastRelease > kGestureReset) CurrentState = QStringLiteral("Hover");
    if (mPressStart) {
        refreshPressTicks();
        mPressStart.reset();
    }
    if (clickSpeed <= kLongestClick) {
        if (CurrentState == QLatin1String("Hover"))
            CurrentState = QStringLiteral("Click");
        else if (CurrentState == QLatin1String("Click"))
            CurrentState = QStringLiteral("DoubleClick");
    } else {
        CurrentState = QStringLiteral("Drag");
    }
    // Two releases within the same tick: something is sending them, not a hand.
    if (mLastRelease && t - *mLastRelease == 0) {
        CurrentState = QStringLiteral("Hover");
        mErrorPauseUntil = t + kErrorPause;
    }
    mGestureIsDrag = CurrentState == QLatin1String("Drag");
    mLastRelease = t;
}

void CatchGlobalSearchText::startCatchText() {
    qCDebug(lcLookup).noquote() << "capture" << (mAccessible ? "starts" : "is not possible here");
    if (!mAccessible) return;
    const quint64 number = ++mCaptureNumber;
    mCatchedText.reset();
    mCaptureStart = mGestureStart;
    mCaptureIsDrag = mGestureIsDrag;
    mWaitingForChange = 0;
    mOldSelection.reset();
    QTimer::singleShot(kSettleMilliseconds, [number] {
        CatchGlobalSearchText& capture = shared();
        if (number == capture.mCaptureNumber) capture.catchSelectByPrimarySelection();
    });
}

void CatchGlobalSearchText::catchSelectByPrimarySelection() {
    catchSelectByPrimarySelection(Look::first);
}

void CatchGlobalSearchText::endCapture() {
    mWaitingForChange = 0;
    mOldSelection.reset();
    ++mEndedCaptures;
}

bool CatchGlobalSearchText::isTaken(const Selection& selection) const {
    return selection.ownerSerial ? selection.ownerSerial == mTakenSerial
                                 : mTakenText && *mTakenText == selection.text;
}

void CatchGlobalSearchText::takeSelection(const Selection& selection) {
    mTakenSerial = selection.ownerSerial;
    mTakenText = selection.text;
    mCatchedText = selection.text;
    endCapture();
    if (isBlank(selection.text)) return;
    const QString text = selection.text;
    platform::dispatchMain([text] { EXSearchWindow::handleCatchWordWithWordString(text); });
}

void CatchGlobalSearchText::decideWithoutChange(const Selection& selection) {
    // A drag that selected nothing moved something else (a file, a window): the selection is
    // not its word.
    if (mCaptureIsDrag) {
        qCDebug(lcLookup).noquote() << "a drag that selected nothing; no word caught";
        endCapture();
        return;
    }
    if (isTaken(selection)) {
        endCapture();
        return;
    }
    takeSelection(selection);
}

void CatchGlobalSearchText::selectionOwnerChanged() {
    if (!mWaitingForChange || mWaitingForChange != mCaptureNumber) return;
    mWaitingForChange = 0;
    catchSelectByPrimarySelection(Look::afterChange);
}

void CatchGlobalSearchText::catchSelectByPrimarySelection(Look look) {
    if (!selectionReader()) return;
    const quint64 number = mCaptureNumber;
    selectionReader()([number, look](std::optional<Selection> selection) {
        // The object may have been remade (tests) or a newer capture may have begun.
        CatchGlobalSearchText& capture = shared();
        if (number != capture.mCaptureNumber) return;
        if (!selection) {
            qCDebug(lcLookup).noquote() << "no selected text to read";
            if (look == Look::afterChange && capture.mOldSelection) {
                const Selection old = *capture.mOldSelection;
                capture.decideWithoutChange(old);
            } else {
                capture.endCapture();
            }
            return;
        }
        qCDebug(lcLookup).noquote() << "selection read:" << selection->text.left(80) << "owner serial"
                                    << selection->ownerSerial.value_or(0);
        if (selection->ownerSerial && capture.mCaptureStart) {
            // The owner's change and the gesture are on one clock: a selection taken after the
            // gesture began is its word.
            const bool fresh =
                selection->ownerChangedAt &&
                qint32(*selection->ownerChangedAt - quint32(quint64(*capture.mCaptureStart))) >= 0;
            if (fresh) {
                capture.takeSelection(*selection);
                return;
            }
            if (look == Look::first) {
                capture.mOldSelection = selection;
                capture.mWaitingForChange = number;
                QTimer::singleShot(kChangeWaitMilliseconds, [number] {
                    CatchGlobalSearchText& again = shared();
                    if (number != again.mCaptureNumber || again.mWaitingForChange != number) return;
                    again.mWaitingForChange = 0;
                    const Selection old = *again.mOldSelection;
                    again.decideWithoutChange(old);
                });
                return;
            }
            capture.decideWithoutChange(*selection);
            return;
        }
        // Without the time of the change: the selection the last capture took is not a new word
        // (a double click where nothing can be selected leaves the old selection in place).
        if (capture.isTaken(*selection)) {
            // A slow program may take the selection only a little later: one more look.
            if (look == Look::first)
                QTimer::singleShot(kSecondLookMilliseconds, [number] {
                    CatchGlobalSearchText& again = shared();
                    if (number == again.mCaptureNumber) again.catchSelectByPrimarySelection(Look::second);
                });
            else
                capture.endCapture();
            return;
        }
        capture.takeSelection(*selection);
    });
}

bool CatchGlobalSearchText::checkAccess() {
    const bool was = mAccessible;
    mAccessible = accessChecker() && accessChecker()();
    if (!mAccessible && (was || !mAccessReported)) {
        qCWarning(lcLookup).noquote()
            << "the screen-word capture needs an X11 display with XInput 2 (on Wayland: XWayland, "
               "QT_QPA_PLATFORM=xcb); captures do nothing";
    }
    mAccessReported = true;
    return mAccessible;
}

} // namespace lumi
