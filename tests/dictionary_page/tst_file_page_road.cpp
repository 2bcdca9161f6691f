// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary file page in the running program: opened from the settings menu of the main
// window, a pack written at test time dropped on it from a file manager, its headword search
// switched on, and after closing the window its words are found through the search box by the
// real engine; reordering two packs on the page changes which entry comes first; packs copied into
// or deleted from the folder by hand reach the engine once the page has been opened and closed.
#include "FilePageFixture.h"

#include "MdxWriter.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "dictionary/MdxParser.h"
#include "dictionary/SearchController.h"
#include "lookup/SearchVCor.h"
#include "support/FreshDefaults.h"
#include "support/PageServer.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/ViewAnimator.h"

#include <QMenu>

using namespace lumi;

class TestFilePageRoad : public QObject {
    Q_OBJECT
    test::PageResources mResources;
    test::OpenFilePage mPage;
    std::unique_ptr<test::PageServer> mServer;
    std::unique_ptr<MainWCor> mWindow;
    QTemporaryDir mOutside;

    MainVCor* main() const { return mWindow->mainVCor(); }

    static bool writePack(const QString& path, const QString& title,
                          const QList<mdx::MdxWriterEntry>& entries) {
        mdx::MdxWriterOptions options;
        options.title = title;
        QString error;
        const bool ok = mdx::MdxWriter::writeFile(path, entries, options, &error);
        if (!ok) qWarning() << "cannot write the pack" << path << error;
        return ok;
    }

    // Types the text into the search box as a user does, and waits for its results.
    QList<ResultModel> search(const QString& text) {
        SearchTextField* field = main()->theSearchTextField;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace); // an empty box shows the history first
        QTest::keyClicks(field, text);
        SearchVCor* list = SearchVCor::shared();
        if (!QTest::qWaitFor(
                [&] {
                    return !SearchController::shared().isLoadingAnimating() && !list->results.isEmpty() &&
                           list->results.last().searching.value_or(QString()) == text;
                },
                20000))
            qWarning() << "no results for" << text;
        return list->results;
    }

    static QStringList packsOf(const QList<ResultModel>& results, const QString& headword) {
        QStringList packs;
        for (const ResultModel& r : results)
            if (r.result_index.value_or(QString()) == headword && r.dizio_name && !r.dizio_name->isEmpty())
                packs << *r.dizio_name; // rows without a pack offer other searches
        return packs;
    }

    static QStringList titlesOf(const QJsonArray& list) {
        QStringList out;
        for (const QJsonValue& v : list)
            out << v.toObject().value("title").toString();
        return out;
    }

    // Opens the page through the settings menu's dictionary item.
    bool openFromTheMenu() {
        for (QAction* action : main()->theSettingMenu->actions()) {
            if (action->text() == QStringLiteral("词典包")) {
                action->trigger();
                return MdxFileManager::holder()->isVisible() && mPage.open();
            }
        }
        qWarning() << "the settings menu has no dictionary item";
        return false;
    }

    bool closeAndWaitForTheEngine() {
        mPage.close();
        // The closing reloads the engine: it is not ready until the new packs are open.
        if (MdxParser::shared().isMdxReady()) qWarning() << "closing did not reload the engine";
        return QTest::qWaitFor([] { return MdxParser::shared().isMdxReady(); }, 20000);
    }

