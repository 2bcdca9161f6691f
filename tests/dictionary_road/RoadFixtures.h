// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures of the look-up road: an engine host that records call texts, a delegate that
// records answers, and a resource folder of its own.
#include "dictionary/MdxEngineHost.h"
#include "dictionary/MdxFileManager.h"
#include "dictionary/MdxParser.h"
#include "dictionary/SearchController.h"
#include "lookup/SearchDetagliVCor.h"
#include "lookup/SearchVCor.h"
#include "support/FreshDefaults.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"

#include <QCoreApplication>
#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

namespace lumi::test {

// Replaces the engine behind MdxParser with a recorder and drives a search page by hand, so that a
// test decides when an answer arrives and what it holds. RoadHarness resets the shared settings,
// parser and controller, builds the views and installs the fake host. Typed text then goes through
// the list to the controller, engine calls land in FakeEngineHost::calls with their request ids,
// and reply() sends a message back under such an id. Call setUp() before anything else and
// tearDown() after each test, because the singletons outlive the harness.
class FakeEngineHost : public MdxEngineHost {
    Q_OBJECT
public:
    using MdxEngineHost::MdxEngineHost;
    QList<QPair<qint64, QString>> calls;
    void evaluateCallText(qint64 requestId, const QString& callText) override {
        calls.append({requestId, callText});
    }
    // Wraps the answer in an object with "name" and "contents"; post() sends its body as it is,
    // for messages of another shape.
    void reply(qint64 requestId, const QString& name, const QJsonValue& contents) {
        emit scriptMessage(requestId, QJsonObject{{"name", name}, {"contents", contents}});
    }
    void post(qint64 requestId, const QJsonValue& body) { emit scriptMessage(requestId, body); }
    // Gives 0 when nothing has been called yet, so a reply built from it then carries request id
    // 0.
    qint64 lastId() const { return calls.isEmpty() ? 0 : calls.last().first; }
    QString lastText() const { return calls.isEmpty() ? QString() : calls.last().second; }
};

class RecordingDelegate : public QObject, public MdxParserDelegate {
    Q_OBJECT
public:
    struct Got {
        MdxParser::MdxParserEvents event;
        QJsonValue contents;
        qint64 requestId;
    };
    QList<Got> got;
    void handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents,
                              qint64 requestId) override {
        got.append({event, contents, requestId});
    }
};

// All five keys are present even for empty arguments: an empty string is stored as such and does
// not drop its key.
inline QJsonObject record(const QString& dizio, const QString& searching, const QString& index,
                          const QString& mean, const QString& mainpart) {
    return QJsonObject{{"dizio_name", dizio},
                       {"searching", searching},
                       {"result_index", index},
                       {"result_mean", mean},
                       {"result_mainpart", mainpart}};
}

// Makes the missing parent folders first. A file that already exists is cut down to the single
// byte "x", so its former contents are lost.
inline bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("x");
    return true;
}

// A search page with its list and detail view, an engine host that records calls, fresh
// preferences and a fresh controller; alerts are answered and counted.
struct RoadHarness {
    std::unique_ptr<SearchVCor> list;
    std::unique_ptr<SearchDetagliVCor> detail;
    std::unique_ptr<SearchDetagliVCor> panel; // the floating panel's detail view
    // Stays null until setUp() runs with withHost; makeReady() and callsOf() dereference it, so
    // they need the fake host.
    FakeEngineHost* host = nullptr;
    QStringList alerts;

    // Pass withHost as false to leave the parser without the fake, for a test that starts the real
    // engine itself. The resets come before the views are built, so the views meet fresh
    // singletons.
    void setUp(const QString& language, bool legacy, bool withHost = true) {
        freshDefaults();
        Settings::resetForTests();
        Settings::setMPreferredLanguage(language);
        Settings::setLegacySearchWithLegacy(legacy);
        ServerInfo::resetForTests();
        MdxFileManager::resetForTests();
        MdxParser::resetForTests();
        SearchController::resetForTests();
        // With manual ticks the debounce moves on by the safeEnterFrame() calls in type(), not by
        // elapsed time.
        SearchController::setManualTicksForTests(true);
        alerts.clear();
        // Answering with the first button keeps a dialog from blocking the test. The lambda holds
        // this harness, so tearDown() takes it out again.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            alerts.append(spec.messageText);
            return Alert::kFirstButton;
        });
        list = std::make_unique<SearchVCor>();
        detail = std::make_unique<SearchDetagliVCor>();
        panel = std::make_unique<SearchDetagliVCor>();
        // The list borrows the detail view, which the harness owns. The panel is not tied to the
        // list; a test hands it to the controller as the context of a search.
        list->mSearchDetagliVCor = detail.get();
        if (withHost) {
            host = new FakeEngineHost;
            MdxParser::shared().setEngineHost(host);
        }
        SearchController::shared(); // made by the list, which connects to its signals
    }
    void tearDown() {
        MdxParser::resetForTests();
        SearchController::resetForTests();
        panel.reset();
        detail.reset();
        list.reset();
        Alert::setPresenterForTests({});
    }
    SearchController& c() { return SearchController::shared(); }
    void makeReady() {
        // The reload must issue its engine call before returning, since the next line answers
        // whichever call was recorded last.
        MdxParser::shared().refetchMdxFilesThenReload();
        host->reply(host->lastId(), "mdxMakeObjectCallBack", QJsonArray{});
    }
    // Types a text and lets the debounce run out.
    void type(const QString& text) {
        list->ChangeEditingWithSearchingText(text);
        while (c().isBuffering())
            c().safeEnterFrame();
    }
    // The engine calls whose text begins with the function name.
    QList<QPair<qint64, QString>> callsOf(const QString& function) const {
        QList<QPair<qint64, QString>> found;
        // The added "(" keeps longer names out: "find" matches "find(1)" but not "findAll(1)".
        // Matches stay in call order.
        for (const auto& call : host->calls)
            if (call.second.startsWith(function + "(")) found.append(call);
        return found;
    }
    static void settle() {
        // Handling one event can post another, hence several passes. The number is fixed, so this
        // does not wait for timers that are due later.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QStringList shownIndexes() const {
        QStringList out;
        for (const auto& r : list->results)
            out.append(r.result_index.value_or("<none>"));
        return out;
    }
};

} // namespace lumi::test
