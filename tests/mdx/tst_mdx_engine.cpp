// SPDX-License-Identifier: GPL-3.0-or-later
// The native engine end to end: calls in, events out on the main thread, request ids echoed,
// the record fields, priority and de-duplication over packs, cancellation of full-text searches.
#include "MdxWriter.h"
#include "mdx/Engine.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

using namespace lumi::mdx;

namespace {

// The third member stays empty for a headword entry; resources() fills it with raw bytes instead
// and leaves the body empty.
MdxWriterEntry text(const QString& key, const QString& body) {
    return {key, body, {}};
}

// One engine signal as it arrived. The thread has to be noted inside the slot, because it can't be
// found out later from the stored event.
struct Event {
    qint64 id;
    QString name;
    QJsonArray contents;
    bool onMainThread;
};

} // namespace

// The packs are written and the engine is started once, and the tests then share both. Each
// mdxMakeObject call changes the set of packs that later searches see. A test talks to the engine
// by request id: ask() sends the call, the slot connected in initTestCase() appends the answer to
// mEvents, and waitFor() picks it out by its id.
class TestMdxEngine : public QObject {
    Q_OBJECT
    QTemporaryDir mDir;
    // Declared after mDir, so it is destroyed before the folder that holds the packs.
    std::unique_ptr<Engine> mEngine;
    // Collects events over the whole run, so an id may be used again only after the list is
    // cleared: waitFor() returns the first event that has the id.
    QList<Event> mEvents;

    QString write(const QString& name, const QList<MdxWriterEntry>& entries, const QString& title) {
        MdxWriterOptions o;
        // A small block size makes the larger packs spread over many blocks, so look-ups have to
        // cross block borders.
        o.blockSize = 256;
        o.title = title;
        QString error;
        const QString path = mDir.filePath(name);
        if (!MdxWriter::writeFile(path, entries, o, &error)) qWarning() << error;
        return path;
    }

    // Calls the engine and waits for the event of that request.
    Event ask(qint64 id, const QString& function, const QJsonValue& argument) {
        mEngine->call(id, function, argument);
        return waitFor(id);
    }

    // Looks through the recorded events before it waits, so an answer that came during an earlier
    // wait is found at once.
    Event waitFor(qint64 id) {
        // At most 600 rounds of 50 ms, about 30 seconds. The wait has to run the event loop, or no
        // queued event would be delivered.
        for (int round = 0; round < 600; ++round) {
            for (const Event& e : std::as_const(mEvents))
                if (e.id == id) return e;
            QTest::qWait(50);
        }
        // On a timeout the id is -1 and the name is empty, so a test that compares the name fails
        // instead of hanging.
        return {-1, {}, {}, false};
    }

    // A missing or non-string field gives an empty string, so the list keeps one item for each
    // record and positions still match.
    static QStringList field(const QJsonArray& records, const char* name) {
        QStringList out;
        for (const auto& r : records)
            out << r.toObject().value(name).toString();
        return out;
    }

private slots:
    void initTestCase();
    // Qt Test runs the slots in the order of declaration. The searches down to recordFields() need
    // the packs this test leaves open, so moving them ahead of it would break them.
    void makeObjectOpensInOrder();
    void searchNormal();
    void searchRoot();
    void searchAll();
    void fetches();
    void recordFields();
    void unusableArguments();
    void newerSearchCancelsFullText();
    void resources();
    void bundledPacks();
};

