// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A short message shown over a widget for a few seconds, then faded out. It is drawn above
// everything else in the widget's window, also above what is raised or added there later.
#include <QString>

class QLabel;
class QWidget;

namespace lumi::platform {

class Toast {
public:
    static constexpr int kDefaultDurationMs = 2500;
    // Shows the text centred near the bottom of the widget; nothing happens without a widget.
    static void showMessage(QWidget* over, const QString& text, int durationMs = kDefaultDurationMs);
    // The text of the toast currently shown over the widget, if any (for tests).
    static QString currentText(QWidget* over);
    // The toast currently shown over the widget, if any (for tests).
    static QLabel* currentToast(QWidget* over);
};

} // namespace lumi::platform
