// SPDX-License-Identifier: GPL-3.0-or-later
// An entry's HTML cannot take the detail view away from its page, in the search page and in the
// floating panel: a refresh, a sound link to a page, a link or a new window to a file beside the
// pack, a frame are all refused, and the page's own displayContent stays. The pack-resource
// scheme answers a real pack's own style sheets and pictures, and refuses pages, documents under
// a resource's name and other packs' files of the shared folder.
#include "../web/WebTestTools.h"
#include "MdxWriter.h"
#include "lookup/SearchDetagliVCor.h"
#include "mdx/Pack.h"
#include "support/FreshDefaults.h"
#include "support/TestHome.h"
#include "support/WebTestMain.h"
#include "web/MddSchemeHandler.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

using namespace lumi;

namespace {

QByteArray greenPng() {
    return test::solidPng(12, 8, Qt::green);
}

// The detail view, with every answer of its navigation veto recorded.
class WatchedDetail : public SearchDetagliVCor {
public:
    QList<QPair<QUrl, bool>> answers;
    std::optional<bool> mWKWebViewShouldStartLoadWithWebView(MyWKWebView* webView,
                                                             const QUrl& request) override {
        const auto answer = SearchDetagliVCor::mWKWebViewShouldStartLoadWithWebView(webView, request);
        answers.append({request, answer.value_or(true)});
        return answer;
    }
};

const QString kEvil = QStringLiteral("<html><body><script>document.title='pwned';"
                                     "window.displayContent=function(){document.title='stolen'};"
                                     "</script></body></html>");

} // namespace

class DetailNavigation : public QObject {
    Q_OBJECT
    QTemporaryDir mDir;
    std::shared_ptr<mdx::Pack> mPack;
    QStringList mAsked; // resource names the scheme asked the pack for

    void writeFile(const QString& name, const QByteArray& bytes) {
        QDir(mDir.path()).mkpath(QFileInfo(mDir.filePath(name)).path());
        QFile f(mDir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A detail view on its page, the search page's (false) or the floating panel's (true).
    std::unique_ptr<WatchedDetail> openDetail(bool exMode) {
        auto detail = std::make_unique<WatchedDetail>();
        detail->isEXMode = exMode;
        detail->resize(600, 500);
        detail->show();
        if (!detail->mWebView) return nullptr;
        QSignalSpy loaded(detail->mWebView.data(), &QWebEngineView::loadFinished);
        if (!loaded.wait(20000) || !loaded.last().at(0).toBool()) return nullptr;
        if (test::runScript(detail->mWebView->page(), "typeof displayContent").toString() !=
            QLatin1String("function"))
            return nullptr;
        return detail;
    }

    static void showEntry(SearchDetagliVCor* detail, const QString& html) {
        const QString list =
            QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact));
        test::runScript(detail->mWebView->page(), "displayContent(" + list + "); true");
    }

    // The page is still the detail page with its own script and the shown entry.
    static bool onOwnPage(SearchDetagliVCor* detail) {
        if (detail->mWebView->url() != PageSchemes::urlForLocalPage(SearchDetagliVCor::kPagePath))
            return false;
        return test::runScript(detail->mWebView->page(),
                               "document.title !== 'pwned' && document.title !== 'stolen' && "
                               "String(window.displayContent).indexOf('getElementById(\"content\")') >= 0 && "
                               "document.getElementById('shown') !== null")
            .toBool();
    }

private slots:
    void initTestCase() {
        test::freshDefaults();
        QVERIFY(mDir.isValid());
        // A pack in the shared packs folder, its own files beside it, and what else lies there.
        mdx::MdxWriterOptions o;
        o.title = QStringLiteral("Garzanti");
        QString error;
        QVERIFY2(mdx::MdxWriter::writeFile(mDir.filePath("Garzanti.mdx"), {{"casa", "<p>casa</p>", {}}}, o,
                                           &error),
                 qPrintable(error));
        writeFile("Garzanti.css", ".packStyled { color: rgb(1, 2, 3); }");
        writeFile("Garzanti/img/a.png", greenPng());
        writeFile("Garzanti/evil.html", kEvil.toUtf8());
        writeFile("Garzanti/evil.png", kEvil.toUtf8()); // a page under a picture's name
        writeFile("Garzanti/evil.css", "\n<!DOCTYPE html>" + kEvil.toUtf8());
        writeFile("Altro.css", ".secret { color: red; }"); // another pack's file in the same folder
        writeFile("notes.css", ".secret { color: red; }");
        mPack = mdx::Pack::open(mDir.filePath("Garzanti.mdx"), &error);
        QVERIFY2(mPack, qPrintable(error));
        MddSchemeHandler::shared().setResourceProvider(
            [this](const QString& name, const QString& dizio) -> std::optional<QByteArray> {
                mAsked << name;
                if (dizio != QLatin1String("Garzanti")) return std::nullopt;
                return mPack->resource(name);
            });
    }
    void cleanupTestCase() { MddSchemeHandler::shared().setResourceProvider({}); }