void TestMdxEngine::initTestCase() {
    // "Casa" redirects to "casa" and folds to the same headword, "pasasa" has "asa" only inside
    // it, and the body of "tetto" reads "roof" only once its tags are removed.
    QList<MdxWriterEntry> first = {text("casa", "<p>casa</p> <i>house</i>, home"),
                                   text("casale", "farmhouse"),
                                   text("Casa", "@@@LINK=casa"),
                                   text("cassa", "box, cash desk"),
                                   text("pasasa", "made up"),
                                   text("tetto", "r<b>oo</b>f of a house")};
    // Gives "ca000" to "ca299": more matches for "ca" than the 200 records an answer holds, yet
    // none for "cas" or "asa", so the other searches stay small.
    for (int i = 0; i < 300; ++i)
        first << text(QStringLiteral("ca%1").arg(i, 3, 10, QChar('0')), QStringLiteral("filler %1").arg(i));
    // The space in the file name tests percent-encoded URLs, and the entity in the title has to
    // come back decoded as "&".
    write("primo dizionario.mdx", first, QStringLiteral("Primo &amp; più"));
    write("secondo.mdx",
          {text("casa", "second pack's house"), text("casetta", "small house"), text("asado", "roast"),
           text("tegola", "tile of a ROOF")},
          QStringLiteral("Title (No HTML code allowed)"));
    write("terzo.mdx", {text("casa", "third pack, body only"), text("tetto", "third roof")}, "Terzo");
    // A file that can't be opened as a pack, placed between good ones to show that the packs after
    // it still open.
    QFile broken(mDir.filePath("rotto.mdx"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a pack at all");
    broken.close();
    // Large enough to keep the worker busy while it opens, and to give a full-text search more
    // than 200 matches.
    QList<MdxWriterEntry> big;
    for (int i = 0; i < 20000; ++i)
        big << text(QStringLiteral("voce%1").arg(i),
                    QStringLiteral("<div>entry %1 with some words to scan</div>").arg(i));
    write("grande.mdx", big, "Grande");

    mEngine = std::make_unique<Engine>();
    // With this object as the context, the slot runs in the thread the object lives in, so mEvents
    // needs no lock.
    connect(mEngine.get(), &Engine::event, this,
            [this](qint64 id, const QString& name, const QJsonValue& contents) {
                mEvents.append({id, name, contents.toArray(), QThread::currentThread() == qApp->thread()});
            });
    // The ready event carries id 0, so the calls use ids from 1 up.
    const Event ready = waitFor(0);
    QCOMPARE(ready.name, QStringLiteral("mdxDocumentReadyCallBack"));
    QVERIFY(ready.onMainThread);
}

// Sends four paths but five options: "assente.mdx" has no path and adds no pack. The first path is
// a file URL and the others are plain paths; both forms have to work.
void TestMdxEngine::makeObjectOpensInOrder() {
    const QJsonObject object{
        {"language", "it"},
        {"filepath",
         QJsonArray{QUrl::fromLocalFile(mDir.filePath("primo dizionario.mdx")).toString(QUrl::FullyEncoded),
                    mDir.filePath("rotto.mdx"), mDir.filePath("secondo.mdx"), mDir.filePath("terzo.mdx")}},
        {"options",
         QJsonArray{
             QJsonObject{{"title", "primo dizionario.mdx"}, {"for-index", true}, {"for-mainpart", true}},
             QJsonObject{{"title", "rotto.mdx"}, {"for-index", true}, {"for-mainpart", true}},
             QJsonObject{{"title", "secondo.mdx"}, {"for-index", true}, {"for-mainpart", false}},
             QJsonObject{{"title", "terzo.mdx"}, {"for-index", false}, {"for-mainpart", true}},
             QJsonObject{{"title", "assente.mdx"}, {"for-index", true}, {"for-mainpart", true}}}}};
    // This also checks that the warning comes, since Qt Test fails a test whose expected message
    // never appears. It covers one message only, so it is repeated before the packs are opened
    // again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pack left out: rotto.mdx"));
    const Event e = ask(1, "mdxMakeObject", object);
    QCOMPARE(e.name, QStringLiteral("mdxMakeObjectCallBack"));
    QVERIFY(e.onMainThread);
    // The second pack's title is a placeholder, so its file name without the extension stands in
    // for it.
    QCOMPARE(field(e.contents, "dizio_name"),
             (QStringList{QString::fromUtf8("Primo & più"), "secondo", "Terzo"}));
    // Also with no packs at all, the answer comes.
    mEngine->call(2, "mdxMakeObject",
                  QJsonObject{{"language", "fr"}, {"filepath", QJsonArray{}}, {"options", QJsonArray{}}});
    const Event empty = waitFor(2);
    QCOMPARE(empty.name, QStringLiteral("mdxMakeObjectCallBack"));
    QVERIFY(empty.contents.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pack left out: rotto.mdx"));
    // Opens the packs again after the empty set, for the searches in the tests that follow.
    QCOMPARE(ask(3, "mdxMakeObject", object).contents.size(), 3);
}

void TestMdxEngine::searchNormal() {
    const Event e = ask(10, "mdxSearchNormal", "cas");
    QCOMPARE(e.name, QStringLiteral("mdxSearchNormalCallBack"));
    // The exact headword first, then in folded order; "casa" once (the first pack wins, and its
    // "Casa" folds to the same headword); the body-only third pack is not searched.
    const QString first = QString::fromUtf8("Primo & più");
    QCOMPARE(field(e.contents, "result_index"), (QStringList{"casa", "casale", "casetta", "cassa"}));
    QCOMPARE(field(e.contents, "dizio_name"), (QStringList{first, first, "secondo", first}));
    QCOMPARE(field(ask(13, "mdxSearchNormal", "cassa").contents, "result_index"), QStringList{"cassa"});
    // The 300 fillers alone go past the limit, so the answer is cut at 200.
    const Event many = ask(11, "mdxSearchNormal", "ca");
    QCOMPARE(many.contents.size(), 200);
    // "Casa" typed exactly wins over "casa" for its folded headword.
    QCOMPARE(field(ask(12, "mdxSearchNormal", "Casa").contents, "result_index").first(),
             QStringLiteral("Casa"));
}

void TestMdxEngine::searchRoot() {
    const Event e = ask(20, "mdxSearchRoot", "asa");
    QCOMPARE(e.name, QStringLiteral("mdxSearchRootCallBack"));
    // Headwords beginning with the text come first, then those containing it.
    QCOMPARE(field(e.contents, "result_index"), (QStringList{"asado", "casa", "casale", "pasasa"}));
    QCOMPARE(field(ask(21, "mdxSearchRoot", "ss").contents, "result_index"), QStringList{"cassa"});
}

void TestMdxEngine::searchAll() {
    // The third pack's "third roof" is missing from the answer because that pack is not opened for
    // the index.
    const Event e = ask(30, "mdxSearchAll", "roof");
    QCOMPARE(e.name, QStringLiteral("mdxSearchAllCallBack"));
    // Tags stripped, case ignored, in pack and record order.
    QCOMPARE(field(e.contents, "result_index"), (QStringList{"tetto", "tegola"}));
    // Tags are ignored for matching only; the record still carries its body with them.
    QCOMPARE(field(e.contents, "result_mainpart").first(), QStringLiteral("r<b>oo</b>f of a house"));
    QVERIFY(ask(31, "mdxSearchAll", "zzz-nothing").contents.isEmpty());
}

void TestMdxEngine::fetches() {
    // The second pack also has "casa", but it is not a main-part pack, so its text must not
    // appear.
    const Event e = ask(40, "mdxFetchMainpart", "casa");
    QCOMPARE(e.name, QStringLiteral("mdxFetchMainpartCallBack"));
    // Every entry of the main-part packs, redirects resolved and shown once: the first pack's "casa"
    // (its "Casa" redirects to the same record) and the third pack's.
    QCOMPARE(field(e.contents, "result_mainpart"),
             (QStringList{"<p>casa</p> <i>house</i>, home", "third pack, body only"}));
    QVERIFY(ask(41, "mdxFetchMainpart", "nessuna").contents.isEmpty());
    const Event shell = ask(42, "mdxFetchWordShell", "casa");
    QCOMPARE(shell.name, QStringLiteral("mdxFetchWordShellCallBack"));
    QCOMPARE(shell.contents, e.contents);
    QVERIFY(ask(43, "mdxFetchWordShell", QJsonValue()).contents.isEmpty());
}

void TestMdxEngine::recordFields() {
    const QJsonObject r = ask(50, "mdxFetchMainpart", "casa").contents.first().toObject();
    QCOMPARE(r.value("dizio_name").toString(), QString::fromUtf8("Primo & più"));
    QCOMPARE(r.value("searching").toString(), QStringLiteral("casa"));
    QCOMPARE(r.value("result_index").toString(), QStringLiteral("casa"));
    QCOMPARE(r.value("result_mean").toString(), QStringLiteral("house, home")); // headword dropped
    // Checks the type as well, since toString() would turn a missing field into an empty string
    // without notice.
    for (const char* key : {"dizio_name", "searching", "result_index", "result_mean", "result_mainpart"})
        QVERIFY2(r.value(key).isString(), key);
    // The text as received, and a mean of at most 60 characters.
    const QJsonObject many = ask(51, "mdxSearchNormal", "CA0").contents.first().toObject();
    QCOMPARE(many.value("searching").toString(), QStringLiteral("CA0"));
    QVERIFY(many.value("result_mean").toString().size() <= 60);
}

void TestMdxEngine::unusableArguments() {
    for (const char* f : {"mdxSearchNormal", "mdxSearchRoot", "mdxSearchAll", "mdxFetchMainpart"}) {
        // A number where text is expected still gets its event, with no records, so a caller is
        // not left waiting.
        const Event e = ask(60, f, 42);
        QCOMPARE(e.name, QString(f) + "CallBack");
        QVERIFY(e.contents.isEmpty());
        // The four calls share id 60; without this, the next wait would return the answer before
        // it.
        mEvents.clear();
    }
}

void TestMdxEngine::newerSearchCancelsFullText() {
    const QJsonObject object{
        {"language", "it"},
        {"filepath", QJsonArray{mDir.filePath("grande.mdx")}},
        {"options",
         QJsonArray{QJsonObject{{"title", "grande.mdx"}, {"for-index", true}, {"for-mainpart", true}}}}};
    // The worker is busy opening the packs while the two searches are queued behind it.
    mEngine->call(70, "mdxMakeObject", object);
    // Still queued when the next search arrives, so it is dropped and sends no event.
    mEngine->call(71, "mdxSearchAll", "words");
    mEngine->call(72, "mdxSearchNormal", "voce1");
    const Event normal = waitFor(72);
    QCOMPARE(normal.name, QStringLiteral("mdxSearchNormalCallBack"));
    QVERIFY(!normal.contents.isEmpty());
    // Events come in call order: once 72 is here, 71 can no longer come.
    QVERIFY(std::none_of(mEvents.begin(), mEvents.end(), [](const Event& e) { return e.id == 71; }));
    // Returns at once, because the answer to 70 came before that to 72.
    QCOMPARE(waitFor(70).contents.size(), 1);
    // Not cancelled, the same search answers (at most 200 records).
    QCOMPARE(ask(73, "mdxSearchAll", "words").contents.size(), 200);
}

void TestMdxEngine::resources() {
    MdxWriterOptions m;
    m.mdd = true;
    QString error;
    // Written next to "grande.mdx" under the same base name, before the pack is opened below, so
    // that its resources are found with it. The length is given because the data holds a zero
    // byte, where a plain C string would end.
    QVERIFY(MdxWriter::writeFile(mDir.filePath("grande.mdd"),
                                 {{"\\img\\logo.png", {}, QByteArray("PNG\0data", 8)}}, m, &error));
    const QJsonObject object{
        {"language", "it"},
        {"filepath", QJsonArray{mDir.filePath("grande.mdx")}},
        {"options",
         QJsonArray{QJsonObject{{"title", "grande.mdx"}, {"for-index", true}, {"for-mainpart", true}}}}};
    ask(80, "mdxMakeObject", object);
    // Returns its result directly instead of through an event. A path with forward slashes and no
    // leading one finds the key stored as "\img\logo.png".
    QCOMPARE(mEngine->resource("img/logo.png").value_or(QByteArray()), QByteArray("PNG\0data", 8));
    // A title limits the look-up to the pack of that name, so "Altro" finds nothing.
    QCOMPARE(mEngine->resource("img/logo.png", "Grande").value_or(QByteArray()), QByteArray("PNG\0data", 8));
    QVERIFY(!mEngine->resource("img/logo.png", "Altro").has_value());
}

void TestMdxEngine::bundledPacks() {
    const QString dir = qEnvironmentVariable("LUMIVOCARE_RESOURCES");
    const QStringList titles = {"packs/FreeDict-Italiano-English.mdx", "packs/FreeDict-Francais-English.mdx",
                                "packs/WordNet-English.mdx"};
    QJsonArray paths, options;
    for (const QString& t : titles) {
        // One absent pack skips the whole test, so it can run where the packs have not been built.
        if (!QFile::exists(dir + "/" + t)) QSKIP("the bundled packs are not built");
        paths.append(QUrl::fromLocalFile(dir + "/" + t).toString(QUrl::FullyEncoded));
        options.append(QJsonObject{{"title", t}, {"for-index", true}, {"for-mainpart", true}});
    }
    QCOMPARE(
        ask(90, "mdxMakeObject", QJsonObject{{"language", "it"}, {"filepath", paths}, {"options", options}})
            .contents.size(),
        3);
    // value(0) gives an empty string for an empty list, so the comparison fails cleanly where
    // first() would not.
    QCOMPARE(field(ask(91, "mdxSearchNormal", "casa").contents, "result_index").value(0),
             QStringLiteral("casa"));
    // The French pack answers although the language sent is "it", so that field does not limit
    // which packs are read.
    QVERIFY(!ask(92, "mdxFetchMainpart", "maison").contents.isEmpty());
    const QJsonArray house = ask(93, "mdxFetchMainpart", "house").contents;
    // Other packs may have "house" too, so the test asks only that this title is among the
    // answers.
    QVERIFY(field(house, "dizio_name").contains(QString::fromUtf8("WordNet 3.0 英语词典 (English)")));
    QVERIFY(!ask(94, "mdxSearchRoot", "ouse").contents.isEmpty());
    QVERIFY(!ask(95, "mdxSearchAll", "feline").contents.isEmpty());
}

LUMI_TEST_CORE_MAIN(TestMdxEngine)
#include "tst_mdx_engine.moc"
