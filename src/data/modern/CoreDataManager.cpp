// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/modern/CoreDataManager.h"
#include "data/DataLog.h"

#include "data/StudyDataController.h"
#include "data/modern/WordKeys.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QJsonValue>
#include <cmath>

namespace lumi {

namespace {

// Keeps lists, words, notes and search history in one object store, fetches them sorted, and turns
// user input or received JSON into records. New data goes through a makeSafe function, which fills
// in defaults, then into an insert function; those named WithoutSaving leave the save to the
// caller. For existing records, differsFromSafeDict tells whether overwriteWithSafeDict would
// change anything, and both take their values from safeDictValue. Clearing and note edits work on
// the record lists that StudyDataController holds, so these must be current. The static here owns
// the one manager, which shared() makes on first use.
std::unique_ptr<CoreDataManager>& instance() {
    static std::unique_ptr<CoreDataManager> manager;
    return manager;
}

// The owner of new records: the current user's e-mail, "unknown_user" when nobody is logged in.
// Login and logout keep Settings' class property current, so it is read without a reload (a
// reload would also go to the keyring for the password on every new record).
QString currentUserEmail() {
    return Settings::getUserEmailString();
}
QString currentStudyLanguage() {
    return Settings::mPreferredLanguage();
}

// The attributes a list takes from a dictionary. One not named here is left alone on insertion,
// but overwriteWithSafeDict resets it to its default.
const QStringList kListKeys{
    "unico_id", "parent_user_email", "parent_cover_list_id", "list_name",  "being",    "is_sharing",
    "likes",    "order_id",          "preferred_language",   "created_at", "is_fresh", "is_book"};
const QStringList kAppuntoKeys{"parent_user_email", "parent_word", "content", "likes", "is_fresh"};

// 3.0 counts as whole, 3.5 and the string "3" do not. Infinity needs its own test because
// truncating it gives infinity again, which would pass the comparison.
bool isWholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::trunc(d) == d;
}

} // namespace

// Sets just the named attributes, and never converts between kinds: a value that is missing or of
// the wrong kind, such as "5" for an integer, clears the attribute. Numbers received as text must
// therefore go through completeInteger first. Keys the entity does not have are skipped.
void setAttributesFromSafeDict(platform::ManagedObject* object, const QJsonObject& dict,
                               const QStringList& keys) {
    const auto& attrs = object->entity().attributes();
    for (const QString& key : keys) {
        const int i = object->entity().indexOfAttribute(key);
        if (i < 0) continue;
        const QJsonValue v = dict.value(key);
        switch (attrs.at(i).type) {
        case platform::AttributeType::Text:
            object->setValueAt(i, v.isString() ? QVariant(v.toString()) : QVariant());
            break;
        case platform::AttributeType::Boolean:
            object->setValueAt(i, v.isBool() ? QVariant(v.toBool()) : QVariant());
            break;
        case platform::AttributeType::Integer16:
            // Whole numbers only; the store clamps one outside the 16-bit range.
            object->setValueAt(i, isWholeNumber(v) ? QVariant(v.toDouble()) : QVariant());
            break;
        case platform::AttributeType::Double:
            object->setValueAt(i, v.isDouble() ? QVariant(v.toDouble()) : QVariant());
            break;
        }
    }
}

// The first call also opens the store, so a store that cannot be opened ends the program here.
CoreDataManager& CoreDataManager::shared() {
    auto& m = instance();
    if (!m) m.reset(new CoreDataManager());
    return *m;
}

// Destroys the manager together with its store, so references taken from shared() earlier must not
// be used afterwards.
void CoreDataManager::resetForTests() {
    instance().reset();
}

// Fetches and insertions name their entity by text, and that name has to be one of those declared
// here.
QList<platform::EntityDescription> CoreDataManager::managedObjectModel() {
    return {List::entityDescription(), Word::entityDescription(), Appunto::entityDescription(),
            History::entityDescription()};
}

