// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LayerSeams.h"
#include "data/StudyDataController.h"
#include "platform/Bundle.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsVCor.h"
#include "support/FreshDefaults.h"
#include "support/TestHome.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QtTest>

using namespace lumi;
using V = Settings::Value;
using K = Settings::Key;
// Makes IndexPath a type a QVariant can carry, which the expected column of currentList_data and
// its QFETCH rely on.
Q_DECLARE_METATYPE(lumi::IndexPath)

class SettingsTests : public QObject {
    Q_OBJECT
    std::shared_ptr<platform::MemorySecretStore> secrets;

    // The same defaults object that Settings reads and writes, so a test can plant a raw value
    // behind its back or look at the exact text it stored.
    static platform::UserDefaults& store() { return Settings::defaults(); }

private slots:
    // The preferences ask the study model and the word list through the program's wiring.
    void initTestCase() { LayerSeams::install(); }

    // Qt Test runs this before each test function and again before each data row, so no row sees
    // what an earlier one stored. The fresh secret store also starts its read count at zero, which
    // the tests on reads depend on. With the empty version set here, versioned keys end in 1.0, as
    // in "unknown_user1.0".
    void init() {
        test::freshDefaults();
        Settings::resetForTests();
        WordsOptionsPopVCor::resetForTests();
        secrets = std::make_shared<platform::MemorySecretStore>();
        platform::SecretStore::setSharedForTests(secrets);
        platform::Bundle::setShortVersionForTests({});
    }
    // Some tests leave another version set, such as 1.1 or 2.0. Clearing it keeps that from
    // outliving the test.
    void cleanup() { platform::Bundle::setShortVersionForTests({}); }

    // A key is the preference name, a dash, the e-mail and, if asked for, the version written as a
    // number with at least one decimal: "5" gives 5.0. Nobody stored and an empty stored e-mail
    // are different cases: the first gives K-unknown_user, the second only K-.
    void perUserKeys_data() {
        QTest::addColumn<QVariant>("email"); // null: nobody stored
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("versioned");
        QTest::addColumn<QString>("plain");
        QTest::newRow("nobody") << QVariant() << ""
                                << "K-unknown_user1.0"
                                << "K-unknown_user";
        QTest::newRow("user") << QVariant("a@b.it") << ""
                              << "K-a@b.it1.0"
                              << "K-a@b.it";
        QTest::newRow("empty e-mail") << QVariant("") << ""
                                      << "K-1.0"
                                      << "K-";
        QTest::newRow("whole version") << QVariant() << "5"
                                       << "K-unknown_user5.0"
                                       << "K-unknown_user";
        // The version passes through a number, so the last zero is lost and 5.10 shares its keys
        // with 5.1.
        QTest::newRow("5.10 is 5.1") << QVariant() << "5.10"
                                     << "K-unknown_user5.1"
                                     << "K-unknown_user";
        QTest::newRow("5.25") << QVariant("x") << "5.25"
                              << "K-x5.25"
                              << "K-x";
    }
    void perUserKeys() {
        QFETCH(QVariant, email);
        QFETCH(QString, version);
        QFETCH(QString, versioned);
        QFETCH(QString, plain);
        // QVariant("") is not null, so the "empty e-mail" row does write an empty text, while the
        // null rows leave the key absent.
        if (!email.isNull()) store().setString("USER-EMAIL", email.toString());
        platform::Bundle::setShortVersionForTests(version);
        QCOMPARE(Settings::makeUniqueKeyWithPreferenceKey("K", true), versioned);
        QCOMPARE(Settings::makeUniqueKeyWithPreferenceKey("K", false), plain);
        QCOMPARE(Settings::mUserEmail().has_value(), !email.isNull()); // refreshed by the key
    }

