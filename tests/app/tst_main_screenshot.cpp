// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a user first meets it: the search box, the study and discover tabs and the
// discover page of the stand-in server, with Chinese text drawn by a font that has it.
#include "app/DiscoverVCor.h"
#include "app/LayerSeams.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "support/FreshDefaults.h"
#include "support/StandInServer.h"
#include "support/WebTestMain.h"
#include "tools/ServerInfo.h"
#include "tools/ViewAnimator.h"
#include "web/MyWKWebView.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QStackedWidget>

using namespace lumi;

class TestMainScreenshot : public QObject {
    Q_OBJECT
    test::StandInServer mServer;

private slots:
    void initTestCase() {
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        test::freshDefaults();
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
        qputenv("LUMIVOCARE_SERVER", mServer.baseUrl().toUtf8());
        ServerInfo::resetForTests();
        ViewAnimator::setAnimationsEnabled(false);
    }

    void mainWindowShowsTabsAndDiscoverPage() {
        QVERIFY2(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty(),
                 "no font for Chinese is installed (fonts-wqy-microhei)");
        MainWCor window;
        window.setGeometry(100, 100, 1000, 680);
        window.show();
        MainVCor* main = window.mainVCor();
        DiscoverVCor* discover = DiscoverVCor::shared();
        QVERIFY(discover);
        QSignalSpy loaded(discover->theWebView, &QWebEngineView::loadFinished);
        main->showDiscoverTab();
        discover->reloadContentView();
        QVERIFY(loaded.wait(20000));
        QVERIFY(loaded.last().at(0).toBool());
        QVERIFY(discover->theWebView->url().toString().startsWith(mServer.baseUrl() + "/ciao"));

        // The page has Chinese text, and the tab captions are drawn with a font that has glyphs.
        QString pageText;
        QTRY_VERIFY_WITH_TIMEOUT(
            (discover->theWebView->page()->runJavaScript(
                 "document.body ? document.body.innerText : ''",
                 [&pageText](const QVariant& v) { pageText = v.toString(); }),
             std::any_of(pageText.begin(), pageText.end(),
                         [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; })),
            15000);
        for (QToolButton* tab : {main->mTabStudyButton, main->mTabDiscoverButton}) {
            const QString text = tab->text();
            QVERIFY(!text.isEmpty());
            bool drawable = false;
            for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
                QRawFont raw = QRawFont::fromFont(QFont(family), QFontDatabase::SimplifiedChinese);
                if (raw.supportsCharacter(text.at(0))) drawable = true;
            }
            QVERIFY2(drawable, qPrintable(text));
        }
        QCOMPARE(main->theTabView->currentIndex(), 2);
        QTest::qWait(500); // let the page paint once

        const QImage shot = window.grab().toImage();
        const QString path = qEnvironmentVariableIsEmpty("LUMI_SCREENSHOT")
                                 ? QDir::currentPath() + "/main-window.png"
                                 : qEnvironmentVariable("LUMI_SCREENSHOT");
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;

        // The page area is not blank: the server's page was drawn.
        const QRect pageArea = QRect(discover->mapTo(&window, QPoint(0, 0)), discover->size());
        QSet<QRgb> colours;
        for (int y = pageArea.top(); y < pageArea.bottom(); y += 4)
            for (int x = pageArea.left(); x < pageArea.right(); x += 4)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 4, "the discover page looks blank");
    }
};

LUMI_WEB_TEST_MAIN(TestMainScreenshot)
#include "tst_main_screenshot.moc"
