// SPDX-License-Identifier: GPL-3.0-or-later
// The short meaning on the real road: the bundled packs and database of the build, the real
// engine, and a user's pack written at test time with ordinary <b>/<i>/<br> markup and Chinese
// meanings next to entries in the Italian-Chinese dictionary's own format. What the result list,
// the detail view and the floating panel show as a word's meaning, and what the star stores in a
// word list, is the entry's plain text.
#include "RoadFixtures.h"

#include "MdxWriter.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "lookup/SearchDetagliRenderer.h"
#include "mdx/MdxFile.h"
#include "platform/Bundle.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/MyFileManager.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace lumi;

namespace {

const QString kMine = QStringLiteral("Mio dizionario");

QString structured(const QStringList& lines) {
    return lines.join(QStringLiteral("<br>"));
}

// The user's pack: HTML entries with Chinese meanings, and entries in the dictionary's format.
QList<mdx::MdxWriterEntry> userEntries() {
    const QString banner = QString(30, u'-') + "<br>★《意汉词典》★";
    return {
        {"casa", "<b>casa</b> n.f. 房子；家", {}},
        {"perché", "<b>perché</b> <i>avv.</i> 为什么<br><i>cong.</i> 因为", {}},
        {"città", "<div class=\"voce\"><b>città</b> n.f. 城市 &amp; 城镇</div>", {}},
        {"mondo",
         structured({"世界★★人世", banner, "[móndo]", "[I.] s.m.", "(1) 世界", "il mondo intero 整个世界"}),
         {}},
        {"gatto", structured({"[I.] s.m.", "(1) <b>猫</b>", "un gatto nero 一只黑猫"}), {}},
    };
}

bool isPlain(const QString& text) {
    return !text.contains(u'<') && !text.contains(u'>') && !text.contains(QLatin1String("class="));
}

} // namespace

class LookupMeaningsTests : public QObject {
    Q_OBJECT
    test::RoadHarness h;

    // The row of the list that a pack gave for the word, or -1.
    int rowOf(const QString& word, const QString& dizio) const {
        for (qsizetype i = 0; i < h.list->results.size(); ++i) {
            const ResultModel& r = h.list->results.at(i);
            if (r.result_index == word && r.dizio_name == dizio) return int(i);
        }
        return -1;
    }

    // Types the text and waits for the list's answer.
    bool typeAndWait(const QString& text) {
        QSignalSpy answered(&h.c(), &SearchController::searchResults);
        h.type(text);
        return !answered.isEmpty() || answered.wait(20000);
    }

    void startEngine(bool legacy) {
        test::resetStudyData();
        h.setUp("it", legacy, false);
        QDir(MyFileManager::appMdxFilesFolderUrl().toLocalFile()).removeRecursively();
        const QString folder = MyFileManager::appMdxFilesFolderUrl().toLocalFile();
        QVERIFY(QDir().mkpath(folder));
        mdx::MdxWriterOptions options;
        options.title = kMine;
        QString error;
        QVERIFY2(mdx::MdxWriter::writeFile(folder + "/mio.mdx", userEntries(), options, &error),
                 qPrintable(error));
        // The user's pack comes first (a headword of two packs is the first one's), its headwords
        // searched ("查词" on).
        MdxFileManager::refetchOrderDict();
        QJsonArray it = MdxFileManager::mOrderDict().value("it").toArray();
        QJsonArray ordered;
        for (const QJsonValue& v : it) {
            QJsonObject entry = v.toObject();
            if (entry.value("title").toString() != "mio.mdx") continue;
            entry.insert("for-index", true);
            entry.insert("for-mainpart", true);
            ordered.append(entry);
        }
        QCOMPARE(ordered.size(), 1);
        for (const QJsonValue& v : it)
            if (v.toObject().value("title").toString() != "mio.mdx") ordered.append(v);
        QCOMPARE(ordered.at(1).toObject().value("title").toString(), MdxFileManager::kBuiltInItalianPack);
        MdxFileManager::mOrderDict().insert("it", ordered);
        MdxFileManager::saveOrderDict();
        MdxParser::shared().initWebViewThenInitMdxObject();
        QTRY_VERIFY_WITH_TIMEOUT(MdxParser::shared().isMdxReady(), 30000);
    }

private slots:
    void initTestCase() {
        if (!QFileInfo::exists(MdxFileManager::builtInPacksPath() + "/" +
                               MdxFileManager::kBuiltInItalianPack))
            QSKIP("the build has not made the bundled Italian pack");
    }
    void cleanup() { h.tearDown(); }

