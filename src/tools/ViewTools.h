// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers on widgets, buttons and windows shared by the program's views.
#include <QColor>
#include <QString>
#include <optional>

class QAbstractButton;
class QWidget;

namespace lumi {

enum class BorderSide { left, right, top, botttom, all };
QString borderSideText(BorderSide side); // "left", "right", "top", "bottom", "all"

std::optional<QColor> backgroundColor(const QWidget* view);
void setBackgroundColor(QWidget* view, const std::optional<QColor>& color);
void setCornerWithRadius(QWidget* view, double radius);
void bringToFront(QWidget* view);
// A strip of the colour along one side (not following later size changes), or a frame for all.
void addBorder(QWidget* view, const QColor& color, double width, BorderSide side);
// White 12 pt text on the palette's dark button colour, borderless.
void setTintDark(QAbstractButton* button);
void tryDisableResize(QWidget* view);
void tryMakePureCardStyle(QWidget* view);
// Lets the user move the view's window by dragging its background (once per window).
void enbaleDragMove(QWidget* view);
void tryExit(QWidget* view);
void setNacked(QWidget* view);

} // namespace lumi
