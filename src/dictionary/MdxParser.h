// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one bridge to the dictionary engine: it makes the engine object from the ordered packs
// of the study language, turns a look-up into a call text, and hands each answer to the one who
// made that call (every call has its request id, which the engine echoes).
#include "dictionary/MdxEngineHost.h"
#include "dictionary/ResultModel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace lumi {

class MdxParserDelegate;

class MdxParser : public QObject {
    Q_OBJECT
public:
    using ResultModel = lumi::ResultModel;

    // The engine's functions; the raw value is the name.
    enum class MdxParserFunction {
        mdxMakeObject,
        mdxSearchNormal,
        mdxSearchRoot,
        mdxSearchAll,
        mdxFetchMainpart,
        mdxFetchWordShell
    };
    // The names of the engine's messages.
    enum class MdxParserEvents {
        mdxDocumentReadyCallBack,
        mdxMakeObjectCallBack,
        mdxSearchNormalCallBack,
        mdxSearchRootCallBack,
        mdxSearchAllCallBack,
        mdxFetchMainpartCallBack,
        mdxFetchWordShellCallBack,
    };
    static QString rawValue(MdxParserFunction function);
    static QString rawValue(MdxParserEvents event);
    static std::optional<MdxParserEvents> eventFromRawValue(const QString& name);

    static MdxParser& shared();
    // Tests: forget the instance (and its host).
    static void resetForTests();

    // Makes the engine host once and lets the engine start.
    void initWebViewThenInitMdxObject();
    // Tests and start-up: put a host in place (the bridge owns it from then on).
    void setEngineHost(MdxEngineHost* host);
    MdxEngineHost* engineHost() const { return mEngineHost.data(); }
    bool hasEngine() const { return !mEngineHost.isNull(); }

    bool isMdxReady() const { return mIsMdxReady; }

    // Makes the engine object again from the current language's packs.
    void refetchMdxFilesThenReload();
    // The engine object for the current language: {"language", "filepath", "options"}.
    static QJsonObject makeEngineObject();

    // Sends one call; the answer goes to the delegate (none: nobody). The request id of the
    // call, 0 when there is no engine to send it to.
    qint64 callEngineFunction(MdxParserFunction function, const std::optional<QString>& text,
                              MdxParserDelegate* delegate);
    qint64 callEngineFunctionWithObject(MdxParserFunction function, const QJsonObject& object,
                                        MdxParserDelegate* delegate);
    // "name(\"text\");" with line breaks as "<br>", quotes and backslashes escaped; "name();".
    static QString makeCallText(MdxParserFunction function, const std::optional<QString>& text);

    // One record per item, in order.
    static QList<ResultModel> makeResultModels(const QJsonArray& contents);

    // One message of the engine (the host's signal lands here).
    void handleScriptMessage(qint64 requestId, const QJsonValue& body);

    // Tests: the calls still waiting for their answer.
    int pendingCallCount() const { return int(mPending.size()); }

    // The delegate of the look-up road (the look-up controller installs itself): told of every
    // engine message and of the engine becoming ready. Each answer still goes to the delegate of
    // the call it answers. A delegate that is a QObject is dropped when it is destroyed.
    void setMdxParserDelegate(MdxParserDelegate* delegate);
    MdxParserDelegate* mdxParserDelegate() const;

private:
    explicit MdxParser(QObject* parent = nullptr);
    qint64 send(MdxParserFunction function, const QString& callText, MdxParserDelegate* delegate);

    struct Pending {
        MdxParserFunction function;
        MdxParserDelegate* delegate = nullptr;
        QPointer<QObject> guard; // the delegate as an object, so a destroyed view is never called
        bool guarded = false;
    };

    MdxParserDelegate* mMdxParserDelegate = nullptr;
    QPointer<QObject> mMdxParserDelegateGuard;
    bool mMdxParserDelegateGuarded = false;
    QPointer<MdxEngineHost> mEngineHost;
    bool mIsMdxReady = false;
    qint64 mNextRequestId = 1;
    qint64 mMakeObjectRequestId = 0;
    QHash<qint64, Pending> mPending;
};

// The receivers of engine answers: the look-up controller and the word detail view.
class MdxParserDelegate {
public:
    virtual ~MdxParserDelegate() = default;
    // The event and its contents exactly as the engine sent them, with the request id of the
    // call they answer.
    virtual void handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents,
                                      qint64 requestId) = 0;
    // For the bridge's own delegate only: a message of the engine arrived (before it is read).
    virtual void mdxParserDidReceiveMessage() {}
    // For the bridge's own delegate only: the engine object for the current packs is ready.
    virtual void mdxParserDidBecomeReady() {}
};

} // namespace lumi
