// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary file page: its start after each load, its messages on the pack files and the
// preferences, the change flag that decides the reload on closing, names that try to leave the
// pack folder, files dropped from a file manager, broken packs (dropped or lying in the folder),
// and the page itself in the web engine (lists drawn from an order, switches, reordering,
// renaming, removing, the language and the switch, its layout at the window's size).
// LUMI_FILE_PAGE_SCREENSHOT=<file.png> saves a picture of the window.
#include "FilePageFixture.h"

#include "MdxWriter.h"
#include "dictionary/MdxParser.h"
#include "platform/Toast.h"
#include "platform/UserDefaults.h"
#include "support/FreshDefaults.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/Settings.h"

#include <QJsonDocument>
#include <QLabel>

using namespace lumi;
using test::readFile;
using test::writeFile;

namespace {

// One row of a list as the page and the manager exchange it. Tests compare whole objects, so an
// entry built here must have exactly the fields of the stored one.
QJsonObject entry(const QString& title, bool index, bool mainpart) {
    return QJsonObject{{"title", title}, {"for-index", index}, {"for-mainpart", mainpart}};
}

// List order is kept, which lets the tests check positions as well as names. An entry whose title
// is missing or not a string gives an empty string.
QStringList titlesOf(const QJsonArray& list) {
    QStringList out;
    for (const QJsonValue& v : list)
        out << v.toObject().value("title").toString();
    return out;
}

// The bytes of a small real pack with that title.
QByteArray pack(const QString& title) {
    // The title goes into both the pack's options and its only article, so packs with different
    // titles differ in content. Tests call this again to get the bytes a file should still hold,
    // so the writer must give the same bytes for the same title.
    mdx::MdxWriterOptions options;
    options.title = title;
    return mdx::MdxWriter::write({{"casa", "<p>" + title + "</p>", {}}}, options);
}

// Reads the stored text and not the order in memory, so a test can tell whether a message reached
// the user defaults. An order that was never stored reads as empty text.
QString storedOrderText() {
    return platform::UserDefaults::standard().string(MdxFileManager::kOrderDictKey).value_or(QString());
}

} // namespace

// One window serves all tests, and init() resets the files, defaults and alerts around it. Tests
// drive it in two ways. message() calls the manager directly, so results can be checked on the
// next line. Scripts run in the page send their messages through the bridge, so those tests wait
// with waitForMessage and then read the order, the files or the page. What the manager sends to
// the page is recorded in mPage.scripts.
class TestFilePage : public QObject {
    Q_OBJECT
    test::PageResources mResources;
    // Lives as long as the window does: its scripts and its reload count grow from test to test. A
    // test therefore clears the scripts before the step it watches and compares the count with an
    // earlier value.
    test::OpenFilePage mPage;
    QList<Alert::Spec> mAlerts;
    // Read at the moment an alert is raised, so a test can change the answer between two clicks.
    int mAlertAnswer = Alert::kFirstButton;

    static QString folder() { return test::packFolder(); }
    // Text of the toast on the window now, which may come from an earlier step; init() removes
    // leftovers so that a test sees only its own.
    QString toast() const { return platform::Toast::currentText(mPage.manager()); }

    // Two packs of the user's in the pack folder, listed for Italian after the built-in one.
    void writeTwoPacks() {
        // The order goes into the user defaults, so this must run before the window is opened for
        // the showing to pick it up. The built-in pack is listed as well, but its file lies in the
        // resource folder and not in folder(). A failed check here leaves only this helper, and
        // the calling test goes on.
        QVERIFY(writeFile(folder() + "/a.mdx", pack("pack a")));
        QVERIFY(writeFile(folder() + "/b.mdx", pack("pack b")));
        const QJsonObject order{{"it", QJsonArray{entry(MdxFileManager::kBuiltInItalianPack, true, true),
                                                  entry("a.mdx", false, true), entry("b.mdx", false, true)}},
                                {"fr", QJsonArray{}},
                                {"en", QJsonArray{}},
                                {"hidden", QJsonArray{}}};
        platform::UserDefaults::standard().setString(
            MdxFileManager::kOrderDictKey,
            QString::fromUtf8(QJsonDocument(order).toJson(QJsonDocument::Compact)));
    }

    // Skips the web page and its bridge and hands the message straight to the manager. The message
    // is carried out before this returns, so callers check its effect without waiting.
    void message(const QString& name, const QJsonValue& contents) {
        mPage.manager()->mWKWebViewDidReceiveCallDeviceWithAction(name, contents);
    }

    // Waits for a page message to be carried out (it comes through the page bridge).
    bool waitForMessage(QSignalSpy& handled, const QString& name) {
        // Scans everything the spy has recorded, not just new signals. The spy must therefore be
        // created or cleared before the step that posts the message, or an earlier message of the
        // same name would end the wait at once. The second argument of the signal must be true as
        // well.
        return QTest::qWaitFor(
            [&] {
                for (const auto& args : handled)
                    if (args.at(0).toString() == name && args.at(1).toBool()) return true;
                return false;
            },
            15000);
    }