QString CoreDataManager::storePath() {
    return QDir(MyFileManager::appCoreDataFolderUrl().toLocalFile()).filePath(kStoreFileName);
}

CoreDataManager::CoreDataManager()
    : mContext(std::make_unique<platform::ObjectStore>(managedObjectModel(), kSchemaVersion)) {
    // Start-up normally has made the folder already; a missing one is made rather than failing.
    const QUrl folder = MyFileManager::appCoreDataFolderUrl();
    if (!QDir(folder.toLocalFile()).exists()) MyFileManager::tryMakeFolderWithUrl(folder);
    // open() answers an error text on failure. qFatal then aborts, so code that holds a manager
    // can count on an open store.
    if (const auto error = mContext->open(storePath()))
        qFatal("Error migrating store: %s", qPrintable(*error));
}

const platform::EntityDescription& CoreDataManager::listEntityDescription() const {
    // The pointer is used unchecked, which relies on managedObjectModel() declaring an entity
    // named "List".
    return *mContext->entity(QStringLiteral("List"));
}

// A failed fetch is logged and gives an empty list, so the caller cannot tell it from an empty
// store. The cast to T is unchecked: T must be the class that the entity's factory makes.
template <typename T>
QList<T*> CoreDataManager::fetchAll(const QString& entity, const QString& sortKey, bool ascending) {
    platform::FetchRequest request;
    request.entityName = entity;
    request.sortKey = sortKey;
    request.ascending = ascending;
    QString error;
    const auto objects = mContext->fetch(request, &error);
    QList<T*> out;
    if (!error.isEmpty()) {
        qCWarning(lcData).noquote() << error;
        return out;
    }
    out.reserve(objects.size());
    for (auto* o : objects)
        out.append(static_cast<T*>(o));
    return out;
}

QList<List*> CoreDataManager::fetchAllLists() {
    return fetchAll<List>("List", "list_name", true);
}
QList<Word*> CoreDataManager::fetchAllWords() {
    return fetchAll<Word>("Word", "word_string", true);
}
QList<Appunto*> CoreDataManager::fetchAllAppuntis() {
    return fetchAll<Appunto>("Appunto", "parent_word", true);
}
// historyID is the time of the search, so descending order puts the newest first.
QList<History*> CoreDataManager::fetchAllHistorys() {
    return fetchAll<History>("History", "historyID", false);
}

