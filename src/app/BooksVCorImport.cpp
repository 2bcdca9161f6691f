// SPDX-License-Identifier: GPL-3.0-or-later
// The import of a word book or word list downloaded on the store page.
#include "app/AppLog.h"
#include "app/BooksVCor.h"

#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "study/StudyVCor.h"
#include "study/WordsVCor.h"
#include "tools/Settings.h"

#include <QDebug>
#include <QJsonArray>
#include <algorithm>
#include <limits>

namespace lumi {

namespace {

const QString kNewAdd = QStringLiteral("NewAdd");

// A received number in the 16-bit range of the store's integers: clamped, never wrapped.
int clamp16(qint64 value) {
    return int(
        std::clamp<qint64>(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}
const QString kArchived = QStringLiteral("Archived");

std::optional<QString> textOf(const QJsonObject& dict, const char* key) {
    const QJsonValue v = dict.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QString> nonEmptyTextOf(const QJsonObject& dict, const char* key) {
    auto text = textOf(dict, key);
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

bool listIdIsTaken(const QString& id) {
    for (List* list : StudyDataController::shared().allLists)
        if (!list->isDeleted() && list->unico_id() == id) return true;
    return false;
}

// The new local list, from the attributes the page may set (each checked for its type); the
// owner, the marks and the cover id are the program's own.
QJsonObject newListRecord(const QJsonObject& page, const QString& coverId, bool isBook) {
    CoreDataManager& store = CoreDataManager::shared();
    QJsonObject d;
    auto id = nonEmptyTextOf(page, "unico_id");
    if (!id || listIdIsTaken(*id)) id = StudyDataController::makeUnicoID();
    d.insert("unico_id", *id);
    d.insert("parent_user_email", Settings::getUserEmailString());
    d.insert("parent_cover_list_id", coverId);
    d.insert("list_name", nonEmptyTextOf(page, "list_name").value_or(QStringLiteral("新的单词本")));
    d.insert("being", kNewAdd);
    d.insert("is_sharing", false);
    d.insert("likes", textOf(page, "likes").value_or(QString()));
    d.insert("order_id", clamp16(CoreDataManager::integerOfReceivedValue(page.value("order_id"), 999)));
    d.insert("preferred_language",
             nonEmptyTextOf(page, "preferred_language").value_or(Settings::mPreferredLanguage()));
    d.insert("created_at",
             nonEmptyTextOf(page, "created_at").value_or(StudyDataController::makeCurrentTimeStampString()));
    d.insert("is_book", isBook);
    d.insert("is_fresh", true);
    return store.makeSafeListDictionaryWithListDict(d);
}

const QStringList kWordKeys{
    "parent_user_email", "parent_list_unico_id", "word_string", "word_key", "being", "memo", "curve_points",
    "order_id",          "preferred_language",   "created_at",  "is_fresh"};

} // namespace

int BooksVCor::orderIdForPosition(const QJsonValue& orderId, qsizetype position) {
    const qint64 given = CoreDataManager::integerOfReceivedValue(orderId, 999);
    const qint64 order = (given == -1 || given == 999) ? qint64(position) : given;
    return clamp16(order);
}

BooksVCor::ImportResult BooksVCor::importDownloadedResults(const QJsonValue& contents) {
    ImportResult result;
    // 1. A download names its list, whether it is a book, and the store item it comes from.
    if (!contents.isObject()) return result;
    const QJsonObject message = contents.toObject();
    if (!message.value("list").isObject()) return result;
    const QJsonObject pageList = message.value("list").toObject();
    if (!pageList.value("is_book").isBool() || !pageList.value("parent_cover_list_id").isString())
        return result;
    const bool isBook = pageList.value("is_book").toBool();
    const QString coverId = pageList.value("parent_cover_list_id").toString();
    if (coverId.isEmpty()) return result;

    StudyDataController& model = StudyDataController::shared();
    CoreDataManager& store = CoreDataManager::shared();
    platform::ObjectStore& context = store.managedObjectContext();

    // 2. The local list: the one of the same store item, revived, or a new one.
    std::optional<QString> listId;
    QString listLanguage = Settings::mPreferredLanguage();
    List* present = nullptr;
    for (List* list : model.allLists) {
        if (!list->isDeleted() && list->parent_cover_list_id() == coverId) {
            present = list;
            break;
        }
    }
    if (present) {
        present->setBeing(kNewAdd);
        present->setIs_fresh(true);
        if (!present->unico_id() || present->unico_id()->isEmpty())
            present->setUnico_id(StudyDataController::makeUnicoID());
        listId = present->unico_id();
        listLanguage = present->preferred_language().value_or(listLanguage);
    } else {
        const QJsonObject record = newListRecord(pageList, coverId, isBook);
        listLanguage = record.value("preferred_language").toString();
        listId = store.insertListWithSafeDictWithOneList(record);
    }
    if (!listId) {
        qCWarning(lcApp).noquote() << "store: the list of" << coverId
                                   << "could not be saved; nothing was imported";
        result.outcome = ImportOutcome::Stopped;
        return result;
    }
    result.listId = listId;

    // 3. One word book at a time.
    if (isBook) {
        for (List* book : model.studyBooks) {
            if (book->unico_id() == listId) continue;
            book->setBeing(kArchived);
            book->setIs_fresh(true);
        }
    }

    // 4, 5. The words: present ones are revived, missing ones added to this list.
    QList<Word*> presentWords;
    for (Word* word : model.allWords)
        if (!word->isDeleted() && word->parent_list_unico_id() == listId) presentWords.append(word);
    const QJsonArray words = message.value("words").toArray();
    const QString owner = Settings::getUserEmailString();
    for (qsizetype p = 0; p < words.size(); ++p) {
        if (!words.at(p).isObject()) continue;
        const QJsonObject pageWord = words.at(p).toObject();
        const auto wordString = nonEmptyTextOf(pageWord, "word_string");
        if (!wordString) continue; // a word without its text is nothing to learn
        bool matched = false;
        for (Word* word : presentWords) {
            if (word->word_string() != wordString) continue;
            matched = true;
            word->setBeing(kNewAdd);
            if (word->order_id() == -1 || word->order_id() == 999)
                word->setOrder_id(orderIdForPosition({}, p));
            word->setIs_fresh(true);
        }
        if (matched) continue;
        QJsonObject d;
        d.insert("parent_user_email", owner);
        d.insert("parent_list_unico_id", *listId);
        d.insert("word_string", *wordString);
        if (const auto key = textOf(pageWord, "word_key")) d.insert("word_key", *key);
        if (const auto curve = textOf(pageWord, "curve_points")) d.insert("curve_points", *curve);
        d.insert("memo", pageWord.value("memo"));
        d.insert("being", kNewAdd);
        d.insert("preferred_language", listLanguage);
        if (const auto created = nonEmptyTextOf(pageWord, "created_at")) d.insert("created_at", *created);
        d.insert("is_fresh", true);
        d = store.makeSafeWordDictionaryWithWordDict(d);
        d.insert("memo", clamp16(d.value("memo").toInteger()));
        d.insert("order_id", orderIdForPosition(pageWord.value("order_id"), p));
        auto* word = static_cast<Word*>(context.insertNewObject(QStringLiteral("Word")));
        setAttributesFromSafeDict(word, d, kWordKeys);
        presentWords.append(word); // the same word twice in one download is added once
    }

    // 6. One save; a failure leaves the model to show what the store holds.
    if (const auto error = context.save())
        qCWarning(lcApp).noquote() << "store: the imported words were not saved:" << *error;

    // 7. The study model anew.
    model.refetchAllWords();
    model.refetchAllLists();
    model.allAppuntis = store.fetchAllAppuntis();
    model.regroupData();

    // 8. Where the list stands now.
    result.outcome = ImportOutcome::NotSelected;
    for (qsizetype i = 0; i < model.studyBooks.size(); ++i) {
        if (model.studyBooks.at(i)->unico_id() == listId) {
            result.indexPath = IndexPath{1, int(i)};
            break;
        }
    }
    if (!result.indexPath) {
        for (qsizetype i = 0; i < model.studyLists.size(); ++i) {
            if (model.studyLists.at(i)->unico_id() == listId) {
                result.indexPath = IndexPath{0, int(i)};
                break;
            }
        }
    }
    if (result.indexPath) result.outcome = ImportOutcome::Selected;
    return result;
}

void BooksVCor::selectImportedList(const IndexPath& indexPath) {
    if (!StudyVCor::holder()) return;
    Settings::setCurrentListIndexWithIndexPath(indexPath);
    WordsVCor::setMCurrentListIndexPath(indexPath);
    StudyVCor::holder()->highlightCellWithIndexPath(indexPath);
    if (auto* words = WordsVCor::holder()) words->tryHandleIndexPathThenRedisplayWithCurrentIndex(indexPath);
}

} // namespace lumi
