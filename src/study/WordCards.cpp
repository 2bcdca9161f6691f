// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordCards.h"

#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/Appunto.h"
#include "data/modern/Word.h"
#include "study/WordListRules.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsVCor.h"
#include "tools/MioColor.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace lumi {

namespace {
// Both paint and sizeHint take these off the row width to get the text width, and the two must
// agree or a card is measured for other line breaks than it is painted with. A row 400 wide leaves
// 400 - 2*10 - 34 - 2*5 = 336 for the text.
constexpr int kCardMarginX = 10;
constexpr int kCardMarginY = 4;
constexpr int kTextPadding = 5; // inside the card, around the text
constexpr int kMarkWidth = 34;  // the strip on the right that holds the memory mark
// The height a row has until it is measured (a card of a word and a one-line meaning), and how
// far below the view rows are measured ahead.
constexpr int kEstimatedRowHeight = 61;
// Rows this far below the bottom edge already have their true height when a short scroll brings
// them in, so they do not jump from the estimate.
constexpr int kMeasuredBelow = 200;
const QColor kNoteColor = QColor::fromRgbF(0.53, 0.53, 0.53, 1);

QFont fontOf(int size, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}
} // namespace

// The first call gets an empty note table and so leaves the note blank; noteText then searches the
// whole note list for this one word. For many words, build firstNotes once and use the other
// overload.
CardText CardText::ofWord(const Word* word) {
    CardText card = ofWord(word, {});
    card.note = WordListRules::noteText(word->word_string(), StudyDataController::shared().allAppuntis);
    return card;
}

// Everything is copied out of the word here, including its memory state, so a later change to the
// word does not show until its card is made again. Without a word list holder the meaning is kept
// in full, whatever the option says.
CardText CardText::ofWord(const Word* word, const QHash<QString, QString>& firstNotes) {
    CardText card;
    card.word = word->word_string().value_or(QString());
    const bool shortOn =
        WordsVCor::holder() && WordsOptionsPopVCor::shortMean() == Settings::Value::short_mean_on;
    card.meaning = WordListRules::shortMean(word->word_key().value_or(QString()), shortOn);
    card.note = firstNotes.value(card.word);
    card.memoType = Curve::curveFindMemoTypeWithWord(word);
    return card;
}

// One pass over all notes, where the first note met for a word wins. A first note with empty text
// still takes the entry, so a later note of the same word does not replace it; noteText behaves
// the same way.
QHash<QString, QString> CardText::firstNotes() {
    QHash<QString, QString> notes;
    const QList<Appunto*>& all = StudyDataController::shared().allAppuntis;
    for (const Appunto* note : all) {
        const auto parent = note->parent_word();
        if (!parent || notes.contains(*parent)) continue;
        // noteText gets a list of just this note, so its parent check passes at once and only its
        // line clean-up does any work.
        notes.insert(*parent, WordListRules::noteText(parent, {const_cast<Appunto*>(note)}));
    }
    return notes;
}

// sizeHint measures with this method and paint draws with it, so any change of font or spacing
// here reaches both. The document is cleared first and may be passed in used.
void CardText::fillDocument(QTextDocument& document, qreal width) const {
    document.clear();
    document.setDocumentMargin(0);
    document.setTextWidth(width);
    QTextCursor cursor(&document);
    QTextBlockFormat main;
    main.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(main);
    QTextCharFormat wordFormat;
    wordFormat.setFont(fontOf(15, QFont::Bold));
    cursor.insertText(word, wordFormat);
    QTextCharFormat meanFormat;
    meanFormat.setFont(fontOf(14, QFont::Normal));
    // An empty meaning splits into one empty string, so the card still gets a blank line under the
    // word.
    const QStringList meanLines = meaning.split(QLatin1Char('\n'));
    for (const QString& line : meanLines) {
        cursor.insertBlock(main);
        cursor.insertText(line, meanFormat);
    }
    if (note.isEmpty()) return;
    QTextBlockFormat noteBlock;
    noteBlock.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
    QTextCharFormat noteFormat;
    noteFormat.setFont(fontOf(12, QFont::Normal));
    noteFormat.setForeground(kNoteColor);
    cursor.insertBlock(noteBlock); // the blank line before the note
    for (const QString& line : note.split(QLatin1Char('\n'))) {
        cursor.insertBlock(noteBlock);
        cursor.insertText(line, noteFormat);
    }
}

