// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study-data store of earlier versions ("LumivocareUserData.sqlite" in the study-data
// folder): search history, notes, word lists and the words in them. Start-up reads it once.
//
// The file is the only copy of that old data, so the program opens it read-only as it is: a
// missing file is never created, an older layout is never migrated, and a file that cannot be
// opened leaves an empty, closed manager behind (one console line) instead of stopping the
// program. Writes therefore fail in the program (printed, left unsaved in memory); tests open a
// copy writable to exercise them. Every fetch result is kept in the members named below.
#include "data/legacy/Appunti.h"
#include "data/legacy/ListLegacy.h"
#include "data/legacy/ParoleInList.h"
#include "data/modern/History.h"
#include "platform/ObjectStore.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

class QObject;

namespace lumi {

class CoreDataManagerLegacy {
public:
    static inline const QString kStoreFileName = QStringLiteral("LumivocareUserData.sqlite");
    static inline const QString kModelName = QStringLiteral("LumivocareOSX-Legacy");
    static constexpr int kSchemaVersion = 1;
    // History records kept; one insertion removes at most one old record.
    static constexpr int kHistoryCap = 31;

    // The one manager, made on first use over the store file (read-only).
    static CoreDataManagerLegacy& shared();
    // Tests only: forgets the manager; the next shared() opens the file again.
    static void resetForTests();
    static QList<platform::EntityDescription> managedObjectModel();
    static QString storePath();
    // Nothing to convert.
    static void convertAllCoredataLegacy() {}

    enum class Access { ReadOnly, WritableForTests };
    // A manager over an existing file; a missing or unreadable one leaves it closed.
    explicit CoreDataManagerLegacy(const QString& path, Access access = Access::ReadOnly);
    bool isOpen() const { return mContext->isOpen(); }

    // The user default "USERNAME" at creation.
    const std::optional<QString> theUserName;
    QObject* theParentVCor = nullptr; // never set
    History* theHistory = nullptr;    // never set

    QList<History*> Histories;           // newest first
    QList<QStringList> HistoriesStrings; // [word, key] per record of Histories
    QList<QStringList> FetchHistory();
    qint64 maxHistoryID = 0; // the highest historyID seen; never lowered
    void InsertHistoryRecordWithHistoryParoleString(const QString& historyParoleString,
                                                    const QString& historyKey);

    QList<Appunti*> allAppuntis;
    QList<Appunti*> theFreshAppuntis;
    void fetchAllAppunti();
    Appunti* theAppunti = nullptr;
    // The note of the word (letter case ignored), "" when there is none.
    QString fetchAppuntiByParoleString(const QString& paroleString);
    void writeAppuntiWithParoleString(const QString& paroleString, const QString& appuntiString,
                                      bool isFresh);

    QList<QList<ParoleInList*>> parolesInEveryList; // per list of allLists, its live words ("#")
    QList<ListLegacy*> allLists;                    // the live lists, by name
    QList<ListLegacy*> allListsX;                   // every list, by name
    void fetchAllList();
    QList<ParoleInList*> parolesInList;   // the live words of the last word fetch
    QList<ParoleInList*> parolesInListX;  // the live words of all lists ("#" only)
    QList<ParoleInList*> parolesInListXX; // every word of the last word fetch
    void fetchAllParolesInAllList();
    // The words of one list, or of every list for "#".
    void fetchParoleInListWithParentListID(const QString& parentListID);
    void writeListToCoreWithListName(const QString& listName, const QString& listID, const QString& howDid,
                                     bool isFresh);
    void writeParoleToCoreWithParoleString(const QString& paroleString, const QString& paroleKey,
                                           const QString& memo, const QString& howDid,
                                           const QString& parentListName, const QString& parentListID,
                                           bool isFresh, const QString& paroleID);
    // Deletes every list, word and note (the history stays).
    void doRemoveAllLocalData();
    ListLegacy* defaultList = nullptr; // the list named "Default"
    QList<ParoleInList*> currenParoleInAllLists;
    void fetchDefaultList();
    // True when a live word with that text (letter case ignored) is in any list.
    bool checkisInlist(const QString& paroleString);
    bool tryAddWordToDefaultListWithParoleIndiceString(const QString& paroleIndiceString,
                                                       const QString& paroleIndiceKey);
    // Archives the words the last checkisInlist found.
    void doRemoveFromLists();
    platform::ObjectStore& managedObjectContext() { return *mContext; }
    // "y.M.d.HmsXX" of the current local time, numbers not padded.
    static QString getCurrentTimeStamp();

private:
    template <typename T>
    std::optional<QList<T*>> fetch(const QString& entity, const QString& sortKey, bool ascending,
                                   const std::optional<QString>& key = std::nullopt,
                                   const QString& value = {}, bool caseInsensitive = false);
    bool save();

    std::unique_ptr<platform::ObjectStore> mContext;
};

} // namespace lumi
