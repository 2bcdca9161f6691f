// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/dizio/DBManager.h"
#include "dictionary/SearchController.h"
#include "platform/Bundle.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtTest>

using namespace lumi;

// The database generated into the build's resources answers common words.
class DizioBundled : public QObject {
    Q_OBJECT
private slots:
    // Runs before the test functions; a skip raised here skips all of them, so a build without the
    // generated resource reports a skip, not failures.
    void initTestCase() {
        if (!QFileInfo::exists(platform::Bundle::pathForResource("LumivocareDizioSQLite")))
            QSKIP("the build has not generated LumivocareDizioSQLite");
    }

    void commonWord() {
        DBManager& db = DBManager::shared();
        const DizioHeadwordCheck casa = db.checkIsInDizioLibraryWithParoleIndice("casa");
        QVERIFY(casa.found);
        QVERIFY2(casa.keys.contains("house"), qPrintable(casa.keys));
        // A prefix search may match far more headwords than it returns, so the test asks for at
        // least one row and no more than the limit of 200.
        const DizioRows prefix = db.getNormalResultsWithParoleIndice("cas");
        QVERIFY(!prefix.rows.isEmpty());
        QVERIFY(prefix.rows.size() <= 200);
    }

    void inflectedVerbFindsItsInfinitive() {
        // Each row pairs a base form with its meaning: "parlavamo" must lead to "parlare" first,
        // with some meaning beside it.
        const QList<QStringList> origins =
            DBManager::shared().getOriginByParoleIndiceWithParoleIndice("parlavamo").rows;
        QVERIFY(!origins.isEmpty());
        QCOMPARE(origins.first().value(0), QString("parlare"));
        QVERIFY(!origins.first().value(1).isEmpty());
        QVERIFY(DBManager::shared().GetConiugatiWithParoleIndice("parlare").contains("parliamo"));
    }

    void baseFormSearchOfAnEncliticForm() {
        // The callback fills this local by reference, and the checks follow at once, so the search
        // has to call back before it returns.
        QList<QStringList> pairs;
        SearchController::shared().doOriginSearchWithRelatedWordsWithParoleIndice(
            "parlarne", [&](const QList<QStringList>& found, bool) { pairs = found; });
        QVERIFY(!pairs.isEmpty());
        QCOMPARE(pairs.first().value(0), QString("parlare"));
    }
};

LUMI_TEST_CORE_MAIN(DizioBundled)
#include "tst_dizio_bundled.moc"
