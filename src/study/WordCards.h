// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word cards of the word list: the table model over the displayed words, the delegate that
// paints a card (the word in bold, its meaning, the first note in grey, the coloured memory mark
// and the mask of a card marked for batch actions), and the table that turns presses, drags and
// right clicks into the word list's card actions.
#include "tools/ViewKit.h"

#include <QAbstractTableModel>
#include <QBitArray>
#include <QHash>
#include <QStyledItemDelegate>
#include <functional>

class QTextDocument;

namespace lumi {

class Word;

// The card text of a word: word (bold, 15), meaning (14, shortened when asked), the first note
// (grey, 12) after a blank line. Built as text, never as markup: words and notes are the user's.
struct CardText {
    QString word;
    QString meaning;
    QString note;
    QString memoType; // the word's memory state when the card was made
    static CardText ofWord(const Word* word);
    // The same with the first note of every word already looked up.
    static CardText ofWord(const Word* word, const QHash<QString, QString>& firstNotes);
    // Word text → its first note's lines (allAppuntis order).
    static QHash<QString, QString> firstNotes();
    // A document laid out for the width.
    void fillDocument(QTextDocument& document, qreal width) const;
};

class WordCardsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Word* wordAt(int row) const;
    // The card text of the row, made when the rows were loaded.
    const CardText* cardAt(int row) const;
    // Reloads from ruled_words_in_the_list and makes the card texts.
    void reload();

private:
    QList<Word*> mWords;
    QList<CardText> mCards;
};

class WordCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The cards' row marks (batch actions) and whether memory marks are shown.
    std::function<bool(int row)> isMarked;
    std::function<bool()> showsMemoMark;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the card's memory mark (also its menu button) lies in the row's rectangle.
    static QRect memoMarkRect(const QRect& rowRect);
    static QRect cardRect(const QRect& rowRect);
};

class WordCardsTable : public WordTableView {
    Q_OBJECT
public:
    explicit WordCardsTable(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    // Gives the rows in view (and a little below) the height of their cards; the other rows keep
    // an estimate until they come into view.
    void measureRowsInView();
    // How many rows have been measured since the last reload or change of width.
    int measuredRowCount() const;
    // The height of the row's card at the present width.
    using WordTableView::sizeHintForRow;

signals:
    // A press on a row, then the rows from the pressed one to the one under the pointer.
    void cardPressed(int row);
    void cardsDragged(const QList<int>& rows);
    // The press ended on the row it began on without a drag.
    void cardClicked(int row);
    void memoMarkClicked(int row);
    // A right click; row -1 below the last card.
    void cardMenuRequested(int row, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int mPressRow = -1;
    int mLastRow = -1;
    bool mDragged = false;
    bool mOnMark = false;
    QBitArray mMeasured;
    int mMeasuredWidth = -1;
    bool mMeasuring = false;
};

} // namespace lumi