    // Sections -2 and -1 are taken with whatever row they carry, even 99. Section 0 is checked
    // against the number of lists and section 1 against the number of chapters. A row outside its
    // range, another section, a field of the wrong type or text that is not JSON falls back to {0,
    // 0}.
    void currentList_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<IndexPath>("expected");
        QTest::newRow("learned stack") << R"({"section":-2,"row":3})" << IndexPath{-2, 3};
        QTest::newRow("all words, any row") << R"({"section":-1,"row":99})" << IndexPath{-1, 99};
        QTest::newRow("list in range") << R"({"section":0,"row":1})" << IndexPath{0, 1};
        QTest::newRow("list past the end") << R"({"section":0,"row":2})" << IndexPath{0, 0};
        QTest::newRow("chapter in range") << R"({"section":1,"row":2})" << IndexPath{1, 2};
        QTest::newRow("chapter past the end") << R"({"section":1,"row":3})" << IndexPath{0, 0};
        QTest::newRow("unknown section") << R"({"section":2,"row":0})" << IndexPath{0, 0};
        QTest::newRow("empty object") << "{}" << IndexPath{0, 0};
        QTest::newRow("row is text") << R"({"section":0,"row":"1"})" << IndexPath{0, 0};
        QTest::newRow("not json") << "section 0" << IndexPath{0, 0};
    }
    void currentList() {
        QFETCH(QString, stored);
        QFETCH(IndexPath, expected);
        auto& model = StudyDataController::shared();
        // These counts set the bounds the rows are written for: with two lists, row 1 is the last
        // good one in section 0, and with three chapters row 2 is the last in section 1. Null
        // entries will do because the range check needs only the counts.
        model.studyLists = QList<List*>(2, nullptr);
        model.studyBookChapters = QList<List*>(3, nullptr);
        store().setString("CURRENT-LIST-INDEXPATH-unknown_user1.0", stored);
        QCOMPARE(Settings::getCurrentLsitIndex(), expected);
        QCOMPARE(store().string("CURRENT-LIST-INDEXPATH-unknown_user1.0").value(), stored); // never rewritten
    }

    void currentListIsPerVersion() {
        // The path is stored as a small JSON object with its keys in alphabetical order, so row
        // comes before section. The version is part of the key, so under 1.1 nothing is found and
        // the default {0, 0} comes back.
        Settings::setCurrentListIndexWithIndexPath({-2, 1});
        QCOMPARE(store().string("CURRENT-LIST-INDEXPATH-unknown_user1.0").value(),
                 QString(R"({"row":1,"section":-2})"));
        QCOMPARE(Settings::getCurrentLsitIndex(), (IndexPath{-2, 1}));
        platform::Bundle::setShortVersionForTests("1.1");
        QCOMPARE(Settings::getCurrentLsitIndex(), (IndexPath{0, 0}));
    }

    // With nothing stored the answer is true. A value found in the store is remembered from its
    // first read, so a later direct write goes unseen until the setter replaces the remembered
    // value.
    void legacySearchCache() {
        QVERIFY(Settings::getLegacySearch());
        store().setBool("LEGACY-SEARCH", false); // absent was not cached: the store is read again
        QVERIFY(!Settings::getLegacySearch());
        store().setBool("LEGACY-SEARCH", true); // now cached
        QVERIFY(!Settings::getLegacySearch());
        Settings::setLegacySearchWithLegacy(true);
        QVERIFY(Settings::getLegacySearch());
        QCOMPARE(store().boolean("LEGACY-SEARCH").value(), true);
    }

    void languages() {
        // Reading the default must not write it: the key stays absent until a language is really
        // chosen.
        QCOMPARE(Settings::getPreferredLanguage(), QString("it"));
        QVERIFY(!store().contains("PREFERRED-LANGUAGE"));
        QCOMPARE(Settings::getPreferredVoiceLanguage(), QString("it-IT"));
        Settings::setPreferredLanguageWithLanguage("en");
        QCOMPARE(Settings::mPreferredLanguage(), QString("en"));
        // The voice follows the preferred language through a fixed region for each: it gives
        // it-IT, en gives en-IE and fr gives fr-FR.
        QCOMPARE(Settings::getPreferredVoiceLanguage(), QString("en-IE"));
        Settings::setPreferredLanguageWithLanguage("fr");
        QCOMPARE(Settings::getPreferredVoiceLanguage(), QString("fr-FR"));
        store().setString("CUSTOM-SEARCH-LANGUAGE", QString::fromUtf8("英译法"));
        QCOMPARE(Settings::getCustomSearchLanguage(), std::optional(CustomLanguage::YingFa));
        // The stored text must match exactly. One trailing space is enough to give no language at
        // all.
        store().setString("CUSTOM-SEARCH-LANGUAGE", QString::fromUtf8("英译法 "));
        QCOMPARE(Settings::getCustomSearchLanguage(), std::nullopt);
    }

    // An old password in the plain defaults is copied to the keyring, and the plain copy is
    // removed only after that write has succeeded. A failed write leaves it in place, so the next
    // getUserInfo can try again.
    void oldPasswordMovesIntoTheKeyring() {
        store().setString("PASS-WORD", "s3cret");
        secrets->failWrites = true;
        // This has to come before the call that logs. It also makes the test fail if the warning
        // never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("old password stays"));
        Settings::getUserInfo();
        QCOMPARE(Settings::mPassWord().value(), QString("s3cret"));       // usable this run
        QCoreApplication::processEvents();                                // the keyring's answer
        QCOMPARE(store().string("PASS-WORD").value(), QString("s3cret")); // not lost
        secrets->failWrites = false;
        Settings::getUserInfo();
        // The removal waits for the keyring's answer, which arrives through the event loop, so the
        // test polls instead of checking at once.
        QTRY_VERIFY_WITH_TIMEOUT(!store().contains("PASS-WORD"), 10000);
        QCOMPARE(Settings::mPassWord().value(), QString("s3cret"));
        QCOMPARE(secrets->stored(Settings::kPasswordSecret).value(), QString("s3cret"));
        // The password came from the old defaults entry, so the move needs no read of the keyring.
        // Looking with stored() does not count as a read.
        QCOMPARE(secrets->reads, 0);
    }

    // The keyring is read only when the password is asked for, once a run, and without
    // waiting: the user, the menus and the sync need only the e-mail. A read that fails (a
    // cancelled prompt) is not asked again in the same run.
    void passwordIsReadWhenAskedAndOnce_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("password");
        QTest::newRow("stored") << true << false << "pw";
        QTest::newRow("none stored") << false << false << "";
        // The keyring does hold "pw" in this row, but the refused read must still answer with no
        // password.
        QTest::newRow("prompt cancelled") << true << true << "";
    }
    void passwordIsReadWhenAskedAndOnce() {
        QFETCH(bool, stored);
        QFETCH(bool, cancelled);
        QFETCH(QString, password);
        if (stored) secrets->writeSecret(Settings::kPasswordSecret, "pw");
        store().setString("USER-EMAIL", "a@b.it");
        // Held reads stay unanswered until answerHeldReads, which lets the test look at the time
        // between the question and the answer.
        secrets->holdReads = true;
        Settings::getUserInfo();
        Settings::getUserInfo();
        QCOMPARE(Settings::mUserEmail().value_or(QString()), QString("a@b.it"));
        QCOMPARE(secrets->reads, 0);

        QStringList answers;
        auto ask = [&] {
            // No password is recorded as an empty text, so the "none stored" and "prompt
            // cancelled" rows can share the same expected answer.
            Settings::requestPassword([&](std::optional<QString> p) { answers << p.value_or(QString()); });
        };
        ask();
        ask();
        // The second request arrives while the first is still waiting. It joins that read instead
        // of starting another, and both callbacks are answered when it ends.
        QCOMPARE(secrets->reads, 1);
        QVERIFY(answers.isEmpty()); // the keyring has not answered yet
        // Set before the held reads are let go, so the read already under way is the one that is
        // refused.
        secrets->failReads = cancelled;
        secrets->answerHeldReads();
        QCOMPARE(answers, QStringList({password, password}));
        // Known (or refused) now: answered at once, the keyring is not asked again.
        ask();
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers.last(), password);
        QCOMPARE(secrets->reads, 1);
        // Loading the user again must neither forget the known answer nor bring back a prompt the
        // user has cancelled.
        Settings::getUserInfo();
        QCOMPARE(secrets->reads, 1);
        // A login while nothing is known stores the password for the run.
        Settings::saveUserInfoWithUserEmail(QString("a@b.it"), QString("nuova"), QString("Ada"));
        // The saved password replaces whatever was remembered, even a refusal, without another
        // read.
        ask();
        QCOMPARE(answers.last(), QString("nuova"));
        QCOMPARE(secrets->reads, 1);
    }

    // The e-mail and the nickname go to the defaults, the password only to the secret store.
    // Saving without an e-mail clears all three, even when a password is given, and the user name
    // falls back to the same unknown_user that the keys use.
    void savingTheUser() {
        Settings::saveUserInfoWithUserEmail(QString("a@b.it"), QString("pw"), QString("Ada"));
        QCOMPARE(store().string("USER-EMAIL").value(), QString("a@b.it"));
        QCOMPARE(store().string("NICK-NAME").value(), QString("Ada"));
        QVERIFY(!store().contains("PASS-WORD")); // never in the clear
        QCOMPARE(secrets->stored(Settings::kPasswordSecret).value(), QString("pw"));
        // Only a password: everything is forgotten.
        Settings::saveUserInfoWithUserEmail(std::nullopt, QString("pw2"), std::nullopt);
        QVERIFY(!store().contains("USER-EMAIL"));
        QVERIFY(!store().contains("NICK-NAME"));
        QCOMPARE(secrets->stored(Settings::kPasswordSecret), std::nullopt);
        QCOMPARE(Settings::getUserEmailString(), QString("unknown_user"));
    }

    void singleOptions() {
        // Nothing is stored yet, so these are the defaults, one for each option.
        QCOMPARE(Settings::getScopedDisplayingValueWithKey("GLOBAL", K::Order), V::order_origin);
        // Raw values are the text kept in the user's settings. Changing one, even a space, would
        // make options already stored unreadable.
        QCOMPARE(Settings::rawValue(V::order_origin), QString::fromUtf8("按原文 显示"));
        QCOMPARE(Settings::getDisplayingValueWithKey(K::MemoMode), V::memo_mode_normal);
        QCOMPARE(Settings::getDisplayingValueWithKey(K::Mark), V::mark_shown);
        QCOMPARE(Settings::getDisplayingValueWithKey(K::ShortMean), V::short_mean_off);
        const QString key = "MemoMode-unknown_user1.0";
        QCOMPARE(Settings::displayingKey(K::MemoMode), key);
        // Only the exact raw value is recognised. A shortened or upper-case text is treated like a
        // missing one and gives the default.
        for (const auto& [text, expected] : {std::pair{"memo_mode_curve", V::memo_mode_curve},
                                             {"curve", V::memo_mode_normal},
                                             {"MEMO_MODE_CURVE", V::memo_mode_normal}}) {
            store().setString(key, text);
            QCOMPARE(Settings::getDisplayingValueWithKey(K::MemoMode), expected);
        }
        store().setBool(key, true); // not a text
        QCOMPARE(Settings::getDisplayingValueWithKey(K::MemoMode), V::memo_mode_normal);
        QCOMPARE(Settings::rawValue(V::tansfer_memo).size(), 12);
        // A value or key added to or removed from these lists has to be counted here too.
        QCOMPARE(Settings::allValues().size(), 32);
        QCOMPARE(Settings::allKeys().size(), 12);
    }

    // The stored text is split at commas, and unknown or empty pieces are dropped:
    // "memo_known,,nope" has three pieces and keeps one. Order and repeats are preserved. An empty
    // text reads as the three defaults, so an empty choice cannot be kept.
    void curveMemoLists_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("read"); // raw values joined by ","
        QTest::newRow("nothing") << QVariant() << "memo_start,memo_known,memo_familiar";
        QTest::newRow("two in order") << QVariant("memo_start,memo_danger") << "memo_start,memo_danger";
        QTest::newRow("junk dropped") << QVariant("memo_known,,nope") << "memo_known";
        QTest::newRow("empty text") << QVariant("") << "memo_start,memo_known,memo_familiar";
        QTest::newRow("repeats stay") << QVariant("memo_known,memo_known") << "memo_known,memo_known";
    }
    void curveMemoLists() {
        QFETCH(QVariant, stored);
        QFETCH(QString, read);
        // A scoped key puts the scope between the option's name and the user, so each scope keeps
        // its own choice.
        const QString key = "Preference_mOptionCurveMemos-GLOBAL-unknown_user1.0";
        QCOMPARE(Settings::scopedDisplayingKey("GLOBAL", K::CurveMemos), key);
        if (!stored.isNull()) store().setString(key, stored.toString());
        QStringList raws;
        for (V v : Settings::getScopedDisplayingValuesWithKey("GLOBAL", K::CurveMemos))
            raws << Settings::rawValue(v);
        QCOMPARE(raws.join(','), read);
    }

    void curveMemoToggles() {
        const QString key = "Preference_mOptionCurveMemos-GLOBAL-unknown_user1.0";
        // With nothing stored, a toggle starts from the three defaults. Switching memo_known off
        // therefore writes the other two, not an empty list.
        Settings::toggleScopedDisplayingValueWithKey("GLOBAL", K::CurveMemos, V::curve_memo_known);
        QCOMPARE(store().string(key).value(), QString("memo_start,memo_familiar"));
        store().remove(key);
        // A value that is not in the list is added at the end, so the stored order is the default
        // order followed by the order of switching on.
        Settings::toggleScopedDisplayingValueWithKey("GLOBAL", K::CurveMemos, V::curve_memo_danger);
        QCOMPARE(store().string(key).value(), QString("memo_start,memo_known,memo_familiar,memo_danger"));
        store().setString(key, "memo_danger");
        // Switching off the last value leaves the key present with an empty text. The next read
        // takes that as the defaults and returns three values again.
        Settings::toggleScopedDisplayingValueWithKey("GLOBAL", K::CurveMemos, V::curve_memo_danger);
        QCOMPARE(store().string(key).value(), QString());
        QCOMPARE(Settings::getScopedDisplayingValuesWithKey("GLOBAL", K::CurveMemos).size(), 3);
    }

    void optionsArePerUserAndVersion() {
        Settings::setDisplayingValueWithKey(K::Mark, "memo_mark_hide");
        QCOMPARE(Settings::getDisplayingValueWithKey(K::Mark), V::mark_hide);
        // The key is built from the stored e-mail at every read, so changing the user takes effect
        // at once and the other user sees the default.
        store().setString("USER-EMAIL", "other@x.it");
        QCOMPARE(Settings::getDisplayingValueWithKey(K::Mark), V::mark_shown);
        // Back to the first user, so that only the version differs in the last check.
        store().remove("USER-EMAIL");
        platform::Bundle::setShortVersionForTests("2.0");
        QCOMPARE(Settings::getDisplayingValueWithKey(K::Mark), V::mark_shown);
    }

    void menuTitles() {
        QCOMPARE(Settings::getMenuTitleWithDisplayingValue(V::curve_memo_danger),
                 QString::fromUtf8("遗忘严重"));
        QCOMPARE(Settings::getMenuTitleWithDisplayingValue(V::order_time_pass),
                 QString::fromUtf8("按时间顺序 显示"));
        QCOMPARE(Settings::getMenuTitleWithDisplayingValue(V::image_hide), QString("image_hide"));
        {
            // While a word list exists, the titles follow its memo mode: in the normal mode
            // curve_memo_danger has another title than without a view. The braces end the view's
            // life before the checks that follow.
            WordsVCor view;
            QCOMPARE(Settings::getMenuTitleWithDisplayingValue(V::curve_memo_danger),
                     QString::fromUtf8("陌生"));
            QCOMPARE(Settings::getMenuTitleWithDisplayingValue(V::curve_memo_untracked),
                     QString::fromUtf8("未记忆"));
            Settings::setDisplayingValueWithKey(K::MemoMode, "memo_mode_curve");
            // The rules are fetched again only after the new mode is stored, so that they pick it
            // up. The title then matches the one shown without a view.
            WordsOptionsPopVCor::refetchRules();
            QCOMPARE(Settings::getMenuTitleWithDisplayingValue(V::curve_memo_danger),
                     QString::fromUtf8("遗忘严重"));
        }
        QCOMPARE(Settings::getMemoValueWithDisplayingValue(V::curve_memo_known), std::optional<qint16>(3));
        // -1 is a real memo value, for untracked words. An option that is not about memos has no
        // value at all, so callers must not treat the two alike.
        QCOMPARE(Settings::getMemoValueWithDisplayingValue(V::curve_memo_untracked),
                 std::optional<qint16>(-1));
        QCOMPARE(Settings::getMemoValueWithDisplayingValue(V::order_origin), std::nullopt);
    }

    void daysAndFrames() {
        QVERIFY(!Settings::getTodayHasAutoUploaded());
        Settings::setTodayHasAutoUploaded();
        QVERIFY(Settings::getTodayHasAutoUploaded());
        // What is stored is the day of the upload, not a flag, so an older date counts as not
        // uploaded today and the mark expires by itself.
        store().setString("AUTO-UPLOADED-DATE", "2001-01-01");
        QVERIFY(!Settings::getTodayHasAutoUploaded());
        QCOMPARE(Settings::getSkipedDays(), QString());
        // Reading gives an empty text when nothing is stored, but saving an empty text still
        // creates the key.
        Settings::setSkipedDaysWithDaysString("");
        QVERIFY(store().contains("SKIPED-DAYS-unknown_user1.0"));
        QVERIFY(!Settings::getWindowSize());
        // The fractions .5, .25 and .125 have exact binary forms, so a difference after the round
        // trip cannot be put down to rounding.
        Settings::setWindowSizeWithSize(QRectF(10.5, 20.25, 800, 600.125));
        QCOMPARE(Settings::getWindowSize().value(), QRectF(10.5, 20.25, 800, 600.125));
        // Bytes that cannot be decoded give no size, the same as when none was stored, and not a
        // wrong rectangle.
        store().setBytes("WINDOW-SIZE", "garbage");
        QVERIFY(!Settings::getWindowSize());
        QVERIFY(!Settings::getNoticedForCookie());
        Settings::setNoticedForCookieWithValue(true);
        QVERIFY(Settings::getNoticedForCookie());
    }
};

// The .moc file included below holds the meta-object code, which must be compiled here because the
// Q_OBJECT class is declared in a .cpp file.
LUMI_TEST_MAIN(SettingsTests)
#include "tst_settings.moc"