// A valid parent means the children of a cell, which a flat table does not have.
int WordCardsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mWords.size());
}
int WordCardsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}
// Only the word's text is served through roles. The delegate takes the rest of the card straight
// from cardAt.
QVariant WordCardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= mCards.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return mCards.at(index.row()).word;
    return {};
}
Word* WordCardsModel::wordAt(int row) const {
    return row >= 0 && row < mWords.size() ? mWords.at(row) : nullptr;
}
// The pointer leads into mCards and is good only until the next reload, which clears that list; do
// not keep it.
const CardText* WordCardsModel::cardAt(int row) const {
    return row >= 0 && row < mCards.size() ? &mCards.at(row) : nullptr;
}

// Words and cards are replaced together inside the reset, so row n of one list belongs to row n of
// the other whenever a view asks. The note table is built once before the loop, which saves a
// search through all notes for each word. The modelReset signal at the end makes WordCardsTable
// measure its rows afresh.
void WordCardsModel::reload() {
    beginResetModel();
    mWords = WordsVCor::ruled_words_in_the_list();
    const QHash<QString, QString> notes = CardText::firstNotes();
    mCards.clear();
    mCards.reserve(mWords.size());
    for (const Word* w : mWords)
        mCards.append(CardText::ofWord(w, notes));
    endResetModel();
}

// A row of 400 by 61 gives a card of 380 by 53.
QRect WordCardDelegate::cardRect(const QRect& rowRect) {
    return rowRect.adjusted(kCardMarginX, kCardMarginY, -kCardMarginX, -kCardMarginY);
}

// QRect::right() is the last pixel inside, hence the + 1: with the row at x 0 and 400 wide, the
// card spans 10 to 389 and the strip 356 to 389. The strip has the card's full height, so the area
// that takes a press is much larger than the painted mark.
QRect WordCardDelegate::memoMarkRect(const QRect& rowRect) {
    const QRect card = cardRect(rowRect);
    return QRect(card.right() - kMarkWidth + 1, card.top(), kMarkWidth, card.height());
}

void WordCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Painting reads only the card made at the last reload, never the word object itself.
    const auto* model = qobject_cast<const WordCardsModel*>(index.model());
    // The cast needs the view to sit directly on a WordCardsModel; with a proxy model in between
    // it gives null and nothing is painted.
    const CardText* cardText = model ? model->cardAt(index.row()) : nullptr;
    if (!cardText) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 5, 5);
    painter->fillPath(cardPath, Qt::white);

    QTextDocument document;
    cardText->fillDocument(document, card.width() - kMarkWidth - 2 * kTextPadding);
    // The layout draws from the origin, so the painter is moved to the text corner and moved back
    // afterwards, because the mark and the mask below use the view's coordinates.
    painter->translate(card.left() + kTextPadding, card.top() + kTextPadding);
    QAbstractTextDocumentLayout::PaintContext context;
    // This colour serves the word and the meaning, which set none of their own; the note keeps its
    // grey.
    context.palette.setColor(QPalette::Text, option.palette.color(QPalette::Text));
    document.documentLayout()->draw(painter, context);
    painter->translate(-(card.left() + kTextPadding), -(card.top() + kTextPadding));

    // An unset showsMemoMark counts as yes. A memory state without a valid colour leaves the strip
    // empty.
    if (!showsMemoMark || showsMemoMark()) {
        const QColor color = MioColor::shared().curveMemoColor(cardText->memoType);
        if (color.isValid()) {
            const QRect strip = memoMarkRect(option.rect);
            const QRect mark(strip.center().x() - 6, strip.top() + 10, 12, 12);
            QPainterPath markPath;
            markPath.addRoundedRect(mark, 5, 5);
            painter->fillPath(markPath, color);
        }
    }
    // The mask comes last so that it darkens the text and the mark along with the card.
    if (isMarked && isMarked(index.row())) painter->fillPath(cardPath, QColor::fromRgbF(0, 0, 0, 0.4));
    painter->restore();
}

// Runs paint's text layout without drawing it and adds back the space around the text. It returns
// a zero size when there is no card, which measureRowsInView skips.
QSize WordCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const WordCardsModel*>(index.model());
    const CardText* cardText = model ? model->cardAt(index.row()) : nullptr;
    if (!cardText) return {0, 0};
    const int rowWidth = option.rect.width() > 0 ? option.rect.width() : 400;
    // The floor of 40 keeps the layout width positive in a very narrow view.
    const qreal textWidth = std::max(40, rowWidth - 2 * kCardMarginX - kMarkWidth - 2 * kTextPadding);
    QTextDocument document;
    cardText->fillDocument(document, textWidth);
    // Rounded up so the last line is not cut: a document 42.3 high gives 43 + 10 + 8 = 61.
    const int height = int(std::ceil(document.size().height())) + 2 * kTextPadding + 2 * kCardMarginY;
    return {rowWidth, std::max(height, 48)};
}

