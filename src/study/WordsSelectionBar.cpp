// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordsSelectionBar.h"

#include "data/StudyDataController.h"
#include "platform/Dispatch.h"
#include "study/StudyPageRules.h"
#include "study/StudyVCor.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsVCor.h"
#include "tools/Alert.h"
#include "tools/MioColor.h"
#include "tools/SupportTools.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVariantAnimation>

namespace lumi {

// Shows a bar of batch actions for the picked words and slides it in and out. It stores no words:
// the callbacks installed by setSelection supply them, clear the selection and switch the
// selection mode, so setSelection comes before the bar is shown. Copy, move and mark share one
// path: hasSelection guards the click, popUpMenu opens a menu, and the chosen entry reads the
// words again, passes them to StudyDataController and clears the selection. Removing words asks in
// a modal alert instead.
WordsSelectionBar::WordsSelectionBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mSelectionContainer"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    auto make = [this, layout](const QString& title, const QString& identifier) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(identifier);
        b->setAccessibleName(identifier);
        b->setCursor(Qt::PointingHandCursor);
        layout->addWidget(b);
        return b;
    };
    // The object name doubles as the action type: clickComfirmBatchActionWithSender copies it into
    // mActionType, and the item handler compares it with "COPYTO" and "MOVETO". Renaming the
    // object would make the chosen target do nothing.
    mCopyButton = make(QStringLiteral("复制到"), QStringLiteral("COPYTO"));
    // Replaces the identifier that make() set, because the target menu takes its title from the
    // button's accessible name.
    mCopyButton->setAccessibleName(QStringLiteral("复制到"));
    mMoveButton = make(QStringLiteral("移动到"), QStringLiteral("MOVETO"));
    mMoveButton->setAccessibleName(QStringLiteral("移动到"));
    mDeleteButton = make(QStringLiteral("移除"), QStringLiteral("DELETE"));
    mMarkButton = make(QStringLiteral("标记"), QStringLiteral("MARK"));
    layout->addStretch(1);
    mCountLabel = new QLabel(this);
    mCountLabel->setObjectName(QStringLiteral("mCountLabel"));
    mCountLabel->setStyleSheet(QStringLiteral("color: #555;"));
    layout->addWidget(mCountLabel);
    mHideSelectionContainerButton =
        make(QStringLiteral("完成"), QStringLiteral("mHideSelectionContainerButton"));
    // setupSelectionContainer: the dark hide button with round corners.
    mHideSelectionContainerButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
                       "font-size: 12px; padding: 4px 12px; }")
            .arg(MioColor::shared().DarkButtonBackColor.name()));
    // A plain QWidget paints no background of its own; with auto fill it uses the palette's Window
    // colour set below.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, MioColor::shared().SmokeWhite);
    setPalette(p);

    connect(mCopyButton, &QPushButton::clicked, this,
            [this] { clickComfirmBatchActionWithSender(mCopyButton); });
    connect(mMoveButton, &QPushButton::clicked, this,
            [this] { clickComfirmBatchActionWithSender(mMoveButton); });
    connect(mDeleteButton, &QPushButton::clicked, this, [this] { clickComfirmDeleteWithSender(); });
    connect(mMarkButton, &QPushButton::clicked, this,
            [this] { clickComfirmBatchMarkWithSender(mMarkButton); });
    connect(mHideSelectionContainerButton, &QPushButton::clicked, this, [this] { hideSelectionContainer(); });

    mAnimation = new QVariantAnimation(this);
    mAnimation->setDuration(200);
    // Each step fixes the minimum and the maximum height together, so the surrounding layout has
    // to follow the slide and gives the space back when the value reaches 0.
    connect(mAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedHeight(v.toInt()); });
    // Hidden until the selection mode starts.
    setFixedHeight(0);
}

void WordsSelectionBar::setSelection(WordsSelection selection) {
    mSelection = std::move(selection);
}

void WordsSelectionBar::animateTo(int height) {
    // Starting from the present height lets a reversal continue without a jump: hiding the bar
    // while it has only grown to 30 runs from 30 to 0, not from 58.
    mAnimation->stop();
    mAnimation->setStartValue(this->height());
    mAnimation->setEndValue(height);
    mAnimation->start();
}

