// SPDX-License-Identifier: GPL-3.0-or-later
// The detail page in the web engine: a rendered entry shown through displayContent, its pack's
// picture served through the lumi-mdd scheme, the caught headword shown as text, font options
// and the clearing call. LUMI_DETAIL_SCREENSHOT=<file.png> saves what the view shows.
#include "../web/WebTestTools.h"
#include "lookup/SearchDetagliRenderer.h"
#include "platform/Bundle.h"
#include "support/TestHome.h"
#include "web/MddSchemeHandler.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QtTest>

using namespace lumi;

namespace {

// Serves the resource folder's pages the way the program's local-page scheme does.
class TestPageHandler : public QWebEngineUrlSchemeHandler {
public:
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* file = new QFile(
            platform::Bundle::resourcePath() + "/LumivocareWebPage" + job->requestUrl().path(), job);
        if (!file->open(QIODevice::ReadOnly)) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        // The type is text/html whatever the file's extension.
        job->reply("text/html", file);
    }
};

// The width of 40 is what the entry test waits for in naturalWidth, so the two must change
// together.
QByteArray redSquarePng() {
    return test::solidPng(40, 30, Qt::red);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one view and one loaded
// page. What a test leaves on the page is what the next one starts from.
class TestDetailPage : public QObject {
    Q_OBJECT
    QWebEngineView* mView = nullptr;

private slots:
    void initTestCase() {
        // The provider answers two names of one dictionary and nothing else, so a resource link
        // rewritten with another dictionary's name gets no bytes.
        MddSchemeHandler::shared().setResourceProvider(
            [](const QString& name, const QString& dizio) -> std::optional<QByteArray> {
                if (dizio == QStringLiteral("意汉词典") && name == QStringLiteral("img/casa.png"))
                    return redSquarePng();
                if (dizio == QStringLiteral("意汉词典") && name == QStringLiteral("style.css"))
                    return QByteArrayLiteral(".packStyled { color: rgb(1, 2, 3); }");
                return std::nullopt;
            });
        mView = new QWebEngineView();
        // Both scheme handlers go on the view's own profile before the load, since the page itself
        // comes through testpage and its pictures through the pack scheme.
        MddSchemeHandler::installOn(mView->page()->profile());
        mView->page()->profile()->installUrlSchemeHandler("testpage", new TestPageHandler());
        mView->resize(720, 640);
        mView->show();
        // The spy is made before the load starts, so the signal cannot be missed.
        QSignalSpy loaded(mView, &QWebEngineView::loadFinished);
        mView->load(QUrl(QStringLiteral("testpage://app/SearchDetail/index.html")));
        QVERIFY(loaded.wait(30000));
        QVERIFY(loaded.first().first().toBool());
    }
    // The view has no parent, and it has to go while the application object still exists.
    void cleanupTestCase() { delete mView; }

    void showsARenderedEntryWithItsPackPicture() {
        WordShell::oneword word;
        word.keys = QStringList{QStringLiteral("房子"), QStringLiteral("家")};
        WordShell::oneproperty property;
        property.property_key = QStringLiteral("s.f.");
        property.means = QList<WordShell::onemean>{
            {QStringLiteral("房子，住宅"),
             QList<WordShell::onefrase>{{QStringLiteral("una casa di campagna"), QStringLiteral("乡间别墅")},
                                        {QStringLiteral("cercare casa"), QStringLiteral("找房子")}}},
            {QStringLiteral("家，家庭"),
             QList<WordShell::onefrase>{{QStringLiteral("tornare a casa"), QStringLiteral("回家")}}}};
        word.propertys = QList<WordShell::oneproperty>{property};
        word.preferred_raw_value = QString();
        // The links are tied to the dictionary named here, not to the result that carries them:
        // this HTML is shown under the other dictionary's name below, yet the provider is still
        // asked for the first one's img/casa.png and style.css.
        const QString picture = MddSchemeHandler::rewriteResourceLinks(
            QStringLiteral("<link rel='stylesheet' href='style.css'><p class='packStyled'>图 <img id='pic' "
                           "src='img/casa.png'></p>"),
            QStringLiteral("意汉词典"));
        QList<ResultModel> results;
        ResultModel main;
        main.dizio_name = QStringLiteral("意汉词典");
        main.result_index = QStringLiteral("casa");
        main.result_mainpart = QStringLiteral("[I.] s.f.<br>(1) 房子");
        ResultModel other = main;
        other.dizio_name = QStringLiteral("《意大利语同义词辨析》");
        other.result_mainpart = picture;
        results << main << other;
        // The lookup returns the same word for whatever it is asked. The headword carries a script
        // element and the note a line break, to see how each is written into the page.
        auto page = SearchDetagliRenderer::fullRenderHTML(
            QStringLiteral("casa <script>window.pwned=1</script>"), QString(), results,
            QStringLiteral("我的笔记：\n记得阴性"), QStringLiteral("意汉词典"),
            [&](const QString&, const QString&) { return word; });
        auto script = SearchDetagliRenderer::makeDisplayContentScript(page.html);
        QVERIFY(script);
        test::runScript(mView->page(), *script);

        // Getting the tags back through textContent means they were escaped; parsed as markup,
        // they would not be in the text with their angle brackets.
        QCOMPARE(
            test::runScript(mView->page(), "document.getElementById('theIndice').textContent").toString(),
            QStringLiteral("casa <script>window.pwned=1</script>"));
        QCOMPARE(test::runScript(mView->page(), "typeof window.pwned").toString(),
                 QStringLiteral("undefined"));
        QCOMPARE(test::runScript(mView->page(), "document.getElementById('theKeys').textContent").toString(),
                 QStringLiteral("房子, 家"));
        // Read as innerHTML, because textContent would drop the br that the note's line break
        // became.
        QCOMPARE(test::runScript(mView->page(), "document.getElementById('appuntoDiv').innerHTML").toString(),
                 QStringLiteral("我的笔记：<br>记得阴性"));
        // The picture and the style sheet arrive after displayContent has returned, so both are
        // polled. naturalWidth stays 0 until the picture is decoded.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return test::runScript(mView->page(), "document.getElementById('pic').naturalWidth")
                           .toInt() == 40;
            },
            20000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return test::runScript(mView->page(),
                                       "getComputedStyle(document.querySelector('.packStyled')).color")
                           .toString() == QStringLiteral("rgb(1, 2, 3)");
            },
            20000));

        // A block's caption folds it.
        test::runScript(mView->page(), "document.querySelector('#main .functionButton').click()");
        QCOMPARE(test::runScript(mView->page(),
                                 "getComputedStyle(document.getElementById('italian_main')).display")
                     .toString(),
                 QStringLiteral("none"));
        // The second click unfolds the block again, before any screenshot is taken.
        test::runScript(mView->page(), "document.querySelector('#main .functionButton').click()");

        const QString shot = qEnvironmentVariable("LUMI_DETAIL_SCREENSHOT");
        if (!shot.isEmpty()) {
            // Gives the view time to paint, as grab takes only what is already drawn.
            QTest::qWait(500);
            QVERIFY(mView->grab().save(shot));
        }
    }

    // clickFontOptions is a toggle: the first call opens the panel and the last one closes it. A
    // button's data-size becomes the body's font size in pixels, so 20 gives 20px.
    void fontOptionsChangeTheSize() {
        test::runScript(mView->page(), "clickFontOptions()");
        QCOMPARE(
            test::runScript(mView->page(), "getComputedStyle(document.getElementById('fontOptions')).display")
                .toString(),
            QStringLiteral("block"));
        test::runScript(mView->page(),
                        "document.querySelector('#fontOptions button[data-size=\"20\"]').click()");
        QCOMPARE(test::runScript(mView->page(), "getComputedStyle(document.body).fontSize").toString(),
                 QStringLiteral("20px"));
        test::runScript(mView->page(),
                        "document.querySelector('#fontOptions button[data-size=\"15\"]').click()");
        test::runScript(mView->page(), "clickFontOptions()");
    }

    // An empty list is a valid call that leaves the content element with no markup. It runs last,
    // as it removes the entry shown earlier.
    void emptyListClearsThePage() {
        test::runScript(mView->page(), "displayContent([]);");
        QCOMPARE(test::runScript(mView->page(), "document.getElementById('content').innerHTML").toString(),
                 QString());
    }
};

// Custom schemes must be registered before the application object is created, so both
// registrations come first; the handlers are attached later, in initTestCase.
int main(int argc, char** argv) {
    lumi::test::installTestHome();
    MddSchemeHandler::registerScheme();
    QWebEngineUrlScheme page("testpage");
    page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    page.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(page);
    QApplication app(argc, argv);
    TestDetailPage tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_detail_page.moc"
