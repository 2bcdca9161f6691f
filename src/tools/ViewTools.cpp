// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ViewTools.h"

#include "tools/MioColor.h"

#include <QAbstractButton>
#include <QWidget>

namespace lumi {

QString borderSideText(BorderSide side) {
    switch (side) {
    case BorderSide::left:
        return QStringLiteral("left");
    case BorderSide::right:
        return QStringLiteral("right");
    case BorderSide::top:
        return QStringLiteral("top");
    case BorderSide::botttom:
        return QStringLiteral("bottom");
    case BorderSide::all:
        return QStringLiteral("all");
    }
    return {};
}

static const char* kBackgroundProperty = "lumiBackgroundColor";
static const char* kRadiusProperty = "lumiCornerRadius";

static void applyStyle(QWidget* view) {
    QString css;
    const QVariant bg = view->property(kBackgroundProperty);
    if (bg.isValid())
        css += QStringLiteral("background-color: %1;").arg(bg.value<QColor>().name(QColor::HexArgb));
    const QVariant radius = view->property(kRadiusProperty);
    if (radius.isValid()) css += QStringLiteral("border-radius: %1px;").arg(radius.toDouble());
    view->setAttribute(Qt::WA_StyledBackground, true);
    view->setStyleSheet(css.isEmpty() ? QString()
                                      : QStringLiteral("#%1 { %2 }").arg(view->objectName(), css));
}

static void ensureName(QWidget* view) {
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("lumi_view_%1").arg(reinterpret_cast<quintptr>(view), 0, 16));
}

std::optional<QColor> backgroundColor(const QWidget* view) {
    if (!view) return std::nullopt;
    const QVariant bg = view->property(kBackgroundProperty);
    if (!bg.isValid()) return std::nullopt;
    return bg.value<QColor>();
}

void setBackgroundColor(QWidget* view, const std::optional<QColor>& color) {
    if (!view) return;
    ensureName(view);
    view->setProperty(kBackgroundProperty, color ? QVariant(*color) : QVariant());
    applyStyle(view);
}

void setCornerWithRadius(QWidget* view, double radius) {
    if (!view) return;
    ensureName(view);
    view->setProperty(kRadiusProperty, radius);
    applyStyle(view);
}

void bringToFront(QWidget* view) {
    if (view && view->parentWidget()) view->raise();
}

void addBorder(QWidget* view, const QColor& color, double width, BorderSide side) {
    if (!view) return;
    const int w = qMax(1, static_cast<int>(width + 0.5));
    const int W = view->width();
    const int H = view->height();
    if (side == BorderSide::all) {
        ensureName(view);
        view->setStyleSheet(QStringLiteral("#%1 { border: %2px solid %3; }")
                                .arg(view->objectName())
                                .arg(w)
                                .arg(color.name(QColor::HexArgb)));
        return;
    }
    // Widget coordinates grow downwards: the top strip is at y 0.
    QRect strip;
    switch (side) {
    case BorderSide::left:
        strip = QRect(0, 0, w, H);
        break;
    case BorderSide::right:
        strip = QRect(W - w, 0, w, H);
        break;
    case BorderSide::top:
        strip = QRect(0, 0, W, w);
        break;
    case BorderSide::botttom:
        strip = QRect(0, H - w, W, w);
        break;
    case BorderSide::all:
        break;
    }
    auto* line = new QWidget(view);
    line->setGeometry(strip);
    setBackgroundColor(line, color);
    line->show();
}

void setTintDark(QAbstractButton* button) {
    if (!button) return;
    QFont f = button->font();
    f.setPointSize(12);
    f.setWeight(QFont::Normal);
    button->setFont(f);
    ensureName(button);
    button->setStyleSheet(
        QStringLiteral("#%1 { color: white; border: none; background-color: %2; }")
            .arg(button->objectName(), MioColor::shared().DarkButtonBackColor.name(QColor::HexArgb)));
}

void tryDisableResize(QWidget* view) {
    if (!view || !view->window()) return;
    QWidget* w = view->window();
    w->setFixedSize(w->size());
}

void tryMakePureCardStyle(QWidget* view) {
    if (!view || !view->window()) return;
    view->window()->setWindowTitle(QString());
}

void tryExit(QWidget* view) {
    if (view && view->window()) view->window()->close();
}

void setNacked(QWidget* view) {
    if (!view || !view->window()) return;
    QWidget* w = view->window();
    w->setWindowFlags(
        (w->windowFlags() | Qt::CustomizeWindowHint) &
        ~(Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
}

} // namespace lumi