void CoreDataManager::insertHistoryWithHistoryParoleString(const QString& historyParoleString,
                                                           const QString& historyKey) {
    auto* h = static_cast<History*>(mContext->insertNewObject("History"));
    h->setHistoryParoleString(historyParoleString);
    h->setHistoryKey(historyKey);
    // Seconds since the epoch with the milliseconds as fraction: 1700000000123 ms becomes
    // 1700000000.123, so searches within the same second still sort correctly.
    h->setHistoryID(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    if (const auto error = mContext->save()) qCWarning(lcData).noquote() << *error;
}

// The loop runs over a list of its own, fetched once, so deleting records does not disturb it. If
// that fetch fails, the list is empty and nothing is deleted.
void CoreDataManager::clearHistory() {
    for (History* h : fetchAllHistorys())
        mContext->deleteObject(h);
    if (const auto error = mContext->save()) qCWarning(lcData).noquote() << *error;
}

// Deletes the lists, words and notes but leaves the search history. The refetch at the start makes
// the controller's lists match the store, so that records they did not yet hold are deleted too.
bool CoreDataManager::clearAllCoreData() {
    StudyDataController& model = StudyDataController::shared();
    model.refetchAllCoreData();
    QList<platform::ManagedObject*> deleted;
    auto drop = [&](platform::ManagedObject* o) {
        // A record deleted earlier stays out of the undo list; otherwise a failed save would bring
        // back something this call did not remove.
        if (o->isDeleted()) return;
        mContext->deleteObject(o);
        deleted.append(o);
    };
    for (List* l : model.allLists)
        drop(l);
    for (Word* w : model.allWords)
        drop(w);
    for (Appunto* a : model.allAppuntis)
        drop(a);
    if (const auto error = mContext->save()) {
        // Left pending, the deletions would go out with the next unrelated save while the views
        // still show the data: take them back.
        qCWarning(lcData).noquote() << *error;
        for (auto* o : deleted)
            mContext->undeleteObject(o);
        return false;
    }
    // Refetching again takes the deleted records out of the controller's lists, which would
    // otherwise still point to them.
    model.refetchAllCoreData();
    return true;
}

// ---------------------------------------------------------------------------------------------
// New-record dictionaries

QJsonObject CoreDataManager::makeSafeListDictionaryWithListName(const QString& listName) {
    // For a list the user makes here. is_fresh is true because the list has yet to be
    // synchronised; parent_cover_list_id and is_book are not supplied, so insertion leaves them at
    // their defaults.
    QJsonObject d;
    d.insert("unico_id", StudyDataController::makeUnicoID());
    d.insert("parent_user_email", currentUserEmail());
    d.insert("list_name", listName);
    d.insert("being", "NewAdd");
    d.insert("is_sharing", false);
    d.insert("likes", "");
    d.insert("order_id", 999);
    d.insert("preferred_language", currentStudyLanguage());
    d.insert("created_at", StudyDataController::makeCurrentTimeStampString());
    d.insert("is_fresh", true);
    return d;
}

QJsonObject CoreDataManager::makeSafeWordDictionaryWithParentListUnicoID(const QString& parentListUnicoID,
                                                                         const QString& wordString,
                                                                         const QString& meanString,
                                                                         int orderID) {
    // The word belongs to its list through parent_list_unico_id alone, and gets no unico_id of its
    // own. Its language is fixed to "it", whereas a new list takes the current study language.
    QJsonObject d;
    d.insert("parent_user_email", currentUserEmail());
    d.insert("parent_list_unico_id", parentListUnicoID);
    d.insert("word_string", wordString);
    d.insert("word_key", meanString);
    d.insert("being", "NewAdd");
    d.insert("memo", 0);
    // An orderID of 0 gives 999, the same order_id as a new list; 3 gives 1002.
    d.insert("order_id", orderID + 999);
    d.insert("preferred_language", "it");
    d.insert("created_at", StudyDataController::makeCurrentTimeStampString());
    d.insert("is_fresh", true);
    return d;
}

QJsonObject CoreDataManager::makeSafeAppuntoDictionaryWithParentWordString(const QString& parentWordString,
                                                                           const QString& contentString) {
    QJsonObject d;
    d.insert("parent_user_email", currentUserEmail());
    d.insert("parent_word", parentWordString);
    d.insert("content", contentString);
    d.insert("likes", "");
    d.insert("is_fresh", true);
    return d;
}

// Reads text leniently: leading spaces, one sign, then digits up to the first other character, so
// " -12ab" gives -12. Text without digits gives 0, not the fallback. The fallback is for a missing
// value, null, a Boolean or a fraction such as 3.5.
qint64 CoreDataManager::integerOfReceivedValue(const QJsonValue& value, qint64 fallback) {
    if (value.isString()) {
        const QString s = value.toString();
        qsizetype i = 0;
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        bool negative = false;
        if (i < s.size() && (s.at(i) == '+' || s.at(i) == '-')) negative = s.at(i++) == '-';
        qint64 n = 0;
        bool saturated = false;
        for (; i < s.size() && s.at(i) >= '0' && s.at(i) <= '9'; ++i) {
            // Tested before multiplying, because signed overflow is undefined. The largest n that
            // passes is 922337203685477579, and with a last digit of 9 it gives
            // 9223372036854775799, still in range. Once saturated, further digits are read but
            // ignored.
            if (n > (std::numeric_limits<qint64>::max() - 9) / 10) saturated = true;
            if (!saturated) n = n * 10 + (s.at(i).unicode() - '0');
        }
        if (saturated)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        return negative ? -n : n;
    }
    if (isWholeNumber(value)) {
        const double d = value.toDouble();
        // Casting a double outside the 64-bit range is undefined. 9.2e18 lies a little below the
        // true limit of about 9.223e18, so what reaches the cast fits.
        if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return fallback;
}

namespace {
// A whole number that integerOfReceivedValue answers as it is: the dictionary can keep it (and
// stay shared with the received one, which matters for thousands of records).
bool isKeptAsItIs(const QJsonValue& v) {
    return isWholeNumber(v) && std::abs(v.toDouble()) < 9.2e18;
}
// Makes order_id "7" the number 7 and a missing one the fallback. A 7 that is already a number
// causes no insert, since writing to the object would detach it from the received copy.
void completeInteger(QJsonObject& d, const QString& key, qint64 fallback) {
    const QJsonValue v = d.value(key);
    if (!isKeptAsItIs(v)) d.insert(key, CoreDataManager::integerOfReceivedValue(v, fallback));
}
} // namespace

// Defaults are added only where the key is absent; a key present with null stays, and insertion
// then clears that attribute. is_fresh defaults to false here, unlike in a list made by the user.
QJsonObject CoreDataManager::makeSafeListDictionaryWithListDict(const QJsonObject& listDict) {
    QJsonObject d = listDict;
    if (!d.contains("preferred_language")) d.insert("preferred_language", currentStudyLanguage());
    if (!d.contains("created_at")) d.insert("created_at", StudyDataController::makeCurrentTimeStampString());
    completeInteger(d, QStringLiteral("order_id"), 999);
    // Insertion drops a number meant for a text attribute, so 12 becomes "12" first. Text,
    // fractions and missing values stay as received; the fallback 0 is never used, as the value is
    // known to be whole.
    if (isWholeNumber(d.value("parent_cover_list_id")))
        d.insert("parent_cover_list_id",
                 QString::number(integerOfReceivedValue(d.value("parent_cover_list_id"), 0)));
    if (!d.contains("is_fresh")) d.insert("is_fresh", false);
    return d;
}

// The missing language becomes "it", not the study language as for lists. Both order_id and memo
// are made numeric, so a memo of "2" is kept as 2 instead of being dropped on insertion.
QJsonObject CoreDataManager::makeSafeWordDictionaryWithWordDict(const QJsonObject& wordDict) {
    QJsonObject d = wordDict;
    if (!d.contains("preferred_language")) d.insert("preferred_language", "it");
    if (!d.contains("created_at")) d.insert("created_at", StudyDataController::makeCurrentTimeStampString());
    completeInteger(d, QStringLiteral("order_id"), 999);
    completeInteger(d, QStringLiteral("memo"), 0);
    if (!d.contains("is_fresh")) d.insert("is_fresh", false);
    return d;
}

// A note without an owner is given to the current user; the list and word versions add no owner.
QJsonObject CoreDataManager::makeSafeAppuntoDictionaryWithAppuntoDict(const QJsonObject& appuntoDict) {
    QJsonObject d = appuntoDict;
    if (!d.contains("parent_user_email")) d.insert("parent_user_email", currentUserEmail());
    if (!d.contains("is_fresh")) d.insert("is_fresh", false);
    return d;
}

namespace {

// The value attribute i of a record made from the safe dictionary holds: its dictionary value,
// or (not named, or of the wrong kind) its default.
QVariant safeDictValue(const platform::ManagedObject* object, const QStringList& keys, int i,
                       const QJsonObject& dict) {
    // The rules for each kind must match those of setAttributesFromSafeDict. If they drifted
    // apart, a record just inserted could already count as different from its own dictionary.
    const platform::AttributeDescription& attr = object->entity().attributes().at(i);
    if (!keys.contains(attr.name)) return {};
    const QJsonValue v = dict.value(attr.name);
    switch (attr.type) {
    case platform::AttributeType::Text:
        if (v.isString()) return v.toString();
        break;
    case platform::AttributeType::Boolean:
        if (v.isBool()) return v.toBool();
        break;
    case platform::AttributeType::Integer16:
        if (isWholeNumber(v)) return v.toDouble();
        break;
    case platform::AttributeType::Double:
        if (v.isDouble()) return v.toDouble();
        break;
    }
    return {};
}

// Any entity other than "List" and "Appunto" is treated as a word, so a History record must not be
// passed to the two functions below.
const QStringList& safeDictKeys(const platform::ManagedObject* object) {
    const QString& entity = object->entity().name();
    return entity == QLatin1String("List")      ? kListKeys
           : entity == QLatin1String("Appunto") ? kAppuntoKeys
                                                : WordKeys::insertedKeys();
}

} // namespace

// Writes every attribute, not only those in the dictionary: a note dictionary without "likes"
// clears the stored likes. Pass a completed dictionary, and save afterwards.
void overwriteWithSafeDict(platform::ManagedObject* object, const QJsonObject& dict) {
    const QStringList& keys = safeDictKeys(object);
    const int n = int(object->entity().attributes().size());
    for (int i = 0; i < n; ++i)
        object->setValueAt(i, safeDictValue(object, keys, i, dict));
}

// Answers whether overwriteWithSafeDict would change the record, so that unchanged ones can be
// left alone. A failed quick comparison does not yet mean a difference; differsAt decides that.
bool differsFromSafeDict(const platform::ManagedObject* object, const QJsonObject& dict) {
    const QStringList& keys = safeDictKeys(object);
    const auto& attrs = object->entity().attributes();
    const QVariantList& stored = object->values();
    for (int i = 0; i < int(attrs.size()); ++i) {
        // The common case first: the received value is the stored one as it is.
        const platform::AttributeDescription& attr = attrs.at(i);
        if (keys.contains(attr.name)) {
            const QJsonValue v = dict.value(attr.name);
            const QVariant& s = stored.at(i);
            bool same = false;
            switch (attr.type) {
            case platform::AttributeType::Text:
                // Compares with the stored text in place, without copying it. An absent text
                // matches any value that is not a string, but an empty string does not pass as
                // absent here.
                same = v.isString()
                           ? s.isValid() && v.toString() == *static_cast<const QString*>(s.constData())
                           : !s.isValid();
                break;
            case platform::AttributeType::Boolean:
                same = v.isBool() && v.toBool() == s.toBool();
                break;
            case platform::AttributeType::Integer16:
                // A received 40000 against a stored 32767 fails this test although the store would
                // clamp it to that; such cases go on to differsAt.
                same = isWholeNumber(v) && v.toDouble() == double(s.toInt());
                break;
            case platform::AttributeType::Double:
                same = v.isDouble() && v.toDouble() == s.toDouble();
                break;
            }
            if (same) continue;
        }
        if (object->differsAt(i, safeDictValue(object, keys, i, dict))) return true;
    }
    return false;
}

// The list stays pending until the caller saves, so many received lists can share one save.
List* CoreDataManager::insertListWithSafeDictWithoutSaving(const QJsonObject& oneList) {
    auto* list = static_cast<List*>(mContext->insertNewObject("List"));
    // A received list may lack is_sharing (the completer does not supply it): it is not shared.
    setAttributesFromSafeDict(list, oneList, kListKeys);
    return list;
}

// A missing value, null, a number, "" and "  " are all blank.
bool CoreDataManager::isBlankText(const QJsonValue& value) {
    return !value.isString() || value.toString().trimmed().isEmpty();
}

Appunto* CoreDataManager::insertAppuntoWithSafeDictWithoutSaving(const QJsonObject& safeDict) {
    // A note belongs to a word's text: one without it is never stored.
    if (isBlankText(safeDict.value("parent_word"))) {
        qCWarning(lcData).noquote() << "a note without the text of its word was not stored";
        return nullptr;
    }
    // Created only after the check, so a refused note leaves no empty record behind for the next
    // save to write.
    auto* note = static_cast<Appunto*>(mContext->insertNewObject("Appunto"));
    setAttributesFromSafeDict(note, safeDict, kAppuntoKeys);
    return note;
}

// std::nullopt reports a failed save; otherwise the caller gets the id under which words can refer
// to the list.
std::optional<QString> CoreDataManager::insertListWithSafeDictWithOneList(const QJsonObject& oneList) {
    List* list = insertListWithSafeDictWithoutSaving(oneList);
    if (const auto error = mContext->save()) {
        qCWarning(lcData).noquote() << *error;
        return std::nullopt;
    }
    return list->unico_id();
}

// False means either a note refused for its blank word or a failed save; the log tells which.
bool CoreDataManager::insertAppuntoWithSafeDictWithSafeDict(const QJsonObject& safeDict) {
    if (!insertAppuntoWithSafeDictWithoutSaving(safeDict)) return false;
    if (const auto error = mContext->save()) {
        qCWarning(lcData).noquote() << *error;
        return false;
    }
    return true;
}

bool CoreDataManager::modifyOrInsertAppuntoContentByParentWordString(const QString& parentWordString,
                                                                     const QString& contentString) {
    // Accented letters can be one character or a letter plus a combining accent. Composing them
    // lets both spellings of "è" match a note stored in composed form.
    const QString word = parentWordString.normalized(QString::NormalizationForm_C);
    if (word.trimmed().isEmpty()) return false;
    int matched = 0;
    for (Appunto* note : StudyDataController::shared().allAppuntis) {
        // The match is exact, letter case included. The loop does not stop at the first hit, so
        // several notes on one word all receive the same content.
        if (note->isDeleted() || note->parent_word() != word) continue;
        note->setContent(contentString);
        note->setIs_fresh(true);
        ++matched;
    }
    if (const auto error = mContext->save()) {
        qCWarning(lcData).noquote() << *error;
        return false;
    }
    // Inserts only when no note was changed, so a call either edits or adds, never both.
    if (matched == 0)
        return insertAppuntoWithSafeDictWithSafeDict(
            makeSafeAppuntoDictionaryWithParentWordString(parentWordString, contentString));
    return true;
}

// Takes records that lack a required text out of the synchronisation without deleting them. The
// result is 0 both when nothing needed repair and when the save failed.
int CoreDataManager::repairRecordsTheServerRefuses(const QList<List*>& lists, const QList<Word*>& words,
                                                   const QList<Appunto*>& notes) {
    // The attributes' kinds are the store's own; what the server can refuse is a missing text.
    auto blank = [](const std::optional<QString>& t) { return !t || t->isEmpty(); };
    int repaired = 0;
    for (Word* w : words) {
        if (w->isDeleted() || !(blank(w->word_string()) || blank(w->parent_list_unico_id()))) continue;
        // Skips words already repaired. A fresh word without a list is archived and counted once;
        // the next run passes over it and saves nothing on its account.
        if (!w->is_fresh() && w->being() == QLatin1String("Archived")) continue;
        qCWarning(lcData).noquote() << "the word" << w->word_string().value_or(QString()) << "of the list"
                                    << w->parent_list_unico_id().value_or(QString())
                                    << "cannot be synchronised (no text or no list); it is archived";
        w->setBeing(QStringLiteral("Archived"));
        w->setIs_fresh(false);
        ++repaired;
    }
    for (List* l : lists) {
        // Only the fresh flag is cleared, so the list itself stays as it is. A list that is not
        // fresh is not waiting to be sent and needs no repair.
        if (l->isDeleted() || !l->is_fresh() || !blank(l->unico_id())) continue;
        l->setIs_fresh(false);
        ++repaired;
    }
    for (Appunto* a : notes) {
        if (a->isDeleted() || !a->is_fresh() || !blank(a->parent_word())) continue;
        a->setIs_fresh(false);
        ++repaired;
    }
    if (repaired == 0) return 0;
    if (const auto error = mContext->save()) {
        qCWarning(lcData).noquote() << "the repair of records the server refuses could not be saved:"
                                    << *error;
        return 0;
    }
    qCInfo(lcData).noquote() << repaired << "records that the server refuses are kept out of the sync";
    return repaired;
}

} // namespace lumi
