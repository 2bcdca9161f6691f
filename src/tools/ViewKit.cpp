// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ViewKit.h"

#include "tools/MioColor.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumi {

// Supplies small widget behaviours that work independently: painting a selected row, reporting
// lost focus, centring a text line, absorbing mouse releases and filling a parent. The row painter
// uses this inset rectangle, which turns a 300 by 40 row into 284 by 30 starting at (8, 5). No
// state is shared between the pieces.
QRectF roundedRowRect(const QRectF& b) {
    return b.adjusted(8, 5, -8, -5);
}

void RowViewSelected::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    const bool selected = opt.state & QStyle::State_Selected;
    // Without the selected state the base delegate draws the cell as unselected, so the style's
    // own highlight does not cover the rounded rectangle.
    opt.state &= ~QStyle::State_Selected;
    const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
    if (selected && (!view || view->selectionMode() != QAbstractItemView::NoSelection)) {
        // The whole row's rounded rectangle, drawn once under the first column.
        QRectF row = opt.rect;
        if (view) row = QRectF(0, opt.rect.top(), view->viewport()->width(), opt.rect.height());
        if (index.column() == 0) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(roundedRowRect(row), kRowCornerRadius, kRowCornerRadius);
            painter->fillPath(path, MioColor::shared().SmokeWhite);
            painter->restore();
        }
    }
    QStyledItemDelegate::paint(painter, opt, index);
}

void MyTextField::focusOutEvent(QFocusEvent* event) {
    // The line edit finishes its own focus handling before the delegate hears of it. The delegate
    // is not owned and must outlive the field or be reset to null.
    QLineEdit::focusOutEvent(event);
    if (myDelegate) myDelegate->myTextFieldDidResignFirstResponder(this);
}

QRectF MyTextFieldCell::drawingRectForBounds(const QRectF& bounds) {
    // Only the size of the bounds counts, since the result starts at x 0: a height of 40 gives y
    // 9.
    return QRectF(0, (bounds.height() - 22) / 2, bounds.width(), 22);
}

void MyNSView::mouseReleaseEvent(QMouseEvent* event) {
    // Accepting the event keeps it from travelling on to the parent widget.
    event->accept();
}

UITools::BorderLayer UITools::MakeBorderBySideAndViewInView(const QWidget* view, const QString&) const {
    BorderLayer layer;
    layer.borderColor = QColor(Qt::lightGray);
    layer.borderWidth = 1;
    if (view) layer.frame = QRectF(-1, -1, view->width(), view->height() + 2);
    return layer;
}

bool fillSuperView(QWidget* view, const QMargins& insets) {
    if (!view || !view->parentWidget()) return false;
    QWidget* parent = view->parentWidget();
    auto* grid = qobject_cast<QGridLayout*>(parent->layout());
    if (!grid) {
        if (parent->layout()) return false; // another layout owns the parent
        grid = new QGridLayout(parent);
        grid->setSpacing(0);
    }
    // The insets belong to the whole grid, so with several views in the same parent the last call
    // decides for all of them. They share cell (0, 0) and lie on top of each other.
    grid->setContentsMargins(insets);
    grid->addWidget(view, 0, 0);
    return true;
}

} // namespace lumi