    void entryCannotLeaveThePage_data() {
        QTest::addColumn<bool>("exMode");
        QTest::addColumn<QString>("html");   // the entry as the pack has it
        QTest::addColumn<QString>("action"); // script run after it is shown, if any
        const QString click = QStringLiteral("document.getElementById('go').click()");
        const QList<QPair<QString, QPair<QString, QString>>> attacks = {
            {"refresh to a page beside the pack",
             {"<meta http-equiv=\"refresh\" content=\"0;url=lumi-mdd://pack/Garzanti/Garzanti/evil.html\">",
              ""}},
            {"refresh to a page named a picture",
             {"<meta http-equiv=\"refresh\" content=\"0;url=lumi-mdd://pack/Garzanti/Garzanti/evil.png\">",
              ""}},
            {"refresh to the web",
             {"<meta http-equiv=\"refresh\" content=\"0;url=https://example.invalid/\">", ""}},
            {"sound link to a page", {"<a id=\"go\" href=\"sound://Garzanti/evil.html\">▶</a>", click}},
            {"link to a file beside the pack",
             {"<a id=\"go\" href=\"lumi-mdd://pack/Garzanti/Garzanti.css\">s</a>", click}},
            {"link to a new window",
             {"<a id=\"go\" target=\"_blank\" href=\"lumi-mdd://pack/Garzanti/Garzanti/img/a.png\">w</a>",
              click}},
            {"form",
             {"<form id=\"f\" action=\"https://example.invalid/\"><input name=q value=1></form>",
              "document.getElementById('f').submit()"}},
        };
        // The floating panel shows entries in the same view: a few of the same attacks there.
        const QStringList inPanel = {"refresh to a page beside the pack", "sound link to a page",
                                     "link to a new window"};
        for (bool exMode : {false, true})
            for (const auto& [name, attack] : attacks)
                if (!exMode || inPanel.contains(name))
                    QTest::newRow(qPrintable(
                        (exMode ? QStringLiteral("panel, ") : QStringLiteral("search page, ")) + name))
                        << exMode << attack.first << attack.second;
    }
    void entryCannotLeaveThePage() {
        QFETCH(bool, exMode);
        QFETCH(QString, html);
        QFETCH(QString, action);
        auto detail = openDetail(exMode);
        QVERIFY(detail);
        const qsizetype before = detail->answers.size();
        // Violations of the page's policy (a form's target) count as an answer as well.
        test::runScript(detail->mWebView->page(),
                        "window.__blocked = 0; document.addEventListener("
                        "'securitypolicyviolation', function () { window.__blocked++; }); true");
        showEntry(detail.get(),
                  MddSchemeHandler::rewriteResourceLinks(html + "<b id='shown'>casa</b>", "Garzanti"));
        if (!action.isEmpty()) test::runScript(detail->mWebView->page(), action + "; true");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return detail->answers.size() > before ||
                                test::runScript(detail->mWebView->page(), "window.__blocked > 0").toBool();
                     },
                     20000),
                 "the navigation never came to the view");
        for (qsizetype i = before; i < detail->answers.size(); ++i)
            QVERIFY2(!detail->answers[i].second,
                     qPrintable("let through: " + detail->answers[i].first.toString()));
        QTest::qWait(200); // a load that had been let through would be under way by now
        QVERIFY(onOwnPage(detail.get()));
    }

    // Frames and embedded objects are refused by the page's policy, which governs the pack
    // scheme as well: nothing is asked of the pack for them.
    void entryFramesDoNotLoad() {
        auto detail = openDetail(false);
        QVERIFY(detail);
        mAsked.clear();
        test::runScript(detail->mWebView->page(),
                        "window.__blocked = 0; document.addEventListener("
                        "'securitypolicyviolation', function () { window.__blocked++; }); true");
        const QString picture = "lumi-mdd://pack/Garzanti/Garzanti/img/a.png";
        showEntry(detail.get(), "<iframe src='" + picture + "'></iframe><object data='" + picture +
                                    "'></object><embed src='" + picture + "'><b id='shown'>casa</b>");
        QTRY_VERIFY_WITH_TIMEOUT(test::runScript(detail->mWebView->page(), "window.__blocked >= 3").toBool(),
                                 20000);
        QVERIFY(!mAsked.contains(QStringLiteral("Garzanti/img/a.png")));
        QVERIFY(onOwnPage(detail.get()));
    }

    // The pack's own style sheet and picture beside it still reach the entry.
    void packResourcesStillShow() {
        auto detail = openDetail(true);
        QVERIFY(detail);
        showEntry(detail.get(),
                  MddSchemeHandler::rewriteResourceLinks(
                      "<link rel='stylesheet' href='Garzanti.css'><p class='packStyled' id='shown'>casa</p>"
                      "<img id='pic' src='Garzanti/img/a.png'>",
                      "Garzanti"));
        QTRY_VERIFY_WITH_TIMEOUT(
            test::runScript(detail->mWebView->page(), "document.getElementById('pic').naturalWidth === 12")
                .toBool(),
            20000);
        QTRY_COMPARE_WITH_TIMEOUT(test::runScript(detail->mWebView->page(),
                                                  "getComputedStyle(document.getElementById('shown')).color")
                                      .toString(),
                                  QStringLiteral("rgb(1, 2, 3)"), 20000);
    }

    // What the scheme answers to a view of the same profile that has no veto of its own: only
    // resources, never a document; never another pack's file from the shared folder.
    void schemeServesOnlyResources_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("contentType"); // empty: refused
        QTest::newRow("own style sheet") << "Garzanti.css"
                                         << "text/css";
        QTest::newRow("own picture") << "Garzanti/img/a.png"
                                     << "image/png";
        QTest::newRow("page beside the pack") << "Garzanti/evil.html"
                                              << "";
        QTest::newRow("page named a picture") << "Garzanti/evil.png"
                                              << "";
        QTest::newRow("page named a style sheet") << "Garzanti/evil.css"
                                                  << "";
        QTest::newRow("another pack's file") << "Altro.css"
                                             << "";
        QTest::newRow("a file of the shared folder") << "notes.css"
                                                     << "";
        QTest::newRow("the pack itself") << "Garzanti.mdx"
                                         << "";
    }
    void schemeServesOnlyResources() {
        QFETCH(QString, path);
        QFETCH(QString, contentType);
        MyWKWebView view;
        MddSchemeHandler::installOn(view.page()->profile());
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(MddSchemeHandler::resourceUrl("Garzanti", path)));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.last().at(0).toBool(), !contentType.isEmpty());
        if (contentType.isEmpty()) {
            QVERIFY(test::runScript(view.page(), "document.title").toString() != QLatin1String("pwned"));
            return;
        }
        QCOMPARE(test::runScript(view.page(), "document.contentType").toString(), contentType);
    }
};

LUMI_PACK_PAGE_TEST_MAIN(DetailNavigation)
#include "tst_detail_navigation.moc"