    // Every entry of the bundled Italian pack: its short meaning in the list holds no markup.
    void everyBundledMeaningIsPlainText() {
        QLoggingCategory::setFilterRules(QStringLiteral("lumi.dictionary.debug=false"));
        startEngine(false);
        QString error;
        const auto pack = mdx::MdxFile::open(
            MdxFileManager::builtInPacksPath() + "/" + MdxFileManager::kBuiltInItalianPack, &error);
        QVERIFY2(pack, qPrintable(error));
        const QString title = pack->title();
        QStringList keys;
        for (size_t i = 0; i < pack->size(); ++i)
            keys << pack->key(i);
        keys.removeDuplicates();
        QVERIFY(keys.size() > 3000);
        int checked = 0;
        QStringList marked;
        for (const QString& key : keys) {
            QVERIFY2(typeAndWait(key), qPrintable(key));
            const int row = rowOf(key, title);
            if (row < 0) continue; // a headword the engine folds into another one
            ++checked;
            const QString mean = h.list->results.at(row).result_mean.value_or(QString());
            if (!isPlain(mean) || mean.isEmpty()) marked << key + ": " + mean;
        }
        QVERIFY2(marked.isEmpty(), qPrintable(QString::number(marked.size()) + " marked meanings, such as " +
                                              marked.mid(0, 5).join(" | ")));
        QVERIFY2(checked > 3000, qPrintable(QString::number(checked)));
    }

    // The user's pack: in the list, in the detail view, in the panel and in the word list.
    void userPackMeanings_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("bold headword") << "casa"
                                       << "n.f. 房子；家";
        QTest::newRow("italic labels and a break") << "perché"
                                                   << "avv. 为什么 cong. 因为";
        QTest::newRow("a block and an entity") << "città"
                                               << "n.f. 城市 & 城镇";
        QTest::newRow("the dictionary's format") << "mondo"
                                                 << "世界, 人世";
        QTest::newRow("the format with a bold sense") << "gatto"
                                                      << "猫";
    }
    void userPackMeanings() {
        QFETCH(QString, word);
        QFETCH(QString, meaning);
        startEngine(false);
        test::insertList("Uno", "L1");
        test::saveAndRefetch();

        // The list: the row's meaning, and what its meaning column shows.
        QVERIFY(typeAndWait(word));
        const int row = rowOf(word, kMine);
        QVERIFY2(row >= 0, qPrintable(h.shownIndexes().join(",")));
        QCOMPARE(h.list->results.at(row).result_mean, std::optional<QString>(meaning));
        QCOMPARE(h.list->theTableView->model()->index(row, 1).data().toString(), meaning);

        // The detail view's meaning line, when the row is chosen.
        h.list->selectResultRow(row);
        QCOMPARE(h.detail->wordString(), word);
        QCOMPARE(h.detail->wordKey(), meaning);
        QVERIFY2(h.detail->shownHtml().contains("<p id='theKeys' class='Fast TouchAction'>" +
                                                SearchDetagliRenderer::escapeHtml(meaning) + "</p>"),
                 qPrintable(h.detail->shownHtml()));
        // The full render keeps it (the entry is shown as the pack's own block).
        QTRY_VERIFY(!h.detail->mainpartRecords().isEmpty());
        QCOMPARE(h.detail->wordKey(), meaning);

        // The floating panel, and the star that puts the word in a list.
        h.c().trigerFastSearchWithContext(h.panel.get(), word);
        QTRY_COMPARE(h.panel->wordString(), word);
        QCOMPARE(h.panel->wordKey(), meaning);
        h.panel->clickAddItemWithSender(QString("L1"));
        test::restartStudyData();
        QStringList stored;
        for (Word* w : StudyDataController::shared().allWords)
            if (w->word_string() == word) stored << w->word_key().value_or(QString());
        QCOMPARE(stored, QStringList{meaning});
    }

    // With the built-in database on (the default), a word it lacks comes from the packs.
    void theBuiltInDatabaseLeavesWhatItLacksToThePacks() {
        if (!QFileInfo::exists(platform::Bundle::pathForResource("LumivocareDizioSQLite")))
            QSKIP("the build has not generated LumivocareDizioSQLite");
        startEngine(true);
        QVERIFY(typeAndWait("perché"));
        QTRY_VERIFY2(rowOf("perché", kMine) >= 0, qPrintable(h.shownIndexes().join(",")));
        QCOMPARE(h.list->results.at(rowOf("perché", kMine)).result_mean,
                 std::optional<QString>("avv. 为什么 cong. 因为"));
        // A word the database has is its own, with its English meaning.
        QVERIFY(typeAndWait("casa"));
        const int casa = rowOf("casa", QString());
        QVERIFY2(casa >= 0, qPrintable(h.shownIndexes().join(",")));
        QVERIFY(h.list->results.at(casa).result_mean.value_or(QString()).contains("house"));
        QCOMPARE(rowOf("casa", kMine), -1);
    }
};

LUMI_TEST_MAIN(LookupMeaningsTests)
#include "tst_lookup_meanings.moc"
