// SPDX-License-Identifier: GPL-3.0-or-later
// The import of a word book or word list downloaded on the word-book store page: the list found
// by its store item or made, the other word books archived for a book, the words revived or
// added, one save and the commit. Reading, checking and matching the words works on copied values
// and runs off the main thread; the store's objects are written on the main thread only.
#include "data/StudyDataImport.h"
#include "data/DataLog.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "platform/Dispatch.h"
#include "tools/Settings.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <limits>
#include <memory>

namespace lumi {

namespace {

const QString kNewAdd = QStringLiteral("NewAdd");
const QString kArchived = QStringLiteral("Archived");

// A received number in the 16-bit range of the store's integers: clamped, never wrapped.
int clamp16(qint64 value) {
    return int(
        std::clamp<qint64>(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

std::optional<QString> textOf(const QJsonObject& dict, const QString& key) {
    const QJsonValue v = dict.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QString> nonEmptyTextOf(const QJsonObject& dict, const QString& key) {
    auto text = textOf(dict, key);
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

// The new local list, from the attributes the page may set (each checked for its type); the
// owner, the marks and the cover id are the program's own.
QJsonObject newListRecord(const QJsonObject& page, const QString& coverId, bool isBook,
                          const QSet<QString>& takenIds) {
    QJsonObject d;
    auto id = nonEmptyTextOf(page, QStringLiteral("unico_id"));
    if (!id || takenIds.contains(*id)) id = StudyDataController::makeUnicoID();
    d.insert("unico_id", *id);
    d.insert("parent_user_email", Settings::getUserEmailString());
    d.insert("parent_cover_list_id", coverId);
    d.insert("list_name",
             nonEmptyTextOf(page, QStringLiteral("list_name")).value_or(QStringLiteral("新的单词本")));
    d.insert("being", kNewAdd);
    d.insert("is_sharing", false);
    d.insert("likes", textOf(page, QStringLiteral("likes")).value_or(QString()));
    d.insert("order_id", clamp16(CoreDataManager::integerOfReceivedValue(page.value("order_id"), 999)));
    d.insert(
        "preferred_language",
        nonEmptyTextOf(page, QStringLiteral("preferred_language")).value_or(Settings::mPreferredLanguage()));
    d.insert("created_at", nonEmptyTextOf(page, QStringLiteral("created_at"))
                               .value_or(StudyDataController::makeCurrentTimeStampString()));
    d.insert("is_book", isBook);
    d.insert("is_fresh", true);
    return CoreDataManager::shared().makeSafeListDictionaryWithListDict(d);
}

} // namespace

// The steps that run on the main thread before the words: the message checked, the list found
// or made, the other books archived. The plan's input is filled with copies of what it needs.
struct StudyDataImportJob {
    StudyDataImportResult result;
    QList<Word*> presentWords;
    StudyDataImport::WordPlanInput input;
    bool goOn = false;
};

namespace {

StudyDataImportJob prepareList(StudyDataController& model, const QJsonObject& message) {
    StudyDataImportJob p;
    if (!message.value("list").isObject()) return p;
    const QJsonObject pageList = message.value("list").toObject();
    if (!pageList.value("is_book").isBool() || !pageList.value("parent_cover_list_id").isString()) return p;
    const bool isBook = pageList.value("is_book").toBool();
    const QString coverId = pageList.value("parent_cover_list_id").toString();
    if (coverId.isEmpty()) return p;

    std::optional<QString> listId;
    QString listLanguage = Settings::mPreferredLanguage();
    List* present = nullptr;
    QSet<QString> takenIds;
    for (List* list : model.allLists) {
        if (list->isDeleted()) continue;
        if (const auto id = list->unico_id()) takenIds.insert(*id);
        if (!present && list->parent_cover_list_id() == coverId) present = list;
    }
    if (present) {
        present->setBeing(kNewAdd);
        present->setIs_fresh(true);
        if (!present->unico_id() || present->unico_id()->isEmpty())
            present->setUnico_id(StudyDataController::makeUnicoID());
        listId = present->unico_id();
        listLanguage = present->preferred_language().value_or(listLanguage);
    } else {
        const QJsonObject record = newListRecord(pageList, coverId, isBook, takenIds);
        listLanguage = record.value("preferred_language").toString();
        listId = CoreDataManager::shared().insertListWithSafeDictWithOneList(record);
    }
    if (!listId) {
        qCWarning(lcData).noquote() << "store: the list of" << coverId
                                    << "could not be saved; nothing was imported";
        p.result.outcome = StudyDataImportResult::Outcome::Stopped;
        return p;
    }
    p.result.listId = listId;

    // One word book at a time.
    if (isBook) {
        for (List* book : model.studyBooks) {
            if (book->unico_id() == listId) continue;
            book->setBeing(kArchived);
            book->setIs_fresh(true);
        }
    }

    for (Word* word : model.allWords)
        if (!word->isDeleted() && word->parent_list_unico_id() == listId) {
            if (const auto text = word->word_string()) p.input.present[*text].append(p.presentWords.size());
            p.presentWords.append(word);
        }
    p.input.words = message.value("words").toArray();
    p.input.listId = *listId;
    p.input.listLanguage = listLanguage;
    p.input.owner = Settings::getUserEmailString();
    p.input.timeStamp = StudyDataController::makeCurrentTimeStampString();
    p.goOn = true;
    return p;
}

} // namespace

int StudyDataImport::orderIdForPosition(const QJsonValue& orderId, qsizetype position) {
    const qint64 given = CoreDataManager::integerOfReceivedValue(orderId, 999);
    const qint64 order = (given == -1 || given == 999) ? qint64(position) : given;
    return clamp16(order);
}

StudyDataImport::WordPlan StudyDataImport::planWords(const WordPlanInput& input) {
    WordPlan plan;
    QHash<QString, qsizetype> addedByText;
    plan.added.reserve(input.words.size());
    for (qsizetype p = 0; p < input.words.size(); ++p) {
        if (!input.words.at(p).isObject()) continue;
        const QJsonObject pageWord = input.words.at(p).toObject();
        const auto wordString = nonEmptyTextOf(pageWord, WordKeys::word_string);
        if (!wordString) continue; // a word without its text is nothing to learn
        // Texts are stored in normal form C; the download's are matched in the same form.
        const QString text = wordString->normalized(QString::NormalizationForm_C);
        if (const auto it = input.present.constFind(text); it != input.present.constEnd()) {
            for (qsizetype index : *it)
                plan.revived.append({index, p});
            continue;
        }
        if (const auto it = addedByText.constFind(text); it != addedByText.constEnd()) {
            // The same word twice in one download is added once; the later one counts as a match.
            QJsonObject& first = plan.added[*it];
            const int order = first.value(WordKeys::order_id).toInt();
            if (order == -1 || order == 999) first.insert(WordKeys::order_id, orderIdForPosition({}, p));
            continue;
        }
        QJsonObject d;
        d.insert(WordKeys::parent_user_email, input.owner);
        d.insert(WordKeys::parent_list_unico_id, input.listId);
        d.insert(WordKeys::word_string, *wordString);
        if (const auto key = textOf(pageWord, WordKeys::word_key)) d.insert(WordKeys::word_key, *key);
        if (const auto curve = textOf(pageWord, WordKeys::curve_points))
            d.insert(WordKeys::curve_points, *curve);
        d.insert(WordKeys::memo,
                 clamp16(CoreDataManager::integerOfReceivedValue(pageWord.value(WordKeys::memo), 0)));
        d.insert(WordKeys::being, kNewAdd);
        d.insert(WordKeys::preferred_language, input.listLanguage);
        d.insert(WordKeys::created_at,
                 nonEmptyTextOf(pageWord, WordKeys::created_at).value_or(input.timeStamp));
        d.insert(WordKeys::is_fresh, true);
        d.insert(WordKeys::order_id, orderIdForPosition(pageWord.value(WordKeys::order_id), p));
        addedByText.insert(text, plan.added.size());
        plan.added.append(d);
    }
    return plan;
}

namespace {

// Writes the plan into the objects (the new words as pending inserts).
void applyPlan(StudyDataController& model, StudyDataImportJob& job, const StudyDataImport::WordPlan& plan) {
    for (const auto& [index, position] : plan.revived) {
        Word* word = job.presentWords.at(index);
        if (word->isDeleted()) continue; // removed while the words were read
        word->setBeing(kNewAdd);
        if (word->order_id() == -1 || word->order_id() == 999)
            word->setOrder_id(StudyDataImport::orderIdForPosition({}, position));
        word->setIs_fresh(true);
    }
    for (const QJsonObject& d : plan.added)
        model.insertWordWithSafeDictWithOneWord(d, true);
}

// Where the list stands on the study page after the commit.
StudyDataImportResult locate(const StudyDataController& model, StudyDataImportResult result) {
    const std::optional<QString> listId = result.listId;
    result.outcome = StudyDataImportResult::Outcome::NotSelected;
    for (qsizetype i = 0; i < model.studyBooks.size() && !result.indexPath; ++i)
        if (model.studyBooks.at(i)->unico_id() == listId) result.indexPath = IndexPath{1, int(i)};
    for (qsizetype i = 0; i < model.studyLists.size() && !result.indexPath; ++i)
        if (model.studyLists.at(i)->unico_id() == listId) result.indexPath = IndexPath{0, int(i)};
    if (result.indexPath) result.outcome = StudyDataImportResult::Outcome::Selected;
    return result;
}

} // namespace

StudyDataImportResult StudyDataController::importDownloadedResults(const QJsonObject& contents) {
    StudyDataImportJob job = prepareList(*this, contents);
    if (!job.goOn) return job.result;
    return finishImport(job, StudyDataImport::planWords(job.input));
}

StudyDataImportResult StudyDataController::finishImport(StudyDataImportJob& job,
                                                        const StudyDataImport::WordPlan& plan) {
    applyPlan(*this, job, plan);
    // One save; a failure leaves the model to show what the store holds.
    commit(RefetchAll, "the imported words");
    return locate(*this, job.result);
}

void StudyDataController::importDownloadedResultsInBackground(
    const QJsonObject& contents, std::function<void(const StudyDataImportResult&)> done) {
    auto prepared = std::make_shared<StudyDataImportJob>(prepareList(*this, contents));
    if (!prepared->goOn) {
        if (done) done(prepared->result);
        return;
    }
    QPointer<StudyDataController> self(this);
    platform::dispatchGlobal([self, prepared, done = std::move(done)] {
        auto plan = std::make_shared<StudyDataImport::WordPlan>(StudyDataImport::planWords(prepared->input));
        platform::dispatchMain([self, prepared, plan, done] {
            if (!self) return;
            const StudyDataImportResult result = self->finishImport(*prepared, *plan);
            if (done) done(result);
        });
    });
}

} // namespace lumi
