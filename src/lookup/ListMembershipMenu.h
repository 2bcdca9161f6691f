// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the word detail view knows about a headword in the study data: its meaning in the first
// live list that holds it, whether a live list holds it, and the entries of the list menu
// ("添加或移除单词"): one per list with a check mark where the list holds the word, then
// "从所有单词本移除".
#include <QList>
#include <QString>

#include <optional>

namespace lumi {

class List;
class Word;

struct ListMenuItem {
    enum class Action { Add, Remove, RemoveAll };
    QString title;
    std::optional<QString> identifier; // the list's unico_id; none for "从所有单词本移除"
    Action action = Action::Add;
    bool checked = false;
};

class ListMembershipMenu {
public:
    static inline const QString kNewAdd = QStringLiteral("NewAdd");
    static inline const QString kArchived = QStringLiteral("Archived");
    static inline const QString kMenuTitle = QStringLiteral("添加或移除单词");
    static inline const QString kRemoveAllTitle = QStringLiteral("从所有单词本移除");
    static inline const QString kCurrentSuffix = QStringLiteral("(当前)");

    // The word_key of the first word of `words` (in order) with this word_string and being
    // "NewAdd"; "" when that word has none or no word matches.
    static QString keyOfFirstLiveWord(const QString& headword, const QList<Word*>& words);
    // Whether `newAddWords` holds a word with this word_string (the list-membership image).
    static bool isHeldByNewAddWords(const QString& headword, const QList<Word*>& newAddWords);
    // The menu entries for `lists` in order; the list whose unico_id is currentListUnicoID is
    // titled currentListName + "(当前)".
    static QList<ListMenuItem> makeItems(const QString& headword, const QList<List*>& lists,
                                         const QList<Word*>& words,
                                         const std::optional<QString>& currentListUnicoID,
                                         const QString& currentListName);

    // Archives the word in one list (every live or not record of that text and list) / in every
    // list: being "Archived", is_fresh true; the caller saves.
    static int archiveWordInList(const QString& headword, const QString& listUnicoID,
                                 const QList<Word*>& words);
    static int archiveWordInAllLists(const QString& headword, const QList<Word*>& words);
};

} // namespace lumi
