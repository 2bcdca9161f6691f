// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the word list that need no widget: which words the current list holds, its name
// and identifier, the six orders and the memory filter, the card texts, the pie header's
// payload and the press-and-drag marking of cards. WordsVCor and WordsOptionsPopVCor call these;
// the tests drive them directly over a real study store.
#include "tools/IndexPath.h"
#include "tools/Settings.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumi {

class Appunto;
class StudyDataController;
class Word;

class WordListRules {
public:
    using Value = Settings::Value;

    // The five memory-state names in display order: start, known, familiar, danger, untracked.
    static const QStringList& memoTypes();
    static QList<Value> allMemoValues();

    // ---- the current list ----
    // The words of the list at the index path, unordered and unfiltered (section -2 reads the
    // memory mode from the store afresh).
    static QList<Word*> wordsOfList(const IndexPath& path, const StudyDataController& model);
    // "所有单词", "所有学过的单词", "未分组的单词" or the list's name; the fallback "所有学过的单词".
    static QString listName(const IndexPath& path, const StudyDataController& model);
    // "LIST_ALL", "LIST_LEARNING", "LIST_ISOLATED" or the list's unico_id; the fallback "LIST_LEARNING".
    static QString listUnicoID(const IndexPath& path, const StudyDataController& model);

    // ---- display rules ----
    // The words in the order; any value that is no order leaves them as they are.
    static QList<Word*> applyOrder(QList<Word*> words, Value order);
    // The words whose memory state is one of the filter's, in order.
    static QList<Word*> applyFilter(const QList<Word*>& words, const QList<Value>& filter);
    // Ascending order of two created_at texts: the parsed date and time ("y-M-d H:m", numbers not
    // padded); texts that do not parse (the empty text included) come first, by text.
    static bool createdAtLess(const std::optional<QString>& a, const std::optional<QString>& b);

    // ---- the memory filter ----
    // The stored filter, scope "GLOBAL"; nothing valid stored (or the empty text) means all five
    // states, so that a fresh user's lists show their new words.
    static QList<Value> storedMemoFilter();
    // A memory-state name gives that one state, "memo_all" all five; anything else none.
    static std::optional<QList<Value>> memoFilterForName(const QString& name);
    // "只显示 " + the state's menu title + "的单词", or "显示所有单词" for several states.
    static QString memoFilterToast(const QList<Value>& filter);
    // Adds the state to the stored filter or takes it out.
    static void toggleStoredMemoFilter(Value value);

    // ---- cards ----
    // With short meanings on: the first sense (cut at ",", "，", ";", "；"); otherwise unchanged.
    static QString shortMean(const QString& meaning, bool shortMeanOn);
    // The first note on the word (allAppuntis order, exact parent_word), its non-empty lines
    // joined by line breaks; empty when there is none.
    static QString noteText(const std::optional<QString>& wordString, const QList<Appunto*>& appuntis);

    // ---- the pie header ----
    static QJsonObject pieObject(const QString& listName, Value order, const QList<Word*>& words,
                                 const QList<Value>& filter);
    // "setupPie(" + compact JSON + ");"
    static QString pieCallText(const QJsonObject& pie);
};

// Press-and-drag marking of cards for the batch actions: the first row pressed decides whether
// the drag adds rows ("ADD") or removes them ("REMOVE").
class CardMarking {
public:
    QList<int> mSelectedIndexs;
    QString mFirstSelectMode = QStringLiteral("ADD");

    // The press on one row: toggles it and sets the mode.
    void press(int row);
    // The drag over rows (ascending): each is added or removed by the mode.
    void drag(const QList<int>& rows);
    void clear() { mSelectedIndexs.clear(); }
    bool isMarked(int row) const { return mSelectedIndexs.contains(row); }
};

} // namespace lumi
