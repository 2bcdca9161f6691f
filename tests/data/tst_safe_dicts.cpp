// SPDX-License-Identifier: GPL-3.0-or-later
// New-record dictionaries, the completion of received ones, the inserts and the note write.
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Settings.h"

#include <QtTest>

using namespace lumi;

namespace {
// Checks the JSON dictionaries that the store manager builds for new lists, words and notes, how
// it completes received ones, and what the inserts and the note write leave in the store. Most
// tests build or complete a dictionary, and those that insert it read the records back through the
// fetch calls, often after test::restartStudyData() so that the stored values are what is
// compared. The login and the study language are settings shared by all tests, so init() puts both
// back along with the store. A test that arms a save failure has to lift it itself.
CoreDataManager& manager() {
    return CoreDataManager::shared();
}
platform::ObjectStore& context() {
    return manager().managedObjectContext();
}

// Passing std::nullopt means nobody is logged in; new dictionaries then carry "unknown_user" as
// their parent_user_email.
void logIn(const std::optional<QString>& email) {
    Settings::setMUserEmail(email);
}
} // namespace

class TestSafeDicts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test and each data row. The language is set to "it" here, and
    // tests switch to "fr" to tell the study language apart from a fixed Italian default.
    void init() {
        test::resetStudyData();
        logIn(std::nullopt);
        Settings::setMPreferredLanguage("it");
    }

    void newListIsInsertedAsAPlainWordList() {
        Settings::setMPreferredLanguage("fr");
        const QJsonObject d = manager().makeSafeListDictionaryWithListName("Verbi");
        // The time part has three to six digits because hour, minute and second are joined without
        // zero padding: 23:59:07 gives "23597". Twelve uppercase hexadecimal digits follow the
        // dash.
        QVERIFY(QRegularExpression(R"(^\d{4}\.\d{1,2}\.\d{1,2}\.\d{3,6}-[0-9A-F]{12}$)")
                    .match(d.value("unico_id").toString())
                    .hasMatch());
        // Month, day, hour and minute are not padded either, so one or two digits must match, as
        // in "2026-1-5 9:3".
        QVERIFY(QRegularExpression(R"(^\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}$)")
                    .match(d.value("created_at").toString())
                    .hasMatch());
        QCOMPARE(d.value("parent_user_email").toString(), QStringLiteral("unknown_user"));
        // The insert answers the identifier of the stored list, or std::nullopt when the save
        // fails.
        QCOMPARE(manager().insertListWithSafeDictWithOneList(d), d.value("unico_id").toString());
        test::restartStudyData();
        const auto lists = manager().fetchAllLists();
        QCOMPARE(lists.size(), 1);
        List* l = lists.at(0);
        QCOMPARE(l->list_name(), QStringLiteral("Verbi"));
        QCOMPARE(l->is_book(), false);
        QCOMPARE(l->is_sharing(), false);
        // An absent parent and an empty text are different states: parent_cover_list_id has no
        // value at all, while likes below is stored as "".
        QCOMPARE(l->parent_cover_list_id(), std::nullopt);
        QCOMPARE(l->order_id(), qint16(999));
        QCOMPARE(l->being(), QStringLiteral("NewAdd"));
        QCOMPARE(l->is_fresh(), true);
        QCOMPARE(l->likes(), QStringLiteral(""));
        QCOMPARE(l->preferred_language(), QStringLiteral("fr"));
    }

    void newWordAndNoteDictionaries() {
        Settings::setMPreferredLanguage("fr");
        logIn(QStringLiteral("anna@example.com"));
        // The last argument shifts order_id: 0 gives 999 here, and 999 gives 1998 in the call
        // further down.
        const QJsonObject w = manager().makeSafeWordDictionaryWithParentListUnicoID("L1", "casa", "房子", 0);
        QCOMPARE(w.value("order_id").toInt(), 999);
        QCOMPARE(w.value("memo").toInt(), 0);
        // A new word is "it" even though the study language is "fr"; a new list takes the study
        // language instead.
        QCOMPARE(w.value("preferred_language").toString(), QStringLiteral("it"));
        QCOMPARE(w.value("parent_user_email").toString(), QStringLiteral("anna@example.com"));
        // A new word has no curve, and the key is left out rather than set to null or an empty
        // text.
        QVERIFY(!w.contains("curve_points"));
        QCOMPARE(manager()
                     .makeSafeWordDictionaryWithParentListUnicoID("L1", "casa", "", 999)
                     .value("order_id")
                     .toInt(),
                 1998);
        const QJsonObject n = manager().makeSafeAppuntoDictionaryWithParentWordString("casa", "testo");
        QCOMPARE(n.value("likes").toString(), QStringLiteral(""));
        QCOMPARE(n.value("is_fresh").toBool(), true);
        QCOMPARE(n.value("parent_user_email").toString(), QStringLiteral("anna@example.com"));
    }

    // Each row puts one value in both order_id and memo. Texts are read as a leading integer and
    // whole numbers are kept; anything else falls back to the field's own default, 999 for
    // order_id and 0 for memo.
    void completedIntegers_data() {
        QTest::addColumn<QJsonValue>("given");
        QTest::addColumn<int>("orderId");
        QTest::addColumn<int>("memo");
        QTest::newRow("text 12") << QJsonValue("12") << 12 << 12;
        // The leading blank is skipped, the sign is read and reading stops at the "x", which
        // leaves -3.
        QTest::newRow("blank sign text") << QJsonValue(" -3x") << -3 << -3;
        // A text without a number counts as 0 for both fields. The default of 999 does not apply,
        // because the value is a text.
        QTest::newRow("not a number") << QJsonValue("abc") << 0 << 0;
        QTest::newRow("whole number") << QJsonValue(7) << 7 << 7;
        // A fraction is not cut down to 7; it is treated like a missing value.
        QTest::newRow("fraction") << QJsonValue(7.5) << 999 << 0;
        QTest::newRow("boolean") << QJsonValue(true) << 999 << 0;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 999 << 0;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 999 << 0;
    }
    void completedIntegers() {
        QFETCH(QJsonValue, given);
        QFETCH(int, orderId);
        QFETCH(int, memo);
        QJsonObject received{{"word_string", "casa"}};
        // Undefined stands for a missing key, so that row leaves both fields out of the received
        // dictionary.
        if (!given.isUndefined()) {
            received.insert("order_id", given);
            received.insert("memo", given);
        }
        const QJsonObject list = manager().makeSafeListDictionaryWithListDict(received);
        const QJsonObject word = manager().makeSafeWordDictionaryWithWordDict(received);
        QCOMPARE(list.value("order_id").toInt(), orderId);
        QCOMPARE(word.value("order_id").toInt(), orderId);
        QCOMPARE(word.value("memo").toInt(), memo);
        // A list has no memo of its own. If completion lets the key through, the value must be
        // untouched: the text "12" may not turn into the number 12.
        QVERIFY(!list.contains("memo") || list.value("memo") == received.value("memo"));
    }

    void completedListAndWordKeepWhatIsPresent() {
        Settings::setMPreferredLanguage("fr");
        // Three cases in one dictionary: a number that has to become text, a false that must not
        // be replaced by a default, and a key that is simply carried along.
        const QJsonObject received{{"parent_cover_list_id", 1234}, {"is_fresh", false}, {"list_name", "x"}};
        const QJsonObject list = manager().makeSafeListDictionaryWithListDict(received);
        QCOMPARE(list.value("parent_cover_list_id"), QJsonValue("1234"));
        QCOMPARE(list.value("is_fresh"), QJsonValue(false));
        QCOMPARE(list.value("preferred_language").toString(), QStringLiteral("fr"));
        QVERIFY(list.contains("created_at"));
        // Completing a list invents neither an owner nor a sharing flag. The insert copes with a
        // missing is_sharing by storing false.
        QVERIFY(!list.contains("parent_user_email"));
        QVERIFY(!list.contains("is_sharing"));
        QCOMPARE(received.value("parent_cover_list_id"), QJsonValue(1234)); // the given one is unchanged
        // A received word without a language is Italian, whatever the study language.
        const QJsonObject word = manager().makeSafeWordDictionaryWithWordDict({{"word_string", "x"}});
        QCOMPARE(word.value("preferred_language").toString(), QStringLiteral("it"));
        // A received word without is_fresh counts as not fresh, whereas a newly made list or note
        // starts with true.
        QCOMPARE(word.value("is_fresh"), QJsonValue(false));
        QVERIFY(!word.contains("parent_user_email"));
        QCOMPARE(manager()
                     .makeSafeWordDictionaryWithWordDict({{"preferred_language", "en"}})
                     .value("preferred_language"),
                 QJsonValue("en"));
    }

    void completedNoteGetsAnOwner() {
        // Completing a note fills in an owner, which completing a list or a word does not do. It
        // comes from the login, or is "unknown_user" without one.
        QCOMPARE(manager().makeSafeAppuntoDictionaryWithAppuntoDict({}).value("parent_user_email"),
                 QJsonValue("unknown_user"));
        logIn(QStringLiteral("anna@example.com"));
        QCOMPARE(manager().makeSafeAppuntoDictionaryWithAppuntoDict({}).value("parent_user_email"),
                 QJsonValue("anna@example.com"));
        // An owner that is already present wins over the logged-in user.
        QCOMPARE(manager()
                     .makeSafeAppuntoDictionaryWithAppuntoDict({{"parent_user_email", "x"}})
                     .value("parent_user_email"),
                 QJsonValue("x"));
    }

    void receivedRecordsAreInsertedSafely() {
        // No is_sharing: not shared. An order_id beyond 16 bits is clamped with a console line.
        QJsonObject received{{"unico_id", "L9"},
                             {"list_name", QString::fromUtf8("citta\u0300")},
                             {"being", "NewAdd"},
                             {"order_id", "99999"}};
        // Completion keeps 99999 at its full size. The warning is only announced after this line,
        // so it has to come from the insert, where the value is fitted into 16 bits.
        const QJsonObject list = manager().makeSafeListDictionaryWithListDict(received);
        // Qt Test needs the expected message before the call that prints it, and fails the test if
        // the message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("order_id.*99999.*32767"));
        QCOMPARE(manager().insertListWithSafeDictWithOneList(list), QStringLiteral("L9"));
        QJsonObject word{{"parent_list_unico_id", "L9"},
                         {"word_string", QString::fromUtf8("citta\u0300")},
                         {"memo", -40000}};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("memo.*-40000.*-32768"));
        StudyDataController::shared().insertWordWithSafeDictWithOneWord(
            manager().makeSafeWordDictionaryWithWordDict(word), false);
        test::restartStudyData();
        List* l = manager().fetchAllLists().at(0);
        QCOMPARE(l->is_sharing(), false);
        QCOMPARE(l->is_book(), false);
        QCOMPARE(l->order_id(), qint16(32767));
        QCOMPARE(l->list_name(), QStringLiteral("città")); // stored precomposed
        Word* w = manager().fetchAllWords().at(0);
        QCOMPARE(w->memo(), qint16(-32768));
        QCOMPARE(w->order_id(), qint16(999));
        QCOMPARE(w->word_string(), QStringLiteral("città"));
    }

    void failedListInsertAnswersNothing() {
        // Until this is lifted, saves fail with the given text, which is also the warning expected
        // on the console.
        context().setSaveFailureForTests(QStringLiteral("disk full"));
        QTest::ignoreMessage(QtWarningMsg, "disk full");
        QCOMPARE(
            manager().insertListWithSafeDictWithOneList(manager().makeSafeListDictionaryWithListName("x")),
            std::nullopt);
        // Lifted before the test ends, since init() has no line that does so and later tests need
        // working saves.
        context().setSaveFailureForTests(std::nullopt);
        QVERIFY(context().hasChanges()); // stays pending for the next save
    }

    // Inserting does not look for an existing note, so "casa" ends up with two, and the write has
    // to reach both of them.
    void noteWriteUpdatesOrInsertsOne() {
        manager().insertAppuntoWithSafeDictWithSafeDict(
            manager().makeSafeAppuntoDictionaryWithParentWordString("casa", "a"));
        manager().insertAppuntoWithSafeDictWithSafeDict(
            manager().makeSafeAppuntoDictionaryWithParentWordString("casa", "b"));
        StudyDataController& model = StudyDataController::shared();
        // Clearing the flag first makes the later check meaningful: true can then only come from
        // the note write.
        for (Appunto* a : model.allAppuntis)
            a->setIs_fresh(false);
        QVERIFY(!context().save());
        manager().modifyOrInsertAppuntoContentByParentWordString("casa", "nuovo");
        auto notes = manager().fetchAllAppuntis();
        QCOMPARE(notes.size(), 2);
        for (Appunto* a : notes) {
            QCOMPARE(a->content(), QStringLiteral("nuovo"));
            QCOMPARE(a->is_fresh(), true);
        }
        // No note exists for this word, so the write inserts one, with the word precomposed and
        // the same likes and is_fresh as a new note dictionary.
        manager().modifyOrInsertAppuntoContentByParentWordString(QString::fromUtf8("citta\u0300"), "testo");
        notes = manager().fetchAllAppuntis();
        QCOMPARE(notes.size(), 3);
        Appunto* fresh = notes.at(2);
        QCOMPARE(fresh->parent_word(), QStringLiteral("città"));
        QCOMPARE(fresh->likes(), QStringLiteral(""));
        QCOMPARE(fresh->is_fresh(), true);
        // The model's notes are not refetched here. Then: a decomposed word finds the precomposed
        // note, and an empty text is stored with the note kept.
        QCOMPARE(model.allAppuntis.size(), 2);
        // The model's array still lacks the third note. After the refetch the next write updates
        // that note, and the count stays at 3 instead of growing to 4.
        model.refetchAllAppuntis();
        manager().modifyOrInsertAppuntoContentByParentWordString(QString::fromUtf8("citta\u0300"), "");
        test::restartStudyData();
        notes = manager().fetchAllAppuntis();
        QCOMPARE(notes.size(), 3);
        QCOMPARE(notes.at(2)->content(), QStringLiteral(""));
    }

    // "pane" has no note, so the write would have to insert one. With the save failing, only the
    // note for "casa" may remain.
    void failedNoteWriteInsertsNothing() {
        manager().insertAppuntoWithSafeDictWithSafeDict(
            manager().makeSafeAppuntoDictionaryWithParentWordString("casa", "a"));
        StudyDataController::shared();
        context().insertNewObject("History"); // something for the failing save to write
        context().setSaveFailureForTests(QStringLiteral("disk full"));
        QTest::ignoreMessage(QtWarningMsg, "disk full");
        manager().modifyOrInsertAppuntoContentByParentWordString("pane", "x");
        context().setSaveFailureForTests(std::nullopt);
        QCOMPARE(manager().fetchAllAppuntis().size(), 1);
    }
};

// The generated moc file is included after this line because the Q_OBJECT class is declared in a
// .cpp file.
LUMI_TEST_CORE_MAIN(TestSafeDicts)
#include "tst_safe_dicts.moc"
