// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// View transparency and short animations. Tests switch animations off so that the end values
// apply at once.
#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace lumi {

class ViewAnimator {
public:
    // 0 (invisible, still laid out) to 1 (opaque).
    static void setAlpha(QWidget* view, double alpha);
    static double alpha(const QWidget* view);

    // Animates a number from its current value to the target over the seconds, calling the
    // setter with each step (and with the target at the end). A new animation of the same
    // owner and name replaces the running one.
    static void animate(QObject* owner, const QString& name, double from, double to, double seconds,
                        std::function<void(double)> setter);

    static bool animationsEnabled();
    static void setAnimationsEnabled(bool enabled);
};

} // namespace lumi
