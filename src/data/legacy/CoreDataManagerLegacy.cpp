// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/legacy/CoreDataManagerLegacy.h"
#include "data/DataLog.h"

#include "platform/UserDefaults.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "tools/TimeController.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace lumi {

namespace {

// Reads and changes the lists, words, notes and history records of the legacy object store.
// Fetching methods go through the fetch template and leave their results in members that later
// calls use: checkisInlist has to run before doRemoveFromLists, and fetchAllList before
// fetchAllParolesInAllList when parolesInEveryList is wanted. Writing methods insert or change
// objects in mContext and then call save(), which logs a failure. Lists and words count as live
// while their howDid is "NewAdd"; others stay in the store but are kept out of the live results.
const QString kNewAdd = QStringLiteral("NewAdd");
const QString kAllLists = QStringLiteral("#");
const QString kDefaultName = QStringLiteral("Default");
const QString kNewCounterKey = QStringLiteral("NEW");

std::unique_ptr<CoreDataManagerLegacy>& instance() {
    static std::unique_ptr<CoreDataManagerLegacy> manager;
    return manager;
}

// An absent howDid compares unequal to the text, so such a record is not live.
bool isLive(const std::optional<QString>& howDid) {
    return howDid == kNewAdd;
}

std::optional<QString> userName() {
    return Settings::defaults().string(QStringLiteral("USERNAME"));
}

} // namespace

// The first call builds the manager and opens the store. After resetForTests the next call does so
// again, and references taken earlier are no longer valid.
CoreDataManagerLegacy& CoreDataManagerLegacy::shared() {
    auto& m = instance();
    if (!m) m.reset(new CoreDataManagerLegacy(storePath()));
    return *m;
}

void CoreDataManagerLegacy::resetForTests() {
    instance().reset();
}

QList<platform::EntityDescription> CoreDataManagerLegacy::managedObjectModel() {
    return {History::entityDescription(), Appunti::entityDescription(), ListLegacy::entityDescription(),
            ParoleInList::entityDescription()};
}

QString CoreDataManagerLegacy::storePath() {
    return QDir(MyFileManager::appCoreDataFolderUrl().toLocalFile()).filePath(kStoreFileName);
}

CoreDataManagerLegacy::CoreDataManagerLegacy(const QString& path, Access access)
    : theUserName(userName()),
      mContext(std::make_unique<platform::ObjectStore>(managedObjectModel(), kSchemaVersion)) {
    // Checked before opening, so that CreateOrMigrate does not make a new file here either.
    // mContext then stays closed, which fetch tests for.
    if (!QFileInfo(path).isFile()) {
        qCInfo(lcData).noquote() << "no legacy study store at" << path << "; there is nothing old to read";
        return;
    }
    // Writable only for tests, and then over a file they made with this model: nothing migrates.
    const auto mode = access == Access::ReadOnly ? platform::ObjectStore::OpenMode::ReadOnly
                                                 : platform::ObjectStore::OpenMode::CreateOrMigrate;
    if (const auto error = mContext->open(path, mode))
        qCWarning(lcData).noquote() << "cannot open the legacy study store" << path << ":" << *error
                                    << "; start-up goes on without its data";
}

// Gives nullopt when the store is closed or the fetch failed, and an empty list when nothing
// matched. fetchDefaultList needs the difference: it writes a new list only in the second case.
// The cast is unchecked, so T must be the class that the named entity creates.
template <typename T>
std::optional<QList<T*>> CoreDataManagerLegacy::fetch(const QString& entity, const QString& sortKey,
                                                      bool ascending, const std::optional<QString>& key,
                                                      const QString& value, bool caseInsensitive) {
    // A store that did not open has said so once; its fetches are simply empty.
    if (!mContext->isOpen()) return std::nullopt;
    platform::FetchRequest request;
    request.entityName = entity;
    request.sortKey = sortKey;
    request.ascending = ascending;
    if (key) {
        // The word is a value of the comparison, never part of a query text.
        request.predicateKey = *key;
        request.predicateValue = value;
        request.caseInsensitive = caseInsensitive;
    }
    QString error;
    const auto objects = mContext->fetch(request, &error);
    if (!error.isEmpty()) {
        qCWarning(lcData).noquote() << "fetching" << entity << "from the legacy store failed:" << error
                                    << "; the result is empty";
        return std::nullopt;
    }
    QList<T*> out;
    out.reserve(objects.size());
    for (auto* o : objects)
        out.append(static_cast<T*>(o));
    return out;
}

