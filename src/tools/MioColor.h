// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The named colours of the interface and one colour per memory state.
#include <QColor>
#include <QHash>
#include <QString>

namespace lumi {

class MioColor {
public:
    static MioColor& shared();
    static const QColor& blur_color();
    static const QColor& line_color();

    QColor MainColor;
    QColor SecondaryColor;
    QColor ThirdColor;
    QColor FilterA;
    QColor FilterB;
    QColor FilterC;
    QColor FilterX;
    QColor DarkButtonBackColor;
    QColor SmokeWhite;
    // "memo_start", "memo_known", "memo_familiar", "memo_danger", "memo_untracked".
    const QHash<QString, QColor> CurveMemoColors;

    // The colour of a memory state; none (an invalid colour) for another text.
    QColor curveMemoColor(const QString& state) const { return CurveMemoColors.value(state); }

private:
    MioColor();
};

} // namespace lumi
