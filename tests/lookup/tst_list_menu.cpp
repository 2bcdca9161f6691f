// SPDX-License-Identifier: GPL-3.0-or-later
// The detail view's view of the study data over a real store: the list menu's items and check
// marks, the meaning of the first live word, the membership image, and archiving.
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "lookup/ListMembershipMenu.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Settings.h"

#include <QtTest>

using namespace lumi;
using Action = ListMenuItem::Action;

namespace {

// Returned by reference, so a record that addWord inserts through it is in the same store that
// reload() saves.
platform::ObjectStore& context() {
    return CoreDataManager::shared().managedObjectContext();
}
StudyDataController& model() {
    return StudyDataController::shared();
}

// A word belongs to this list by repeating its id in parent_list_unico_id. addWord does not check
// that such a list exists, so the ids in init() have to match by hand.
void addList(const QString& name, const QString& id) {
    test::insertList(name, id)->setIs_book(false);
}

// Inserts a record without saving it; reload() has to follow before the model's lists are
// compared. A key of nullopt makes a word without meaning. The default being, "NewAdd", makes a
// live record, and "Archived" makes one that must not count as held. The language is fixed to the
// one init() sets as preferred.
void addWord(const QString& word, const QString& parent, const std::optional<QString>& key,
             const QString& being = QStringLiteral("NewAdd")) {
    auto* w = static_cast<Word*>(context().insertNewObject("Word"));
    w->setWord_string(word);
    w->setWord_key(key);
    w->setParent_list_unico_id(parent);
    w->setPreferred_language(QStringLiteral("it"));
    w->setBeing(being);
}

// save() yields a value that is true on failure, hence the negation. QVERIFY leaves only this
// helper: after a failed save the refetch is skipped and the failure is recorded, but the calling
// test goes on.
void reload() {
    QVERIFY(!context().save());
    model().refetchAllCoreData();
}

// Turns the items into one string of "title|id|action|state" parts, so a single comparison covers
// order, titles, actions and check marks. A live word in Beta gives "Beta|L2|remove|on". An item
// without an identifier prints "-".
QString describe(const QList<ListMenuItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(i.title, i.identifier.value_or("-"),
                        i.action == Action::Add      ? "add"
                        : i.action == Action::Remove ? "remove"
                                                     : "all")
                   .arg(i.checked ? "on" : "off");
    return out.join("; ");
}

} // namespace

// Qt Test runs init() before each test function and each data row, so what archiving() changes
// never reaches the other tests.
class TestListMenu : public QObject {
    Q_OBJECT
private slots:
    void init() {
        test::resetStudyData();
        Settings::setMPreferredLanguage("it");
        addList("Alfa", "L1");
        addList("Beta", "L2");
        addList("Gamma", "L3");
        addWord("casa", "L2", QStringLiteral("房子"));
        addWord("casa", "L2", QStringLiteral("家")); // held twice: still one item
        // The archived record must not mark Gamma as holding casa: menuItems() expects "add" and
        // "off" for L3.
        addWord("casa", "L3", QStringLiteral("旧"), QStringLiteral("Archived"));
        addWord("cane", "L1", std::nullopt);
        addWord("gatto", "L3", QStringLiteral("猫"), QStringLiteral("Archived"));
        reload();
    }

    void menuItems() {
        // L3 is passed as the current list with a name of its own, so its title comes out as
        // "当前名(当前)" instead of Gamma.
        auto items = ListMembershipMenu::makeItems("casa", model().allNewAddLists, model().allWords,
                                                   QStringLiteral("L3"), QStringLiteral("当前名"));
        QCOMPARE(describe(items),
                 QStringLiteral("Alfa|L1|add|off; Beta|L2|remove|on; 当前名(当前)|L3|add|off; "
                                "从所有单词本移除|-|all|off"));
        // A word in no list still ends with the remove-all item; a word held only by archived
        // records offers "add" everywhere.
        auto none = ListMembershipMenu::makeItems("gatto", model().allNewAddLists, model().allWords,
                                                  std::nullopt, "");
        QCOMPARE(
            describe(none),
            QStringLiteral("Alfa|L1|add|off; Beta|L2|add|off; Gamma|L3|add|off; 从所有单词本移除|-|all|off"));
    }

    // The two columns are needed together: cane and gatto both give an empty key, and only held
    // tells a live word without meaning from one with archived records alone.
    void keyAndImage_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("held");
        QTest::newRow("first live word's meaning") << "casa"
                                                   << "房子" << true;
        QTest::newRow("live word without meaning") << "cane"
                                                   << "" << true;
        QTest::newRow("only archived records") << "gatto"
                                               << "" << false;
        QTest::newRow("in no list") << "topo"
                                    << "" << false;
    }
    void keyAndImage() {
        QFETCH(QString, word);
        QFETCH(QString, key);
        QFETCH(bool, held);
        QCOMPARE(ListMembershipMenu::keyOfFirstLiveWord(word, model().allWords), key);
        QCOMPARE(ListMembershipMenu::isHeldByNewAddWords(word, model().allNewAddWords), held);
    }

    void archiving() {
        // The result counts the records archived: casa is live twice in L2, so 2.
        QCOMPARE(ListMembershipMenu::archiveWordInList("casa", "L2", model().allWords), 2);
        reload();
        QVERIFY(!ListMembershipMenu::isHeldByNewAddWords("casa", model().allNewAddWords));
        // The third casa record was archived from the start, so no live one is left to give a key.
        QCOMPARE(ListMembershipMenu::keyOfFirstLiveWord("casa", model().allWords), QString());
        QCOMPARE(ListMembershipMenu::archiveWordInAllLists("cane", model().allWords), 1);
        reload();
        QVERIFY(!ListMembershipMenu::isHeldByNewAddWords("cane", model().allNewAddWords));
    }
};

LUMI_TEST_CORE_MAIN(TestListMenu)
#include "tst_list_menu.moc"