// False means that the change is not stored; callers check it before steps that rely on the stored
// state, such as raising the counter or emptying the member lists.
bool CoreDataManagerLegacy::save() {
    if (const auto error = mContext->save()) {
        qCWarning(lcData).noquote() << "saving the legacy store failed:" << *error
                                    << "; the change stays unsaved in memory";
        return false;
    }
    return true;
}

// Fetches the newest record first, as historyID sorts descending. Histories and HistoriesStrings
// keep the same order, so one index serves both. maxHistoryID is not reset here and therefore
// never falls, even when the record that had it is gone.
QList<QStringList> CoreDataManagerLegacy::FetchHistory() {
    Histories.clear();
    HistoriesStrings.clear();
    const auto records = fetch<History>(QStringLiteral("History"), QStringLiteral("historyID"), false);
    if (!records) return HistoriesStrings;
    for (History* h : *records) {
        Histories.append(h);
        const qint64 id = qint64(h->historyID());
        if (id >= maxHistoryID) maxHistoryID = id;
        HistoriesStrings.append(
            {h->historyParoleString().value_or(QString()), h->historyKey().value_or(QString())});
    }
    return HistoriesStrings;
}

void CoreDataManagerLegacy::InsertHistoryRecordWithHistoryParoleString(const QString& historyParoleString,
                                                                       const QString& historyKey) {
    // Needed first: it brings maxHistoryID and Histories up to date for the new number and for the
    // cap. With a highest ID of 41 the new record gets 42.
    FetchHistory();
    auto* h = static_cast<History*>(mContext->insertNewObject(QStringLiteral("History")));
    h->setHistoryParoleString(historyParoleString);
    h->setHistoryKey(historyKey);
    h->setHistoryID(double(maxHistoryID + 1));
    // Histories was filled before the insertion, so its last entry is the oldest stored record,
    // not the new one. At the cap one goes for the one that came, and the number of records stays
    // the same.
    if (Histories.size() >= kHistoryCap) mContext->deleteObject(Histories.last());
    save();
}

void CoreDataManagerLegacy::fetchAllAppunti() {
    // Cleared before the fetch, so that a failed one leaves both lists empty instead of stale.
    theFreshAppuntis.clear();
    allAppuntis.clear();
    const auto notes = fetch<Appunti>(Appunti::kEntityName, QStringLiteral("paroleString"), true);
    if (!notes) return;
    for (Appunti* a : *notes) {
        allAppuntis.append(a);
        if (a->isFresh()) theFreshAppuntis.append(a);
    }
}

// Letter case is ignored, and the first match is kept in theAppunti. A missing note and a note
// without text both return an empty string; theAppunti is null only for the missing one.
QString CoreDataManagerLegacy::fetchAppuntiByParoleString(const QString& paroleString) {
    theAppunti = nullptr;
    const auto notes = fetch<Appunti>(Appunti::kEntityName, QStringLiteral("paroleString"), true,
                                      QStringLiteral("paroleString"), paroleString, true);
    if (!notes || notes->isEmpty()) return QString();
    theAppunti = notes->first();
    return theAppunti->appuntiString().value_or(QString());
}

void CoreDataManagerLegacy::writeAppuntiWithParoleString(const QString& paroleString,
                                                         const QString& appuntiString, bool isFresh) {
    auto* a = static_cast<Appunti*>(mContext->insertNewObject(Appunti::kEntityName));
    a->setAppuntiString(appuntiString);
    a->setParoleString(paroleString);
    a->setIsFresh(isFresh);
    save();
}

