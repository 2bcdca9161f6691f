// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/CatchGlobalSearchText.h"

#include "lookup/EXSearchWindow.h"
#include "platform/Dispatch.h"
#include "tools/Extensions.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <memory>

namespace lumi {

static constexpr qint64 kLongestClick = 300; // ticks of a click; longer is a drag
static constexpr qint64 kGestureReset = 500; // ticks after a release that end a gesture
static constexpr qint64 kErrorPause = 400;   // 4 ticks of a 0.1 s timer

static std::unique_ptr<CatchGlobalSearchText>& instance() {
    static std::unique_ptr<CatchGlobalSearchText> p;
    return p;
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
    return mClock();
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
}

void CatchGlobalSearchText::finishListenMouseEvent() {
    const qint64 t = now();
    if (mPressStart) {
        refreshPressTicks();
        mPressStart.reset();
    } else if (mLastRelease && t - *mLastRelease > kGestureReset) {
        CurrentState = QStringLiteral("Hover"); // a release without a seen press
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
    mLastRelease = t;
}

void CatchGlobalSearchText::startCatchText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    QString text = clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : QString();
    if (isBlank(text)) return;
    platform::dispatchMain([text] { EXSearchWindow::handleCatchWordWithWordString(text.trimmed()); });
}

void CatchGlobalSearchText::checkAccess() {}

} // namespace lumi
