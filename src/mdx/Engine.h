// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The native dictionary engine: it answers the engine page's calls with the page's events.
//
// Usage (from the main thread):
//
//     lumi::mdx::Engine engine;
//     QObject::connect(&engine, &lumi::mdx::Engine::event,
//                      [](qint64 requestId, const QString& eventName, const QJsonValue& contents) { … });
//     engine.call(1, "mdxMakeObject", QJsonObject{{"language", "it"},
//                                                 {"filepath", QJsonArray{"file:///…/a.mdx", "/tmp/b.mdx"}},
//                                                 {"options", QJsonArray{QJsonObject{{"title", "a.mdx"},
//                                                                                    {"for-index", true},
//                                                                                    {"for-mainpart", true}},
//                                                                                    …}}});
//     engine.call(2, "mdxSearchNormal", "casa");
//
// Calls and their events ("contents" is always a JSON array):
//
//   (none, once after construction)  "mdxDocumentReadyCallBack"   request id 0, []
//   "mdxMakeObject"  engine object   "mdxMakeObjectCallBack"      [{"dizio_name", "filepath"}] of the packs
//   opened "mdxSearchNormal"   text         "mdxSearchNormalCallBack"    result records "mdxSearchRoot" text
//   "mdxSearchRootCallBack"      result records "mdxSearchAll"      text         "mdxSearchAllCallBack"
//   result records "mdxFetchMainpart"  headword     "mdxFetchMainpartCallBack"   result records
//   "mdxFetchWordShell" text or null "mdxFetchWordShellCallBack"  result records, [] without a text
//
// A result record is an object with the texts "dizio_name", "searching", "result_index",
// "result_mean" and "result_mainpart", all set; at most 200 records an answer.
//
// Every call is worked on the engine's own thread, in the order of the calls, and its event is
// emitted on the thread the engine lives in (the main thread), carrying the call's request id.
// Every call gets exactly one event (an empty array when the argument is unusable), except a
// full-text search ("mdxSearchAll") that a newer search or "mdxMakeObject" cancelled: it gets
// none. An unknown function name gets no event either (a console line says so).
//
// The engine object's "filepath" items are file URL texts ("file://…", percent-encoded) or plain
// paths; each is paired with the "options" entry whose "title" is its file name or the end of its
// path, e.g. "packs/WordNet-English.mdx" ("for-index" and "for-mainpart"; both true without one).
//
// resource() answers the bytes of a pack's resource (MDD volumes, or a file next to the pack);
// it may be called from any thread, for example by a URL scheme handler.
#include <QJsonValue>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace lumi::mdx {

class EngineCore;

class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    void call(qint64 requestId, const QString& functionName, const QJsonValue& argument);

    // The bytes of a resource ("img/a.png", "\img\a.png", "sound.mp3") of the pack titled
    // dizioName ("dizio_name" of a record), or of the first pack that has it when dizioName is empty.
    std::optional<QByteArray> resource(const QString& name, const QString& dizioName = QString()) const;

    static QStringList functionNames();

signals:
    void event(qint64 requestId, const QString& eventName, const QJsonValue& contents);

private:
    void answer(qint64 requestId, const QString& eventName, const QJsonValue& contents);

    std::shared_ptr<EngineCore> mCore;
    QThread mThread;
    QObject* mWorker = nullptr;
    std::shared_ptr<std::atomic<quint64>> mSearchGeneration;
};

} // namespace lumi::mdx
