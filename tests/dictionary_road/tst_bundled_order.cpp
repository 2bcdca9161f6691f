// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/MdxFileManager.h"
#include "dictionary/MdxParser.h"
#include "support/FreshDefaults.h"
#include "support/TestHome.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QtTest>

using namespace lumi;

// The default dictionary order against the packs this build bundles: every language's
// engine object names a pack that exists.
class BundledOrder : public QObject {
    Q_OBJECT
private slots:
    void defaultOrderOpensTheBundledPacks_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("it") << "it";
        QTest::newRow("fr") << "fr";
        QTest::newRow("en") << "en";
    }
    void defaultOrderOpensTheBundledPacks() {
        QFETCH(QString, language);
        // Looks for the Italian pack whatever the row's language; when it exists, a pack missing
        // for another language fails the test instead of skipping it.
        if (!QFileInfo::exists(MdxFileManager::builtInPacksPath() + "/" +
                               MdxFileManager::kBuiltInItalianPack))
            QSKIP("the bundled packs were not built");
        // Stored preferences and cached state are dropped before the order is fetched, so an order
        // left by an earlier row cannot stand in for the default.
        test::freshDefaults();
        Settings::resetForTests();
        Settings::setMPreferredLanguage(language);
        MdxFileManager::resetForTests();
        MdxFileManager::refetchOrderDict();
        const QJsonArray filepath = MdxParser::makeEngineObject().value("filepath").toArray();
        QCOMPARE(filepath.size(), 1);
        // The engine object holds URLs, so each must become a local path first; anything but a
        // file URL gives an empty path and fails here.
        QVERIFY(QFileInfo::exists(QUrl(filepath.at(0).toString()).toLocalFile()));
    }
};

LUMI_TEST_MAIN(BundledOrder)
#include "tst_bundled_order.moc"
