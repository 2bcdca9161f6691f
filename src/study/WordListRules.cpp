// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordListRules.h"

#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/Appunto.h"
#include "data/modern/List.h"
#include "data/modern/Word.h"
#include "platform/UserDefaults.h"
#include "tools/MioColor.h"
#include "tools/SupportTools.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <random>

namespace lumi {

namespace {
using Key = Settings::Key;
using Value = Settings::Value;

// A word or list counts as live only while its being has this value.
const QString kNewAdd = QStringLiteral("NewAdd");
// This name and the ID below belong to section -2 and are also the answer for any path that leads
// nowhere, so a caller cannot tell the two cases apart by them.
const QString kFallbackName = QStringLiteral("所有学过的单词");
const QString kFallbackID = QStringLiteral("LIST_LEARNING");

bool curveModeNow() {
    return Settings::getDisplayingValueWithKey(Key::MemoMode) == Value::memo_mode_curve;
}

// The mode is passed in so that a loop over many words reads the setting once and judges all of
// them by the same mode.
QString memoTypeOf(const Word* word, bool curveMode) {
    return Curve::curveFindMemoTypeWithValues(word->curve_points(), word->memo(), curveMode);
}

// The words of the current language whose list is not a live list (of any language).
QList<Word*> isolatedWords(const StudyDataController& model) {
    // Lists of other languages are included on purpose: a word whose list is live in another
    // language is not isolated.
    QSet<QString> liveListIds;
    for (const List* list : model.allLists)
        if (list->being() == kNewAdd && list->unico_id()) liveListIds.insert(*list->unico_id());
    const QString language = Settings::mPreferredLanguage();
    QList<Word*> words;
    for (Word* w : model.allWords) {
        if (w->being() != kNewAdd) continue;
        // A word without a stored language counts as "it".
        if (w->preferred_language().value_or(QStringLiteral("it")) != language) continue;
        const QString parent = w->parent_list_unico_id().value_or(QString());
        // Covers both a word that never had a list and one whose list is gone or no longer live.
        if (parent.isEmpty() || !liveListIds.contains(parent)) words.append(w);
    }
    return words;
}

// The single-letter fields take one or two digits, so 9:7 and 09:07 both parse. A text ending in
// 09:07:30 fails the first format and matches the second. Anything else gives nullopt, which
// createdAtLess has its own rule for.
std::optional<QDateTime> parseCreatedAt(const QString& text) {
    // "y-M-d H:m" as written by the program, also with padded numbers or seconds.
    static const QStringList formats = {QStringLiteral("yyyy-M-d H:m"), QStringLiteral("yyyy-M-d H:m:s")};
    const QString trimmed = text.trimmed();
    for (const QString& f : formats) {
        const QDateTime t = QDateTime::fromString(trimmed, f);
        if (t.isValid()) return t;
    }
    return std::nullopt;
}
} // namespace

// The order must stay in step with allMemoValues, since memoFilterForName and pieObject pair the
// two by index: position 2 is memo_familiar here and curve_memo_familiar there.
const QStringList& WordListRules::memoTypes() {
    static const QStringList types = {QStringLiteral("memo_start"), QStringLiteral("memo_known"),
                                      QStringLiteral("memo_familiar"), QStringLiteral("memo_danger"),
                                      QStringLiteral("memo_untracked")};
    return types;
}

// Also the filter that storedMemoFilter falls back on.
QList<Settings::Value> WordListRules::allMemoValues() {
    return {Value::curve_memo_start, Value::curve_memo_known, Value::curve_memo_familiar,
            Value::curve_memo_danger, Value::curve_memo_untracked};
}

// The section chooses the source, and the item counts only for sections 0 and 1, where an index
// out of range gives an empty list. The plan chart's stack buttons send section -2 with items 0 to
// 4, so all five get the same words here. The pointers are the model's own.
QList<Word*> WordListRules::wordsOfList(const IndexPath& path, const StudyDataController& model) {
    switch (path.section) {
    case -1:
        return model.allNewAddWords;
    case -2: {
        // What counts as learned depends on the memory mode: in curve mode the word's curve must
        // give a type other than memo_untracked, otherwise its memo must be 0 or more.
        const bool curveMode = curveModeNow();
        QList<Word*> words;
        for (Word* w : model.allNewAddWords) {
            if (curveMode) {
                const auto curve =
                    SupportTools::decodeJsonToDictionaryWithJsonString(w->curve_points().value_or(QString()));
                if (Curve::curveFindMemoTypeWithWordCurve(curve) != QStringLiteral("memo_untracked"))
                    words.append(w);
            } else if (w->memo() >= 0) {
                words.append(w);
            }
        }
        return words;
    }
    case -3:
        return isolatedWords(model);
    case 0:
        if (path.item >= 0 && path.item < model.studyListWords.size())
            return model.studyListWords.at(path.item);
        return {};
    case 1:
        if (path.item >= 0 && path.item < model.studyBookChapterWords.size())
            return model.studyBookChapterWords.at(path.item);
        return {};
    default:
        return {};
    }
}

// Takes the same paths as wordsOfList, so the name fits the words shown. A list without a name, or
// an index out of range, gets the fallback name.
QString WordListRules::listName(const IndexPath& path, const StudyDataController& model) {
    switch (path.section) {
    case -1:
        return QStringLiteral("所有单词");
    case -2:
        return kFallbackName;
    case -3:
        return QStringLiteral("未分组的单词");
    case 0:
        if (path.item >= 0 && path.item < model.studyLists.size())
            return model.studyLists.at(path.item)->list_name().value_or(kFallbackName);
        return kFallbackName;
    case 1:
        // Chapters are looked up only when there is a book for them.
        if (model.studyBooks.isEmpty()) return kFallbackName;
        if (path.item >= 0 && path.item < model.studyBookChapters.size())
            return model.studyBookChapters.at(path.item)->list_name().value_or(kFallbackName);
        return kFallbackName;
    default:
        return kFallbackName;
    }
}

QString WordListRules::listUnicoID(const IndexPath& path, const StudyDataController& model) {
    switch (path.section) {
    case -1:
        return QStringLiteral("LIST_ALL");
    case -2:
        return kFallbackID;
    case -3:
        return QStringLiteral("LIST_ISOLATED");
    case 0:
        if (path.item >= 0 && path.item < model.studyLists.size())
            return model.studyLists.at(path.item)->unico_id().value_or(kFallbackID);
        return kFallbackID;
    case 1:
        if (model.studyBooks.isEmpty()) return kFallbackID;
        // The item is checked against the chapters, but the ID returned is that of the first book,
        // so all chapters share one ID.
        if (path.item >= 0 && path.item < model.studyBookChapters.size())
            return model.studyBooks.first()->unico_id().value_or(kFallbackID);
        return kFallbackID;
    default:
        return kFallbackID;
    }
}

// A strict order, as std::stable_sort requires: equal inputs give false both ways. Two times
// compare as times, so 9:30 comes before 10:05, which as plain text would sort the other way. Two
// texts that do not parse compare as text.
bool WordListRules::createdAtLess(const std::optional<QString>& a, const std::optional<QString>& b) {
    const QString ta = a.value_or(QString());
    const QString tb = b.value_or(QString());
    const auto da = parseCreatedAt(ta);
    const auto db = parseCreatedAt(tb);
    if (da && db) return *da < *db;
    if (!da && !db) return ta < tb;
    return !da; // texts that do not parse come first
}

// Sorts its own copy of the list, so the caller's order is untouched. The sorts are stable: words
// with equal keys keep the order they came in.
QList<Word*> WordListRules::applyOrder(QList<Word*> words, Value order) {
    const auto lowerWord = [](const Word* w) { return w->word_string().value_or(QString()).toLower(); };
    switch (order) {
    case Value::order_char_pass:
        std::stable_sort(words.begin(), words.end(),
                         [&](const Word* a, const Word* b) { return lowerWord(a) < lowerWord(b); });
        break;
    case Value::order_char_reverse:
        // The arguments are swapped instead of reversing the sorted list, which would also turn
        // round words that are equal.
        std::stable_sort(words.begin(), words.end(),
                         [&](const Word* a, const Word* b) { return lowerWord(b) < lowerWord(a); });
        break;
    case Value::order_time_pass:
        std::stable_sort(words.begin(), words.end(), [](const Word* a, const Word* b) {
            return createdAtLess(a->created_at(), b->created_at());
        });
        break;
    case Value::order_time_reverse:
        std::stable_sort(words.begin(), words.end(), [](const Word* a, const Word* b) {
            // With the arguments swapped, words whose time does not parse come last here, while
            // order_time_pass puts them first.
            return createdAtLess(b->created_at(), a->created_at());
        });
        break;
    case Value::order_origin:
        std::stable_sort(words.begin(), words.end(),
                         [](const Word* a, const Word* b) { return a->order_id() < b->order_id(); });
        break;
    case Value::order_shuffle: {
        // Each call gives a new order, so a caller that needs the shuffled order to hold must keep
        // the result.
        std::shuffle(words.begin(), words.end(), *QRandomGenerator::global());
        break;
    }
    default:
        break;
    }
    return words;
}

// Keeps the incoming order, so it can run before or after applyOrder. The match is by text: the
// raw value of a filter entry has to equal the memory type name that Curve returns. An empty
// filter keeps no word.
QList<Word*> WordListRules::applyFilter(const QList<Word*>& words, const QList<Value>& filter) {
    QSet<QString> shown;
    for (Value v : filter)
        shown.insert(Settings::rawValue(v));
    const bool curveMode = curveModeNow();
    QList<Word*> kept;
    for (Word* w : words)
        if (shown.contains(memoTypeOf(w, curveMode))) kept.append(w);
    return kept;
}

// The setting is one string of raw values joined by commas. Pieces that are not known values are
// dropped.
QList<Settings::Value> WordListRules::storedMemoFilter() {
    const QString key = Settings::scopedDisplayingKey(QStringLiteral("GLOBAL"), Key::CurveMemos);
    const std::optional<QString> stored = Settings::defaults().string(key);
    QList<Value> values;
    if (stored) {
        for (const QString& piece : stored->split(QLatin1Char(',')))
            if (const auto v = Settings::valueFromRawValue(piece)) values.append(*v);
    }
    // With nothing usable stored, all types are shown, so the list is not emptied by a missing
    // setting.
    return values.isEmpty() ? allMemoValues() : values;
}

// "memo_known" is at index 1 and gives a list with just curve_memo_known. An unknown name gives
// nullopt, which is not the same as an empty filter.
std::optional<QList<Settings::Value>> WordListRules::memoFilterForName(const QString& name) {
    if (name == QStringLiteral("memo_all")) return allMemoValues();
    const qsizetype i = memoTypes().indexOf(name);
    if (i < 0) return std::nullopt;
    return QList<Value>{allMemoValues().at(i)};
}

QString WordListRules::memoFilterToast(const QList<Value>& filter) {
    if (filter.size() == 1)
        return QStringLiteral("只显示 ") + Settings::getMenuTitleWithDisplayingValue(filter.first()) +
               QStringLiteral("的单词");
    return QStringLiteral("显示所有单词");
}

// Starts from the filter in effect, so with nothing stored the first toggle takes its value out of
// all five and saves the other four. Taking out the last value saves an empty list, and
// storedMemoFilter answers with all five when it reads back no known value.
void WordListRules::toggleStoredMemoFilter(Value value) {
    QList<Value> filter = storedMemoFilter();
    if (filter.contains(value))
        filter.removeAll(value);
    else
        filter.append(value);
    Settings::setScopedDisplayingValuesWithKey(QStringLiteral("GLOBAL"), Key::CurveMemos, filter);
}

// Turns the four separators into a slash and keeps what stands before the first one: "casa,
// dimora; tetto" becomes "casa". Line breaks do not separate, so lines before the first mark all
// stay. A meaning that begins with a separator becomes empty.
QString WordListRules::shortMean(const QString& meaning, bool shortMeanOn) {
    if (!shortMeanOn) return meaning;
    QString text = meaning;
    for (const QString& mark :
         {QStringLiteral(","), QStringLiteral("，"), QStringLiteral(";"), QStringLiteral("；")})
        text.replace(mark, QStringLiteral("/"));
    return text.section(QLatin1Char('/'), 0, 0);
}

// Returns from inside the loop at the first note of the word, even if that note is empty, so the
// order of the list decides which note is shown.
QString WordListRules::noteText(const std::optional<QString>& wordString, const QList<Appunto*>& appuntis) {
    if (!wordString) return {};
    for (const Appunto* note : appuntis) {
        const auto parent = note->parent_word();
        if (!parent || *parent != *wordString) continue;
        const QString content = note->content().value_or(QString());
        QStringList lines;
        // Blank lines are dropped and the rest joined with a plain line feed whatever the note
        // used: "a\r\n\r\nb" becomes "a\nb".
        for (const QString& line : content.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
            if (!line.isEmpty()) lines.append(line);
        return lines.join(QLatin1Char('\n'));
    }
    return {};
}

// Builds the data that pieCallText hands to the page. The counts cover all the words passed in;
// the filter only sets the memo_option switches. Ten words, three of them memo_known, give total
// 10 and memo_known 3 even when the filter leaves that type out.
QJsonObject WordListRules::pieObject(const QString& listName, Value order, const QList<Word*>& words,
                                     const QList<Value>& filter) {
    QHash<QString, int> counts;
    const bool curveMode = curveModeNow();
    for (const Word* w : words)
        ++counts[memoTypeOf(w, curveMode)];
    QJsonObject stack{{QStringLiteral("total"), int(words.size())}};
    QJsonObject option;
    QJsonObject colors;
    // The legend's titles, which follow the memory mode as the menus and the plan chart do.
    QJsonObject titles;
    const QList<Value> values = allMemoValues();
    // The two lists are paired by index, and the second bound guards against one growing without
    // the other.
    for (qsizetype i = 0; i < values.size() && i < memoTypes().size(); ++i)
        titles.insert(memoTypes().at(i), Settings::getMenuTitleWithDisplayingValue(values.at(i)));
    for (const QString& type : memoTypes()) {
        const QColor color = MioColor::shared().curveMemoColor(type);
        // A type without a valid colour gets no entry in memo_colors.
        if (color.isValid()) colors.insert(type, color.name(QColor::HexRgb));
        // Types that no word has are still written, with 0, so each name in memoTypes has an
        // entry.
        stack.insert(type, counts.value(type));
        bool on = false;
        for (Value v : filter)
            on = on || Settings::rawValue(v) == type;
        option.insert(type, on);
    }
    return {{QStringLiteral("list_name"), listName},
            {QStringLiteral("rule_string"),
             QStringLiteral("当前 ") + Settings::rawValue(order) + QStringLiteral("单词")},
            {QStringLiteral("memo_stack"), stack},
            {QStringLiteral("memo_option"), option},
            {QStringLiteral("memo_mode"), QStringLiteral("memo_mode_normal")},
            {QStringLiteral("memo_colors"), colors},
            {QStringLiteral("memo_titles"), titles}};
}

QString WordListRules::pieCallText(const QJsonObject& pie) {
    // If the object cannot be encoded, the call carries {} and remains a valid script.
    return QStringLiteral("setupPie(") + SupportTools::encodeJsonFrom(pie).value_or(QStringLiteral("{}")) +
           QStringLiteral(");");
}

// Toggles the pressed row and fixes what a drag from it will do: starting on an unmarked row adds,
// starting on a marked one removes. It must therefore come before drag, as WordCardsTable emits
// cardPressed before cardsDragged.
void CardMarking::press(int row) {
    if (mSelectedIndexs.contains(row)) {
        mFirstSelectMode = QStringLiteral("REMOVE");
        mSelectedIndexs.removeOne(row);
    } else {
        mFirstSelectMode = QStringLiteral("ADD");
        mSelectedIndexs.append(row);
    }
}

// Applies the mode set by the press to each row instead of toggling it, because the table sends
// the whole range again each time the pointer enters another row. Press 3, then drag over 3, 4, 5:
// all three are marked. Moving back sends 3, 4 and changes nothing, so 5 stays marked.
void CardMarking::drag(const QList<int>& rows) {
    for (int row : rows) {
        if (mFirstSelectMode == QStringLiteral("ADD")) {
            if (!mSelectedIndexs.contains(row)) mSelectedIndexs.append(row);
        } else {
            // Does nothing for a row that is not marked. One removal is enough, since press and
            // drag append only rows not yet in the list.
            mSelectedIndexs.removeOne(row);
        }
    }
}

} // namespace lumi
