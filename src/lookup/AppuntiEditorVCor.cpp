// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/AppuntiEditorVCor.h"
#include "lookup/LookupLog.h"

#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "data/modern/List.h"
#include "lookup/ListMembershipMenu.h"
#include "lookup/SearchDetagliVCor.h"
#include "tools/Alert.h"
#include "tools/SupportTools.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumi {

void AppuntiEditorVCor::registerStoryBoardController() {
    SupportTools::registerStoryBoardController(kIdentifier, [] { return new AppuntiEditorVCor(); });
    SearchDetagliVCor::setAppuntiEditorOpener(
        [](SearchDetagliVCor* context, const QString& word, const QString& key) {
            showUPWithContext(context, word, key, nullptr);
        });
}

AppuntiEditorVCor::AppuntiEditorVCor() {
    setWindowTitle(QStringLiteral("笔记"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 320);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* wrapper = new QWidget(this);
    wrapper->setAutoFillBackground(true);
    QPalette p = wrapper->palette();
    p.setColor(QPalette::Window, Qt::white);
    wrapper->setPalette(p);
    theContentWrapperView = wrapper;
    outer->addWidget(wrapper);

    auto* layout = new QVBoxLayout(wrapper);
    auto* indice = new QLabel(wrapper);
    indice->setTextFormat(Qt::PlainText); // a headword is text, never markup
    indice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = indice->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    indice->setFont(big);
    theIndiceLabel = indice;
    layout->addWidget(indice);

    auto* mean = new QLineEdit(wrapper);
    mean->setPlaceholderText(QStringLiteral("释义"));
    mean->setFrame(false);
    theMeanTextField = mean;
    layout->addWidget(mean);

    auto* note = new QPlainTextEdit(wrapper);
    note->setPlaceholderText(QStringLiteral("笔记"));
    theAppuntiTextView = note;
    layout->addWidget(note, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    theCancelButton = new QPushButton(QStringLiteral("取消"), wrapper);
    theSaveButton = new QPushButton(QStringLiteral("保存"), wrapper);
    theSaveButton->setDefault(true);
    buttons->addWidget(theCancelButton);
    buttons->addWidget(theSaveButton);
    layout->addLayout(buttons);
    connect(theCancelButton, &QPushButton::clicked, this, [this] { clickCancelWithSender(); });
    connect(theSaveButton, &QPushButton::clicked, this,
            [this] { clickSaveAppuntoWithSender(theSaveButton); });
}

AppuntiEditorVCor* AppuntiEditorVCor::showUPWithContext(QWidget* context, const QString& wordString,
                                                        const QString& wordKey, Word* word) {
    QWidget* made = SupportTools::getStoryBoardControllerByIDWithIdentifier(kIdentifier);
    auto* editor = qobject_cast<AppuntiEditorVCor*>(made);
    if (!editor) {
        delete made;
        qCWarning(lcLookup).noquote() << "the notes editor cannot be made; it does not open";
        return nullptr;
    }
    editor->mContext = context;
    editor->mWordString = wordString;
    editor->mWordKey = wordKey;
    editor->mExitKey = wordKey;
    editor->mWord = word;
    editor->mAppuntis.clear();
    for (Appunto* note : StudyDataController::shared().allAppuntis)
        if (note->parent_word() && *note->parent_word() == wordString) editor->mAppuntis.append(note);
    // A window of its own over the context, modal to the context's window. Its parent makes it
    // part of the floating panel when opened from there.
    if (context) editor->setParent(context, Qt::Dialog);
    editor->setWindowModality(context ? Qt::WindowModal : Qt::ApplicationModal);
    editor->setupDiaplayContent();
    editor->show();
    editor->raise();
    editor->activateWindow();
    editor->clickToFocusAppuntiWithSender();
    return editor;
}

QString AppuntiEditorVCor::originalNote() const {
    if (mAppuntis.isEmpty()) return {};
    return mAppuntis.first()->content().value_or(QString());
}

bool AppuntiEditorVCor::hasWord() const {
    return !mWordString.trimmed().isEmpty();
}

void AppuntiEditorVCor::setupDiaplayContent() {
    if (theIndiceLabel) theIndiceLabel->setText(mWordString);
    if (theMeanTextField) {
        theMeanTextField->setText(mWordKey);
        mOpenedMean = theMeanTextField->text();
    }
    if (theAppuntiTextView) theAppuntiTextView->setPlainText(originalNote());
    // Without a headword there is nothing to store a note or a meaning under.
    if (theSaveButton) theSaveButton->setEnabled(hasWord());
}

void AppuntiEditorVCor::clickCancelWithSender() {
    // The detail view shows the meaning it had, not the unsaved one typed here.
    mExitKey = mWordKey;
    tryExit();
}

AppuntiEditorVCor::SaveOutcome AppuntiEditorVCor::clickSaveAppuntoWithSender(QWidget* sender) {
    StudyDataController& model = StudyDataController::shared();
    if (!hasWord()) {
        qCWarning(lcLookup) << "the notes editor has no headword; nothing is saved";
        return SaveOutcome::noWord;
    }
    // 1. The note. An emptied note is stored empty, so that the clearing reaches the server at
    // the next sync; the detail page shows no note block for it.
    const QString note = theAppuntiTextView ? theAppuntiTextView->toPlainText() : QString();
    const bool noteChanged = theAppuntiTextView && note != originalNote();
    if (noteChanged) {
        const bool stored = model.modifyOrInsertAppuntoContentByParentWordString(mWordString, note);
        if (!stored) {
            Alert::showWarningAlertByTitle(QStringLiteral("笔记没有保存"),
                                           QStringLiteral("保存笔记时出错, 请稍后再试"),
                                           QStringLiteral("好的"));
            return SaveOutcome::saveFailed;
        }
    }

    // 2. The meaning, compared in one form (blanks trimmed) with what the field held when the
    // editor opened, or with the word's stored meaning: a save that leaves the field as it was
    // stores the note alone and never writes the meaning.
    const QString mean = theMeanTextField ? theMeanTextField->text().trimmed() : QString();
    const bool meanUnchanged = !theMeanTextField || mean == mOpenedMean.trimmed() ||
                               (mWord && mean == mWord->word_key().value_or(QString()).trimmed());
    if (mean.isEmpty() || meanUnchanged) {
        if (!noteChanged && !mean.isEmpty()) return SaveOutcome::nothingToSave;
        tryExit();
        return SaveOutcome::saved;
    }
    if (model.allNewAddLists.isEmpty()) {
        Alert::showWarningAlertByTitle(
            QStringLiteral("暂时无法保存单词"),
            QStringLiteral("您需要在App主界面创建一个自己的单词本, 然后就可以保存单词啦"),
            QStringLiteral("好的"));
        return SaveOutcome::noListForMeaning;
    }
    switch (model.modifyWordMeanWithResultByWordString(mWordString, mean)) {
    case StudyDataController::WordMeanChange::changed:
        mExitKey = mean;
        tryExit();
        return SaveOutcome::saved;
    case StudyDataController::WordMeanChange::saveFailed:
        Alert::showWarningAlertByTitle(QStringLiteral("释义没有保存"),
                                       QStringLiteral("保存释义时出错, 请稍后再试"), QStringLiteral("好的"));
        return SaveOutcome::saveFailed;
    case StudyDataController::WordMeanChange::notFound:
        break;
    }

    // 3. The word is in no list: the lists to add it to.
    // One item per list, titled with the list's own name; the current list (for a chapter, its
    // first word book) gets "(当前)" after it.
    const std::optional<QString> currentID = SearchDetagliVCor::currentList().first;
    const QList<ListMenuItem> items = ListMembershipMenu::makeItems(mWordString, model.allNewAddLists,
                                                                    model.allWords, currentID, QString());
    auto* menu = new QMenu(QStringLiteral("选择所在的单词本"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (qsizetype i = 0; i < model.allNewAddLists.size() && i < items.size(); ++i) {
        const List* list = model.allNewAddLists.at(i);
        const ListMenuItem& item = items.at(i);
        QString title = list->list_name().value_or(QString());
        if (currentID && item.identifier == currentID) title += ListMembershipMenu::kCurrentSuffix;
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(item.checked);
        // A list without an identifier is listed; choosing it adds nothing.
        const QString id = item.identifier.value_or(QString());
        if (item.identifier) action->setData(id);
        connect(action, &QAction::triggered, this, [this, id, title] { clickItemWithSender(id, title); });
    }
    mListMenu = menu;
    const QPoint at =
        sender ? sender->mapToGlobal(QPoint(-sender->width(), sender->height())) : QCursor::pos();
    menu->popup(at);
    return SaveOutcome::listMenuOffered;
}

bool AppuntiEditorVCor::clickItemWithSender(const QString& listUnicoID, const QString& title) {
    if (listUnicoID.isEmpty() || !hasWord()) return false;
    const QString mean = theMeanTextField ? theMeanTextField->text().trimmed() : QString();
    StudyDataController& model = StudyDataController::shared();
    const QJsonObject word = CoreDataManager::shared().makeSafeWordDictionaryWithParentListUnicoID(
        listUnicoID, mWordString, mean, 0);
    if (!model.insertWordWithSafeDictWithOneWord(word, false)) {
        Alert::showWarningAlertByTitle(QStringLiteral("单词没有保存"),
                                       QStringLiteral("添加到单词本时出错, 请稍后再试"),
                                       QStringLiteral("好的"));
        return false;
    }
    SupportTools::showToastByMessage(QStringLiteral("已添加到 ") + title);
    mExitKey = mean;
    tryExit();
    return true;
}

void AppuntiEditorVCor::tryExit() {
    if (auto* detail = qobject_cast<SearchDetagliVCor*>(mContext.data())) {
        detail->setupTopAction_AddToListButton();
        detail->redisplayWebViewWithWordString(mWordString, mExitKey);
    }
    QDialog::done(QDialog::Rejected); // closes the window (and deletes the editor)
}

void AppuntiEditorVCor::reject() {
    clickCancelWithSender();
}

void AppuntiEditorVCor::clickToFocusAppuntiWithSender() {
    if (theAppuntiTextView) theAppuntiTextView->setFocus();
}

} // namespace lumi
