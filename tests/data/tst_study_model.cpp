// SPDX-License-Identifier: GPL-3.0-or-later
// The study model over a real store: refetches, regrouping into lists, books and chapters,
// and the study-list setting it reads.
#include "data/StudyDataController.h"
#include "data/StudyPlanPicker.h"
#include "data/modern/CoreDataManager.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QtTest>

using namespace lumi;

namespace {

// Runs the study model against a real store. A test fills the shared store context with List and
// Word objects, has them saved and refetched, and compares the arrays the model built: lists,
// books and chapters, with their words in parallel arrays. init() empties the data and sets the
// language to "it", which is also the helpers' default, so a record made without extra arguments
// passes the model's filters. A study-list setting goes into Settings as JSON text and has to be
// there before the refetch that cuts the chapters. Later tests cover saving, signals, record
// ownership and the setting itself.
List* addList(const std::optional<QString>& name, const std::optional<QString>& id, bool isBook = false,
              const std::optional<QString>& language = QStringLiteral("it"),
              const std::optional<QString>& being = QStringLiteral("NewAdd")) {
    auto* l = static_cast<List*>(test::storeContext().insertNewObject("List"));
    l->setList_name(name);
    l->setUnico_id(id);
    l->setIs_book(isBook);
    l->setPreferred_language(language);
    l->setBeing(being);
    return l;
}

// A word is tied to its list by the id string alone, so a test can give it an empty, missing or
// foreign parent. The object is only pending in the context until the test saves.
Word* addWord(const std::optional<QString>& word, const std::optional<QString>& parent,
              const std::optional<QString>& language = QStringLiteral("it"),
              const std::optional<QString>& being = QStringLiteral("NewAdd")) {
    auto* w = static_cast<Word*>(test::storeContext().insertNewObject("Word"));
    w->setWord_string(word);
    w->setParent_list_unico_id(parent);
    w->setPreferred_language(language);
    w->setBeing(being);
    return w;
}

QStringList names(const QList<List*>& lists) {
    QStringList out;
    for (List* l : lists)
        out << l->list_name().value_or("<none>");
    return out;
}
QStringList words(const QList<Word*>& ws) {
    QStringList out;
    for (Word* w : ws)
        out << w->word_string().value_or("<none>");
    return out;
}
QList<int> sizes(const QList<QList<Word*>>& groups) {
    QList<int> out;
    for (const auto& g : groups)
        out << int(g.size());
    return out;
}
// Writes the raw text under the picker's key without going through the picker, so that malformed
// JSON can be stored too. Call it before the picker loads its setting.
void storeSetting(const QString& json) {
    Settings::defaults().setString(StudyPlanPicker::kSettingKey, json);
}

} // namespace

