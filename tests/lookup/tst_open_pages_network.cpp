// SPDX-License-Identifier: GPL-3.0-or-later
// Pages of the server that are open before the program makes its first word detail view (the
// search tab's, the floating panel's) still reach the server afterwards: the login window's page
// can still send its form, the discover page can still load.
#include "../web/WebTestTools.h"
#include "lookup/SearchDetagliVCor.h"
#include "support/PageServer.h"
#include "support/WebTestMain.h"
#include "web/MyWKWebView.h"

#include <QtTest>

using namespace lumi;

class OpenPagesNetworkTests : public QObject {
    Q_OBJECT

    // The text of /data fetched by the page, or "failed".
    static QString fetchData(MyWKWebView* view) {
        test::runScript(view, "window.got = ''; fetch('/data?' + Date.now()).then(r => r.text())"
                              ".then(t => { window.got = t; }).catch(() => { window.got = 'failed'; });");
        QString got;
        const bool answered = QTest::qWaitFor(
            [&] {
                got = test::runScript(view, "window.got").toString();
                return !got.isEmpty();
            },
            20000);
        return answered ? got : QStringLiteral("no answer");
    }

private slots:
    void aServerPageKeepsReachingTheServerAfterTheFirstDetailView() {
        test::PageServer server;
        server.setPage("/page", "<!doctype html><meta charset='utf-8'><body>登录</body>");
        server.setPage("/data", "dati");
        MyWKWebView page;
        page.resize(400, 300);
        page.show();
        QSignalSpy loaded(&page, &QWebEngineView::loadFinished);
        page.load(QUrl(server.url("/page")));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(fetchData(&page), QString("dati"));

        SearchDetagliVCor detail;
        detail.resize(400, 300);
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));
        QVERIFY(detail.mWebView);
        QTRY_VERIFY_WITH_TIMEOUT(
            test::runScript(detail.mWebView.data(), "document.readyState").toString() == "complete", 20000);

        QCOMPARE(fetchData(&page), QString("dati"));
    }
};

LUMI_PACK_PAGE_TEST_MAIN(OpenPagesNetworkTests)
#include "tst_open_pages_network.moc"
