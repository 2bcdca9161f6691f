// SPDX-License-Identifier: GPL-3.0-or-later
// The study model's editing operations: lists renamed or removed, meanings changed, words marked,
// reviewed, copied, moved, removed and inserted.
#include "data/Curve.h"
#include "data/DataLog.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "data/modern/WordKeys.h"
#include "tools/Settings.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

namespace lumi {

namespace {

const QString kNewAdd = QStringLiteral("NewAdd");
const QString kArchived = QStringLiteral("Archived");

platform::ObjectStore& mainContext() {
    return CoreDataManager::shared().managedObjectContext();
}

// Stored texts are in normal form C; a text from a view is compared in the same form.
QString nfc(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

// Each word once, in the order first given.
QList<Word*> uniqueWords(const QList<Word*>& words) {
    QList<Word*> out;
    QSet<Word*> seen;
    for (Word* w : words)
        if (w && !seen.contains(w)) {
            seen.insert(w);
            out.append(w);
        }
    return out;
}

// The words of the list that hold the text: live ones first in mind, since a live one is a
// true duplicate; none live, the last archived one.
struct TargetMatch {
    Word* live = nullptr;
    Word* archived = nullptr;
};
TargetMatch findMatch(const QList<Word*>& targetWords, const std::optional<QString>& text) {
    TargetMatch m;
    for (Word* t : targetWords) {
        if (t->isDeleted() || t->word_string() != text) continue;
        if (t->being() == kNewAdd)
            m.live = t;
        else
            m.archived = t;
    }
    return m;
}

// An archived word of the target list comes back in it as a live one.
void revive(Word* old, const QString& target) {
    old->setParent_list_unico_id(target);
    old->setBeing(kNewAdd);
    old->setIs_fresh(true);
}

// The words of the model (archived ones too) whose list is the target.
QList<Word*> wordsOfList(const QList<Word*>& allWords, const QString& listID) {
    QList<Word*> out;
    for (Word* w : allWords)
        if (w->parent_list_unico_id() == listID) out.append(w);
    return out;
}

// The end of a copy or a move ("复制", "移动"): a warning when a change was not saved, else the
// toast with the words done and the duplicates skipped.
StudyDataOutcome copyOrMoveOutcome(const QString& verb, bool saved, int done, int skipped) {
    if (!saved)
        return StudyDataOutcome::failed(StudyDataNotice::alert(verb + QStringLiteral("没有保存"),
                                                               QStringLiteral("单词的改动未能写入学习数据"),
                                                               QStringLiteral("好的")));
    if (skipped == 0)
        return StudyDataOutcome::ok(
            StudyDataNotice::toast(QStringLiteral("%1了%2个单词").arg(verb).arg(done)));
    return StudyDataOutcome::ok(StudyDataNotice::toast(
        QStringLiteral("%1了%2个单词, 跳过%3重复个单词").arg(verb).arg(done).arg(skipped)));
}

} // namespace

void StudyDataController::modifyListNameByIndex(qsizetype index, const QString& newName) {
    if (index < 0 || index >= studyLists.size()) {
        qCWarning(lcData) << "no study list at index" << index << "to rename; nothing changed";
        return;
    }
    List* list = studyLists.at(index);
    list->setList_name(newName);
    list->setIs_fresh(true);
    commit(RefetchNothing, "the renamed list");
}

void StudyDataController::archiveListByIndex(qsizetype index) {
    if (index < 0 || index >= studyLists.size()) {
        qCWarning(lcData) << "no study list at index" << index << "to remove; nothing changed";
        return;
    }
    List* list = studyLists.at(index);
    list->setBeing(kArchived);
    list->setIs_fresh(true);
    commit(RefetchNothing, "the removed list");
}

bool StudyDataController::modifyWordMeanByWordString(const QString& wordString, const QString& wordKey) {
    return modifyWordMeanWithResultByWordString(wordString, wordKey) == WordMeanChange::changed;
}

StudyDataController::WordMeanChange
StudyDataController::modifyWordMeanWithResultByWordString(const QString& wordString, const QString& wordKey) {
    QSet<QString> ids;
    for (List* list : allNewAddLists)
        if (const auto id = list->unico_id()) ids.insert(*id);
    const QString text = nfc(wordString);
    QList<Word*> targets;
    for (Word* w : allWords) {
        if (w->isDeleted() || w->word_string() != text) continue;
        const auto parent = w->parent_list_unico_id();
        if (parent && ids.contains(*parent)) targets.append(w);
    }
    if (targets.isEmpty()) return WordMeanChange::notFound;
    for (Word* w : targets) {
        w->setWord_key(wordKey);
        w->setIs_fresh(true);
    }
    return commit(RefetchNothing, "the changed meaning") ? WordMeanChange::changed
                                                         : WordMeanChange::saveFailed;
}

QList<Word*> StudyDataController::extendSameWordsWithWords(const QList<Word*>& words) const {
    // allWords by text, each bucket in allWords order; absent texts share one bucket.
    QHash<QString, QList<Word*>> byText;
    QList<Word*> withoutText;
    for (Word* w : allWords) {
        if (w->isDeleted()) continue;
        if (const auto text = w->word_string())
            byText[*text].append(w);
        else
            withoutText.append(w);
    }
    QList<Word*> out;
    QSet<Word*> seen;
    auto take = [&](Word* w) {
        if (seen.contains(w)) return;
        seen.insert(w);
        out.append(w);
    };
    for (Word* given : words) {
        if (!given) continue;
        const auto text = given->word_string();
        const QList<Word*>& bucket = text ? byText.value(*text) : withoutText;
        const auto curve = given->curve_points();
        for (Word* w : bucket)
            if (w->curve_points() == curve) take(w);
        // A chosen word the model does not list yet is still the user's choice.
        if (!given->isDeleted()) take(given);
    }
    return out;
}

void StudyDataController::remarkWordsByWords(const QList<Word*>& words, const QString& memoType) {
    const int named = int(uniqueWords(words).size());
    const QList<Word*> targets = extendSameWordsWithWords(words);
    std::optional<qint16> level;
    if (const auto value = Settings::valueFromRawValue(memoType))
        level = Settings::getMemoValueWithDisplayingValue(*value);
    const bool untracked = memoType == QLatin1String("memo_untracked");
    for (Word* w : targets) {
        if (untracked)
            w->setCurve_points(std::nullopt);
        else
            w->setCurve_points(Curve::curveForceAddMemoPointWithWord(w, memoType));
        if (level) w->setMemo(*level);
        w->setIs_fresh(true);
    }
    if (!commit(RefetchNothing, "the memory marks")) return;
    if (named > 1) reportToast(QStringLiteral("已修改%1个单词的记忆标记").arg(named));
}

void StudyDataController::updateMemoByWords(const QList<Word*>& words, qint16 step) {
    const int named = int(uniqueWords(words).size());
    const QList<Word*> targets = extendSameWordsWithWords(words);
    for (Word* w : targets) {
        const int memo = std::clamp(int(w->memo()) + int(step), int(std::numeric_limits<qint16>::min()),
                                    int(std::numeric_limits<qint16>::max()));
        w->setMemo(memo);
        // A new curve's first memo point is the review itself.
        if (!Curve::tryInitCurveWithWord(w)) {
            if (const auto curve = Curve::decodeWithCurveString(w->curve_points()))
                w->setCurve_points(Curve::encodeCurve(Curve::curveAddMemoPointWithWordCurve(*curve)));
        }
        w->setIs_fresh(true);
    }
    if (!commit(RefetchNothing, "the reviewed words")) return;
    if (named > 1) reportToast(QStringLiteral("已更新%1个单词的记忆标记").arg(named));
}

void StudyDataController::copySelectedWordsByTargetListIDWithWords(const QList<Word*>& words,
                                                                   const QString& targetListID) {
    const QString target = nfc(targetListID);
    const QList<Word*> targetWords = wordsOfList(allWords, target);
    int copied = 0;
    int skipped = 0;
    for (Word* w : uniqueWords(words)) {
        const TargetMatch match = findMatch(targetWords, w->word_string());
        if (match.live) {
            ++skipped; // already there: left exactly as it is
            continue;
        }
        if (Word* old = match.archived) {
            ++skipped;
            revive(old, target);
            old->setMemo(w->memo());
            old->setCurve_points(w->curve_points());
            continue;
        }
        ++copied;
        QJsonObject dict = CoreDataManager::shared().makeSafeWordDictionaryWithParentListUnicoID(
            target, w->word_string().value_or(QString()), w->word_key().value_or(QString()), 999);
        dict.insert(QStringLiteral("memo"), int(w->memo()));
        if (const auto curve = w->curve_points()) dict.insert(QStringLiteral("curve_points"), *curve);
        // The copy stays in the copied word's language, so the lists of that language show it.
        if (const auto language = w->preferred_language())
            dict.insert(QStringLiteral("preferred_language"), *language);
        insertWordWithSafeDictWithOneWord(dict, true);
    }
    // The copies are new records: the commit takes them into the model, so that the target list
    // shows them and a second copy finds them there instead of copying them again.
    const bool saved = commit(RefetchWords, "the copied words");
    reportEdit(copyOrMoveOutcome(QStringLiteral("复制"), saved, copied, skipped));
}

void StudyDataController::moveSelectedWordsByTargetListIDWithWords(const QList<Word*>& words,
                                                                   const QString& targetListID) {
    const QString target = nfc(targetListID);
    const QList<Word*> targetWords = wordsOfList(allWords, target);
    int moved = 0;
    int skipped = 0;
    for (Word* w : uniqueWords(words)) {
        const TargetMatch match = findMatch(targetWords, w->word_string());
        if (match.live) {
            ++skipped; // the list holds it already; the word stays in its own list
            continue;
        }
        if (Word* old = match.archived) {
            ++skipped;
            revive(old, target);
        } else {
            ++moved;
            w->setParent_list_unico_id(target);
            w->setIs_fresh(true);
        }
    }
    const bool saved = commit(RefetchNothing, "the moved words");
    reportEdit(copyOrMoveOutcome(QStringLiteral("移动"), saved, moved, skipped));
}

void StudyDataController::archiveSelectedWordsWithWords(const QList<Word*>& words) {
    const QList<Word*> chosen = uniqueWords(words);
    for (Word* w : chosen) {
        w->setBeing(kArchived);
        w->setIs_fresh(true);
    }
    if (!commit(RefetchNothing, "the removed words")) return;
    reportToast(QStringLiteral("已删除%1个单词").arg(chosen.size()));
}

bool StudyDataController::archiveWordByWord(Word* word) {
    if (!word) return false;
    const QString text = word->word_string().value_or(QString());
    word->setBeing(kArchived);
    word->setIs_fresh(true);
    if (!commit(RefetchNothing, "the removed word")) return false;
    reportToast(QStringLiteral("已删除") + text);
    return true;
}

bool StudyDataController::insertWordWithSafeDictWithOneWord(const QJsonObject& oneWord, bool isBatch) {
    // A word is its text in a list: one without either is never stored.
    if (CoreDataManager::isBlankText(oneWord.value(WordKeys::word_string)) ||
        CoreDataManager::isBlankText(oneWord.value(WordKeys::parent_list_unico_id))) {
        qCWarning(lcData).noquote() << "a word without its text or its list was not stored";
        return false;
    }
    auto* word = mainContext().insertNewObject(QStringLiteral("Word"));
    setAttributesFromSafeDict(word, oneWord, WordKeys::insertedKeys());
    if (isBatch) return true;
    return commit(RefetchWords, "the new word");
}

std::optional<QString> StudyDataController::insertListWithSafeDictWithOneList(const QJsonObject& oneList) {
    const auto id = CoreDataManager::shared().insertListWithSafeDictWithOneList(oneList);
    commit(RefetchLists, "the new list");
    return id;
}

void StudyDataController::archiveWordInListWithWordString(const QString& wordString,
                                                          const QString& listUnicoID) {
    const QString text = nfc(wordString);
    const QString list = nfc(listUnicoID);
    for (Word* w : allWords) {
        const auto ws = w->word_string();
        const auto parent = w->parent_list_unico_id();
        if (w->isDeleted() || !ws || !parent || *ws != text || *parent != list) continue;
        w->setBeing(kArchived);
        w->setIs_fresh(true);
    }
    commit(RefetchNothing, "the word removed from its list");
}

void StudyDataController::archiveAllWordsFormAllListsWithIndexString(const QString& wordString) {
    const QString text = nfc(wordString);
    for (Word* w : allWords) {
        if (w->isDeleted() || w->word_string() != text) continue;
        w->setBeing(kArchived);
        w->setIs_fresh(true);
    }
    commit(RefetchNothing, "the word removed from every list");
}

} // namespace lumi