class TestStudyModel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so rows don't
    // see one another's records.
    void init() {
        test::resetStudyData();
        Settings::setMPreferredLanguage("it");
    }

    // With no setting stored the chapters hold 30 words each: 65 words give 30, 30 and 5, named by
    // number.
    void numberChaptersOf65BookWords() {
        addList("Libro", "B1", true);
        // Words are sorted by their text within the chapters. The zero padding makes that order
        // equal the counting order; unpadded, "w7" would come after "w60" and the check on the
        // third chapter would fail.
        for (int i = 0; i < 65; ++i)
            addWord(QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("B1"));
        test::saveAndRefetch();
        QCOMPARE(names(test::studyModel().studyBookChapters), QStringList({"列表 1", "列表 2", "列表 3"}));
        QCOMPARE(sizes(test::studyModel().studyBookChapterWords), QList<int>({30, 30, 5}));
        // A chapter is a List object that carries the id of its book but belongs to no store
        // context. That is what keeps it out of a save.
        for (List* c : test::studyModel().studyBookChapters) {
            QCOMPARE(c->unico_id(), QStringLiteral("B1"));
            QCOMPARE(c->is_book(), true);
            QCOMPARE(c->is_fresh(), false);
            QVERIFY(!c->context());
        }
        // The third chapter starts at index 30 + 30 = 60, hence "w60".
        QCOMPARE(test::studyModel().studyBookChapterWords.at(2).first()->word_string(),
                 QStringLiteral("w60"));
        // A book goes into studyBooks only; it must not show up among the plain lists as well.
        QVERIFY(test::studyModel().studyLists.isEmpty());
        QCOMPARE(names(test::studyModel().studyBooks), QStringList({"Libro"}));
        QVERIFY(!test::storeContext().hasChanges()); // chapters are never saved
    }

    // Each row cuts the same 65 words. An interval of 0 falls back to 30, and 20 gives three full
    // chapters and a rest of 5. A mode that isn't known groups by initial, and since all the words
    // start with "w" they end up in one chapter of 65.
    void intervalBelowOneAndOtherModes_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("interval 0 counts as 30")
            << R"({"split_mode":"NUMBER","split_interval":0})" << QList<int>{30, 30, 5};
        QTest::newRow("interval 20") << R"({"split_mode":"NUMBER","split_interval":20})"
                                     << QList<int>{20, 20, 20, 5};
        QTest::newRow("unknown mode cuts by letter") << R"({"split_mode":"WEEK"})" << QList<int>{65};
    }
    void intervalBelowOneAndOtherModes() {
        QFETCH(QString, setting);
        QFETCH(QList<int>, expected);
        storeSetting(setting);
        addList("Libro", "B1", true);
        // No padding is needed here, because only the chapter sizes are compared and not which
        // word falls where.
        for (int i = 0; i < 65; ++i)
            addWord(QStringLiteral("w%1").arg(i), QStringLiteral("B1"));
        test::saveAndRefetch();
        QCOMPARE(sizes(test::studyModel().studyBookChapterWords), expected);
    }

    // Initials are grouped without regard to case, so "apple" and "Ape" share chapter "A". A
    // letter with a diaeresis gets its own chapter, while the Chinese word goes to "OTHER".
    void alphaChaptersByInitialLetter() {
        storeSetting(R"({"split_mode":"ALPHA"})");
        addList("Libro", "B1", true);
        // The last word spells its first letter as "u" followed by the combining mark U+0308,
        // while "über" uses the single character. Both must reach chapter "Ü", so the initial
        // can't be taken as just the first code unit.
        for (const QString& w : {QStringLiteral("apple"), QStringLiteral("Ape"), QStringLiteral("über"),
                                 QStringLiteral("中文"), QStringLiteral(""), QString::fromUtf8("u\u0308bel")})
            addWord(w, QStringLiteral("B1"));
        test::saveAndRefetch();
        // The chapters are in plain text order, which puts "OTHER" between "A" and "Ü" and not at
        // the end.
        QCOMPARE(names(test::studyModel().studyBookChapters), QStringList({"A", "OTHER", "Ü"}));
        QCOMPARE(words(test::studyModel().studyBookChapterWords.at(0)), QStringList({"Ape", "apple"}));
        // The word without a headword is archived when the model loads: it cannot be synchronised.
        QCOMPARE(words(test::studyModel().studyBookChapterWords.at(1)), QStringList({"中文"}));
        QCOMPARE(words(test::studyModel().studyBookChapterWords.at(2)), QStringList({"übel", "über"}));
    }

    // Chapters are cut from the words of all the books together: "uno" of B2 and "due" of B1 land
    // in one sorted chapter, which takes the id B1. The word of the plain list stays out of it.
    void chaptersMixAllBooksUnderTheFirstBook() {
        addList("A libro", "B1", true);
        addList("B libro", "B2", true);
        addList("Lista", "L1");
        addWord("uno", QStringLiteral("B2"));
        addWord("due", QStringLiteral("B1"));
        addWord("tre", QStringLiteral("L1"));
        test::saveAndRefetch();
        QCOMPARE(test::studyModel().studyBookChapters.size(), 1);
        QCOMPARE(test::studyModel().studyBookChapters.at(0)->unico_id(), QStringLiteral("B1"));
        QCOMPARE(words(test::studyModel().studyBookChapterWords.at(0)), QStringList({"due", "uno"}));
        QCOMPARE(words(test::studyModel().studyListWords.at(0)), QStringList({"tre"}));
        // Chapter objects are reused by the next regroup, so pointers held by views stay valid.
        List* first = test::studyModel().studyBookChapters.at(0);
        // The data hasn't changed between the two regroups. The comparison after this is between
        // addresses, so an equal but newly made chapter would fail it.
        test::studyModel().regroupData();
        QCOMPARE(test::studyModel().studyBookChapters.at(0), first);
    }

    // The book itself is live, but its one word is archived and doesn't count. The result is no
    // chapter at all, not one empty chapter.
    void noBooksOrNoLiveBookWordsGiveNoChapters() {
        addList("Libro", "B1", true);
        addWord("vecchio", QStringLiteral("B1"), QStringLiteral("it"), QStringLiteral("Archived"));
        test::saveAndRefetch();
        QVERIFY(test::studyModel().studyBookChapters.isEmpty());
        QVERIFY(test::studyModel().studyBookChapterWords.isEmpty());
    }

    // Two live lists share the default name. The second is hidden only while it has no words
    // whatever; archived words are enough to keep it. The first stays even when it is empty and
    // the second isn't, as in the third row.
    void surplusNewLists_data() {
        QTest::addColumn<int>("firstWords");  // live words in the first "新的单词本"
        QTest::addColumn<int>("secondWords"); // words in the second
        QTest::addColumn<bool>("secondArchived");
        QTest::addColumn<QStringList>("shownIds");
        QTest::newRow("both empty") << 0 << 0 << false << QStringList{"N1"};
        QTest::newRow("first has words") << 1 << 0 << false << QStringList{"N1"};
        QTest::newRow("second has words") << 0 << 1 << false << QStringList{"N1", "N2"};
        QTest::newRow("second has archived words") << 0 << 1 << true << QStringList{"N1", "N2"};
    }
    void surplusNewLists() {
        QFETCH(int, firstWords);
        QFETCH(int, secondWords);
        QFETCH(bool, secondArchived);
        QFETCH(QStringList, shownIds);
        addList("新的单词本", "N1");
        addList("新的单词本", "N2");
        // N3 is archived, so it must be missing from the shown ids in every row.
        addList("新的单词本", "N3", false, QStringLiteral("it"), QStringLiteral("Archived"));
        for (int i = 0; i < firstWords; ++i)
            addWord("a", QStringLiteral("N1"));
        for (int i = 0; i < secondWords; ++i)
            addWord("b", QStringLiteral("N2"), QStringLiteral("it"),
                    secondArchived ? QStringLiteral("Archived") : QStringLiteral("NewAdd"));
        test::saveAndRefetch();
        QStringList ids;
        for (List* l : test::studyModel().allNewAddLists)
            ids << *l->unico_id();
        QCOMPARE(ids, shownIds);
        // studyListWords runs parallel to studyLists: group i holds the words of list i. Hiding a
        // list must drop its group too, or the later groups would be shown under the wrong list.
        QCOMPARE(test::studyModel().studyListWords.size(), test::studyModel().studyLists.size());
    }

    // A missing language is treated differently by type: the word "uno" counts as "it", but list
    // L2 is shown under neither language. A record without a state is left out just like an
    // archived one.
    void languageFilter() {
        addList("Italiano", "L1");
        addList("Senza lingua", "L2", false, std::nullopt);
        addList("Francese", "L3", false, QStringLiteral("fr"));
        addList("Archiviata", "L4", false, QStringLiteral("it"), QStringLiteral("Archived"));
        addList("Senza stato", "L5", false, QStringLiteral("it"), std::nullopt);
        addWord("uno", QStringLiteral("L1"), std::nullopt); // no language counts as "it"
        addWord("due", QStringLiteral("L1"), QStringLiteral("fr"));
        addWord("tre", QStringLiteral("L1"), QStringLiteral("it"), std::nullopt);
        addWord("quattro", QStringLiteral("L3"), QStringLiteral("fr"));
        // The word itself is live and in the right language, yet it is missing from allNewAddWords
        // below, since its list L2 isn't shown.
        addWord("cinque", QStringLiteral("L2"));
        test::saveAndRefetch();
        QCOMPARE(names(test::studyModel().studyLists), QStringList({"Italiano"}));
        QCOMPARE(words(test::studyModel().allNewAddWords), QStringList({"uno"}));
        // Changing the language doesn't filter again by itself; regroupData() does. It needs no
        // refetch, because allLists and allWords keep the records of every language.
        Settings::setMPreferredLanguage("fr");
        test::studyModel().regroupData();
        QCOMPARE(names(test::studyModel().studyLists), QStringList({"Francese"}));
        QCOMPARE(words(test::studyModel().studyListWords.at(0)), QStringList({"quattro"}));
        // The filters work on the derived arrays only. allLists still has all five lists,
        // including the archived one and those in another language.
        QCOMPARE(test::studyModel().allLists.size(), 5);
    }

    // The refetch deletes words whose parent id is empty or missing and also saves that deletion
    // itself, so nothing is pending afterwards.
    void refetchDropsWordsOfNoListAtOnce() {
        addList("Lista", "L1");
        addWord("buona", QStringLiteral("L1"));
        Word* empty = addWord("vuota", QStringLiteral(""));
        Word* missing = addWord("senza", std::nullopt);
        // save() gives a result that is true when it failed, so the negation here means that the
        // records were stored.
        QVERIFY(!test::storeContext().save());
        test::studyModel().refetchAllWords();
        QCOMPARE(words(test::studyModel().allWords), QStringList({"buona"}));
        QVERIFY(empty->isDeleted());
        QVERIFY(missing->isDeleted());
        QVERIFY(!test::storeContext().hasChanges());
        // After the restart the records have to come from the file. Without it the fetch could be
        // answered with the objects still held in memory.
        test::restartStudyData();
        QCOMPARE(words(CoreDataManager::shared().fetchAllWords()), QStringList({"buona"}));
    }

    // Unlike the deletion of words without a list, the rename made by refetchAllLists() is left
    // pending in the context. It reaches the file only when someone saves, which is why the test
    // checks hasChanges() first.
    void defaultListIsRenamedAndStoredByTheNextSave() {
        addList("Default", "L1");
        QVERIFY(!test::storeContext().save());
        test::studyModel().refetchAllLists();
        QCOMPARE(names(test::studyModel().allLists), QStringList({"单词堆栈"}));
        QVERIFY(test::storeContext().hasChanges());
        QVERIFY(!test::storeContext().save());
        test::restartStudyData();
        QCOMPARE(names(CoreDataManager::shared().fetchAllLists()), QStringList({"单词堆栈"}));
    }

    // The model and CoreDataManager hand out the same Word object. An edit made through a model
    // array is therefore a change in the store context and is written by its next save, with no
    // copying back.
    void identityAcrossTheModelAndTheStore() {
        addList("Lista", "L1");
        addWord("casa", QStringLiteral("L1"));
        test::saveAndRefetch();
        Word* shown = test::studyModel().studyListWords.at(0).at(0);
        shown->setWord_key(QStringLiteral("房子")); // an edit through the model's arrays
        QCOMPARE(CoreDataManager::shared().fetchAllWords().at(0), shown);
        QVERIFY(!test::storeContext().save());
        test::restartStudyData();
        QCOMPARE(CoreDataManager::shared().fetchAllWords().at(0)->word_key(), QStringLiteral("房子"));
    }

    // A regroup says that the study data changed; a request to reload the lists says only that.
    void regroupAnnouncesTheChange() {
        StudyDataController& model = test::studyModel();
        QSignalSpy changed(&model, &StudyDataController::studyDataChanged);
        QSignalSpy reload(&model, &StudyDataController::studyListsNeedReload);
        model.regroupData();
        QCOMPARE(changed.size(), 1);
        // The regroup raises the flag without sending studyListsNeedReload, and lowering it is
        // silent too. Only setting it to true from outside sends the signal, and that in turn
        // leaves the count of studyDataChanged at 1.
        QVERIFY(model.shouldReloadLists());
        model.setShouldReloadLists(false);
        QCOMPARE(reload.size(), 0);
        model.setShouldReloadLists(true);
        QCOMPARE(reload.size(), 1);
        QCOMPARE(changed.size(), 1);
    }

    // The study-list setting.
    // A login gives the records of nobody to the user stored now; another account's stay
    // theirs; with nobody logged in, a record without an owner becomes "unknown_user".
    void adoptionOfUnloggedData() {
        // The records cover the three cases of ownership: no owner, "unknown_user" and another
        // account. Words go through the same cases as lists, except for "unknown_user".
        addList("senza", "L1")->setParent_user_email(std::nullopt);
        addList("nessuno", "L2")->setParent_user_email(QStringLiteral("unknown_user"));
        addList("altrui", "L3")->setParent_user_email(QStringLiteral("bruno@example.com"));
        addWord("casa", "L1")->setParent_user_email(std::nullopt);
        addWord("cane", "L3")->setParent_user_email(QStringLiteral("bruno@example.com"));
        QVERIFY(!test::storeContext().save());
        StudyDataController& model = StudyDataController::shared();
        // Reads the model's arrays anew at each call, lists before words, so one expected list can
        // describe the owners before and after the login.
        auto owners = [&model] {
            QStringList out;
            for (List* l : model.allLists)
                out << l->list_name().value_or("") + "=" + l->parent_user_email().value_or("<none>");
            for (Word* w : model.allWords)
                out << w->word_string().value_or("") + "=" + w->parent_user_email().value_or("<none>");
            return out;
        };

        Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
        model.tryCastUnloginDataIntoCurrentUser();
        QCOMPARE(owners(),
                 QStringList({"altrui=bruno@example.com", "nessuno=unknown_user", "senza=unknown_user",
                              "cane=bruno@example.com", "casa=unknown_user"}));

        // The login has stored the user; the adoption reads it from there.
        Settings::saveUserInfoWithUserEmail(QStringLiteral("anna@example.com"), std::nullopt, std::nullopt);
        // Clears the email kept in the settings' own field. If the records still become Anna's,
        // the address can only have come from the stored user.
        Settings::setMUserEmail(std::nullopt);
        model.tryCastUnloginDataIntoCurrentUser();
        QCOMPARE(owners(),
                 QStringList({"altrui=bruno@example.com", "nessuno=anna@example.com",
                              "senza=anna@example.com", "cane=bruno@example.com", "casa=anna@example.com"}));
        // The test hasn't called save() since the adoption, so the adoption must have written its
        // changes itself.
        QVERIFY(!test::storeContext().hasChanges());
        // Removes the stored login again, so that later tests don't start with a user.
        Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
    }

    // Text that isn't a JSON object counts as no setting and gives the full default, owner
    // "unknown_user" included. A readable object falls back field by field: a mode of 7 becomes
    // "NUMBER" while its interval of 10 is kept, and a missing email stays missing. The interval
    // "40" as text isn't converted, and -5 is refused, so both give 30.
    void settingLoads_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("email");
        QTest::newRow("nothing stored") << QVariant() << "NUMBER" << 30 << "unknown_user";
        QTest::newRow("not json") << QVariant("{oops") << "NUMBER" << 30 << "unknown_user";
        QTest::newRow("json array") << QVariant("[1]") << "NUMBER" << 30 << "unknown_user";
        QTest::newRow("alpha only") << QVariant(R"({"split_mode":"ALPHA"})") << "ALPHA" << 30 << "<none>";
        QTest::newRow("interval as text")
            << QVariant(R"({"split_interval":"40"})") << "NUMBER" << 30 << "<none>";
        QTest::newRow("interval 40") << QVariant(R"({"split_interval":40,"parent_user_email":"a@b"})")
                                     << "NUMBER" << 40 << "a@b";
        QTest::newRow("interval negative")
            << QVariant(R"({"split_interval":-5})") << "NUMBER" << 30 << "<none>";
        QTest::newRow("mode of another type")
            << QVariant(R"({"split_mode":7,"split_interval":10})") << "NUMBER" << 10 << "<none>";
    }
    void settingLoads() {
        QFETCH(QVariant, stored);
        QFETCH(QString, mode);
        QFETCH(int, interval);
        QFETCH(QString, email);
        // An invalid QVariant means that the key is never written. That is a different case from
        // storing an empty string.
        if (stored.isValid()) storeSetting(stored.toString());
        StudyPlanPicker& picker = StudyPlanPicker::shared();
        // Creating the picker loads nothing; mSetting is null until refetchSetting() runs.
        QVERIFY(!picker.mSetting);
        picker.refetchSetting();
        QVERIFY(picker.mSetting);
        QCOMPARE(picker.mSetting->split_mode, mode);
        QCOMPARE(picker.mSetting->split_interval, interval);
        QCOMPARE(picker.mSetting->parent_user_email.value_or("<none>"), email);
        QCOMPARE(picker.mSetting->remind_time, std::nullopt);
    }

    void settingSaves() {
        storeSetting(
            R"({"split_mode":"NUMBER","split_interval":40,"remind_time":"8:00","parent_user_email":"unknown_user"})");
        StudyPlanPicker& picker = StudyPlanPicker::shared();
        picker.refetchSetting();
        // A missing argument keeps the current value: the mode changes to "ALPHA" while the
        // interval stays 40 and the owner is unchanged. The reminder time isn't carried over, so
        // the expected object has no such key.
        picker.saveSetting(QStringLiteral("ALPHA"), std::nullopt);
        const auto stored = SupportTools::decodeJsonToDictionaryWithJsonString(
            *Settings::defaults().string(StudyPlanPicker::kSettingKey));
        QVERIFY(stored);
        QCOMPARE(*stored, QJsonObject({{"split_mode", "ALPHA"},
                                       {"split_interval", 40},
                                       {"parent_user_email", "unknown_user"}}));
        picker.saveSetting(QStringLiteral("NUMBER"), 10);
        addList("Libro", "B1", true);
        // The same word is added 25 times. Repeats aren't merged, so they fill chapters of 10, 10
        // and 5.
        for (int i = 0; i < 25; ++i)
            addWord("w", QStringLiteral("B1"));
        test::saveAndRefetch();
        QCOMPARE(sizes(test::studyModel().studyBookChapterWords), QList<int>({10, 10, 5}));
        // Before any load, a save starts from the stored setting.
        StudyPlanPicker::resetForTests();
        // The fresh picker hasn't loaded anything yet. The new interval 20 replaces the stored 10,
        // and the mode, which isn't given, remains "NUMBER".
        StudyPlanPicker::shared().saveSetting(std::nullopt, 20);
        QCOMPARE(StudyPlanPicker::shared().mSetting->split_mode, QStringLiteral("NUMBER"));
        QCOMPARE(StudyPlanPicker::shared().mSetting->split_interval, 20);
    }
};

// The test class uses Q_OBJECT inside a source file, so the moc output has to be included after
// the class; without it the program doesn't link.
LUMI_TEST_CORE_MAIN(TestStudyModel)
#include "tst_study_model.moc"
