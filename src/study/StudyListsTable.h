// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lists table of the study page: a one-column model over the page's rows and the cell that
// paints a row (section title, list name, word count, memory ring) and edits its name.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>

namespace lumi {

class StudyVCor;

class StudyListsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StudyListsTableModel(StudyVCor* page);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The rows changed (a count was applied).
    void reload();
    // The highlight changed: repaint every row.
    void repaintAll();

private:
    StudyVCor* mPage;
    int mShownRows = 0;
    qsizetype mShownLists = 0;
};

// The cell of a row (the list cell, with its header variant for the first row of a section).
class ListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ListCellDelegate(StudyVCor* page);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The ring's rectangle inside a cell rectangle, and the name's.
    static QRect ringRect(const QRect& cell, bool header);
    static QRect nameRect(const QRect& cell, bool header);
    // The font of the word count drawn inside a ring: the given size, smaller when the count
    // would not fit inside the ring.
    static QFont numberFont(const QFont& base, int pointSize, const QString& text, const QRect& ring);

private:
    StudyVCor* mPage;
};

} // namespace lumi
