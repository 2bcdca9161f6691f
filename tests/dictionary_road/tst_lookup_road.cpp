// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: a pack written at test time, the real engine, a typed text, records in the
// result list, and the chosen word's main part in the detail view.
#include "RoadFixtures.h"

#include "MdxWriter.h"
#include "support/TestHome.h"
#include "tools/MyFileManager.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace lumi;
using DMode = SearchController::DisplayingMode;

class LookupRoadTests : public QObject {
    Q_OBJECT
    test::RoadHarness h;
    std::unique_ptr<QTemporaryDir> resources;

    static QString entry(const QString& keys, const QString& sense) {
        return QStringList{keys, QString(30, u'-'), "★《意汉词典》★", "[I.] s.f.", "(1) " + sense}.join(
            "<br>");
    }

private slots:
    void init() {
        resources = std::make_unique<QTemporaryDir>();
        qputenv("LUMIVOCARE_RESOURCES", resources->path().toUtf8());
        QDir(MyFileManager::appFolderUrl().toLocalFile()).removeRecursively();
        const QString folder = MyFileManager::appMdxFilesFolderUrl().toLocalFile();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(MdxFileManager::builtInPacksPath()));

        mdx::MdxWriterOptions options;
        options.title = "Dizionario di prova";
        QString error;
        QVERIFY2(mdx::MdxWriter::writeFile(MdxFileManager::builtInPacksPath() + "/" +
                                               MdxFileManager::kBuiltInItalianPack,
                                           {{"casa", entry("家★★房子", "家"), {}},
                                            {"casale", entry("农舍", "农舍"), {}},
                                            {"cane", entry("狗", "狗"), {}}},
                                           options, &error),
                 qPrintable(error));
        // A user's pack in the pack folder: it serves main parts only, read where it lies.
        mdx::MdxWriterOptions mine;
        mine.title = "Mio dizionario";
        QVERIFY2(
            mdx::MdxWriter::writeFile(folder + "/mio.mdx", {{"casa", "<i>casa mia</i>", {}}}, mine, &error),
            qPrintable(error));
        h.setUp("it", false, false);
    }
    void cleanup() { h.tearDown(); }

    void typedWordReachesTheListAndTheDetailView() {
        MdxParser::shared().initWebViewThenInitMdxObject();
        QTRY_VERIFY(MdxParser::shared().isMdxReady());
        const QJsonArray it = MdxFileManager::mOrderDict().value("it").toArray();
        QCOMPARE(it.size(), 2);
        QCOMPARE(it.at(1).toObject().value("title").toString(), QString("mio.mdx"));

        h.type("casa");
        QVERIFY(h.c().isLoadingAnimating());
        QTRY_VERIFY(!h.list->results.isEmpty());
        QCOMPARE(h.c().mDisplayingMode(), DMode::normal);
        QCOMPARE(h.shownIndexes(), (QStringList{"casa", "casale"}));
        const auto& first = h.list->results.first();
        QCOMPARE(first.dizio_name, std::optional<QString>("Dizionario di prova"));
        QCOMPARE(first.searching, std::optional<QString>("casa"));
        QCOMPARE(first.result_mean, std::optional<QString>("家, 房子")); // the Italian keys
        QVERIFY(!h.c().isLoadingAnimating());
        QTRY_COMPARE(h.list->theDisplayModeFlag->text(), QString("快速查词结果"));

        // The exact headword is chosen by itself; the detail view asks for its main part.
        h.list->fireFirstCellTimerForTests();
        QCOMPARE(h.detail->wordString(), QString("casa"));
        QCOMPARE(h.detail->wordKey(), QString("家, 房子"));
        QTRY_COMPARE(h.detail->mainpartRecords().size(), 2);
        QCOMPARE(h.detail->mainpartRecords().at(1).result_mainpart,
                 std::optional<QString>("<i>casa mia</i>"));

        // A text with no exact headword gets the super-search row first.
        h.type("cas");
        QTRY_COMPARE(h.shownIndexes(), (QStringList{"cas", "casa", "casale"}));
        QCOMPARE(h.c().mDisplayingMode(), DMode::normal_first_cell_super);
    }
};

LUMI_TEST_MAIN(LookupRoadTests)
#include "tst_lookup_road.moc"
