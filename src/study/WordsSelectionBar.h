// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The selection bar of the word list and its batch actions: copy or move the selected words to
// another list, remove them from the current list, set their memory mark. The word list owns the
// selection (row numbers of its displayed words) and hands it over through WordsSelection.
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QVariantAnimation;

namespace lumi {

class Word;

// What the word list provides to the bar; installed once the word list exists.
struct WordsSelection {
    // The selected words in the order they were picked (rows past the end left out).
    std::function<QList<Word*>()> getSelectedWords;
    // Empties the selection and reloads the cards (they lose their marks).
    std::function<void()> clearSelection;
    // The selection mode of the word list turns on or off with the bar.
    std::function<void(bool on)> setSelectionMode;
    // The current list's identifier ("LIST_ALL", … or the list's unico_id); empty: the bar
    // works it out from the current index path.
    std::function<QString()> getCurrentListUnicoID;
};

class WordsSelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit WordsSelectionBar(QWidget* parent = nullptr);

    void setSelection(WordsSelection selection);
    const WordsSelection& selection() const { return mSelection; }

    static constexpr int kBarHeight = 58;
    bool mShowingSelectionView = false;
    // The batch action chosen last: "COPYTO" or "MOVETO".
    QString mActionType = QStringLiteral("COPYTO");
    QPushButton* mCopyButton = nullptr;
    QPushButton* mMoveButton = nullptr;
    QPushButton* mDeleteButton = nullptr;
    QPushButton* mMarkButton = nullptr;
    QPushButton* mHideSelectionContainerButton = nullptr;
    // "已选择N个单词": the number of selected words.
    QLabel* mCountLabel = nullptr;
    // The menu popped up last (the target or the mark menu).
    QPointer<QMenu> mPoppedMenu;

    void showSelectionContainer();
    void hideSelectionContainer();
    // True when a word is selected; otherwise the empty-selection alert and false.
    bool hasSelection();
    QList<Word*> getSelectedWords() const;
    // Shows the number of selected words again (the word list calls it when its selection changes).
    void updateCount();

    void clickComfirmBatchActionWithSender(QPushButton* sender);
    void clickComfirmBatchActionItemWithSender(const QString& targetListID);
    void clickComfirmDeleteWithSender();
    void clickComfirmBatchMarkWithSender(QPushButton* sender);
    void clickComfirmBatchMarkItemWithSender(const QString& identifier);

    // After one word's memory mark: toasts whether the word stays under the memory filter.
    static void checkVisibilyByWordString(const QString& wordString, const QString& memoType,
                                          QWidget* over = nullptr);
    // The current list's identifier from the current index path.
    static QString currentListUnicoID();

private:
    static void callEmptySelectionAlert();
    void popUpMenu(QMenu* menu, QPushButton* sender);
    void animateTo(int height);

    WordsSelection mSelection;
    QVariantAnimation* mAnimation = nullptr;
};

} // namespace lumi
