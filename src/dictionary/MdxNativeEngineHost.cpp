// SPDX-License-Identifier: GPL-3.0-or-later
// The engine host over the native engine of src/mdx: call texts are taken apart and handed to
// the engine with their request ids; its events come back as script messages.
#include "dictionary/DictionaryLog.h"
#include "dictionary/MdxEngineHost.h"

#include "mdx/Engine.h"
#include "web/MddSchemeHandler.h"

#include <QDebug>
#include <QJsonObject>

namespace lumi {

namespace {

class NativeMdxEngineHost : public MdxEngineHost {
public:
    explicit NativeMdxEngineHost(QObject* parent) : MdxEngineHost(parent), mEngine(new mdx::Engine(this)) {
        connect(mEngine, &mdx::Engine::event, this,
                [this](qint64 requestId, const QString& eventName, const QJsonValue& contents) {
                    emit scriptMessage(requestId, QJsonObject{{"name", eventName}, {"contents", contents}});
                });
        // Entries take their pictures, styles and sounds from their packs through this engine.
        mdx::Engine* engine = mEngine;
        MddSchemeHandler::shared().setResourceProvider(
            [engine](const QString& name, const QString& dizioName) {
                return engine->resource(name, dizioName);
            });
    }
    ~NativeMdxEngineHost() override { MddSchemeHandler::shared().setResourceProvider({}); }

    void evaluateCallText(qint64 requestId, const QString& callText) override {
        const auto call = parseMdxCallText(callText);
        if (!call) {
            qCWarning(lcDictionary).noquote() << "a call text that is not a call:" << callText.left(80);
            return;
        }
        mEngine->call(requestId, call->function, call->argument);
    }

private:
    mdx::Engine* mEngine;
};

} // namespace

MdxEngineHost* makeNativeMdxEngineHost(QObject* parent) {
    return new NativeMdxEngineHost(parent);
}

} // namespace lumi
