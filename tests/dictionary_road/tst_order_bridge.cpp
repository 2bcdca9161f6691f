// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary order and the engine bridge: defaults and refresh against the files on disk,
// the engine object, call texts, and answers routed by request id.
#include "RoadFixtures.h"

#include "dictionary/MdxFileManager.h"
#include "dictionary/SearchController.h"
#include "lookup/SearchVCor.h"
#include "platform/UserDefaults.h"
#include "support/FreshDefaults.h"
#include "support/TestHome.h"
#include "tools/Extensions.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QApplication>
#include <QJsonDocument>
#include <QUrl>
#include <QtTest>
#include <memory>

using namespace lumi;
using F = MdxParser::MdxParserFunction;
using E = MdxParser::MdxParserEvents;

// Runs the dictionary order and the engine bridge against real files in temporary folders, with a
// fake engine host that records the calls and sends answers by hand. The order tests put files and
// a stored order in place, call refetchOrderDict and compare the order in memory with the JSON in
// the user defaults. The bridge tests read the call text from the host and reply with the id a
// call returned, which decides the delegate that hears the answer. The parser, the controller and
// the defaults are shared singletons, so init resets them before each test.
class OrderBridgeTests : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> resources;
    std::unique_ptr<SearchVCor> list;
    // Made anew in init and handed to the parser. This class does not delete it, and no test
    // touches it once cleanup has reset the parser.
    test::FakeEngineHost* host = nullptr;

    static QString packFolder() { return MyFileManager::appMdxFilesFolderUrl().toLocalFile(); }
    // A path among the bundled packs: init points LUMIVOCARE_RESOURCES at the temporary folder and
    // creates "packs" below it.
    QString resource(const QString& name) const { return resources->path() + "/packs/" + name; }
    // Reads the saved JSON itself, not the manager's copy, so a comparison with it proves that a
    // refetch wrote its result back. A missing key or a text that is not JSON gives an empty
    // object.
    static QJsonObject storedOrder() {
        const auto text = platform::UserDefaults::standard().string(MdxFileManager::kOrderDictKey);
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject{};
    }
    // Writes straight into the defaults, past the manager: the order takes effect once the test
    // calls refetchOrderDict.
    static void storeOrder(const QJsonObject& order) {
        platform::UserDefaults::standard().setString(
            MdxFileManager::kOrderDictKey,
            QString::fromUtf8(QJsonDocument(order).toJson(QJsonDocument::Compact)));
    }
    static QJsonObject entry(const QString& title, bool index, bool mainpart) {
        return QJsonObject{{"title", title}, {"for-index", index}, {"for-mainpart", mainpart}};
    }
    // Puts the three built-in packs among the resources. Tests that skip this call run with no
    // bundled pack at all, as emptyLanguageGivesAnEmptyObject does.
    void bundleAllPacks() {
        for (const QString& name : {MdxFileManager::kBuiltInItalianPack, MdxFileManager::kBuiltInFrenchPack,
                                    MdxFileManager::kBuiltInEnglishPack})
            QVERIFY(test::touch(resource(name)));
    }