    // Reads the rows the page is showing at this moment, which are those of the selected tab. The
    // page redraws some time after a script was sent, so callers usually retry until the list
    // matches. textContent gives a name with markup in it back as plain characters.
    QStringList shownTitles() {
        return mPage.run("Array.from(document.querySelectorAll('#packList .title')).map(e => e.textContent)")
            .toStringList();
    }

private slots:
    // The resource folder must be in place before the manager is first asked for, which init()
    // already does. Alerts go to the presenter, which records them and answers at once, so no
    // dialog waits for a click.
    void initTestCase() {
        QVERIFY(mResources.install());
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            return mAlertAnswer;
        });
    }
    // The manager is reset while the presenter is still in place. The presenter is then taken off
    // because its lambda holds a pointer to this test object.
    void cleanupTestCase() {
        MdxFileManager::resetForTests();
        Alert::setPresenterForTests({});
    }

    // Brings settings, files and alerts to a known state, while the window and its loaded page
    // stay. The language is set for the running program but not stored, and
    // setLanguageTakesOnlyStudyLanguages relies on finding no stored value after a refused
    // message.
    void init() {
        test::freshDefaults();
        Settings::resetForTests();
        Settings::setMPreferredLanguage("it");
        // The whole program folder goes, with packs and study data from the test before, and then
        // an empty pack folder is made. The built-in pack gets a file with the single byte "x",
        // enough for tests that need it to exist but not to be read.
        QDir(MyFileManager::appFolderUrl().toLocalFile()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(writeFile(mResources.packs() + "/" + MdxFileManager::kBuiltInItalianPack));
        mAlerts.clear();
        mAlertAnswer = Alert::kFirstButton;
        // The window outlives each test, and so would a toast still on it. Without this, drops()
        // could read an old message where it expects none.
        for (QLabel* shown :
             MdxFileManager::holder()->findChildren<QLabel*>("lumi-toast", Qt::FindDirectChildrenOnly))
            delete shown;
    }
    // Also runs when a test stopped at a failed check. Closing the window here means the next
    // open() is a real showing, which refreshes the lists.
    void cleanup() {
        if (MdxFileManager::holder()->isVisible()) mPage.close();
    }

    // ---- the page start ----

    void pageStartSendsListsLanguageThenSwitch_data() {
        // The value -1 stands for a switch that was never stored, and it must act like one that is
        // on. For French the call carries the text 'disable' instead of a boolean, whatever is
        // stored, and the page hides the switch.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("storedLegacy"); // -1: never stored
        QTest::addColumn<QString>("legacyCall");
        QTest::addColumn<bool>("switchShown");
        QTest::newRow("Italian, never stored") << "it" << -1 << "setLegacySearch(true);" << true;
        QTest::newRow("Italian, off") << "it" << 0 << "setLegacySearch(false);" << true;
        QTest::newRow("French") << "fr" << 1 << "setLegacySearch('disable');" << false;
    }
    void pageStartSendsListsLanguageThenSwitch() {
        QFETCH(QString, language);
        QFETCH(int, storedLegacy);
        QFETCH(QString, legacyCall);
        QFETCH(bool, switchShown);
        // Language and switch are stored before the page loads, because the page start reads them
        // to build its calls.
        Settings::setPreferredLanguageWithLanguage(language);
        if (storedLegacy >= 0) Settings::setLegacySearchWithLegacy(storedLegacy == 1);
        // The window starts its page just once, so each row reloads it to get a start with that
        // row's settings. The scripts are cleared in between, so only those of the reload are
        // counted.
        QVERIFY(mPage.open()); // the first showing loads the page; later rows load it again
        mPage.scripts.clear();
        QSignalSpy loaded(mPage.manager()->mWebView.data(), &QWebEngineView::loadFinished);
        mPage.manager()->mWebView->reload();
        QVERIFY(loaded.wait(20000));
        QVERIFY(mPage.scripts.isEmpty()); // the start follows the load, a moment later
        // The start ends with setLegacySearch, so waiting for it as the last script means the
        // sequence is complete. The exact count then shows that no further call was mixed in.
        QTRY_VERIFY(mPage.scripts.size() >= 3 && mPage.scripts.last().startsWith("setLegacySearch("));
        QCOMPARE(mPage.scripts.size(), 3);

        const QStringList calls = mPage.scripts;
        QVERIFY2(calls.at(0).startsWith("refreshLists('osx',{"), qPrintable(calls.at(0)));
        // Cuts the argument out of the call: the front up to the comma goes, and so do the last
        // two characters, the closing bracket and semicolon. For refreshLists('osx',{"it":[]});
        // this leaves {"it":[]}. Comparing parsed objects ignores the order of the keys.
        const QString json = calls.at(0).mid(QString("refreshLists('osx',").size()).chopped(2);
        QCOMPARE(QJsonDocument::fromJson(json.toUtf8()).object(), MdxFileManager::mOrderDict());
        QCOMPARE(calls.at(1), "setPreferredLanguage('" + language + "');");
        QCOMPARE(calls.at(2), legacyCall);

        // The page took them.
        QCOMPARE(mPage.run("document.querySelector('#languagePicker .selected').dataset.language").toString(),
                 language);
        QCOMPARE(mPage.run("document.querySelector('#tabs .selected').dataset.list").toString(), language);
        QCOMPARE(mPage.run("!document.getElementById('legacySetting').hidden").toBool(), switchShown);
        // Hidden for French, so the switch is read only where it is shown. Any stored value but 0
        // means on: -1, never stored, gives checked, and 0 gives unchecked.
        if (switchShown)
            QCOMPARE(mPage.run("document.getElementById('legacySwitch').checked").toBool(),
                     storedLegacy != 0);
    }

    // A stored language of an older version is still sent as one string literal.
    void theLanguageIsSentAsOneScriptString_data() {
        // Each row pairs a text with the script literal it must become. In the last row the text
        // is the five characters a, backslash, quote, line break, b. The backslash is doubled, the
        // quote gets a backslash before it, and the line break turns into a backslash and the
        // letter n.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "it"
                               << "'it'";
        QTest::newRow("quote") << "x');alert(1);('"
                               << "'x\\');alert(1);(\\''";
        QTest::newRow("backslash and line") << "a\\'\nb"
                                            << "'a\\\\\\'\\nb'";
    }
    void theLanguageIsSentAsOneScriptString() {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(MdxFileManager::singleQuotedScriptString(text), literal);
        QVERIFY(mPage.open());
        // The web engine evaluates the expected literal and must give back the original text. This
        // shows that the escaped form in the table means the same text to the script engine, not
        // just that two strings match.
        QCOMPARE(mPage.run("(" + literal + ")").toString(), text);
    }

    // A pack copied in while the window is closed must appear at the next showing. The page is
    // already loaded by then, so the call to it is made while the window is being shown and is
    // counted without a wait. Only the drawing in the page needs a retry.
    void everyShowingSendsTheRefreshedOrderAtOnce() {
        QVERIFY(mPage.open());
        mPage.close();
        QVERIFY(writeFile(folder() + "/nuovo.mdx", pack("nuovo")));
        mPage.scripts.clear();
        QVERIFY(mPage.open());
        QCOMPARE(mPage.callsOf("refreshLists").size(), 1);
        QVERIFY(mPage.scripts.first().contains("\"nuovo.mdx\""));
        QTRY_COMPARE(shownTitles(), (QStringList{MdxFileManager::kBuiltInItalianPack, "nuovo.mdx"}));
    }

    // ---- the change flag ----

    void closingReloadsOnlyAfterAChange_data() {
        // An empty name sends nothing, and "drop" is a marker that the test turns into a dropped
        // file; other names are sent as messages. SET-LEGACY stores a setting but asks for no
        // reload, so its count is 0 although the message is accepted.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonValue>("contents");
        QTest::addColumn<int>("reloads");
        const QJsonObject order{{"it", QJsonArray{entry("b.mdx", true, true), entry("a.mdx", false, true)}}};
        QTest::newRow("nothing") << QString() << QJsonValue() << 0;
        QTest::newRow("SET-LEGACY") << "SET-LEGACY" << QJsonValue(false) << 0;
        QTest::newRow("SET-LANGUAGE") << "SET-LANGUAGE" << QJsonValue("fr") << 1;
        QTest::newRow("SAVE-ORDER") << "SAVE-ORDER" << QJsonValue(order) << 1;
        QTest::newRow("REMOVE-ITEM") << "REMOVE-ITEM" << QJsonValue("a.mdx") << 1;
        QTest::newRow("EDIT-ITEM") << "EDIT-ITEM"
                                   << QJsonValue(QJsonObject{
                                          {"new_dict", order}, {"old_name", "a.mdx"}, {"new_name", "c.mdx"}})
                                   << 1;
        QTest::newRow("drop") << "drop" << QJsonValue() << 1;
        // Refused messages change nothing.
        QTest::newRow("SET-LANGUAGE de") << "SET-LANGUAGE" << QJsonValue("de") << 0;
        QTest::newRow("SAVE-ORDER ../")
            << "SAVE-ORDER" << QJsonValue(QJsonObject{{"it", QJsonArray{entry("../x.mdx", true, true)}}})
            << 0;
        QTest::newRow("REMOVE-ITEM missing") << "REMOVE-ITEM" << QJsonValue("missing.mdx") << 0;
        QTest::newRow("SET-LEGACY text") << "SET-LEGACY" << QJsonValue("true") << 0;
        QTest::newRow("unknown") << "GLOBAL-THING" << QJsonValue("it") << 0;
    }
    void closingReloadsOnlyAfterAChange() {
        QFETCH(QString, name);
        QFETCH(QJsonValue, contents);
        QFETCH(int, reloads);
        writeTwoPacks();
        QVERIFY(mPage.open());
        // The reload count runs on over all rows and tests, so only the difference to this value
        // has a meaning.
        const int before = mPage.reloads;
        QVERIFY(!mPage.manager()->hasChangeOption);
        // The outside folder is deleted at the end of this block. The pack must therefore be
        // copied by the time dropFiles returns, which works because the events are delivered
        // directly and not queued.
        if (name == "drop") {
            QTemporaryDir outside;
            QVERIFY(writeFile(outside.path() + "/nuovo.mdx", pack("nuovo")));
            mPage.dropFiles({QUrl::fromLocalFile(outside.path() + "/nuovo.mdx")});
        } else if (!name.isEmpty()) {
            message(name, contents);
        }
        mPage.close();
        QCOMPARE(mPage.reloads - before, reloads);
        // The next showing starts without the change.
        QVERIFY(mPage.open());
        // The flag must be gone at the next showing, or closing the window again without a change
        // would ask for a second reload. The final comparison checks exactly that.
        QVERIFY(!mPage.manager()->hasChangeOption);
        mPage.close();
        QCOMPARE(mPage.reloads - before, reloads);
    }

    // ---- the messages ----

    void setLanguageTakesOnlyStudyLanguages_data() {
        // A refused value leaves the language at "it", the one init() set. The refused rows cover
        // unknown codes, an empty string, script text, a path and a value that is not a string.
        QTest::addColumn<QJsonValue>("contents");
        QTest::addColumn<QString>("language");
        QTest::newRow("fr") << QJsonValue("fr") << "fr";
        QTest::newRow("en") << QJsonValue("en") << "en";
        QTest::newRow("de") << QJsonValue("de") << "it";
        QTest::newRow("empty") << QJsonValue("") << "it";
        QTest::newRow("script") << QJsonValue("it');alert(1);//") << "it";
        QTest::newRow("a path") << QJsonValue("../fr") << "it";
        QTest::newRow("a number") << QJsonValue(3) << "it";
    }
    void setLanguageTakesOnlyStudyLanguages() {
        QFETCH(QJsonValue, contents);
        QFETCH(QString, language);
        QVERIFY(mPage.open());
        mPage.scripts.clear();
        message("SET-LANGUAGE", contents);
        QCOMPARE(Settings::mPreferredLanguage(), language);
        // Here "it" in the language column marks a refused row, so a row that really switches to
        // Italian could not be told apart and does not belong in this table.
        const bool taken = language != "it";
        QCOMPARE(platform::UserDefaults::standard().string(Settings::kPreferredLanguage).has_value(), taken);
        QCOMPARE(mPage.manager()->hasChangeOption, taken);
        if (taken) {
            QCOMPARE(*platform::UserDefaults::standard().string(Settings::kPreferredLanguage), language);
            QCOMPARE(toast(), QString("已修改学习语言"));
            // Both accepted languages are other than Italian, so the one script sent turns the
            // legacy switch off in the page. A refused value sends nothing at all.
            QCOMPARE(mPage.scripts, QStringList{"setLegacySearch('disable');"});
        } else {
            QVERIFY(mPage.scripts.isEmpty());
        }
    }

    // False is sent first because an unstored switch already reads as on. Starting with true would
    // pass even if nothing were stored.
    void setLegacyStoresTheSwitch() {
        QVERIFY(mPage.open());
        message("SET-LEGACY", false);
        QCOMPARE(platform::UserDefaults::standard().boolean(Settings::kLegacySearch),
                 std::optional<bool>(false));
        QVERIFY(!Settings::getLegacySearch());
        message("SET-LEGACY", true);
        QVERIFY(Settings::getLegacySearch());
    }

    // The new order replaces the old one whole and is not merged with it: "en" is left out here
    // and must stay out. A field the program does not use, "page-note", is kept, and so is
    // "x.mdx", for which no file exists. The order in memory and the stored one must both match.
    void saveOrderReplacesTheOrderAndStoresIt() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        const QJsonObject order{
            {"it", QJsonArray{entry("b.mdx", true, true), entry("a.mdx", false, false)}},
            {"hidden", QJsonArray{entry(MdxFileManager::kBuiltInItalianPack, true, true)}},
            {"fr", QJsonArray{QJsonObject{{"title", "x.mdx"}, {"page-note", "kept"}}}}};
        message("SAVE-ORDER", order);
        QCOMPARE(MdxFileManager::mOrderDict(), order);
        QCOMPARE(QJsonDocument::fromJson(storedOrderText().toUtf8()).object(), order);
    }

    // A failed removal gives one alert with a reason and a single button, and leaves both the
    // order and the change flag as they were.
    void removeOfAMissingFileAlerts() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        const QJsonObject order = MdxFileManager::mOrderDict();
        message("REMOVE-ITEM", "missing.mdx");
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, QString("删除失败"));
        QVERIFY(!mAlerts.first().informativeText.isEmpty());
        QCOMPARE(mAlerts.first().buttons, QStringList{"好的"});
        QCOMPARE(MdxFileManager::mOrderDict(), order);
        QVERIFY(!mPage.manager()->hasChangeOption);
    }

    // The message deletes at once without asking; the question to the user belongs to the step in
    // the page, tested in renamingAndRemovingFromThePage. The lists are sent back once, so the
    // page drops the row.
    void removeDeletesThePackAndItLeavesTheLists() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        mPage.scripts.clear();
        message("REMOVE-ITEM", "a.mdx");
        QVERIFY(mAlerts.isEmpty());
        QVERIFY(!QFileInfo::exists(folder() + "/a.mdx"));
        QVERIFY(QFileInfo::exists(folder() + "/b.mdx"));
        QCOMPARE(titlesOf(MdxFileManager::mOrderDict().value("it").toArray()),
                 (QStringList{MdxFileManager::kBuiltInItalianPack, "b.mdx"}));
        QCOMPARE(mPage.callsOf("refreshLists").size(), 1);
        QTRY_COMPARE(shownTitles(), (QStringList{MdxFileManager::kBuiltInItalianPack, "b.mdx"}));
    }

    void editOntoAnExistingNameFailsAndKeepsTheOrder() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        const QJsonObject order = MdxFileManager::mOrderDict();
        const QString stored = storedOrderText();
        // The order as the page would send it after typing the name: b.mdx appears twice, once for
        // the renamed pack. It may be taken over only if the file was renamed, so after the
        // failure neither the memory nor the stored text may show it.
        QJsonObject renamed = order;
        renamed["it"] = QJsonArray{entry(MdxFileManager::kBuiltInItalianPack, true, true),
                                   entry("b.mdx", false, true), entry("b.mdx", false, true)};
        mPage.scripts.clear();
        message("EDIT-ITEM",
                QJsonObject{{"new_dict", renamed}, {"old_name", "a.mdx"}, {"new_name", "b.mdx"}});
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, QString("修改名称失败"));
        QCOMPARE(mAlerts.first().buttons, QStringList{"好的"});
        QCOMPARE(readFile(folder() + "/a.mdx"), pack("pack a"));
        QCOMPARE(readFile(folder() + "/b.mdx"), pack("pack b"));
        QCOMPARE(MdxFileManager::mOrderDict(), order);
        QCOMPARE(storedOrderText(), stored);
        QVERIFY(!mPage.manager()->hasChangeOption);
        // The page gets the lists back with the old name.
        QCOMPARE(mPage.callsOf("refreshLists").size(), 1);
    }

    // A space and Chinese characters in a file name are allowed. Comparing the bytes shows that
    // the pack was moved with its content, and the order from the message becomes the current and
    // the stored one.
    void editRenamesThePackAndTakesTheNewOrder() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        QJsonObject renamed = MdxFileManager::mOrderDict();
        renamed["it"] = QJsonArray{entry(MdxFileManager::kBuiltInItalianPack, true, true),
                                   entry("Mio 词典.mdx", false, true), entry("b.mdx", false, true)};
        message("EDIT-ITEM",
                QJsonObject{{"new_dict", renamed}, {"old_name", "a.mdx"}, {"new_name", "Mio 词典.mdx"}});
        QVERIFY(mAlerts.isEmpty());
        QVERIFY(!QFileInfo::exists(folder() + "/a.mdx"));
        QCOMPARE(readFile(folder() + "/Mio 词典.mdx"), pack("pack a"));
        QCOMPARE(MdxFileManager::mOrderDict(), renamed);
        QCOMPARE(QJsonDocument::fromJson(storedOrderText().toUtf8()).object(), renamed);
        QVERIFY(mPage.manager()->hasChangeOption);
    }

    // Names from the page never leave the pack folder: nothing outside it is removed or moved.
    void namesThatLeaveThePackFolderAreRefused_data() {
        // The last column tells how a refusal shows. A bad file name in a removal or rename raises
        // an alert, while an order that breaks the rules is dropped silently, even when it comes
        // with a rename whose names are fine.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonValue>("contents");
        QTest::addColumn<bool>("alerts");
        const QJsonObject order{{"it", QJsonArray{entry("b.mdx", true, true)}}};
        auto edit = [&](const QString& from, const QString& to, const QJsonObject& dict) {
            return QJsonValue(QJsonObject{{"new_dict", dict}, {"old_name", from}, {"new_name", to}});
        };
        // Written relative to the pack folder: one step up and into the neighbouring folder for
        // study data.
        const QString store = "../学习数据/LumivocareUserData5.0.sqlite";
        QTest::newRow("remove the study store") << "REMOVE-ITEM" << QJsonValue(store) << true;
        QTest::newRow("remove ../x") << "REMOVE-ITEM" << QJsonValue("../x") << true;
        QTest::newRow("remove ..") << "REMOVE-ITEM" << QJsonValue("..") << true;
        QTest::newRow("remove .") << "REMOVE-ITEM" << QJsonValue(".") << true;
        QTest::newRow("remove empty") << "REMOVE-ITEM" << QJsonValue("") << true;
        QTest::newRow("remove backslash") << "REMOVE-ITEM" << QJsonValue("..\\x") << true;
        QTest::newRow("remove NUL") << "REMOVE-ITEM" << QJsonValue(QString("a.mdx") + QChar(0)) << true;
        QTest::newRow("remove an absolute path")
            << "REMOVE-ITEM" << QJsonValue(MyFileManager::appFolderUrl().toLocalFile() + "x") << true;
        QTest::newRow("edit the store out") << "EDIT-ITEM" << edit(store, "s.mdx", order) << true;
        QTest::newRow("edit into ../") << "EDIT-ITEM" << edit("a.mdx", "../x.mdx", order) << true;
        QTest::newRow("edit into a folder") << "EDIT-ITEM" << edit("a.mdx", "sub/x.mdx", order) << true;
        // The ending must be ".mdx" in small letters, so both a different ending and ".MDX" are
        // refused as new names.
        QTest::newRow("edit to .txt") << "EDIT-ITEM" << edit("a.mdx", "a.txt", order) << true;
        QTest::newRow("edit to .MDX") << "EDIT-ITEM" << edit("a.mdx", "a.MDX", order) << true;
        QTest::newRow("edit to ..") << "EDIT-ITEM" << edit("a.mdx", "..", order) << true;
        QTest::newRow("edit, order with ../")
            << "EDIT-ITEM"
            << edit("a.mdx", "c.mdx", QJsonObject{{"it", QJsonArray{entry("../x", true, true)}}}) << false;
        QTest::newRow("save order with ../")
            << "SAVE-ORDER" << QJsonValue(QJsonObject{{"it", QJsonArray{entry(store, true, true)}}}) << false;
        QTest::newRow("save order with a number title")
            << "SAVE-ORDER" << QJsonValue(QJsonObject{{"it", QJsonArray{QJsonObject{{"title", 3}}}}})
            << false;
        QTest::newRow("save order not lists")
            << "SAVE-ORDER" << QJsonValue(QJsonObject{{"it", "a.mdx"}}) << false;
    }
    void namesThatLeaveThePackFolderAreRefused() {
        QFETCH(QString, name);
        QFETCH(QJsonValue, contents);
        QFETCH(bool, alerts);
        writeTwoPacks();
        // Real files are placed at the study store and beside the pack folder. Removing a name
        // that does not exist fails anyway, so only existing targets can show that the name itself
        // was refused.
        const QString store =
            MyFileManager::appCoreDataFolderUrl().toLocalFile() + "/LumivocareUserData5.0.sqlite";
        const QString beside = MyFileManager::appFolderUrl().toLocalFile() + "/x";
        QVERIFY(writeFile(store, "study data"));
        QVERIFY(writeFile(beside, "beside"));
        QVERIFY(mPage.open());
        const QJsonObject order = MdxFileManager::mOrderDict();
        const QString stored = storedOrderText();
        // Taken after the window was opened, so folders made by the showing are already in the
        // list and only the message itself could change it.
        const QStringList filesBefore = QDir(MyFileManager::appFolderUrl().toLocalFile())
                                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        message(name, contents);

        QCOMPARE(mAlerts.size(), alerts ? 1 : 0);
        if (alerts)
            QVERIFY(mAlerts.first().messageText == "删除失败" ||
                    mAlerts.first().messageText == "修改名称失败");
        QCOMPARE(readFile(store), QByteArray("study data"));
        QCOMPARE(readFile(beside), QByteArray("beside"));
        QCOMPARE(readFile(folder() + "/a.mdx"), pack("pack a"));
        QCOMPARE(readFile(folder() + "/b.mdx"), pack("pack b"));
        // The exact listing also rules out a pack that was renamed inside the folder or an extra
        // file left behind, which the byte comparisons above would not show.
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"a.mdx", "b.mdx"}));
        QCOMPARE(QDir(MyFileManager::appFolderUrl().toLocalFile())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 filesBefore);
        QCOMPARE(MdxFileManager::mOrderDict(), order);
        QCOMPARE(storedOrderText(), stored);
        QVERIFY(!mPage.manager()->hasChangeOption);
    }

    // A link in the pack folder is removed as a link: the file it points to stays.
    void removingALinkLeavesItsTarget() {
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.path() + "/precious.mdx", "precious"));
        QVERIFY(QFile::link(outside.path() + "/precious.mdx", folder() + "/link.mdx"));
        QVERIFY(mPage.open());
        message("REMOVE-ITEM", "link.mdx");
        QVERIFY(mAlerts.isEmpty());
        // isSymLink looks at the link itself. QFileInfo::exists follows a link to its target, so
        // it could not tell a removed link from one whose target is gone.
        QVERIFY(!QFileInfo(folder() + "/link.mdx").isSymLink());
        QCOMPARE(readFile(outside.path() + "/precious.mdx"), QByteArray("precious"));
    }

    // On a fresh install the pack folder does not exist yet; removing or renaming a pack gives
    // the same answer before and after it is made.
    void aFreshInstallAnswersAsAnEmptyFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        // The built-in pack has its own reason for the refusal, and it must be given even when the
        // folder is missing, before the program looks for a file there.
        const QString builtIn = MdxFileManager::kBuiltInItalianPack;
        QTest::newRow("remove the built-in pack") << "REMOVE-ITEM" << builtIn << "删除失败"
                                                  << "程序自带的词典包不能删除。";
        QTest::newRow("remove a pack not there") << "REMOVE-ITEM"
                                                 << "mio.mdx"
                                                 << "删除失败"
                                                 << "“词典包”文件夹里没有这个文件。";
        QTest::newRow("rename the built-in pack") << "EDIT-ITEM" << builtIn << "修改名称失败"
                                                  << "程序自带的词典包不能改名。";
        QTest::newRow("rename a pack not there") << "EDIT-ITEM"
                                                 << "mio.mdx"
                                                 << "修改名称失败"
                                                 << "“词典包”文件夹里没有这个文件。";
    }
    void aFreshInstallAnswersAsAnEmptyFolder() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        QVERIFY(mPage.open());
        // A rename message needs a valid order, so the current one is sent unchanged. The refusal
        // then comes from the old name alone.
        const QJsonValue contents = name == "REMOVE-ITEM"
                                        ? QJsonValue(title)
                                        : QJsonValue(QJsonObject{{"new_dict", MdxFileManager::mOrderDict()},
                                                                 {"old_name", title},
                                                                 {"new_name", "nuovo.mdx"}});
        // The folder is removed in both rounds and made again only in the second. Opening the
        // window may already have created it, so this has to happen after open(). The alerts are
        // cleared each time to count exactly one per message.
        for (const bool folderThere : {false, true}) {
            QDir(folder()).removeRecursively();
            if (folderThere) QVERIFY(QDir().mkpath(folder()));
            mAlerts.clear();
            message(name, contents);
            QCOMPARE(mAlerts.size(), 1);
            QCOMPARE(mAlerts.first().messageText, failure);
            QCOMPARE(mAlerts.first().informativeText.trimmed(), reason);
            QVERIFY(!mPage.manager()->hasChangeOption);
        }
    }

    // Removing a pack takes its own resource files with it, and nothing else of the folder; only
    // packs are removed.
    void removeTakesOnlyAPackAndItsOwnFiles() {
        // Files that must survive the removal of a.mdx. "a.1.mdd" belongs to the pack a.1.mdx,
        // which exists here. "a-note.css" only begins with the same letter, and "a/notes.txt" and
        // "a.js" are not of the kinds that are removed.
        const QStringList beside{"b.mdx",      "b.css",       "b.mdd",   "notes.txt", "x.mdd",
                                 "a-note.css", "a/notes.txt", "a.1.mdx", "a.1.mdd",   "a.js"};
        // Files that go with a.mdx: its own name plus a resource ending, with an extra part as in
        // "a.2.mdd" or in capitals as in "a.Dark.CSS", and media in the folder "a". No pack
        // a.2.mdx exists, so "a.2.mdd" counts as a's.
        const QStringList own{"a.mdd", "a.2.mdd",     "a.css",      "a.Dark.CSS",
                              "a.ttf", "a/img/x.png", "a/suono.mp3"};
        QVERIFY(writeFile(folder() + "/a.mdx", pack("pack a")));
        for (const QString& name : beside + own)
            QVERIFY(writeFile(folder() + "/" + name, name.endsWith(".mdx") ? pack(name) : name.toUtf8()));
        QVERIFY(mPage.open());

        // These names all exist in the folder, so each refusal is due to the name not being a pack
        // and not to a missing file. Checking afterwards that all files are still there covers the
        // whole loop.
        for (const QString& name : {"notes.txt", "x.mdd", "b.css", "a", "a/notes.txt"}) {
            mAlerts.clear();
            message("REMOVE-ITEM", name);
            QCOMPARE(mAlerts.size(), 1);
            QCOMPARE(mAlerts.first().messageText, QString("删除失败"));
        }
        QVERIFY(QFileInfo::exists(folder() + "/a.mdx"));
        for (const QString& name : beside + own)
            QVERIFY2(QFileInfo::exists(folder() + "/" + name), qPrintable(name));
        QVERIFY(!mPage.manager()->hasChangeOption);

        mAlerts.clear();
        message("REMOVE-ITEM", "a.mdx");
        QVERIFY(mAlerts.isEmpty());
        QVERIFY(!QFileInfo::exists(folder() + "/a.mdx"));
        for (const QString& name : own)
            QVERIFY2(!QFileInfo::exists(folder() + "/" + name), qPrintable(name));
        QVERIFY(!QFileInfo::exists(folder() + "/a/img")); // emptied by the removal
        for (const QString& name : beside)
            QVERIFY2(QFileInfo::exists(folder() + "/" + name), qPrintable(name));
        QVERIFY(mPage.manager()->hasChangeOption);
    }

    // An order from the page with a list the program does not have is refused whole; a list
    // the stored order already has is kept.
    void ordersWithUnknownListsAreRefused_data() {
        // The key names the extra list in the order. The test stores "mio" beforehand, so that one
        // is known, while "de" and the empty key are new and must be refused.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("taken");
        QTest::newRow("save, a new list") << "SAVE-ORDER"
                                          << "de" << false;
        QTest::newRow("save, an empty key") << "SAVE-ORDER"
                                            << "" << false;
        QTest::newRow("save, a stored list") << "SAVE-ORDER"
                                             << "mio" << true;
        QTest::newRow("rename, a new list") << "EDIT-ITEM"
                                            << "de" << false;
        QTest::newRow("rename, a stored list") << "EDIT-ITEM"
                                               << "mio" << true;
    }
    void ordersWithUnknownListsAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(bool, taken);
        writeTwoPacks();
        // The additional list has to be in the stored order before the window opens. The check
        // after the showing makes sure it survived the refresh, since the accepted rows depend on
        // it.
        QJsonObject stored = QJsonDocument::fromJson(storedOrderText().toUtf8()).object();
        stored.insert("mio", QJsonArray{});
        platform::UserDefaults::standard().setString(
            MdxFileManager::kOrderDictKey,
            QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
        QVERIFY(mPage.open());
        const QJsonObject before = MdxFileManager::mOrderDict();
        QVERIFY(before.contains("mio"));
        const QString storedBefore = storedOrderText();
        // The page's lists with one more, holding a pack moved out of Italian.
        QJsonObject order = before;
        order["it"] =
            QJsonArray{entry(MdxFileManager::kBuiltInItalianPack, true, true), entry("b.mdx", false, true)};
        order[key] = QJsonArray{entry("a.mdx", true, true)};
        if (name == "SAVE-ORDER") {
            message(name, order);
        } else {
            // toArray gives a copy, so the changed array has to be put back into the order. In a
            // rename the entry already carries the new name c.mdx, because the order sent
            // describes the lists after the rename.
            QJsonArray moved = order[key].toArray();
            moved[0] = entry("c.mdx", true, true);
            order[key] = moved;
            message(name, QJsonObject{{"new_dict", order}, {"old_name", "a.mdx"}, {"new_name", "c.mdx"}});
            // When the order is refused, the file must keep its old name too. Files and lists
            // change together or not at all.
            QCOMPARE(QFileInfo::exists(folder() + "/c.mdx"), taken);
            QCOMPARE(QFileInfo::exists(folder() + "/a.mdx"), !taken);
        }
        QCOMPARE(mPage.manager()->hasChangeOption, taken);
        if (taken) {
            QCOMPARE(MdxFileManager::mOrderDict(), order);
        } else {
            QCOMPARE(MdxFileManager::mOrderDict(), before);
            QCOMPARE(storedOrderText(), storedBefore);
        }
    }

    // ---- packs that cannot be read ----

    static QByteArray brokenPack(const QString& kind) {
        // An empty kind gives no bytes, and a kind not named here falls through to the last case,
        // a well-formed resource file without word entries.
        if (kind == "empty") return QByteArray();
        if (kind == "random") {
            QByteArray bytes;
            // An xorshift generator with a fixed start value, so the 6000 bytes are the same in
            // every run and a failure can be repeated. The start value must not be 0, since the
            // shifts and XORs would then give nothing but zeros.
            quint32 x = 2463534242u;
            for (int i = 0; i < 6000; ++i) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                bytes.append(char(x & 0xff));
            }
            return bytes;
        }
        const QByteArray whole = pack("intero");
        // Cuts a good pack after two thirds of its bytes, or after its first 40, so the file
        // begins correctly and then ends too early.
        if (kind == "truncated") return whole.left(whole.size() * 2 / 3);
        if (kind == "header only") return whole.left(40);
        mdx::MdxWriterOptions options;
        options.mdd = true;
        return mdx::MdxWriter::write({{"\\img.png", {}, "png"}}, options); // "resources"
    }

    // A dropped file that is not a pack it can read is refused, and nothing is copied.
    void unreadableDropsAreRefused_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"empty", "random", "truncated", "header only", "resources"})
            QTest::newRow(kind) << QString(kind);
    }
    void unreadableDropsAreRefused() {
        QFETCH(QString, kind);
        writeTwoPacks();
        QVERIFY(mPage.open());
        const QJsonObject order = MdxFileManager::mOrderDict();
        QTemporaryDir outside;
        // The file name has the right ending, so the content alone can be the reason for the
        // refusal. The toast is the same one that a wrong ending gives.
        QVERIFY(writeFile(outside.path() + "/rotto.mdx", brokenPack(kind)));
        mPage.dropFiles({QUrl::fromLocalFile(outside.path() + "/rotto.mdx")});
        QCOMPARE(toast(), QString("无效的文件"));
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"a.mdx", "b.mdx"}));
        QCOMPARE(MdxFileManager::mOrderDict(), order);
        QVERIFY(!mPage.manager()->hasChangeOption);
    }

    // Broken packs lying in the folder are listed as unreadable with the reason, as text, and are
    // not handed to the engine.
    void unreadablePacksOfTheFolderShowWhy() {
        writeTwoPacks();
        // The name is itself markup. It must show as plain characters, so no image element may
        // appear and its error script may not run; the checks on img and window.pwned below depend
        // on this.
        const QString hostile = "<img src=x onerror=\"window.pwned=1\">.mdx";
        const QStringList broken{"vuoto.mdx", "casuale.mdx", "troncato.mdx", hostile};
        QVERIFY(writeFile(folder() + "/vuoto.mdx", brokenPack("empty")));
        QVERIFY(writeFile(folder() + "/casuale.mdx", brokenPack("random")));
        QVERIFY(writeFile(folder() + "/troncato.mdx", brokenPack("truncated")));
        QVERIFY(writeFile(folder() + "/" + hostile, brokenPack("header only")));
        mPage.scripts.clear();
        QVERIFY(mPage.open());
        // Unlike first(), value(0) gives an empty string when no call was recorded, so the checks
        // below fail with a message instead of reading past the list.
        const QString lists = mPage.callsOf("refreshLists").value(0);
        // Puts each title in JSON form by writing it as a one-item array and cutting off the
        // square brackets: ["vuoto.mdx"] becomes "vuoto.mdx" in quotes. The colon after it means
        // the title is used as a key, not just as a list entry. Quotes inside a name are escaped
        // the same way as in the call.
        for (const QString& title : broken)
            QVERIFY2(
                lists.contains(
                    QJsonDocument(QJsonArray{title}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ":"),
                qPrintable(lists));

        const QString rows = "Array.from(document.querySelectorAll('#packList .pack'))";
        // Seven rows: the built-in pack, the two written ones and the four broken ones.
        QTRY_COMPARE(shownTitles().size(), 7);
        const QStringList unreadable =
            mPage
                .run(rows + ".filter(r => r.classList.contains('unreadable')).map(r => "
                            "r.querySelector('.title').textContent)")
                .toStringList();
        // Compared as sets because the order in which the folder's files were added is of no
        // interest here. The built-in pack is not among them although its file holds one byte, so
        // it is listed without being checked.
        QCOMPARE(QSet<QString>(unreadable.begin(), unreadable.end()),
                 QSet<QString>(broken.begin(), broken.end()));
        const QStringList problems = mPage
                                         .run(rows + ".filter(r => r.classList.contains('unreadable')).map(r "
                                                     "=> r.querySelector('.problem').textContent)")
                                         .toStringList();
        QCOMPARE(problems.size(), broken.size());
        for (int i = 0; i < problems.size(); ++i) {
            QVERIFY2(problems.at(i).startsWith("无法读取：" + unreadable.at(i) + ": "),
                     qPrintable(problems.at(i)));
            // The text must go on after the fixed beginning, so a reason is given and not just the
            // pack's name.
            QVERIFY(problems.at(i).size() > QString("无法读取：" + unreadable.at(i) + ": ").size());
        }
        QCOMPARE(mPage
                     .run(rows + ".filter(r => r.classList.contains('unreadable') && "
                                 "r.querySelector('[data-flag=\"for-mainpart\"]').disabled).length")
                     .toInt(),
                 broken.size());
        QCOMPARE(mPage.run("document.querySelectorAll('#packList img').length").toInt(), 0);
        QCOMPARE(mPage.run("typeof window.pwned").toString(), QString("undefined"));

        // The engine gets the readable packs only.
        const QJsonArray paths = MdxParser::makeEngineObject().value("filepath").toArray();
        // A path may be a file address or a plain path, and both are reduced to the file name
        // before comparing.
        QStringList names;
        for (const QJsonValue& v : paths)
            names << QFileInfo(QUrl(v.toString()).isLocalFile() ? QUrl(v.toString()).toLocalFile()
                                                                : v.toString())
                         .fileName();
        QCOMPARE(names, (QStringList{MdxFileManager::kBuiltInItalianPack, "a.mdx", "b.mdx"}));

        // Mended in place, a pack is read again.
        QVERIFY(writeFile(folder() + "/troncato.mdx", pack("troncato")));
        QFile::remove(folder() + "/vuoto.mdx");
        mPage.close();
        mPage.scripts.clear();
        QVERIFY(mPage.open());
        QTRY_VERIFY(!mPage
                         .run(rows + ".some(r => r.classList.contains('unreadable') && "
                                     "r.querySelector('.title').textContent === 'troncato.mdx')")
                         .toBool());
        QVERIFY(mPage
                    .run(rows + ".some(r => r.classList.contains('unreadable') && "
                                "r.querySelector('.title').textContent === 'casuale.mdx')")
                    .toBool());
    }

    // ---- drops ----

    void drops_data() {
        // An empty toast means success. The rows cover what counts as a pack (a plain file whose
        // name ends in small ".mdx"), that only the first of several files is taken, and that an
        // existing pack is never overwritten.
        QTest::addColumn<QStringList>("dropped"); // names in a folder outside; "-" for no file at all
        QTest::addColumn<bool>("folderMissing");
        QTest::addColumn<QString>("shownToast");
        QTest::addColumn<QStringList>("copied");
        QTest::newRow("one pack") << QStringList{"nuovo.mdx"} << false << QString()
                                  << QStringList{"nuovo.mdx"};
        QTest::newRow("two files: the first only")
            << QStringList{"primo.mdx", "secondo.mdx"} << false << QString() << QStringList{"primo.mdx"};
        QTest::newRow("capital extension") << QStringList{"A.MDX"} << false << "无效的文件" << QStringList{};
        QTest::newRow("not a pack") << QStringList{"notes.txt"} << false << "无效的文件" << QStringList{};
        QTest::newRow("a folder named .mdx")
            << QStringList{"folder.mdx/"} << false << "无效的文件" << QStringList{};
        QTest::newRow("an existing name") << QStringList{"a.mdx"} << false << "文件复制失败" << QStringList{};
        QTest::newRow("missing pack folder")
            << QStringList{"nuovo.mdx"} << true << QString() << QStringList{"nuovo.mdx"};
        QTest::newRow("no file") << QStringList{"-"} << false << "获取文件信息失败" << QStringList{};
    }
    void drops() {
        QFETCH(QStringList, dropped);
        QFETCH(bool, folderMissing);
        QFETCH(QString, shownToast);
        QFETCH(QStringList, copied);
        writeTwoPacks();
        QVERIFY(mPage.open());
        // Removed after the window was opened, so the drop itself has to create the folder again.
        if (folderMissing) QVERIFY(QDir(folder()).removeRecursively());
        QTemporaryDir outside;
        QList<QUrl> urls;
        for (const QString& name : dropped) {
            if (name == "-") {
                urls << QUrl("https://example.org/a.mdx");
                continue;
            }
            // The trailing slash only marks a folder in the table and is cut from the path. The
            // folder gets a subfolder, so it exists under a name that looks like a pack.
            const QString path = outside.path() + "/" + (name.endsWith('/') ? name.chopped(1) : name);
            if (name.endsWith('/'))
                QVERIFY(QDir().mkpath(path + "/inner"));
            else
                QVERIFY(writeFile(path, pack("dropped " + name)));
            urls << QUrl::fromLocalFile(path);
        }
        mPage.scripts.clear();
        mPage.dropFiles(urls);

        // The mask must be the first thing the page is told when the drag enters, and it must be
        // taken away whatever became of the file.
        QCOMPARE(mPage.scripts.value(0), QString("showDragingMask(true);"));
        QVERIFY(mPage.scripts.contains("showDragingMask(false);"));
        QCOMPARE(toast(), shownToast);
        // If the folder was removed, a.mdx and b.mdx went with it and only the copied pack is
        // there. The expected names are sorted because entryList returns them by name.
        QStringList expected = folderMissing ? QStringList{} : QStringList{"a.mdx", "b.mdx"};
        expected << copied;
        expected.sort();
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), expected);
        for (const QString& name : copied)
            QCOMPARE(readFile(folder() + "/" + name), pack("dropped " + name));
        if (!folderMissing) QCOMPARE(readFile(folder() + "/a.mdx"), pack("pack a")); // never replaced
        const QStringList listed = titlesOf(MdxFileManager::mOrderDict().value("it").toArray());
        for (const QString& name : copied) {
            QCOMPARE(listed.last(), name); // at the end of the current language's list
            QVERIFY(mPage.callsOf("refreshLists").last().contains("\"" + name + "\""));
        }
        QCOMPARE(mPage.manager()->hasChangeOption, !copied.isEmpty());
    }

    void aDragLeavingHidesTheMask() {
        QVERIFY(mPage.open());
        QMimeData mime;
        // The file need not exist: the mask is shown when the drag enters the view, and nothing is
        // read before a drop.
        mime.setUrls({QUrl::fromLocalFile("/tmp/x.mdx")});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mPage.renderWidget(), &enter);
        QTRY_VERIFY(!mPage.run("document.getElementById('dragMask').hidden").toBool());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(mPage.renderWidget(), &leave);
        QTRY_VERIFY(mPage.run("document.getElementById('dragMask').hidden").toBool());
    }

    // ---- the page in the web engine ----

    // The controller takes every message of its page: a "GLOBAL:" name is one it does not know,
    // not one the page host acts on (no login, no reload).
    void globalMessagesGoToTheController() {
        int logins = 0;
        MyWKWebView::setAutoLoginHandlerForTests([&logins](MyWKWebView*) { ++logins; });
        QVERIFY(mPage.open());
        QSignalSpy handled(mPage.manager()->mWebView.data(), &MyWKWebView::callDeviceHandled);
        mPage.run("window.webkit.messageHandlers.call_device.postMessage("
                  "{name: 'GLOBAL:LOGIN-REQUIRED', contents: ''})");
        const bool delivered = waitForMessage(handled, "GLOBAL:LOGIN-REQUIRED");
        // The handler refers to the local counter, so it is taken off before any check can end the
        // test early. That is also why the result of the wait is kept in a variable first.
        MyWKWebView::setAutoLoginHandlerForTests({});
        QVERIFY(delivered);
        QCOMPARE(logins, 0);
        QVERIFY(!mPage.manager()->hasChangeOption);
    }

    void thePageDrawsTheOrderAndItsSwitchesPost() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        QTRY_COMPARE(shownTitles(), (QStringList{MdxFileManager::kBuiltInItalianPack, "a.mdx", "b.mdx"}));
        QCOMPARE(mPage
                     .run("Array.from(document.querySelectorAll('#packList input[data-flag=\"for-index\"]'))"
                          ".map(e => e.checked)")
                     .toList(),
                 (QVariantList{true, false, false}));
        QCOMPARE(
            mPage.run("document.querySelector('#tabs [data-list=\"it\"] .count').textContent").toString(),
            QString("3"));

        QSignalSpy handled(mPage.manager()->mWebView.data(), &MyWKWebView::callDeviceHandled);
        // Clicks the index switch of the third row. Only that flag of b.mdx may change in the
        // order sent back; its other flag and the entry of a.mdx are compared whole.
        mPage.run("document.querySelectorAll('#packList "
                  ".pack')[2].querySelector('[data-flag=\"for-index\"]').click()");
        QVERIFY(waitForMessage(handled, "SAVE-ORDER"));
        const QJsonArray it = MdxFileManager::mOrderDict().value("it").toArray();
        QCOMPARE(titlesOf(it), (QStringList{MdxFileManager::kBuiltInItalianPack, "a.mdx", "b.mdx"}));
        QCOMPARE(it.at(2).toObject(), entry("b.mdx", true, true));
        QCOMPARE(it.at(1).toObject(), entry("a.mdx", false, true));
        QVERIFY(mPage.manager()->hasChangeOption);

        // Moved to "hidden": out of the Italian list.
        handled.clear();
        // Setting the value of a select from a script does not raise its change event, so the
        // event is sent by hand. The spy was cleared just before, or the earlier SAVE-ORDER would
        // satisfy the wait.
        mPage.run("(function(){var s=document.querySelectorAll('#packList .moveTo')[1];"
                  "s.value='hidden';s.dispatchEvent(new Event('change'));})()");
        QVERIFY(waitForMessage(handled, "SAVE-ORDER"));
        QCOMPARE(titlesOf(MdxFileManager::mOrderDict().value("it").toArray()),
                 (QStringList{MdxFileManager::kBuiltInItalianPack, "b.mdx"}));
        QCOMPARE(titlesOf(MdxFileManager::mOrderDict().value("hidden").toArray()), QStringList{"a.mdx"});
    }

    void aNameWithMarkupShowsAsText() {
        QVERIFY(mPage.open());
        const QString hostile = "<img src=x onerror=\"window.pwned=1\">&amp;<b>粗</b>.mdx";
        // The order is written directly and then sent to the page, so no file of that name is
        // needed. The name also holds "&amp;", which must appear as these five characters and not
        // as a single "&".
        MdxFileManager::mOrderDict() = QJsonObject{{"it", QJsonArray{entry(hostile, true, true)}}};
        mPage.manager()->updateOrderDict();
        QTRY_COMPARE(shownTitles(), QStringList{hostile});
        QCOMPARE(mPage.run("document.querySelectorAll('#packList img, #packList b').length").toInt(), 0);
        // An image's error handler would run some time after the element was made, so the test
        // waits a little before looking for its trace.
        QTest::qWait(100);
        QCOMPARE(mPage.run("typeof window.pwned").toString(), QString("undefined"));
    }

    // The pointer starts at the middle of the first handle and moves down by 0.6 and then 1.3
    // times its height, which carries it past the second row. The move and release events go to
    // the window. The built-in pack ends up second, and both the stored order and the drawn rows
    // must show it.
    void draggingARowReordersTheList() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        QTRY_COMPARE(shownTitles().size(), 3);
        QSignalSpy handled(mPage.manager()->mWebView.data(), &MyWKWebView::callDeviceHandled);
        // The first row's handle is dragged down past the second row.
        mPage.run(R"JS((function () {
            var handle = document.querySelectorAll('#packList .handle')[0];
            var r = handle.getBoundingClientRect(), y = r.top + r.height / 2, h = r.height;
            function fire(target, type, dy) {
              target.dispatchEvent(new PointerEvent(type, {bubbles: true, button: 0, pointerId: 1,
                                                           clientX: r.left + 4, clientY: y + dy}));
            }
            fire(handle, 'pointerdown', 0);
            fire(window, 'pointermove', h * 0.6);
            fire(window, 'pointermove', h * 1.3);
            fire(window, 'pointerup', h * 1.3);
        })())JS");
        QVERIFY(waitForMessage(handled, "SAVE-ORDER"));
        QCOMPARE(titlesOf(MdxFileManager::mOrderDict().value("it").toArray()),
                 (QStringList{"a.mdx", MdxFileManager::kBuiltInItalianPack, "b.mdx"}));
        QTRY_COMPARE(shownTitles(), (QStringList{"a.mdx", MdxFileManager::kBuiltInItalianPack, "b.mdx"}));

        // And with the keyboard.
        handled.clear();
        // Arrow up on the third row swaps it with the one above: a, built-in, b becomes a, b,
        // built-in.
        mPage.run("document.querySelectorAll('#packList .handle')[2].dispatchEvent("
                  "new KeyboardEvent('keydown', {key: 'ArrowUp', bubbles: true}))");
        QVERIFY(waitForMessage(handled, "SAVE-ORDER"));
        QCOMPARE(titlesOf(MdxFileManager::mOrderDict().value("it").toArray()),
                 (QStringList{"a.mdx", "b.mdx", MdxFileManager::kBuiltInItalianPack}));
    }

    void renamingAndRemovingFromThePage() {
        writeTwoPacks();
        QVERIFY(mPage.open());
        QTRY_COMPARE(shownTitles().size(), 3);
        QSignalSpy handled(mPage.manager()->mWebView.data(), &MyWKWebView::callDeviceHandled);
        mPage.run("document.querySelectorAll('#packList .rename')[1].click()");
        // The edit box shows the name without its ending, and the page adds ".mdx" again before it
        // sends the rename. Typing "Nuovo nome" therefore gives the file "Nuovo nome.mdx".
        QCOMPARE(mPage.run("document.querySelector('.renameBox input').value").toString(), QString("a"));
        mPage.run("(function(){var i=document.querySelector('.renameBox input');i.value='Nuovo nome';"
                  "i.dispatchEvent(new KeyboardEvent('keydown',{key:'Enter',bubbles:true}));})()");
        QVERIFY(waitForMessage(handled, "EDIT-ITEM"));
        QVERIFY(mAlerts.isEmpty());
        QCOMPARE(readFile(folder() + "/Nuovo nome.mdx"), pack("pack a"));
        QCOMPARE(titlesOf(MdxFileManager::mOrderDict().value("it").toArray()),
                 (QStringList{MdxFileManager::kBuiltInItalianPack, "Nuovo nome.mdx", "b.mdx"}));
        QTRY_COMPARE(shownTitles(),
                     (QStringList{MdxFileManager::kBuiltInItalianPack, "Nuovo nome.mdx", "b.mdx"}));

        // A rename onto an existing name: the alert, and the page shows the old name again.
        handled.clear();
        mPage.run("document.querySelectorAll('#packList .rename')[1].click()");
        // This time the rename is confirmed with the button instead of the Enter key. The name "b"
        // becomes b.mdx, which exists, so the manager refuses and sends the lists back.
        mPage.run("(function(){var i=document.querySelector('.renameBox input');i.value='b';"
                  "document.querySelector('.confirmRename').click();})()");
        QVERIFY(waitForMessage(handled, "EDIT-ITEM"));
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, QString("修改名称失败"));
        QTRY_COMPARE(shownTitles(),
                     (QStringList{MdxFileManager::kBuiltInItalianPack, "Nuovo nome.mdx", "b.mdx"}));

        // Removing asks first; "取消" keeps the file.
        mAlerts.clear();
        mAlertAnswer = Alert::kFirstButton;
        mPage.run("document.querySelectorAll('#packList .remove')[2].click()");
        QTRY_COMPARE(mAlerts.size(), 1);
        QVERIFY(mAlerts.first().informativeText.contains("b.mdx"));
        // Nothing signals that a removal did not happen, so the test allows some time for one
        // before it checks that the file is still there.
        QTest::qWait(200);
        QVERIFY(QFileInfo::exists(folder() + "/b.mdx"));
        handled.clear();
        // The answer must change before the second click, since the alert is answered as soon as
        // it is raised.
        mAlertAnswer = Alert::kSecondButton; // "确认"
        mPage.run("document.querySelectorAll('#packList .remove')[2].click()");
        QVERIFY(waitForMessage(handled, "REMOVE-ITEM"));
        QVERIFY(!QFileInfo::exists(folder() + "/b.mdx"));
        QTRY_COMPARE(shownTitles(), (QStringList{MdxFileManager::kBuiltInItalianPack, "Nuovo nome.mdx"}));
    }

    // The switch starts on, so one click stores false. Choosing French makes the manager store the
    // language, show the toast and tell the page to hide the switch, and the page moves to the
    // French tab itself. The change flag at the end comes from the language, since the switch
    // alone does not set it.
    void languageAndSwitchFromThePage() {
        QVERIFY(mPage.open());
        QTRY_VERIFY(!mPage.run("document.getElementById('legacySetting').hidden").toBool());
        QSignalSpy handled(mPage.manager()->mWebView.data(), &MyWKWebView::callDeviceHandled);
        mPage.run("document.getElementById('legacySwitch').click()");
        QVERIFY(waitForMessage(handled, "SET-LEGACY"));
        QCOMPARE(platform::UserDefaults::standard().boolean(Settings::kLegacySearch),
                 std::optional<bool>(false));

        handled.clear();
        mPage.run("document.querySelector('#languagePicker [data-language=\"fr\"]').click()");
        QVERIFY(waitForMessage(handled, "SET-LANGUAGE"));
        QCOMPARE(Settings::mPreferredLanguage(), QString("fr"));
        QCOMPARE(toast(), QString("已修改学习语言"));
        QTRY_VERIFY(mPage.run("document.getElementById('legacySetting').hidden").toBool());
        QCOMPARE(mPage.run("document.querySelector('#tabs .selected').dataset.list").toString(),
                 QString("fr"));
        QVERIFY(mPage.manager()->hasChangeOption);
    }

    // At the window's size every button, switch and menu of the page keeps to one line, in
    // every state of a row: long names, a name being edited, a pack that cannot be read, the
    // tabs of a stored list of its own, the other languages.
    void controlsKeepToOneLineAtTheWindowSize() {
        // Too short to be a pack, so its row shows a problem text. The file must be there before
        // the window opens, because that is when packs are examined.
        QVERIFY(writeFile(folder() + "/rotto con un nome piuttosto lungo.mdx", QByteArray("rotto")));
        QVERIFY(mPage.open());
        QCOMPARE(mPage.manager()->size(), QSize(MdxFileManager::kWidth, MdxFileManager::kHeight));
        // Written directly into the order, so the other long names need no files. The lists fill
        // every tab, including one with a name of its own, which makes the tab row as wide as it
        // gets in this test.
        MdxFileManager::mOrderDict() = QJsonObject{
            {"it",
             QJsonArray{
                 entry(MdxFileManager::kBuiltInItalianPack, true, true),
                 entry("意大利语动词搭配词典意大利语动词搭配词典意大利语动词搭配词典.mdx", false, true),
                 entry("Coniugazione dei verbi italiani con un nome molto lungo davvero.mdx", false, false),
                 entry("rotto con un nome piuttosto lungo.mdx", true, true)}},
            {"fr", QJsonArray{entry(MdxFileManager::kBuiltInFrenchPack, true, true)}},
            {"en", QJsonArray{entry(MdxFileManager::kBuiltInEnglishPack, true, true)}},
            {"miei dizionari", QJsonArray{entry("x.mdx", true, true)}},
            {"hidden", QJsonArray{entry("旧版意汉词典.mdx", true, true)}}};
        mPage.manager()->updateOrderDict();
        QTRY_COMPARE(shownTitles().size(), 4);
        // Elements whose text runs over more than one line, or out of the window.
        const QString wrapped = R"JS((function () {
            var bad = [];
            document.querySelectorAll('button, select, .action, .settingLabel, .count, .current, ' +
                                      '.colSwitch, #footer span, .problem, h1, .subtitle').forEach(function (el) {
              if (!el.offsetParent && el.tagName !== 'BODY') return; // not shown
              var range = document.createRange();
              range.selectNodeContents(el);
              // Pieces of text on one line overlap in height; a piece below another is a new line.
              var rects = Array.prototype.filter.call(range.getClientRects(), function (r) { return r.width > 0; });
              var lines = rects.some(function (a) {
                return rects.some(function (b) { return b.top >= a.bottom - 1; });
              });
              var box = el.getBoundingClientRect();
              if (lines || box.right > window.innerWidth + 0.5 || box.left < -0.5)
                bad.push((el.className || el.tagName) + ': ' + el.textContent.trim());
            });
            return bad;
          })())JS";
        // The measurements hold only if the page is exactly as wide as the window is meant to be,
        // so this is checked first.
        QCOMPARE(mPage.run("window.innerWidth").toInt(), MdxFileManager::kWidth);
        QVERIFY2(mPage.run(wrapped).toStringList().isEmpty(),
                 qPrintable(mPage.run(wrapped).toStringList().join(" | ")));
        // A name being edited.
        mPage.run("document.querySelectorAll('#packList .rename')[1].click()");
        QTRY_VERIFY(mPage.run("!!document.querySelector('.renameBox input')").toBool());
        QVERIFY2(mPage.run(wrapped).toStringList().isEmpty(),
                 qPrintable(mPage.run(wrapped).toStringList().join(" | ")));
        // Another language: the switch of the built-in database goes, the tab row stays.
        mPage.run("setPreferredLanguage('fr'); setLegacySearch('disable');");
        // The French list has a single pack, so one row means the page has changed tabs and can be
        // measured.
        QTRY_COMPARE(shownTitles().size(), 1);
        QVERIFY2(mPage.run(wrapped).toStringList().isEmpty(),
                 qPrintable(mPage.run(wrapped).toStringList().join(" | ")));
    }

    // A picture of the window with a few packs, for a look at the layout.
    void screenshot() {
        // Runs only on request. QSKIP leaves the test and reports it as skipped, so a normal run
        // writes no picture.
        const QString shot = qEnvironmentVariable("LUMI_FILE_PAGE_SCREENSHOT");
        if (shot.isEmpty()) QSKIP("LUMI_FILE_PAGE_SCREENSHOT is not set");
        // A pack cut to 300 bytes under the same name as the last entry of the Italian list below,
        // so the picture also shows a row with a problem text.
        QVERIFY(writeFile(folder() + "/词典包（已损坏）.mdx", pack("rotto").left(300)));
        QVERIFY(mPage.open());
        MdxFileManager::mOrderDict() = QJsonObject{
            {"it",
             QJsonArray{entry(MdxFileManager::kBuiltInItalianPack, true, true),
                        entry("意大利语动词搭配词典.mdx", false, true),
                        entry("意大利语同义词辨析.mdx", false, true),
                        entry("Coniugazione dei verbi italiani con un nome molto lungo.mdx", false, false),
                        entry("<img src=x onerror=alert(1)>.mdx", false, true),
                        entry("词典包（已损坏）.mdx", false, true)}},
            {"fr", QJsonArray{entry(MdxFileManager::kBuiltInFrenchPack, true, true)}},
            {"en", QJsonArray{entry(MdxFileManager::kBuiltInEnglishPack, true, true)}},
            {"miei dizionari", QJsonArray{}},
            {"hidden", QJsonArray{entry("旧版意汉词典.mdx", true, true)}}};
        mPage.manager()->updateOrderDict();
        QTRY_COMPARE(shownTitles().size(), 6);
        // A second variable, whatever its value, puts the drag mask into the picture. The pause
        // after it gives the page time to paint before the window is grabbed.
        if (qEnvironmentVariableIsSet("LUMI_FILE_PAGE_SCREENSHOT_MASK")) mPage.run("showDragingMask(true)");
        QTest::qWait(400);
        // The file name's ending decides the picture format, and save returns false if the file
        // cannot be written, which fails the test.
        QVERIFY(mPage.manager()->grab().save(shot));
    }
};

LUMI_WEB_TEST_MAIN(TestFilePage)
#include "tst_file_page.moc"
