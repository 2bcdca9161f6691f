// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small view pieces shared by the windows that Qt does not already give: the rounded, inset row
// background of the result list, a line edit that reports losing the focus, the centred
// one-line text rectangle, a view that swallows mouse releases, a border frame and a helper
// that lays a view over its parent with insets.
#include <QColor>
#include <QLineEdit>
#include <QMargins>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

namespace lumi {

// The row's bounds inset by 8 left and right and 5 top and bottom; corners of radius 5.
QRectF roundedRowRect(const QRectF& rowBounds);
constexpr double kRowCornerRadius = 5;

// Draws a selected row as a rounded, inset rectangle of MioColor's SmokeWhite instead of the
// style's selection (nothing extra when the view has no selection).
class RowViewSelected : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The word list's table.
class WordTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
};

class MyTextField;
class MyTextFieldDelegate {
public:
    virtual ~MyTextFieldDelegate() = default;
    virtual void myTextFieldDidResignFirstResponder(MyTextField* textField) = 0;
};

// A line edit that tells its delegate when it loses the focus.
class MyTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    MyTextFieldDelegate* myDelegate = nullptr;

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

class MyTextFieldCell {
public:
    // The rectangle in which a 22-point line of text sits in the vertical middle of the bounds.
    static QRectF drawingRectForBounds(const QRectF& bounds);
};

// A view that swallows mouse releases.
class MyNSView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class UITools {
public:
    struct BorderLayer {
        QColor borderColor;
        double borderWidth = 0;
        QRectF frame;
    };
    // A light grey frame of width 1 around the view's frame (the side is not used).
    BorderLayer MakeBorderBySideAndViewInView(const QWidget* view, const QString& side) const;
};

// Lays the view over its parent with the insets; false (and nothing changed) without a parent.
bool fillSuperView(QWidget* view, const QMargins& insets);

} // namespace lumi
