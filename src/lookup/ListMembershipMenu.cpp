// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ListMembershipMenu.h"

#include "data/modern/List.h"
#include "data/modern/Word.h"

namespace lumi {

// Answers questions about a headword by scanning the word records it is given, and edits those
// records only when archiving. Text is compared exactly, so "Casa" and "casa" are different words,
// and a record without a word_string matches no headword. The archive methods change the records
// in place and return how many matched. Nothing is kept between calls, and the pointers in the
// lists must not be null.
QString ListMembershipMenu::keyOfFirstLiveWord(const QString& headword, const QList<Word*>& words) {
    for (Word* word : words) {
        if (word->word_string() == headword && word->being() == kNewAdd)
            return word->word_key().value_or(QString());
    }
    return {};
}

// Relies on the caller's filter: being is not tested here, so an unfiltered list would let
// archived words count as held.
bool ListMembershipMenu::isHeldByNewAddWords(const QString& headword, const QList<Word*>& newAddWords) {
    for (Word* word : newAddWords)
        if (word->word_string() == headword) return true;
    return false;
}

QList<ListMenuItem> ListMembershipMenu::makeItems(const QString& headword, const QList<List*>& lists,
                                                  const QList<Word*>& words,
                                                  const std::optional<QString>& currentListUnicoID,
                                                  const QString& currentListName) {
    QList<ListMenuItem> items;
    for (List* list : lists) {
        ListMenuItem item;
        const std::optional<QString> id = list->unico_id();
        // The first test matters when there is no current list: two empty optionals compare equal,
        // so a list without an id would otherwise get the suffix.
        item.title = (currentListUnicoID && id == currentListUnicoID) ? currentListName + kCurrentSuffix
                                                                      : list->list_name().value_or(QString());
        bool holds = false;
        for (Word* word : words) {
            if (word->word_string() == headword && word->being() == kNewAdd &&
                word->parent_list_unico_id() == id) {
                holds = true;
                break;
            }
        }
        item.identifier = id;
        item.checked = holds;
        item.action = holds ? ListMenuItem::Action::Remove : ListMenuItem::Action::Add;
        items.append(item);
    }
    ListMenuItem removeAll;
    removeAll.title = kRemoveAllTitle;
    removeAll.action = ListMenuItem::Action::RemoveAll;
    items.append(removeAll);
    return items;
}

int ListMembershipMenu::archiveWordInList(const QString& headword, const QString& listUnicoID,
                                          const QList<Word*>& words) {
    int count = 0;
    for (Word* word : words) {
        // Both optionals are dereferenced next, so a record lacking either is passed over first.
        if (!word->word_string() || !word->parent_list_unico_id()) continue;
        if (*word->word_string() != headword || *word->parent_list_unico_id() != listUnicoID) continue;
        word->setBeing(kArchived);
        word->setIs_fresh(true);
        ++count;
    }
    return count;
}

// Unlike archiveWordInList, this also reaches records that have no parent list. The count includes
// records that were already archived.
int ListMembershipMenu::archiveWordInAllLists(const QString& headword, const QList<Word*>& words) {
    int count = 0;
    for (Word* word : words) {
        if (word->word_string() != headword) continue;
        word->setBeing(kArchived);
        word->setIs_fresh(true);
        ++count;
    }
    return count;
}

} // namespace lumi
