// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/StudyListsTable.h"

#include "study/StudyVCor.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace lumi {

// Presents the page's rows as a flat one-column table and paints and edits them. The model holds
// no row data: it asks the page each time and remembers only the row and list counts last shown,
// to choose between a repaint and a reset. The delegate fetches the same cell content and places
// ring, name and editor through shared rectangle helpers, so painting and editing stay aligned.
StudyListsTableModel::StudyListsTableModel(StudyVCor* page) : QAbstractTableModel(page), mPage(page) {}

int StudyListsTableModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children; a table model must answer 0 for a valid parent.
    return parent.isValid() ? 0 : mPage->numberOfRows();
}

int StudyListsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant StudyListsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return mPage->cellContentForRow(index.row()).listName;
    if (role == Qt::SizeHintRole) return QSize(200, mPage->rows().heightOfRow(index.row()));
    return {};
}

bool StudyListsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    // The page receives the new text without its row, so it must know for itself which list is
    // being renamed.
    mPage->cellTextFieldDidBlurWithSender(value.toString());
    return true;
}

Qt::ItemFlags StudyListsTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the study list being renamed has an editable name.
    const auto path = mPage->convertRowToIndexPathWithRow(index.row());
    // Section 1 rows never become editable; section 0 rows do only while mEditingListID is set.
    if (path && path->section == 0 && mPage->mEditingListID) f |= Qt::ItemIsEditable;
    return f;
}

void StudyListsTableModel::reload() {
    // Same rows: repaint them and keep an open name editor; other rows: reset.
    const int rows = rowCount();
    const qsizetype lists = mPage->rows().studyListCount;
    // The total alone is not enough: going from 3 lists and 2 chapters to 2 lists and 3 chapters
    // keeps 5 rows but moves the section header.
    if (rows == mShownRows && lists == mShownLists) {
        repaintAll();
        return;
    }
    beginResetModel();
    mShownRows = rows;
    mShownLists = lists;
    endResetModel();
}

void StudyListsTableModel::repaintAll() {
    const int n = rowCount();
    // With no rows, index(n - 1, 0) would be invalid, so nothing is emitted.
    if (n > 0) emit dataChanged(index(0, 0), index(n - 1, 0));
}

ListCellDelegate::ListCellDelegate(StudyVCor* page) : QStyledItemDelegate(page), mPage(page) {}

// A header cell has its section title on top and the list line in its bottom 35 pixels, where the
// ring is centred. In a plain cell 35 high the offset is (35 - 22) / 2 = 6.
QRect ListCellDelegate::ringRect(const QRect& cell, bool header) {
    const int side = 22;
    const int top = header ? cell.bottom() - 35 + (35 - side) / 2 : cell.top() + (cell.height() - side) / 2;
    return QRect(cell.left() + 14, top, side, side);
}

QFont ListCellDelegate::numberFont(const QFont& base, int pointSize, const QString& text, const QRect& ring) {
    QFont f = base;
    f.setWeight(QFont::Medium);
    f.setPointSize(pointSize);
    // A count of four digits or more gets smaller until it fits inside the ring's line.
    const int inside = ring.width() - 8; // inside the line, with a pixel of air on each side
    // A font sized in points reports a pixelSize of -1, so the resolved size is the starting
    // point.
    int pixels = QFontInfo(f).pixelSize();
    // The ring is 22 wide, which leaves 14 pixels for the digits. The floor of 4 pixels ends the
    // loop even when the text still does not fit.
    while (pixels > 4 && QFontMetrics(f).horizontalAdvance(text) > inside)
        f.setPixelSize(--pixels);
    return f;
}

// Starts right of the ring and leaves 10 pixels free at the right: a cell 200 wide gives a name
// 144 wide.
QRect ListCellDelegate::nameRect(const QRect& cell, bool header) {
    const int top = header ? cell.bottom() - 35 : cell.top();
    return QRect(cell.left() + 46, top, cell.width() - 56, 35);
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const ListCellContent c = mPage->cellContentForRow(index.row());
    const bool header = c.sectionTitle.has_value();
    const QRect cell = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The current list's row is light grey; the table draws no selection of its own.
    const auto highlighted = mPage->highlightedRow();
    // In a header cell only the list line is highlighted, not the section title above it.
    const QRect rowRect = header ? QRect(cell.left(), cell.bottom() - 34, cell.width(), 35) : cell;
    if (highlighted && *highlighted == index.row())
        painter->fillRect(rowRect, QColor::fromRgbF(0.94, 0.94, 0.94));

    QFont font = option.font;
    if (header) {
        QFont titleFont = font;
        titleFont.setBold(true);
        titleFont.setPointSize(13);
        painter->setFont(titleFont);
        painter->setPen(QColor(60, 60, 60));
        painter->drawText(QRect(cell.left() + 14, cell.top() + 8, cell.width() - 28, 28),
                          Qt::AlignLeft | Qt::AlignVCenter, *c.sectionTitle);
    }
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect name = nameRect(cell, header);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(c.listName, Qt::ElideRight, name.width()));

    const QRect ring = ringRect(cell, header);
    if (c.ringVisible) {
        // The rings of the states, then the grey remainder, clockwise from the top.
        const double r = ring.width() / 2.0 - 2;
        const QRectF circle(ring.center().x() - r + 0.5, ring.center().y() - r + 0.5, 2 * r, 2 * r);
        for (const RingSegment& s : c.ring) {
            // An empty share has equal start and end; drawn, its round caps would still leave a
            // dot.
            if (!s.color.isValid() || s.end <= s.start) continue;
            QPen pen(s.color, 2);
            pen.setCapStyle(Qt::RoundCap);
            painter->setPen(pen);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. So
            // 90 * 16 is the top and a negative span runs clockwise: 0.25 to 0.5 starts at angle 0
            // and spans -1440, down to six o'clock.
            painter->drawArc(circle, qRound(90 * 16 - s.start * 360 * 16),
                             -qRound((s.end - s.start) * 360 * 16));
        }
    }
    painter->setFont(numberFont(font, c.numFontSize, c.numText, ring));
    painter->setPen(QColor(90, 90, 90));
    painter->drawText(ring, Qt::AlignCenter, c.numText);
    painter->restore();
}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Must agree with the model's size hint, since header rows are taller than the others.
    return QSize(200, mPage->rows().heightOfRow(index.row()));
}

QWidget* ListCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    auto* field = new QLineEdit(parent);
    field->setFrame(true);
    field->setObjectName(QStringLiteral("mListNameLabel"));
    return field;
}

void ListCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const bool header = mPage->cellContentForRow(index.row()).sectionTitle.has_value();
    // Four pixels wider at the left and five less at top and bottom, so the field is 25 high
    // within the 35 pixel line.
    editor->setGeometry(nameRect(option.rect, header).adjusted(-4, 5, 0, -5));
}

} // namespace lumi