private slots:
    // The order of steps matters. The environment variable and the empty folders are in place
    // before the singletons are reset, so what they read afterwards belongs to this test. The app
    // folder is removed first because packs left there by an earlier test would join the order as
    // new ones. The host is attached last, to the parser that exists after the reset.
    void init() {
        test::freshDefaults();
        Settings::resetForTests();
        Settings::setMPreferredLanguage("it");
        resources = std::make_unique<QTemporaryDir>();
        qputenv("LUMIVOCARE_RESOURCES", resources->path().toUtf8());
        QDir(MyFileManager::appFolderUrl().toLocalFile()).removeRecursively();
        QDir().mkpath(packFolder());
        QDir().mkpath(resources->path() + "/packs");
        MdxFileManager::resetForTests();
        MdxParser::resetForTests();
        SearchController::resetForTests();
        list = std::make_unique<SearchVCor>();
        host = new test::FakeEngineHost;
        MdxParser::shared().setEngineHost(host);
    }
    void cleanup() {
        MdxParser::resetForTests();
        SearchController::resetForTests();
        list.reset();
    }

    // ---- the order ----

    void firstRunTakesTheDefaultAndStoresIt() {
        bundleAllPacks();
        MdxFileManager::refetchOrderDict();
        // After a refetch the order also holds a "hidden" list, empty here, so it is added to the
        // default before comparing.
        QJsonObject expected = MdxFileManager::defaultOrderDict();
        expected.insert("hidden", QJsonArray{});
        QCOMPARE(MdxFileManager::mOrderDict(), expected);
        QCOMPARE(storedOrder(), expected);
        // Italian bundles only its main dictionary: no empty slots for packs that are not there.
        QCOMPARE(expected.value("it").toArray().size(), 1);
        QCOMPARE(expected.value("it").toArray().first().toObject(),
                 entry(MdxFileManager::kBuiltInItalianPack, true, true));
    }

    // A language whose bundled file is missing ends with no entry instead of an entry without a
    // file, and the other languages keep theirs.
    void missingBundledPackLeavesItsListEmpty() {
        bundleAllPacks();
        QFile::remove(resource(MdxFileManager::kBuiltInFrenchPack));
        MdxFileManager::refetchOrderDict();
        QCOMPARE(storedOrder().value("fr").toArray(), QJsonArray{});
        QCOMPARE(storedOrder().value("it").toArray().size(), 1);
    }

    // Of the six entries under "it" one survives: "gone.mdx" has no file, one title is a number,
    // and three titles would lead out of the pack folder, with "/", with "\" or as a bare "..".
    // The "hidden" list is filtered by the same rule.
    void storedOrderDropsGoneFilesAndBadTitles() {
        QVERIFY(test::touch(packFolder() + "/kept.mdx"));
        // A file just outside the pack folder: reachable only through an unsafe title.
        QVERIFY(test::touch(MyFileManager::appFolderUrl().toLocalFile() + "/outside.mdx"));
        // An entry complete but for its title, which is the JSON number 7, so the type of the
        // title alone gets it dropped.
        QJsonObject number = entry("x", true, true);
        number.insert("title", 7);
        QJsonObject extra = entry("kept.mdx", false, true);
        extra.insert("colour", "blue"); // the page's own keys stay
        storeOrder(
            QJsonObject{{"it", QJsonArray{entry("gone.mdx", true, true), extra, number,
                                          entry("../outside.mdx", true, true),
                                          entry("..\\outside.mdx", true, true), entry("..", true, true)}},
                        {"hidden", QJsonArray{entry("gone2.mdx", true, true)}}});
        MdxFileManager::refetchOrderDict();
        QCOMPARE(MdxFileManager::mOrderDict().value("it").toArray(), QJsonArray{extra});
        QCOMPARE(MdxFileManager::mOrderDict().value("hidden").toArray(), QJsonArray{});
        // The filtered order is saved too, so the dropped entries do not come back at the next
        // start.
        QCOMPARE(storedOrder(), MdxFileManager::mOrderDict());
    }

    void newFolderPacksJoinTheCurrentLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("it") << "it";
        QTest::newRow("fr") << "fr";
    }
    // Eight names lie in the pack folder and one is added, "new.mdx". The others fail on the
    // suffix (compared with case, so "SHOUT.MDX" is out), on being a folder, or on being listed
    // already, be it under another language or in "hidden".
    void newFolderPacksJoinTheCurrentLanguage() {
        QFETCH(QString, language);
        Settings::setMPreferredLanguage(language);
        bundleAllPacks();
        for (const char* name :
             {"new.mdx", "x.mdx.part", "SHOUT.MDX", "notes.txt", "mdx", "listed-fr.mdx", "aside.mdx"})
            QVERIFY(test::touch(packFolder() + "/" + name));
        QVERIFY(QDir().mkpath(packFolder() + "/folder.mdx"));
        // The stored lists for "it" and "en" are empty although the bundled packs exist. A refetch
        // respects that: bundled packs are not put back into a valid stored order.
        storeOrder(QJsonObject{{"it", QJsonArray{}},
                               {"fr", QJsonArray{entry("listed-fr.mdx", true, true)}},
                               {"en", QJsonArray{}},
                               {"hidden", QJsonArray{entry("aside.mdx", false, false)}}});
        MdxFileManager::refetchOrderDict();
        const QJsonArray current = MdxFileManager::mOrderDict().value(language).toArray();
        // A new pack starts with the index off and main parts on, so it adds entries to the detail
        // view without changing the result list.
        const QJsonObject added = entry("new.mdx", false, true);
        QCOMPARE(current.last().toObject(), added);
        // Counts the title over every list of the order, "hidden" included, because a pack must
        // not turn up under a second language.
        int count = 0;
        for (const QString& key : MdxFileManager::mOrderDict().keys())
            for (const QJsonValue& v : MdxFileManager::mOrderDict().value(key).toArray())
                count += v.toObject().value("title").toString() == "new.mdx";
        QCOMPARE(count, 1); // only regular ".mdx" files are packs, and a listed pack is not added twice
        QCOMPARE(MdxFileManager::mOrderDict().value("hidden").toArray().size(), 1);
        QCOMPARE(
            MdxFileManager::mOrderDict().value("fr").toArray().first().toObject().value("title").toString(),
            QString("listed-fr.mdx"));
        // French had one listed pack and gains "new.mdx", which makes 2; Italian started empty and
        // has 1.
        QCOMPARE(current.size(), language == "fr" ? 2 : 1);
    }

    void wrongShapeFallsBackToTheDefault_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("en is a text") << "{\"it\":[{\"title\":\"mine.mdx\"}],\"en\":\"x\"}";
        QTest::newRow("item is a number") << "{\"it\":[1]}";
        QTest::newRow("not json") << "{{";
    }
    // One malformed part discards the whole stored order. In the first row the "it" list is well
    // formed, but "en" is a text, so "mine.mdx" loses its place as well. It is then found in the
    // folder and appended behind the bundled pack, with the flags of a new pack.
    void wrongShapeFallsBackToTheDefault() {
        QFETCH(QString, stored);
        bundleAllPacks();
        QVERIFY(test::touch(packFolder() + "/mine.mdx"));
        platform::UserDefaults::standard().setString(MdxFileManager::kOrderDictKey, stored);
        MdxFileManager::refetchOrderDict();
        QJsonArray it = MdxFileManager::defaultOrderDict().value("it").toArray();
        it.append(entry("mine.mdx", false, true)); // back as a new pack, not in its old place
        QCOMPARE(MdxFileManager::mOrderDict().value("it").toArray(), it);
    }

    // ---- the engine object ----

    void engineObjectOpensPacksInPlace() {
        bundleAllPacks();
        // The same file name now exists in both places, which lets the test see which of the two
        // is opened.
        QVERIFY(test::touch(packFolder() + "/" + MdxFileManager::kBuiltInItalianPack));
        QVERIFY(test::touch(packFolder() + "/mine pack.mdx"));
        QVERIFY(test::touch(packFolder() + "/off.mdx"));
        QVERIFY(test::touch(packFolder() + "/half.mdx"));
        // Has no "for-mainpart" key. The missing flag counts as off: the pack stays in the options
        // but its file is not opened, even though "for-index" is true.
        QJsonObject half{{"title", "half.mdx"}, {"for-index", true}};
        const QJsonArray options{entry(MdxFileManager::kBuiltInItalianPack, true, true),
                                 entry("mine pack.mdx", false, true), entry("off.mdx", false, false), half,
                                 entry("absent.mdx", true, true)};
        storeOrder(QJsonObject{{"it", options}});
        MdxFileManager::refetchOrderDict();
        const QJsonObject object = MdxParser::makeEngineObject();
        QCOMPARE(object.value("language").toString(), QString("it"));
        QJsonArray keptOptions = options;
        keptOptions.removeLast(); // its file is gone
        QCOMPARE(object.value("options").toArray(), keptOptions);
        const QJsonArray filepath = object.value("filepath").toArray();
        // Four options remain but two files are opened, those with main parts switched on. The
        // bundled one is passed as an encoded file URL, the user's one as a plain path whose space
        // stays a space.
        QCOMPARE(filepath.size(), 2);
        // Among the resources and in the pack folder: the resource wins, as a file URL text.
        QCOMPARE(
            filepath.at(0).toString(),
            QUrl::fromLocalFile(resource(MdxFileManager::kBuiltInItalianPack)).toString(QUrl::FullyEncoded));
        // A user's pack is read where it lies: no copy anywhere else.
        QCOMPARE(filepath.at(1).toString(), packFolder() + "/mine pack.mdx");
        QVERIFY(!QFile::exists(QDir::tempPath() + "/mine pack.mdx"));
    }

    // No pack is bundled here, so English has nothing to open. The engine is still told, with
    // empty lists, so that it lets go of the packs of the language before.
    void emptyLanguageGivesAnEmptyObject() {
        Settings::setMPreferredLanguage("en");
        MdxParser::shared().refetchMdxFilesThenReload();
        QCOMPARE(host->calls.size(), 1);
        const QString text = host->lastText();
        QVERIFY(text.startsWith("mdxMakeObject(") && text.endsWith(");"));
        const auto call = parseMdxCallText(text);
        QVERIFY(call);
        QCOMPARE(call->argument.toObject(),
                 (QJsonObject{{"language", "en"}, {"filepath", QJsonArray{}}, {"options", QJsonArray{}}}));
    }

    // ---- call texts ----

    void callTexts_data() {
        // "text" is what the caller passes, "callText" the exact script text the host receives,
        // and "arrives" the argument after that script is parsed again.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("callText");
        QTest::addColumn<QString>("arrives");
        // A carriage return with its line feed is one line break: "a\r\nb" gives one <br>, not
        // two.
        QTest::newRow("crlf") << "a\r\nb"
                              << "mdxSearchNormal(\"a<br>b\");"
                              << "a<br>b";
        QTest::newRow("lf cr") << "a\nb\rc"
                               << "mdxSearchNormal(\"a<br>b<br>c\");"
                               << "a<br>b<br>c";
        QTest::newRow("quotes") << "say \"ciao\""
                                << "mdxSearchNormal(\"say \\\"ciao\\\"\");"
                                << "say \"ciao\"";
        QTest::newRow("backslashes") << "a\\b\\\""
                                     << "mdxSearchNormal(\"a\\\\b\\\\\\\"\");"
                                     << "a\\b\\\"";
        // The typed quote is escaped, so the rest stays inside the string and reaches the engine
        // as text to look up, not as a second statement.
        QTest::newRow("script") << "\"); alert(1); (\""
                                << "mdxSearchNormal(\"\\\"); alert(1); (\\\"\");"
                                << "\"); alert(1); (\"";
        QTest::newRow("chinese tab") << "家\tcasa"
                                     << "mdxSearchNormal(\"家\tcasa\");"
                                     << "家\tcasa";
    }
    void callTexts() {
        QFETCH(QString, text);
        QFETCH(QString, callText);
        QFETCH(QString, arrives);
        test::RecordingDelegate delegate;
        MdxParser::shared().callEngineFunction(F::mdxSearchNormal, text, &delegate);
        QCOMPARE(host->lastText(), callText);
        const auto call = parseMdxCallText(host->lastText());
        QVERIFY(call);
        QCOMPARE(call->function, QString("mdxSearchNormal"));
        QCOMPARE(call->argument.toString(), arrives); // one argument, unchanged
    }

    void callWithoutText() {
        // No text means empty parentheses, not an empty string argument, and parsing gives a null
        // argument back.
        MdxParser::shared().callEngineFunction(F::mdxFetchWordShell, std::nullopt, nullptr);
        QCOMPARE(host->lastText(), QString("mdxFetchWordShell();"));
        const auto call = parseMdxCallText(host->lastText());
        QVERIFY(call && call->argument.isNull());
        // Three texts the parser must refuse: a bare quote inside the string, a last backslash
        // that escapes the closing quote so the string does not end, and a statement in front of
        // the call.
        QVERIFY(!parseMdxCallText("mdxSearchNormal(\"a\"b\");"));
        QVERIFY(!parseMdxCallText("mdxSearchNormal(\"a\\\");"));
        QVERIFY(!parseMdxCallText("x;y(\"a\");"));
    }

    // ---- answers ----

    void crossingAnswersReachTheirOwnCallers() {
        test::RecordingDelegate controller, detail;
        const qint64 search =
            MdxParser::shared().callEngineFunction(F::mdxSearchNormal, QString("cas"), &controller);
        const qint64 mainpart =
            MdxParser::shared().callEngineFunction(F::mdxFetchMainpart, QString("casa"), &detail);
        // Ids are above zero and differ from call to call; the document-ready message below uses
        // id 0, which belongs to no call.
        QVERIFY(search != mainpart && search > 0 && mainpart > 0);
        const QJsonArray hits{test::record("D", "cas", "casa", "house", "<b>casa</b>")};
        // The search answer comes after the detail view asked: it still goes to the controller.
        host->reply(mainpart, "mdxFetchMainpartCallBack",
                    QJsonArray{test::record("D", "casa", "casa", "h", "m")});
        host->reply(search, "mdxSearchNormalCallBack", hits);
        QCOMPARE(controller.got.size(), 1);
        QCOMPARE(controller.got.first().event, E::mdxSearchNormalCallBack);
        QCOMPARE(controller.got.first().contents, QJsonValue(hits));
        QCOMPARE(detail.got.size(), 1);
        QCOMPARE(detail.got.first().event, E::mdxFetchMainpartCallBack);
        // An answer is handed over once.
        host->reply(search, "mdxSearchNormalCallBack", hits);
        QCOMPARE(controller.got.size(), 1);
        QCOMPARE(MdxParser::shared().pendingCallCount(), 0);
    }

    // A new engine object forgets the calls still open, since their answers would come from the
    // old packs. A delegate deleted before its answer is skipped as well.
    void engineObjectEmptiesTheSlotsAndAGoneViewIsSkipped() {
        test::RecordingDelegate controller;
        const qint64 before =
            MdxParser::shared().callEngineFunction(F::mdxSearchNormal, QString("a"), &controller);
        MdxParser::shared().refetchMdxFilesThenReload();
        host->reply(before, "mdxSearchNormalCallBack", QJsonArray{});
        QVERIFY(controller.got.isEmpty());

        auto* gone = new test::RecordingDelegate;
        const qint64 id = MdxParser::shared().callEngineFunction(F::mdxFetchMainpart, QString("a"), gone);
        delete gone;
        host->reply(id, "mdxFetchMainpartCallBack", QJsonArray{}); // no crash, nobody called
    }

    // Four bodies the bridge cannot use: a plain text, a name that is a number, an unknown name,
    // and a known name without contents. Each still ends the loading indicator, but none reaches
    // the delegate, although the id is right.
    void messagesStopTheIndicatorAndOddOnesAreIgnored() {
        test::RecordingDelegate controller;
        const qint64 id = MdxParser::shared().callEngineFunction(F::mdxSearchRoot, QString("a"), &controller);
        for (const QJsonValue& body : {QJsonValue("text"), QJsonValue(QJsonObject{{"name", 3}}),
                                       QJsonValue(QJsonObject{{"name", "mdxNothing"}}),
                                       QJsonValue(QJsonObject{{"name", "mdxSearchRootCallBack"}})}) {
            // Started again for each body, because the message before has stopped it.
            SearchController::shared().startLoadingAnimation();
            host->post(id, body);
            QVERIFY(!SearchController::shared().isLoadingAnimating());
        }
        QVERIFY(controller.got.isEmpty());
    }

    void readinessFollowsTheLatestEngineObject() {
        // The ready page makes the parser send its first engine object, which is the one call
        // counted next.
        host->reply(0, "mdxDocumentReadyCallBack", QJsonArray{});
        QCOMPARE(host->calls.size(), 1);
        const qint64 first = host->lastId();
        MdxParser::shared().refetchMdxFilesThenReload();
        const qint64 second = host->lastId();
        host->reply(first, "mdxMakeObjectCallBack", QJsonArray{});
        QVERIFY(!MdxParser::shared().isMdxReady()); // the older packs are not what the engine holds now
        host->reply(second, "mdxMakeObjectCallBack", QJsonArray{});
        QVERIFY(MdxParser::shared().isMdxReady());
        QCOMPARE(host->calls.size(), 2); // nothing typed: nothing searched
    }

    void resultModels() {
        // A number where a text is expected and a missing key both give an empty optional. The
        // record itself is kept, so positions in the result still match those in the answer.
        QJsonObject odd{{"dizio_name", "D"}, {"result_index", 5}};
        const auto records = MdxParser::makeResultModels(QJsonArray{
            test::record("A", "s", "i1", "m1", "p1"), test::record("B", "s", "i2", "m2", "p2"), odd});
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).dizio_name, std::optional<QString>("A"));
        QCOMPARE(records.at(1).result_index, std::optional<QString>("i2"));
        QCOMPARE(records.at(1).result_mainpart, std::optional<QString>("p2"));
        QVERIFY(!records.at(2).result_index && !records.at(2).searching);
        QVERIFY(MdxParser::makeResultModels(QJsonArray{}).isEmpty());
    }
};

// The moc file has to be included after the class, because Q_OBJECT is used in a .cpp file and not
// in a header.
LUMI_TEST_MAIN(OrderBridgeTests)
#include "tst_order_bridge.moc"