private slots:
    void initTestCase() {
        QVERIFY(mResources.install());
        test::freshDefaults();
        Settings::resetForTests();
        Settings::setPreferredLanguageWithLanguage("it");
        Settings::setLegacySearchWithLegacy(false); // Italian look-ups go to the packs
        mServer = std::make_unique<test::PageServer>();
        mServer->setPage("/ciao", "<!doctype html><meta charset='utf-8'><body>发现</body>");
        qputenv("LUMIVOCARE_SERVER", mServer->base().toUtf8());
        ServerInfo::resetForTests();
        ViewAnimator::setAnimationsEnabled(false);
        Alert::setPresenterForTests([](Alert::Spec&) { return Alert::kFirstButton; });

        QVERIFY(writePack(mResources.packs() + "/" + MdxFileManager::kBuiltInItalianPack,
                          "Dizionario di prova",
                          {{"casa", "<p>家，房子</p>", {}}, {"cane", "<p>狗</p>", {}}}));
        QVERIFY(
            writePack(mOutside.path() + "/nuovo.mdx", "Nuovo dizionario",
                      {{"casa", "<p>abitazione</p>", {}}, {"zibaldone", "<p>raccolta di appunti</p>", {}}}));

        mWindow = std::make_unique<MainWCor>();
        mWindow->setGeometry(100, 100, 1000, 680);
        mWindow->show();
        MdxParser::shared().initWebViewThenInitMdxObject(); // as the start-up does
        QTRY_VERIFY_WITH_TIMEOUT(MdxParser::shared().isMdxReady(), 20000);
    }
    void cleanupTestCase() {
        MdxFileManager::resetForTests();
        mWindow.reset();
        Alert::setPresenterForTests({});
    }

    void aDroppedPackIsSearchedAfterClosing() {
        QCOMPARE(packsOf(search("zibaldone"), "zibaldone"), QStringList{});

        QVERIFY(openFromTheMenu());
        mPage.dropFiles({QUrl::fromLocalFile(mOutside.path() + "/nuovo.mdx")});
        QVERIFY(QFileInfo::exists(test::packFolder() + "/nuovo.mdx"));
        // It comes in serving main parts; its headwords are searched once "查词" is on.
        QTRY_COMPARE(
            mPage.run("Array.from(document.querySelectorAll('#packList .title')).map(e => e.textContent)")
                .toStringList(),
            (QStringList{MdxFileManager::kBuiltInItalianPack, "nuovo.mdx"}));
        QSignalSpy handled(mPage.manager()->mWebView.data(), &MyWKWebView::callDeviceHandled);
        mPage.run("document.querySelectorAll('#packList "
                  ".pack')[1].querySelector('[data-flag=\"for-index\"]').click()");
        QTRY_VERIFY(!handled.isEmpty());
        QVERIFY(closeAndWaitForTheEngine());

        QCOMPARE(packsOf(search("zibaldone"), "zibaldone"), QStringList{"Nuovo dizionario"});
    }

    void reorderingTwoPacksChangesWhichComesFirst() {
        // The first pack that has the headword gives its row.
        QCOMPARE(packsOf(search("casa"), "casa").value(0), QString("Dizionario di prova"));

        QVERIFY(openFromTheMenu());
        QSignalSpy handled(mPage.manager()->mWebView.data(), &MyWKWebView::callDeviceHandled);
        // The second row's handle is dragged above the first.
        mPage.run(R"JS((function () {
            var handle = document.querySelectorAll('#packList .handle')[1];
            var r = handle.getBoundingClientRect(), y = r.top + r.height / 2;
            function fire(target, type, dy) {
              target.dispatchEvent(new PointerEvent(type, {bubbles: true, button: 0, pointerId: 1,
                                                           clientX: r.left + 4, clientY: y + dy}));
            }
            fire(handle, 'pointerdown', 0);
            fire(window, 'pointermove', -r.height);
            fire(window, 'pointerup', -r.height);
        })())JS");
        QTRY_VERIFY(!handled.isEmpty());
        QVERIFY(closeAndWaitForTheEngine());

        QCOMPARE(titlesOf(MdxFileManager::mOrderDict().value("it").toArray()),
                 (QStringList{"nuovo.mdx", MdxFileManager::kBuiltInItalianPack}));
        QCOMPARE(packsOf(search("casa"), "casa").value(0), QString("Nuovo dizionario"));
    }

    // Packs copied into the folder or deleted from it by hand while the program runs: the page
    // lists the folder as it is when it opens, and closing it gives the engine the same list.
    void packsChangedByHandReachTheEngineWhenThePageCloses() {
        QCOMPARE(packsOf(search("zibaldone"), "zibaldone"), QStringList{"Nuovo dizionario"});

        // Copied in: listed on the page, and closing hands it to the engine.
        QVERIFY(writePack(test::packFolder() + "/copiato.mdx", "Dizionario copiato",
                          {{"zufolo", "<p>piffero</p>", {}}}));
        QVERIFY(openFromTheMenu());
        QTRY_VERIFY(
            mPage.run("Array.from(document.querySelectorAll('#packList .title')).map(e => e.textContent)")
                .toStringList()
                .contains("copiato.mdx"));
        int before = mPage.reloads;
        QVERIFY(closeAndWaitForTheEngine());
        QCOMPARE(mPage.reloads - before, 1);

        // Deleted by hand: after the page was open once, the engine no longer finds its words.
        QVERIFY(QFile::remove(test::packFolder() + "/nuovo.mdx"));
        QVERIFY(openFromTheMenu());
        before = mPage.reloads;
        QVERIFY(closeAndWaitForTheEngine());
        QCOMPARE(mPage.reloads - before, 1);
        QCOMPARE(packsOf(search("zibaldone"), "zibaldone"), QStringList{});

        // Nothing changed since: closing reloads nothing.
        QVERIFY(openFromTheMenu());
        before = mPage.reloads;
        mPage.close();
        QCOMPARE(mPage.reloads - before, 0);
    }
};

LUMI_WEB_TEST_MAIN(TestFilePageRoad)
#include "tst_file_page_road.moc"