// allListsX takes every fetched list, allLists just the live ones. doRemoveAllLocalData deletes
// from the former, so lists that are no longer live go too.
void CoreDataManagerLegacy::fetchAllList() {
    allLists.clear();
    allListsX.clear();
    const auto lists = fetch<ListLegacy>(ListLegacy::kEntityName, QStringLiteral("listName"), true);
    if (!lists) return;
    for (ListLegacy* l : *lists) {
        allListsX.append(l);
        if (isLive(l->howDid())) allLists.append(l);
    }
}

void CoreDataManagerLegacy::fetchAllParolesInAllList() {
    fetchParoleInListWithParentListID(kAllLists);
}

// Fills the word lists for one list ID, or for the whole store when the ID is "#". parolesInListX
// and parolesInEveryList are filled only for "#" and are empty after a call for a single list.
void CoreDataManagerLegacy::fetchParoleInListWithParentListID(const QString& parentListID) {
    parolesInList.clear();
    parolesInListX.clear();
    parolesInEveryList.clear();
    const bool all = parentListID == kAllLists;
    const auto words = all ? fetch<ParoleInList>(ParoleInList::kEntityName, QStringLiteral("paroleID"), true)
                           : fetch<ParoleInList>(ParoleInList::kEntityName, QStringLiteral("paroleID"), true,
                                                 QStringLiteral("parentListID"), parentListID);
    if (!words) return;
    for (ParoleInList* p : *words) {
        if (!isLive(p->howDid())) continue;
        parolesInList.append(p);
        if (all) parolesInListX.append(p);
    }
    // Keeps the words that are not live as well, for doRemoveAllLocalData to delete.
    parolesInListXX = *words;
    if (!all) return;
    // One entry per list in allLists, in the same order, with an empty entry for a list without
    // words. If allLists has not been fetched, there are no entries.
    for (ListLegacy* list : allLists) {
        QList<ParoleInList*> inList;
        const auto id = list->listID();
        for (ParoleInList* p : parolesInListX)
            if (p->parentListID() == id) inList.append(p);
        parolesInEveryList.append(inList);
    }
}

void CoreDataManagerLegacy::writeListToCoreWithListName(const QString& listName, const QString& listID,
                                                        const QString& howDid, bool isFresh) {
    auto* l = static_cast<ListLegacy*>(mContext->insertNewObject(ListLegacy::kEntityName));
    l->setListID(listID);
    l->setListName(listName);
    l->setHowDid(howDid);
    l->setIsFresh(isFresh);
    // The user as stored now ("unknown_user" for nobody).
    Settings::getUserInfo();
    l->setParentID(Settings::getUserEmailString());
    save();
}

void CoreDataManagerLegacy::writeParoleToCoreWithParoleString(
    const QString& paroleString, const QString& paroleKey, const QString& memo, const QString& howDid,
    const QString& parentListName, const QString& parentListID, bool isFresh, const QString& paroleID) {
    auto* p = static_cast<ParoleInList*>(mContext->insertNewObject(ParoleInList::kEntityName));
    p->setParoleString(paroleString);
    p->setParoleKey(paroleKey);
    p->setHowDid(howDid);
    p->setIsFresh(isFresh);
    p->setParentListName(parentListName);
    p->setParentListID(parentListID);
    // A memory text that is no decimal integer counts as 0 (the store keeps 16 bits).
    bool ok = false;
    const qint64 number = memo.trimmed().toLongLong(&ok);
    // Out-of-range numbers are clamped to the 16-bit limits: " 12 " gives 12, "40000" gives 32767,
    // "12.5" gives 0.
    p->setMemo(ok ? int(std::clamp<qint64>(number, -32768, 32767)) : 0);
    // With an empty ID the attribute is left unset rather than stored as an empty text.
    if (!paroleID.isEmpty()) p->setParoleID(paroleID);
    // The counter of new words goes up only for a word that was really stored; a counter not yet
    // present starts from 0.
    if (!save()) return;
    auto& defaults = Settings::defaults();
    defaults.setInteger(kNewCounterKey, defaults.integer(kNewCounterKey).value_or(0) + 1);
}

