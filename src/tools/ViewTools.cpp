// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ViewTools.h"

#include "tools/MioColor.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace lumi {

namespace {

// Moves its window when the left button goes down on the window's background: a press that
// no child took (a child that takes presses, such as a page view, keeps them).
class BackgroundDragMover : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sits on the window itself, so it sees a press only once the children under
        // the mouse have ignored it. Returning false lets normal handling go on.
        if (event->type() != QEvent::MouseButtonPress) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        // The native window handle is null until the window has been created, and the move needs
        // one.
        if (!window || press->button() != Qt::LeftButton || !window->windowHandle()) return false;
        // True consumes the press because the window system now runs the move; where it cannot,
        // false leaves the press to the window.
        return window->windowHandle()->startSystemMove();
    }
};

} // namespace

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

// Each helper owns one marked section of the view's style sheet (background, corners, frame,
// dark tint) and replaces only that section, so the helpers keep each other's style and any
// style the view was given elsewhere. A section set later comes later in the sheet: where two
// set the same property, the last one set wins.
static void setStyleSection(QWidget* view, const QString& section, const QString& declarations) {
    const QString begin = QStringLiteral("/* lumi:%1 */").arg(section);
    const QString end = QStringLiteral("/* /lumi:%1 */").arg(section);
    QString sheet = view->styleSheet();
    if (const qsizetype from = sheet.indexOf(begin); from >= 0) {
        const qsizetype to = sheet.indexOf(end, from);
        // If the end marker is missing, everything from the begin marker onwards goes.
        sheet.remove(from, (to < 0 ? sheet.size() : to + end.size()) - from);
        sheet = sheet.trimmed();
    }
    // Empty declarations leave the section removed, which is how a background is cleared.
    if (!declarations.isEmpty()) {
        if (!sheet.isEmpty()) sheet += QLatin1Char('\n');
        // A parent's sheet also reaches its children, so the rule is bound to the object name. The
        // view must therefore be named before this call, and renaming it later detaches the
        // sections already written.
        sheet += begin + QStringLiteral(" #%1 { %2 } ").arg(view->objectName(), declarations) + end;
    }
    view->setStyleSheet(sheet);
}

// Gives an unnamed view a name made from its address in hexadecimal, which differs between widgets
// alive at the same time. A name already present is kept.
static void ensureName(QWidget* view) {
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("lumi_view_%1").arg(reinterpret_cast<quintptr>(view), 0, 16));
}

// Reads the colour remembered by setBackgroundColor, not what the style or palette paints; none
// when it was never set or was cleared.
std::optional<QColor> backgroundColor(const QWidget* view) {
    if (!view) return std::nullopt;
    const QVariant bg = view->property(kBackgroundProperty);
    if (!bg.isValid()) return std::nullopt;
    return bg.value<QColor>();
}

void setBackgroundColor(QWidget* view, const std::optional<QColor>& color) {
    if (!view) return;
    ensureName(view);
    // An invalid variant removes the property, so backgroundColor answers none again.
    view->setProperty(kBackgroundProperty, color ? QVariant(*color) : QVariant());
    // A plain QWidget paints a style sheet background only with this attribute.
    view->setAttribute(Qt::WA_StyledBackground, true);
    setStyleSection(view, QStringLiteral("background"),
                    color ? QStringLiteral("background-color: %1;").arg(color->name(QColor::HexArgb))
                          : QString());
}

void setCornerWithRadius(QWidget* view, double radius) {
    if (!view) return;
    ensureName(view);
    view->setAttribute(Qt::WA_StyledBackground, true);
    setStyleSection(view, QStringLiteral("corners"), QStringLiteral("border-radius: %1px;").arg(radius));
}

void bringToFront(QWidget* view) {
    if (view && view->parentWidget()) view->raise();
}

void addBorder(QWidget* view, const QColor& color, double width, BorderSide side) {
    if (!view) return;
    // Rounds to whole pixels but never below one: 0.4 gives 1, 1.5 gives 2 and 2.4 gives 2.
    const int w = qMax(1, static_cast<int>(width + 0.5));
    const int W = view->width();
    const int H = view->height();
    // The full frame is a style section, so a second call replaces it. A single side is a child
    // widget instead, and each such call adds another strip.
    if (side == BorderSide::all) {
        ensureName(view);
        view->setAttribute(Qt::WA_StyledBackground, true);
        setStyleSection(view, QStringLiteral("frame"),
                        QStringLiteral("border: %1px solid %2;").arg(w).arg(color.name(QColor::HexArgb)));
        return;
    }
    // Widget coordinates grow downwards: the top strip is at y 0.
    QRect strip;
    switch (side) {
    case BorderSide::left:
        strip = QRect(0, 0, w, H);
        break;
    case BorderSide::right:
        // Measured back from the far edge: in a view 200 wide, a strip of 2 starts at x 198. The
        // view needs its final size before this call.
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
    // A child added to a parent that is already visible stays hidden until shown.
    line->show();
}

void setTintDark(QAbstractButton* button) {
    if (!button) return;
    QFont f = button->font();
    f.setPointSize(12);
    f.setWeight(QFont::Normal);
    button->setFont(f);
    ensureName(button);
    // This section is appended after any frame set before, so its "border: none" hides that frame;
    // a frame added later wins over it.
    setStyleSection(button, QStringLiteral("tint"), QStringLiteral("color: white; border: none;"));
    setBackgroundColor(button, MioColor::shared().DarkButtonBackColor);
}

void tryDisableResize(QWidget* view) {
    if (!view || !view->window()) return;
    QWidget* w = view->window();
    // Freezes the window at the size it has now, so it must be sized first.
    w->setFixedSize(w->size());
}

void tryMakePureCardStyle(QWidget* view) {
    if (!view || !view->window()) return;
    view->window()->setWindowTitle(QString());
}

// Installs one mover as a direct child of the window, which also deletes it. The mover's object
// name serves as the marker that makes repeated calls do nothing, even when they come from
// different views in the same window.
void enbaleDragMove(QWidget* view) {
    if (!view || !view->window()) return;
    QWidget* w = view->window();
    static const char* const kMover = "lumi-background-drag-mover";
    if (w->findChild<QObject*>(QLatin1String(kMover), Qt::FindDirectChildrenOnly)) return;
    auto* mover = new BackgroundDragMover(w);
    mover->setObjectName(QLatin1String(kMover));
    w->installEventFilter(mover);
}

void tryExit(QWidget* view) {
    if (view && view->window()) view->window()->close();
}

void setNacked(QWidget* view) {
    if (!view || !view->window()) return;
    QWidget* w = view->window();
    // CustomizeWindowHint is what lets the title bar buttons be switched off one by one. Changing
    // the flags hides a visible window, so it has to be shown again afterwards.
    w->setWindowFlags(
        (w->windowFlags() | Qt::CustomizeWindowHint) &
        ~(Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
}

} // namespace lumi
