// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/MioColor.h"

namespace lumi {

// Channels are fractions from 0 to 1, not bytes from 0 to 255; without a fourth argument the
// colour is opaque.
static QColor rgba(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(r, g, b, a);
}

// CurveMemoColors is const, so it has to be filled in the initializer list; the plain members can
// be assigned in the body.
MioColor::MioColor()
    : CurveMemoColors{{"memo_start", rgba(0, 0.64, 1)},
                      {"memo_known", rgba(0.19, 0.83, 0.85)},
                      {"memo_familiar", rgba(0.22, 0.87, 0.61)},
                      {"memo_danger", rgba(1, 0.35, 0.19)},
                      {"memo_untracked", rgba(0.57, 0.58, 0.63)}} {
    MainColor = rgba(0.25, 0.8, 0.53);
    SecondaryColor = rgba(0.24, 0.55, 0.86);
    ThirdColor = rgba(0.93, 0.42, 0.3);
    FilterC = rgba(0.99, 0.44, 0.28);
    FilterB = rgba(0.34, 0.62, 0.99);
    // Same value as MainColor but written out separately, so a change to one does not carry over
    // to the other.
    FilterA = rgba(0.25, 0.8, 0.53);
    FilterX = rgba(1, 1, 1);
    DarkButtonBackColor = rgba(0, 0, 0, 0.8);
    SmokeWhite = rgba(0.93, 0.93, 0.93);
}

// The reference is not const: a colour changed through it changes for every user of the instance.
MioColor& MioColor::shared() {
    static MioColor instance; // thread-safe one-time creation
    return instance;
}

const QColor& MioColor::blur_color() {
    static const QColor c = rgba(0.87, 0.86, 0.87);
    return c;
}

// Black at a tenth of full opacity, so a line darkens what lies under it instead of painting a
// fixed grey.
const QColor& MioColor::line_color() {
    static const QColor c = rgba(0, 0, 0, 0.1);
    return c;
}

} // namespace lumi