WordCardsTable::WordCardsTable(QWidget* parent) : WordTableView(parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    // Rows are measured as they come into view (see measureRowsInView), not all at each reload.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Keeps the header's own minimum from raising a measured height.
    verticalHeader()->setMinimumSectionSize(1);
    // Rows not yet measured count with this height in the scroll range.
    verticalHeader()->setDefaultSectionSize(kEstimatedRowHeight);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
}

// Opens a gesture whose state the move and release handlers read. A press on the memory mark emits
// no cardPressed, and mOnMark also keeps it from turning into a drag.
void WordCardsTable::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return WordTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // With -1, for a press below the last card, the move and release handlers do nothing.
    mPressRow = index.isValid() ? index.row() : -1;
    mLastRow = mPressRow;
    mDragged = false;
    mOnMark = index.isValid() &&
              WordCardDelegate::memoMarkRect(visualRect(index)).contains(event->position().toPoint());
    if (mPressRow >= 0 && !mOnMark) emit cardPressed(mPressRow);
}

void WordCardsTable::mouseMoveEvent(QMouseEvent* event) {
    if (mPressRow < 0 || mOnMark || !(event->buttons() & Qt::LeftButton)) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The signal goes out only when the pointer enters another row, not for each pixel moved.
    if (!index.isValid() || index.row() == mLastRow) return;
    mLastRow = index.row();
    mDragged = true;
    QList<int> rows;
    // The range is in rising order whichever way the drag goes, and includes the pressed row.
    // Pressing row 5 and moving up to 3 sends 3, 4, 5; moving back to 4 then sends 4, 5.
    for (int r = std::min(mPressRow, mLastRow); r <= std::max(mPressRow, mLastRow); ++r)
        rows.append(r);
    emit cardsDragged(rows);
}

void WordCardsTable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return WordTableView::mouseReleaseEvent(event);
    const int row = mPressRow;
    // The gesture is closed before a signal is emitted, so code that runs in response finds no
    // press pending.
    mPressRow = -1;
    // Once a drag has touched another row there is no click, even if the pointer has come back to
    // the first row.
    if (row < 0 || mDragged) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != row) return;
    if (mOnMark)
        emit memoMarkClicked(row);
    else
        emit cardClicked(row);
}

void WordCardsTable::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    emit cardMenuRequested(index.isValid() ? index.row() : -1, event->globalPos());
}

// Moves the reset handling from the old model to the new one and measures the first rows at once.
// A null model only drops the measurements.
void WordCardsTable::setModel(QAbstractItemModel* model) {
    if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
    WordTableView::setModel(model);
    mMeasured.clear();
    if (!model) return;
    // After the header has taken the new rows (connected after it).
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A reload may bring the same number of rows, which the size check in measureRowsInView
        // would not notice; the old marks would then keep the old heights.
        mMeasured.clear();
        measureRowsInView();
    });
    // The scroll bar outlives the model, so a second setModel would otherwise connect it twice.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &WordCardsTable::measureRowsInView,
            Qt::UniqueConnection);
    measureRowsInView();
}

// Walks down from the top visible row and stops below the view. The mMeasuring flag is needed
// because resizing a row can move the scroll bar, whose signal calls this method again.
void WordCardsTable::measureRowsInView() {
    if (!model() || mMeasuring) return;
    const int rows = model()->rowCount();
    const int width = viewport()->width();
    if (width != mMeasuredWidth || mMeasured.size() != rows) {
        // Heights made for another width or other rows: every row is measured again when seen.
        mMeasuredWidth = width;
        mMeasured = QBitArray(rows);
    }
    if (rows == 0) return;
    mMeasuring = true;
    QHeaderView* header = verticalHeader();
    // With a view 600 high, rows that start above 800 are measured.
    const int bottom = viewport()->height() + kMeasuredBelow;
    int row = header->logicalIndexAt(0);
    if (row < 0) row = 0;
    // The position is read anew for each row because the resize of the row before has just shifted
    // it.
    for (; row < rows && header->sectionViewportPosition(row) < bottom; ++row) {
        if (mMeasured.testBit(row)) continue;
        mMeasured.setBit(row);
        const int height = sizeHintForRow(row);
        if (height > 0 && height != header->sectionSize(row)) header->resizeSection(row, height);
    }
    mMeasuring = false;
}

int WordCardsTable::measuredRowCount() const {
    return int(mMeasured.count(true));
}

void WordCardsTable::resizeEvent(QResizeEvent* event) {
    // If only the height changed, the measured marks stay and just the rows newly uncovered are
    // measured.
    WordTableView::resizeEvent(event);
    // Card heights follow the width.
    measureRowsInView();
}

} // namespace lumi
