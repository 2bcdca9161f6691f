// SPDX-License-Identifier: GPL-3.0-or-later
// The study page's list menu (rename, remove), its new-list menu (create, the word-book store)
// and its synchronise and options buttons.
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "study/StudyListsTable.h"
#include "study/StudyLog.h"
#include "study/StudyVCor.h"
#include "study/WordsVCor.h"
#include "tools/Alert.h"
#include "tools/SupportTools.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

namespace lumi {

namespace {
// The function-local static is built on the first call, so a seam can be installed before a page
// exists and without depending on the order in which globals are initialised.
std::function<void(QWidget*)>& groupingMenuSeam() {
    static std::function<void(QWidget*)> seam;
    return seam;
}
// A new list is stored under this name before its rename editor opens, so a rename ended without a
// new name leaves it in place.
const QString kNewListName = QStringLiteral("新单词本");
} // namespace

// Installing works before or after the page is made: a live page has its button updated here, a
// later one reads the seam in setupMenus. Passing an empty function hides the button again.
void StudyVCor::setGroupingMenuSeam(std::function<void(QWidget* sender)> showMenu) {
    groupingMenuSeam() = std::move(showMenu);
    if (StudyVCor* page = holder()) page->theOptionsButton->setVisible(bool(groupingMenuSeam()));
}

void StudyVCor::setupMenus() {
    theListMenu = new QMenu(this);
    theListMenu->setObjectName(QStringLiteral("theListMenu"));
    QAction* rename = theListMenu->addAction(QStringLiteral("重命名"));
    rename->setObjectName(QStringLiteral("rename"));
    connect(rename, &QAction::triggered, this, [this] { clickEditListNameWithSender(); });
    QAction* remove = theListMenu->addAction(QStringLiteral("删除"));
    remove->setObjectName(QStringLiteral("remove"));
    connect(remove, &QAction::triggered, this, [this] { clickDeleteListWithSender(); });

    theNewListMenu = new QMenu(this);
    theNewListMenu->setObjectName(QStringLiteral("theNewListMenu"));
    connect(theNewListMenu->addAction(QStringLiteral("新建单词本")), &QAction::triggered, this,
            [this] { clickCreatListWithSender(); });
    connect(theNewListMenu->addAction(QStringLiteral("下载单词书")), &QAction::triggered, this,
            [this] { clickDownloadListWithSender(); });

    connect(theNewListButton, &QPushButton::clicked, this, [this] { clickAddListButtonWithSender(); });
    connect(theSynicButton, &QPushButton::clicked, this, [this] { clickSynicButtonWithSender(); });
    connect(theOptionsButton, &QPushButton::clicked, this, [this] { clickShowOptionsViewWithSender(); });
    theOptionsButton->setVisible(bool(groupingMenuSeam()));
}

void StudyVCor::showListMenuAt(const QPoint& pos) {
    const QModelIndex index = theListsTableView->indexAt(pos);
    // The row is kept in a member because popup() returns at once; the rename and remove actions
    // read it when they are triggered.
    mClickedRow = index.isValid() ? index.row() : -1;
    // The items are chosen before the menu opens; with none to show it stays closed.
    menuWillOpen(theListMenu);
    if (!SupportTools::menuHasItemToShow(theListMenu)) return;
    theListMenu->popup(theListsTableView->viewport()->mapToGlobal(pos));
}

void StudyVCor::menuWillOpen(QMenu* menu) {
    // A chapter row, or a row at or past the end, offers neither rename nor removal.
    const auto path = convertRowToIndexPathWithRow(mClickedRow);
    // With 3 study lists and 2 chapters counted, row 2 keeps its items, row 3 is the first chapter
    // and hides them, and row 5 is past the end. The row count comes from the last applied count,
    // so before the first one it is 0 and every row hides them.
    const bool hide = mClickedRow >= numberOfRows() || (path && path->section == 1);
    for (QAction* a : menu->actions())
        a->setVisible(!hide);
}

// The result is an index into studyLists, which is also the item in section 0 and the table row,
// since study lists come first. A list without an identifier never matches.
std::optional<qsizetype> StudyVCor::studyListIndexOfID(const QString& unicoID) const {
    const QList<List*>& lists = StudyDataController::shared().studyLists;
    for (qsizetype i = 0; i < lists.size(); ++i)
        if (lists.at(i)->unico_id() == unicoID) return i;
    return std::nullopt;
}

void StudyVCor::clickEditListNameWithSender() {
    // The count is checked again because a reload may have shortened the table while the menu was
    // open.
    if (mClickedRow < 0 || mClickedRow >= numberOfRows()) return;
    beginRenameAtRow(mClickedRow);
}

void StudyVCor::beginRenameAtRow(qsizetype row) {
    const auto path = convertRowToIndexPathWithRow(row);
    const StudyDataController& model = StudyDataController::shared();
    // The path is only arithmetic on the row; the item is still checked against the live lists
    // before it is used as an index.
    if (!path || path->section != 0 || path->item >= model.studyLists.size()) return;
    // The list is held by its identifier: a regroup before the commit may move its row.
    const auto id = model.studyLists.at(path->item)->unico_id();
    if (!id) return;
    // Set before the editor opens, because cellTextFieldDidBlurWithSender ignores any text that
    // arrives while no list is held here.
    mEditingListID = *id;
    const QModelIndex index = mTableModel->index(int(row), 0);
    if (index.isValid()) theListsTableView->edit(index);
}

void StudyVCor::cellTextFieldDidBlurWithSender(const QString& text) {
    if (!mEditingListID) return;
    const QString id = *mEditingListID;
    // One commit per rename: the next loss of focus renames nothing.
    mEditingListID.reset();
    StudyDataController& model = StudyDataController::shared();
    const auto index = studyListIndexOfID(id);
    if (!index) {
        qCWarning(lcStudy) << "the list being renamed is gone; its name was not changed";
        return;
    }
    const QString name = text.trimmed();
    // Blank input or an unchanged name writes nothing. Surrounding spaces do not count as a
    // change, as the text is trimmed first.
    if (name.isEmpty() || model.studyLists.at(*index)->list_name() == name) return;
    model.modifyListNameByIndex(*index, name);
    setMainWordsVCorByIndexPath(WordsVCor::mCurrentListIndexPath());
}

// Blocks until the dialog is answered. The confirming button must stay first in the list, because
// only kFirstButton returns true; every other answer keeps the list.
bool StudyVCor::confirmRemoveListWithListName(const QString& listName) {
    Alert::Spec spec;
    spec.messageText = QStringLiteral("确认删除: ") + listName + QStringLiteral("?");
    spec.informativeText = QStringLiteral("\n此操作不可恢复!\n");
    spec.style = Alert::Style::Warning;
    spec.buttons = {QStringLiteral("确认删除"), QStringLiteral("取消")};
    return Alert::runModal(spec) == Alert::kFirstButton;
}

void StudyVCor::clickDeleteListWithSender() {
    if (mClickedRow < 0 || mClickedRow >= numberOfRows()) return;
    const auto path = convertRowToIndexPathWithRow(mClickedRow);
    StudyDataController& model = StudyDataController::shared();
    if (!path || path->section != 0 || path->item >= model.studyLists.size()) return;
    const List* list = model.studyLists.at(path->item);
    // The identifier is copied out before the dialog; the list pointer is not used once the dialog
    // has closed.
    const auto id = list->unico_id();
    if (!id) return;
    // The confirmation runs an event loop in which the lists may regroup: act by identifier.
    if (!confirmRemoveListWithListName(list->list_name().value_or(QString()))) return;
    // If a list above was removed during the dialog, item 2 is now item 1, and archiving by the
    // old index would hit its neighbour.
    const auto index = studyListIndexOfID(*id);
    if (!index) {
        qCWarning(lcStudy) << "the list to remove is gone already; nothing was removed";
        return;
    }
    model.archiveListByIndex(*index);
    setMainWordsVCorByIndexPath(WordsVCor::mCurrentListIndexPath());
}

void StudyVCor::clickAddListButtonWithSender() {
    QWidget* sender = theNewListButton;
    // Under the button, one button width to its left.
    theNewListMenu->popup(sender->mapToGlobal(QPoint(-sender->width(), sender->height())));
}

void StudyVCor::clickCreatListWithSender() {
    CoreDataManager& store = CoreDataManager::shared();
    const auto id = StudyDataController::shared().insertListWithSafeDictWithOneList(
        store.makeSafeListDictionaryWithListName(kNewListName));
    if (!id) {
        qCWarning(lcStudy) << "the new list could not be saved; no list was created";
        return;
    }
    QPointer<StudyVCor> self(this);
    // The list is selected and renamed a second later. By then the page may be closed or the lists
    // regrouped, so the callback holds a guarded pointer and the identifier, not a row.
    SupportTools::delay(1.0, [self, id = *id] {
        if (!self) return;
        StudyDataController& m = StudyDataController::shared();
        bool live = false;
        for (const List* l : m.allNewAddLists)
            if (l->unico_id() == id) live = true;
        // The list must be both in allNewAddLists and among the study lists; otherwise nothing is
        // selected or renamed.
        const auto row = live ? self->studyListIndexOfID(id) : std::nullopt;
        if (!row) return;
        const auto path = self->convertRowToIndexPathWithRow(*row);
        if (!path) return;
        // The table gains rows only when a count is applied, so it may lag behind the model; then
        // the scroll is skipped but the list is still selected.
        if (*row < self->mTableModel->rowCount())
            self->theListsTableView->scrollTo(self->mTableModel->index(int(*row), 0));
        self->setMainWordsVCorByIndexPath(*path);
        self->beginRenameAtRow(*row);
    });
}

void StudyVCor::clickDownloadListWithSender() {
    QWidget* books = SupportTools::getStoryBoardControllerByIDWithIdentifier(QStringLiteral("BooksVCor"));
    if (!books) {
        qCWarning(lcStudy) << "the word-book store is not available; nothing was opened";
        return;
    }
    // The flags are passed along with the parent because setParent alone would turn the widget
    // into a plain child inside the window. Reparenting also hides it, hence the show() below.
    books->setParent(window(),
                     Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Set before show(), since changing the modality of a visible window has no effect.
    books->setWindowModality(Qt::WindowModal);
    books->show();
}

void StudyVCor::clickSynicButtonWithSender() {
    StudyDataController::shared().uploadDataWithShouldDownload(true);
}

void StudyVCor::clickShowOptionsViewWithSender() {
    // Calling an empty std::function throws, so the seam is tested first. The button is passed as
    // the sender for the menu to be shown at.
    if (groupingMenuSeam()) groupingMenuSeam()(theOptionsButton);
}

} // namespace lumi
