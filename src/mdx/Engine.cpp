// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/Engine.h"
#include "mdx/MdxLog.h"

#include "mdx/EngineCore.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumi::mdx {

// Works dictionary calls one after another on its own thread and hands results back as events on
// the thread this object lives in. call() queues a closure to mWorker, the closure asks mCore, and
// answer() queues the signal back. Both sides share mSearchGeneration: a newer search raises it,
// and a full-text search that finds its own number out of date gives up. The ready event is queued
// too, so a receiver connected right after construction still gets it.
Engine::Engine(QObject* parent)
    : QObject(parent), mCore(std::make_shared<EngineCore>()),
      mSearchGeneration(std::make_shared<std::atomic<quint64>>(0)) {
    mThread.setObjectName(QStringLiteral("mdx-engine"));
    mWorker = new QObject;
    mWorker->moveToThread(&mThread);
    connect(&mThread, &QThread::finished, mWorker, &QObject::deleteLater);
    mThread.start();
    QMetaObject::invokeMethod(
        this, [this] { emit event(0, QStringLiteral("mdxDocumentReadyCallBack"), QJsonArray()); },
        Qt::QueuedConnection);
}

Engine::~Engine() {
    ++*mSearchGeneration; // a running full-text search stops
    mThread.quit();
    // The closures call answer() on this object, so the thread has to be over before the members
    // go.
    mThread.wait();
}

QStringList Engine::functionNames() {
    return {QStringLiteral("mdxMakeObject"),    QStringLiteral("mdxSearchNormal"),
            QStringLiteral("mdxSearchRoot"),    QStringLiteral("mdxSearchAll"),
            QStringLiteral("mdxFetchMainpart"), QStringLiteral("mdxFetchWordShell")};
}

void Engine::answer(qint64 requestId, const QString& eventName, const QJsonValue& contents) {
    QMetaObject::invokeMethod(
        this, [this, requestId, eventName, contents] { emit event(requestId, eventName, contents); },
        Qt::QueuedConnection);
}

void Engine::call(qint64 requestId, const QString& functionName, const QJsonValue& argument) {
    if (!functionNames().contains(functionName)) {
        qCWarning(lcMdx).noquote() << "unknown engine function" << functionName;
        return;
    }
    const bool search =
        functionName.startsWith(QLatin1String("mdxSearch")) || functionName == "mdxMakeObject";
    // Plain searches and mdxMakeObject raise the number too: if mdxSearchAll got 5 and an
    // mdxSearchNormal follows, the counter is 6 and the full-text answer is given up, even if its
    // turn has not come yet.
    const quint64 generation = search ? ++*mSearchGeneration : mSearchGeneration->load();
    const QString eventName = functionName + QStringLiteral("CallBack");
    auto core = mCore;
    auto counter = mSearchGeneration;
    QMetaObject::invokeMethod(
        mWorker,
        [this, core, counter, generation, requestId, functionName, eventName, argument] {
            QJsonArray contents;
            const QString text = argument.isString() ? argument.toString() : QString();
            if (functionName == QLatin1String("mdxMakeObject")) {
                QJsonObject object = argument.toObject();
                // Text that is not a JSON object gives an empty one, so makeObject() still runs
                // and the call still gets its event.
                if (argument.isString()) object = QJsonDocument::fromJson(text.toUtf8()).object();
                contents = core->makeObject(object);
            } else if (functionName == QLatin1String("mdxSearchNormal")) {
                contents = core->searchNormal(text);
            } else if (functionName == QLatin1String("mdxSearchRoot")) {
                contents = core->searchRoot(text);
            } else if (functionName == QLatin1String("mdxSearchAll")) {
                auto found =
                    core->searchAll(text, [counter, generation] { return counter->load() != generation; });
                if (!found) return; // a newer search took over: no answer
                contents = *found;
            } else {
                // Both fetch functions end up here; a null argument has become an empty text by
                // now.
                contents = core->fetchMainpart(text);
            }
            answer(requestId, eventName, contents);
        },
        Qt::QueuedConnection);
}

std::optional<QByteArray> Engine::resource(const QString& name, const QString& dizioName) const {
    return mCore->resource(name, dizioName);
}

} // namespace lumi::mdx