// Deletes lists, words and notes but leaves the history records. The three fetches come first
// because the loops delete what the member lists hold, including records that are not live.
void CoreDataManagerLegacy::doRemoveAllLocalData() {
    fetchAllAppunti();
    fetchAllList();
    fetchParoleInListWithParentListID(kAllLists);
    for (ListLegacy* l : allListsX)
        mContext->deleteObject(l);
    for (ParoleInList* p : parolesInListXX)
        mContext->deleteObject(p);
    for (Appunti* a : allAppuntis)
        mContext->deleteObject(a);
    // After a successful save the pointers in these lists stand for deleted objects, so they are
    // dropped. After a failed one the lists are left as they are.
    if (!save()) return;
    allAppuntis.clear();
    allLists.clear();
    allListsX.clear();
    parolesInList.clear();
    parolesInListX.clear();
    parolesInListXX.clear();
    parolesInEveryList.clear();
}

// Looks for a list named "Default" and makes one if there is none: the first pass writes it, the
// second fetches it into defaultList. When a fetch fails, nothing is written and defaultList keeps
// its value.
void CoreDataManagerLegacy::fetchDefaultList() {
    // At most one write: a list that still cannot be found after it is not made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto lists = fetch<ListLegacy>(ListLegacy::kEntityName, QStringLiteral("listName"), true,
                                             QStringLiteral("listName"), kDefaultName);
        if (!lists) return;
        if (!lists->isEmpty()) {
            defaultList = lists->first();
            return;
        }
        if (attempt == 0) writeListToCoreWithListName(kDefaultName, getCurrentTimeStamp(), kNewAdd, true);
    }
}

// Besides answering, it leaves the live entries of the word, from whichever lists they are in, in
// currenParoleInAllLists for doRemoveFromLists. Letter case is ignored.
bool CoreDataManagerLegacy::checkisInlist(const QString& paroleString) {
    currenParoleInAllLists.clear();
    const auto words = fetch<ParoleInList>(ParoleInList::kEntityName, QStringLiteral("paroleString"), true,
                                           QStringLiteral("paroleString"), paroleString, true);
    if (!words) return false;
    for (ParoleInList* p : *words)
        if (isLive(p->howDid())) currenParoleInAllLists.append(p);
    return !currenParoleInAllLists.isEmpty();
}

// Adds the word as live and fresh, with memo 0 and no ID of its own. It gives false when there is
// no default list to put it in.
bool CoreDataManagerLegacy::tryAddWordToDefaultListWithParoleIndiceString(const QString& paroleIndiceString,
                                                                          const QString& paroleIndiceKey) {
    fetchDefaultList();
    if (!defaultList) return false;
    writeParoleToCoreWithParoleString(paroleIndiceString, paroleIndiceKey, QStringLiteral("0"), kNewAdd,
                                      defaultList->listName().value_or(QString()),
                                      defaultList->listID().value_or(QString()), true, QString());
    return true;
}

void CoreDataManagerLegacy::doRemoveFromLists() {
    for (ParoleInList* p : currenParoleInAllLists) {
        // The entries are not deleted: "Archived" is not "NewAdd", so isLive turns false and later
        // fetches leave them out of the live words.
        p->setHowDid(QStringLiteral("Archived"));
        p->setIsFresh(true);
    }
    save();
}

// Makes the ID text for a new list from the local time. The numbers are not padded: 5 March 2024,
// 09:07:02 gives "2024.3.5.972XX".
QString CoreDataManagerLegacy::getCurrentTimeStamp() {
    const QDateTime now = TimeController::makeCurrentDate().toLocalTime();
    return QStringLiteral("%1.%2.%3.%4%5%6XX")
        .arg(now.date().year())
        .arg(now.date().month())
        .arg(now.date().day())
        .arg(now.time().hour())
        .arg(now.time().minute())
        .arg(now.time().second());
}

} // namespace lumi
