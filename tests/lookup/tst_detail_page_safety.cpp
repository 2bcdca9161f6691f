// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary HTML shown in the detail page cannot run script: the page is trusted by the
// call_device bridge, so an entry's inline handler must never reach the native side.
#include "../web/WebTestTools.h"
#include "support/FreshDefaults.h"
#include "support/WebTestMain.h"
#include "tools/Alert.h"
#include "web/MyWKWebView.h"
#include "web/MyWKWebViewDelegate.h"
#include "web/PageSchemes.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace lumi;

class DetailPageSafety : public QObject {
    Q_OBJECT
    QList<Alert::Spec> mAlerts;

private slots:
    void initTestCase() {
        test::freshDefaults();
        Alert::setPresenterForTests([this](Alert::Spec& s) {
            mAlerts << s;
            return Alert::kFirstButton;
        });
    }
    void cleanupTestCase() { Alert::setPresenterForTests(nullptr); }

    void entryScriptsDoNotRun_data() {
        QTest::addColumn<QString>("html");
        const QString post = "window.webkit.messageHandlers.call_device.postMessage({name:'GLOBAL:ALERT',"
                             "contents:{title:'pwned'}})";
        QTest::newRow("inline handler") << "<img src='lumipage://app/none.png' onerror=\"" + post + "\">";
        QTest::newRow("script element") << "<p>x</p><script>" + post + "</script>";
        QTest::newRow("svg handler") << "<svg><image href='lumipage://app/none.png' onerror=\"" + post +
                                            "\"/></svg>";
    }
    void entryScriptsDoNotRun() {
        QFETCH(QString, html);
        mAlerts.clear();
        MyWKWebView view;
        MyWKWebViewDelegate owner;
        view.resize(500, 400);
        view.enableCallDeviceWithDelegate(&owner); // as the detail view does
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(PageSchemes::urlForLocalPage("SearchDetail/index.html"));
        QVERIFY(loaded.wait(20000));
        QVERIFY(loaded.last().at(0).toBool());
        const QString call =
            "displayContent(" +
            QString::fromUtf8(
                QJsonDocument(QJsonArray{html + "<b id='shown'>casa</b>"}).toJson(QJsonDocument::Compact)) +
            "); document.getElementById('shown') !== null";
        QVERIFY(test::runScript(&view, call).toBool()); // the page's own script works
        QTest::qWait(1500);
        QVERIFY2(mAlerts.isEmpty(), "an entry's script reached the native side");
        // The bridge itself is live on this page: only the entry's script was stopped.
        test::runScript(&view, "window.webkit.messageHandlers.call_device.postMessage({name:'GLOBAL:ALERT',"
                               "contents:{title:'ok'}}); true");
        QTRY_COMPARE_WITH_TIMEOUT(mAlerts.size(), 1, 10000);
    }
};

LUMI_WEB_TEST_MAIN(DetailPageSafety)
#include "tst_detail_page_safety.moc"
