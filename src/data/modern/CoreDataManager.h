// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The current study-data store: lists, words, notes and search history in one SQLite file
// ("LumivocareUserData5.0.sqlite" in the study-data folder), reached through one main-thread
// context. The study model keeps arrays of the very objects fetched here, so an edit made anywhere
// on one of them is stored by the next save of the context.
//
// New records start as safe dictionaries (QJsonObject keyed by attribute names, values texts,
// integers or Booleans): builders make them from a few arguments or complete a received one.
#include "data/modern/Appunto.h"
#include "data/modern/History.h"
#include "data/modern/List.h"
#include "data/modern/Word.h"
#include "platform/ObjectStore.h"

#include <QJsonObject>
#include <QList>
#include <memory>
#include <optional>

namespace lumi {

class CoreDataManager {
public:
    static inline const QString kStoreFileName = QStringLiteral("LumivocareUserData5.0.sqlite");
    // The schema version written into the file; raise it with every added attribute or entity.
    static constexpr int kSchemaVersion = 1;

    // The one manager; the first use opens (or creates) the store. A store that cannot be opened
    // or migrated stops the program.
    static CoreDataManager& shared();
    // Tests only: closes the store; the next shared() opens the file again.
    static void resetForTests();
    static QList<platform::EntityDescription> managedObjectModel();
    static QString storePath();

    platform::ObjectStore& managedObjectContext() { return *mContext; }
    const platform::EntityDescription& listEntityDescription() const;

    // Every record of the entity: lists by list_name, words by word_string, notes by parent_word
    // (all ascending), history newest first. A fetch failure is printed and answers empty.
    QList<List*> fetchAllLists();
    QList<Word*> fetchAllWords();
    QList<Appunto*> fetchAllAppuntis();
    QList<History*> fetchAllHistorys();

    void insertHistoryWithHistoryParoleString(const QString& historyParoleString, const QString& historyKey);
    void clearHistory();
    // Deletes every list, word and note (the history stays) and saves. When the save fails the
    // deletions are taken back, the error is printed and the answer is false.
    bool clearAllCoreData();

    // New-record dictionaries.
    QJsonObject makeSafeListDictionaryWithListName(const QString& listName);
    QJsonObject makeSafeWordDictionaryWithParentListUnicoID(const QString& parentListUnicoID,
                                                            const QString& wordString,
                                                            const QString& meanString, int orderID);
    QJsonObject makeSafeAppuntoDictionaryWithParentWordString(const QString& parentWordString,
                                                              const QString& contentString);
    // Completed copies of received dictionaries (the given one is not changed).
    QJsonObject makeSafeListDictionaryWithListDict(const QJsonObject& listDict);
    QJsonObject makeSafeWordDictionaryWithWordDict(const QJsonObject& wordDict);
    QJsonObject makeSafeAppuntoDictionaryWithAppuntoDict(const QJsonObject& appuntoDict);

    // Inserts and saves; answers the new list's unico_id, none when the save failed (the list then
    // stays pending) or the list has none.
    std::optional<QString> insertListWithSafeDictWithOneList(const QJsonObject& oneList);
    // False when the save failed (the note then stays pending).
    bool insertAppuntoWithSafeDictWithSafeDict(const QJsonObject& safeDict);
    // The same two inserts left pending, for changes that go out in one save.
    List* insertListWithSafeDictWithoutSaving(const QJsonObject& oneList);
    Appunto* insertAppuntoWithSafeDictWithoutSaving(const QJsonObject& safeDict);
    // Rewrites the text of every note of the word held by the study model, or inserts one note
    // when none matched and the save succeeded. False when a save failed.
    bool modifyOrInsertAppuntoContentByParentWordString(const QString& parentWordString,
                                                        const QString& contentString);

    // Records the server would refuse (a word or note without its text, a list without its
    // identifier) are kept out of the sync: such words are archived, and none of them stays
    // marked for upload; they stay in the store (and in the next backup). Saves; answers how many.
    int repairRecordsTheServerRefuses(const QList<List*>& lists, const QList<Word*>& words,
                                      const QList<Appunto*>& notes);
    // True for anything but a text with more than blanks.
    static bool isBlankText(const QJsonValue& value);

    // The integer a received value stands for: the number a text begins with (leading blanks and a
    // sign allowed, 0 when it begins with none), a whole number as it is, otherwise the fallback.
    static qint64 integerOfReceivedValue(const QJsonValue& value, qint64 fallback);

private:
    CoreDataManager();
    template <typename T> QList<T*> fetchAll(const QString& entity, const QString& sortKey, bool ascending);

    std::unique_ptr<platform::ObjectStore> mContext;
};

// Gives an existing record of the store the values a new record made from the safe dictionary
// would hold (each attribute its dictionary value or its default); only the values that differ
// are written, so an unchanged record stays unchanged.
void overwriteWithSafeDict(platform::ManagedObject* object, const QJsonObject& dict);
// True when overwriteWithSafeDict would change the record.
bool differsFromSafeDict(const platform::ManagedObject* object, const QJsonObject& dict);

// Sets a record's attributes from a safe dictionary: texts from texts (else absent), Booleans from
// Booleans and integers from whole numbers (else the entity's default). Keys no attribute knows
// are ignored.
void setAttributesFromSafeDict(platform::ManagedObject* object, const QJsonObject& dict,
                               const QStringList& keys);

} // namespace lumi
