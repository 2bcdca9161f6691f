// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lists and words in a fresh study store for the word-list tests.
#include "data/StudyDataController.h"
#include "data/modern/Appunto.h"
#include "data/modern/CoreDataManager.h"
#include "data/modern/List.h"
#include "data/modern/Word.h"
#include "support/StudyStoreFixture.h"

#include <QtTest>

namespace lumi::test {

// Builds lists, words and notes straight in the shared object store for tests to work on. The add
// helpers insert objects and fill in their fields without saving; words are tied to lists by an id
// string and notes to words by the word's text. A test adds its objects first and then calls
// reload(), which saves them and makes the shared model fetch again.
inline platform::ObjectStore& context() {
    return CoreDataManager::shared().managedObjectContext();
}
inline StudyDataController& model() {
    return StudyDataController::shared();
}

inline List* addList(const QString& name, const QString& id, bool isBook = false,
                     const QString& being = QStringLiteral("NewAdd"),
                     const QString& language = QStringLiteral("it")) {
    auto* l = static_cast<List*>(context().insertNewObject("List"));
    l->setList_name(name);
    l->setUnico_id(id);
    l->setIs_book(isBook);
    l->setPreferred_language(language);
    l->setBeing(being);
    return l;
}

// Tests fill this by position, as in {"casa", "L1", 1, 1} for text, list id, memo and order, so
// the field order matters.
struct WordSpec {
    QString word;
    QString parent;
    int memo = 0;
    int orderId = 0;
    std::optional<QString> createdAt;
    std::optional<QString> key;
    QString language = QStringLiteral("it");
    QString being = QStringLiteral("NewAdd");
};

inline Word* addWord(const WordSpec& s) {
    auto* w = static_cast<Word*>(context().insertNewObject("Word"));
    w->setWord_string(s.word);
    w->setParent_list_unico_id(s.parent);
    w->setPreferred_language(s.language);
    w->setBeing(s.being);
    w->setMemo(s.memo);
    w->setOrder_id(s.orderId);
    w->setCreated_at(s.createdAt);
    // Without a key the word gets one made from its text: "casa" is stored with "casa (key)".
    w->setWord_key(s.key ? s.key : std::optional<QString>(s.word + QStringLiteral(" (key)")));
    return w;
}

inline void addNote(const QString& word, const QString& content) {
    auto* a = static_cast<Appunto*>(context().insertNewObject("Appunto"));
    a->setParent_word(word);
    a->setContent(content);
}

inline void reload() {
    // save() yields a false value on success. On failure QVERIFY leaves this helper before the
    // refetch, but the calling test runs on.
    QVERIFY(!context().save());
    model().refetchAllCoreData();
}

inline QStringList texts(const QList<Word*>& words) {
    QStringList out;
    for (const Word* w : words)
        out << w->word_string().value_or(QStringLiteral("<none>"));
    return out;
}

} // namespace lumi::test