void WordsSelectionBar::showSelectionContainer() {
    mShowingSelectionView = true;
    // A callback that was not installed is an empty std::function, and calling one throws
    // std::bad_function_call; hence the test before each call in this class.
    if (mSelection.setSelectionMode) mSelection.setSelectionMode(true);
    updateCount();
    animateTo(kBarHeight);
}

void WordsSelectionBar::hideSelectionContainer() {
    // The selection is emptied while the mode is still on, then the mode goes off. The reverse
    // order would leave the word list out of selection mode with cards still marked for a moment.
    if (mSelection.clearSelection) mSelection.clearSelection();
    mShowingSelectionView = false;
    if (mSelection.setSelectionMode) mSelection.setSelectionMode(false);
    animateTo(0);
}

QList<Word*> WordsSelectionBar::getSelectedWords() const {
    return mSelection.getSelectedWords ? mSelection.getSelectedWords() : QList<Word*>();
}

// Counts through getSelectedWords, so rows that no longer have a word are left out of the number
// and it matches what a batch action would work on.
void WordsSelectionBar::updateCount() {
    mCountLabel->setText(QStringLiteral("已选择") + QString::number(getSelectedWords().size()) +
                         QStringLiteral("个单词"));
}

void WordsSelectionBar::callEmptySelectionAlert() {
    Alert::showWarningAlertByTitle(QStringLiteral("请选择要操作的单词"),
                                   QStringLiteral("点击单词卡片即可选择哦"), QStringLiteral("好的"));
}

bool WordsSelectionBar::hasSelection() {
    if (!getSelectedWords().isEmpty()) return true;
    callEmptySelectionAlert();
    return false;
}

// Negative sections are the fixed lists; section 0 indexes studyLists and section 1
// studyBookChapters. For example, section 0 with item 2 gives the unico_id of the third study
// list. An item out of range, an unset unico_id or another section gives an empty string.
QString WordsSelectionBar::currentListUnicoID() {
    const IndexPath path = WordsVCor::mCurrentListIndexPath();
    const StudyDataController& model = StudyDataController::shared();
    switch (path.section) {
    case -1:
        return QStringLiteral("LIST_ALL");
    case -2:
        return QStringLiteral("LIST_LEARNING");
    case -3:
        return QStringLiteral("LIST_ISOLATED");
    case 0:
        if (path.item >= 0 && path.item < model.studyLists.size())
            return model.studyLists.at(path.item)->unico_id().value_or(QString());
        break;
    case 1:
        // A chapter carries the identifier of the first word book.
        if (path.item >= 0 && path.item < model.studyBookChapters.size())
            return model.studyBookChapters.at(path.item)->unico_id().value_or(QString());
        break;
    }
    return QString();
}

void WordsSelectionBar::popUpMenu(QMenu* menu, QPushButton* sender) {
    // The earlier menu is deleted through the event loop, since this call may come while that menu
    // is still handling an event. mPoppedMenu is a QPointer and turns null by itself once its menu
    // is destroyed.
    if (mPoppedMenu) mPoppedMenu->deleteLater();
    mPoppedMenu = nullptr;
    // From here the menu belongs to this method: it is either deleted at once or set to delete
    // itself when it closes. Callers must not touch it afterwards.
    if (!SupportTools::menuHasItemToShow(menu)) {
        // No list to offer (none of the language is left): nothing to open.
        delete menu;
        return;
    }
    mPoppedMenu = menu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu opens upwards: its top is placed its own height above the button's top edge, so a
    // menu 200 high starts at y = -200 relative to the button. popup() returns at once, and the
    // choice arrives later through the triggered signals.
    menu->popup(sender->mapToGlobal(QPoint(0, -menu->sizeHint().height())));
}

void WordsSelectionBar::clickComfirmBatchActionWithSender(QPushButton* sender) {
    if (!hasSelection()) return;
    // Remembered here because the menu entry's handler receives only the target list's identifier
    // and must know later whether to copy or to move.
    mActionType = sender->objectName();
    auto* menu = new QMenu(sender->accessibleName(), this);
    menu->setTitle(sender->accessibleName());
    // The word list's own answer is preferred; the static fallback serves a bar whose callback was
    // not installed.
    const QString current =
        mSelection.getCurrentListUnicoID ? mSelection.getCurrentListUnicoID() : currentListUnicoID();
    for (const TargetMenuItem& item :
         targetMenuItems(StudyDataController::shared().allNewAddLists, current)) {
        QAction* a = menu->addAction(item.title);
        // Only a checked item is made checkable, so the others show no check mark and do not
        // toggle when clicked.
        a->setCheckable(item.checked);
        a->setChecked(item.checked);
        a->setEnabled(item.enabled);
        if (!item.enabled) continue;
        a->setData(item.unicoID);
        // The identifier is captured by value because item refers into a temporary list that is
        // gone when the user chooses.
        connect(a, &QAction::triggered, this,
                [this, id = item.unicoID] { clickComfirmBatchActionItemWithSender(id); });
    }
    popUpMenu(menu, sender);
}

void WordsSelectionBar::clickComfirmBatchActionItemWithSender(const QString& targetListID) {
    if (targetListID.isEmpty()) return;
    StudyDataController& model = StudyDataController::shared();
    // Taken as a list before the model is called: a change of the study data can redisplay the
    // word list, and that clears the marked rows.
    const QList<Word*> words = getSelectedWords();
    if (mActionType == QLatin1String("COPYTO"))
        model.copySelectedWordsByTargetListIDWithWords(words, targetListID);
    if (mActionType == QLatin1String("MOVETO"))
        model.moveSelectedWordsByTargetListIDWithWords(words, targetListID);
    if (mSelection.clearSelection) mSelection.clearSelection();
}

void WordsSelectionBar::clickComfirmDeleteWithSender() {
    // The words are taken before the confirmation: a redisplay while it is open empties the
    // selection, and the user confirmed these words.
    const QList<Word*> words = getSelectedWords();
    // Uses the list already taken instead of hasSelection, so the check and the removal see the
    // same words.
    if (words.isEmpty()) return callEmptySelectionAlert();
    Alert::Spec spec;
    spec.informativeText = QStringLiteral("确认从当前列表移除选择单词?");
    spec.style = Alert::Style::Warning;
    spec.buttons = {QStringLiteral("确认删除"), QStringLiteral("取消")};
    if (Alert::runModal(spec) != Alert::kFirstButton) return;
    StudyDataController& model = StudyDataController::shared();
    model.archiveSelectedWordsWithWords(words);
    if (mSelection.clearSelection) mSelection.clearSelection();
}

void WordsSelectionBar::clickComfirmBatchMarkWithSender(QPushButton* sender) {
    if (!hasSelection()) return;
    auto* menu = new QMenu(QStringLiteral("将选中单词标记为"), this);
    for (const MarkMenuItem& item : markMenuItems()) {
        // The separator goes directly before the "memo_update" entry, setting it apart from the
        // entries that assign a fixed mark.
        if (item.identifier == QLatin1String("memo_update")) SupportTools::addSeparatorWithMenu(menu, true);
        QAction* a = menu->addAction(item.title);
        a->setData(item.identifier);
        connect(a, &QAction::triggered, this,
                [this, id = item.identifier] { clickComfirmBatchMarkItemWithSender(id); });
    }
    popUpMenu(menu, sender);
}

void WordsSelectionBar::clickComfirmBatchMarkItemWithSender(const QString& identifier) {
    StudyDataController& model = StudyDataController::shared();
    if (!identifier.isEmpty()) {
        const QList<Word*> words = getSelectedWords();
        // "memo_update" passes a step of 1 to the memo update; any other identifier is itself the
        // mark to set.
        if (identifier == QLatin1String("memo_update"))
            model.updateMemoByWords(words, 1);
        else
            model.remarkWordsByWords(words, identifier);
    }
    // Runs for an empty identifier too: the words stay unchanged, but the selection is still
    // cleared.
    if (mSelection.clearSelection) mSelection.clearSelection();
}

void WordsSelectionBar::checkVisibilyByWordString(const QString& wordString, const QString& memoType,
                                                  QWidget* over) {
    // The text is worked out against the memory filter as it is now, so this must be called after
    // the mark has been changed. Without a widget in over, the toast is shown on the current word
    // list view.
    const QString text = visibilityNoticeText(wordString, memoType, WordsOptionsPopVCor::curveMemos());
    QWidget* view = over ? over : static_cast<QWidget*>(WordsVCor::holder());
    SupportTools::showToastByMessage(text, view);
}

} // namespace lumi
