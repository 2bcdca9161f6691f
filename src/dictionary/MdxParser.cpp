// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/MdxParser.h"
#include "dictionary/DictionaryLog.h"

#include "dictionary/MdxEngineHost.h"
#include "dictionary/MdxFileManager.h"
#include "tools/Extensions.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QDebug>
#include <QUrl>

namespace lumi {

namespace {

// Carries look-ups to the dictionary engine as call texts and brings each answer back to its
// caller. The engine's document-ready message starts refetchMdxFilesThenReload, which sends the
// packs of the study language in one mdxMakeObject call; the reply to that call sets the ready
// flag. Look-ups pass through send, which numbers them and files their receiver in mPending, and
// return through handleScriptMessage, which takes the receiver out again. Nothing can be sent
// before a host is set.
MdxParser*& sharedSlot() {
    static MdxParser* instance = nullptr;
    return instance;
}

const QList<MdxParser::MdxParserEvents>& allEvents() {
    using E = MdxParser::MdxParserEvents;
    // Has to list each enumerator: eventFromRawValue searches only this list, so an event left out
    // here would be dropped by handleScriptMessage as unknown.
    static const QList<E> events{E::mdxDocumentReadyCallBack, E::mdxMakeObjectCallBack,
                                 E::mdxSearchNormalCallBack,  E::mdxSearchRootCallBack,
                                 E::mdxSearchAllCallBack,     E::mdxFetchMainpartCallBack,
                                 E::mdxFetchWordShellCallBack};
    return events;
}

// A missing key and a value that is not a string both give none, while an empty string stays a
// present text. Numbers are not converted.
std::optional<QString> textAt(const QJsonObject& item, const char* key) {
    const QJsonValue v = item.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// Tells send which calls make a waiting mdxSearchAll obsolete; the main part and word shell
// fetches leave it waiting.
bool isSearch(MdxParser::MdxParserFunction f) {
    using F = MdxParser::MdxParserFunction;
    return f == F::mdxSearchNormal || f == F::mdxSearchRoot || f == F::mdxSearchAll;
}

} // namespace

// The returned text becomes the function name at the head of the call text, so it must match the
// engine's own name exactly.
QString MdxParser::rawValue(MdxParserFunction function) {
    switch (function) {
    case MdxParserFunction::mdxMakeObject:
        return QStringLiteral("mdxMakeObject");
    case MdxParserFunction::mdxSearchNormal:
        return QStringLiteral("mdxSearchNormal");
    case MdxParserFunction::mdxSearchRoot:
        return QStringLiteral("mdxSearchRoot");
    case MdxParserFunction::mdxSearchAll:
        return QStringLiteral("mdxSearchAll");
    case MdxParserFunction::mdxFetchMainpart:
        return QStringLiteral("mdxFetchMainpart");
    case MdxParserFunction::mdxFetchWordShell:
        return QStringLiteral("mdxFetchWordShell");
    }
    return {};
}

QString MdxParser::rawValue(MdxParserEvents event) {
    switch (event) {
    case MdxParserEvents::mdxDocumentReadyCallBack:
        return QStringLiteral("mdxDocumentReadyCallBack");
    case MdxParserEvents::mdxMakeObjectCallBack:
        return QStringLiteral("mdxMakeObjectCallBack");
    case MdxParserEvents::mdxSearchNormalCallBack:
        return QStringLiteral("mdxSearchNormalCallBack");
    case MdxParserEvents::mdxSearchRootCallBack:
        return QStringLiteral("mdxSearchRootCallBack");
    case MdxParserEvents::mdxSearchAllCallBack:
        return QStringLiteral("mdxSearchAllCallBack");
    case MdxParserEvents::mdxFetchMainpartCallBack:
        return QStringLiteral("mdxFetchMainpartCallBack");
    case MdxParserEvents::mdxFetchWordShellCallBack:
        return QStringLiteral("mdxFetchWordShellCallBack");
    }
    return {};
}

std::optional<MdxParser::MdxParserEvents> MdxParser::eventFromRawValue(const QString& name) {
    for (MdxParserEvents e : allEvents())
        if (rawValue(e) == name) return e;
    return std::nullopt;
}

MdxParser::MdxParser(QObject* parent) : QObject(parent) {}

MdxParser& MdxParser::shared() {
    MdxParser*& slot = sharedSlot();
    if (!slot) slot = new MdxParser();
    return *slot;
}

void MdxParser::resetForTests() {
    MdxParser*& slot = sharedSlot();
    // The host goes with the instance, being its child; clearing the slot lets the next shared()
    // build a fresh one.
    delete slot;
    slot = nullptr;
}

void MdxParser::setMdxParserDelegate(MdxParserDelegate* delegate) {
    mMdxParserDelegate = delegate;
    // The delegate interface is not a QObject, so the cast finds out whether this receiver also is
    // one. The extra flag is needed because a null guard alone could mean either "never a QObject"
    // or "already destroyed".
    mMdxParserDelegateGuard = dynamic_cast<QObject*>(delegate);
    mMdxParserDelegateGuarded = !mMdxParserDelegateGuard.isNull();
}

MdxParserDelegate* MdxParser::mdxParserDelegate() const {
    if (mMdxParserDelegateGuarded && mMdxParserDelegateGuard.isNull()) return nullptr;
    return mMdxParserDelegate;
}

void MdxParser::setEngineHost(MdxEngineHost* host) {
    // Setting the same host again must stop here, or the host still in use would be scheduled for
    // deletion below.
    if (mEngineHost == host) return;
    if (mEngineHost) {
        // The old host lives on until the event loop deletes it; disconnecting first keeps its
        // late messages from reaching this bridge.
        mEngineHost->disconnect(this);
        mEngineHost->deleteLater();
    }
    mEngineHost = host;
    mIsMdxReady = false;
    // Calls still waiting on the old host are forgotten without telling their receivers. The id
    // counter runs on, so old ids are not reused.
    mPending.clear();
    if (!host) return;
    host->setParent(this);
    connect(host, &MdxEngineHost::scriptMessage, this, &MdxParser::handleScriptMessage);
}

void MdxParser::initWebViewThenInitMdxObject() {
    if (mEngineHost) return;
    setEngineHost(makeNativeMdxEngineHost(this));
}

QString MdxParser::makeCallText(MdxParserFunction function, const std::optional<QString>& text) {
    // No text and an empty text differ: the first gives name(); and the second name("");
    if (!text) return rawValue(function) + QStringLiteral("();");
    QString escaped;
    // Line breaks are replaced before the escaping loop, since a raw one would end the quoted
    // literal early. The text a"b\c, for example, is sent as "a\"b\\c".
    const QString broken = replacingNewlinesWithBreaks(*text);
    escaped.reserve(broken.size() + 8);
    for (const QChar c : broken) {
        if (c == u'"' || c == u'\\') escaped.append(u'\\');
        escaped.append(c);
    }
    return rawValue(function) + QStringLiteral("(\"") + escaped + QStringLiteral("\");");
}

qint64 MdxParser::send(MdxParserFunction function, const QString& callText, MdxParserDelegate* delegate) {
    if (!mEngineHost) {
        qCWarning(lcDictionary).noquote() << "no engine for" << rawValue(function);
        return 0;
    }
    // Ids start at 1 and are taken only once a host is known, which keeps 0 free to mean "not
    // sent".
    const qint64 requestId = mNextRequestId++;
    if (function == MdxParserFunction::mdxMakeObject) {
        // The new packs answer nothing asked of the old ones.
        mPending.clear();
        mMakeObjectRequestId = requestId;
    } else if (isSearch(function)) {
        // A newer search cancels a full-text search; its answer may never come.
        for (auto it = mPending.begin(); it != mPending.end();)
            it = it->function == MdxParserFunction::mdxSearchAll ? mPending.erase(it) : std::next(it);
    }
    if (delegate) {
        Pending p;
        p.function = function;
        p.delegate = delegate;
        if (QObject* object = dynamic_cast<QObject*>(delegate)) {
            p.guard = object;
            p.guarded = true;
        }
        // Filed before the call goes out, so that an answer arriving during evaluateCallText
        // already finds its receiver. Without a delegate nothing is filed and the answer is
        // dropped.
        mPending.insert(requestId, p);
    }
    mEngineHost->evaluateCallText(requestId, callText);
    return requestId;
}

qint64 MdxParser::callEngineFunction(MdxParserFunction function, const std::optional<QString>& text,
                                     MdxParserDelegate* delegate) {
    return send(function, makeCallText(function, text), delegate);
}

qint64 MdxParser::callEngineFunctionWithObject(MdxParserFunction function, const QJsonObject& object,
                                               MdxParserDelegate* delegate) {
    // The JSON goes in as a bare argument, without the quoting of makeCallText. If encoding fails,
    // 0 is returned and no id is used up.
    const auto json = SupportTools::encodeJsonFrom(object);
    if (!json) return 0;
    return send(function, rawValue(function) + QLatin1Char('(') + *json + QStringLiteral(");"), delegate);
}

QList<MdxParser::ResultModel> MdxParser::makeResultModels(const QJsonArray& contents) {
    QList<ResultModel> records;
    records.reserve(contents.size());
    for (const QJsonValue& v : contents) {
        // An item that is not an object still yields a record, with all five texts absent, so
        // positions match those in the contents.
        const QJsonObject item = v.toObject();
        ResultModel r;
        r.dizio_name = textAt(item, "dizio_name");
        r.searching = textAt(item, "searching");
        r.result_index = textAt(item, "result_index");
        r.result_mean = textAt(item, "result_mean");
        r.result_mainpart = textAt(item, "result_mainpart");
        records.append(r);
    }
    return records;
}

QJsonObject MdxParser::makeEngineObject() {
    const QString language = Settings::mPreferredLanguage();
    const QJsonArray options = MdxFileManager::mOrderDict().value(language).toArray();
    QJsonArray filepath;
    for (const QJsonValue& v : options) {
        const QJsonObject entry = v.toObject();
        const QJsonValue title = entry.value("title");
        const QJsonValue forIndex = entry.value("for-index");
        const QJsonValue forMainpart = entry.value("for-mainpart");
        // Both flags must be real booleans; an entry with 1 in place of true is skipped.
        if (!title.isString() || !forIndex.isBool() || !forMainpart.isBool()) continue;
        if (!forIndex.toBool() && !forMainpart.toBool()) continue;
        // Packs are opened where they lie, read-only; an unsafe title never becomes a path.
        const auto location = MdxFileManager::locatePackWithTitle(title.toString());
        if (!location) continue;
        // A pack of the folder already found unreadable is not handed to the engine.
        if (!location->isResource && MdxFileManager::knownUnreadableReasonOfPackAt(location->path)) continue;
        if (location->isResource)
            filepath.append(QUrl::fromLocalFile(location->path).toString(QUrl::FullyEncoded));
        else
            filepath.append(location->path);
    }
    // The options keep the skipped entries too, so the two lists can't be matched by index: three
    // entries, one with both flags off, give at most two paths.
    return QJsonObject{{"language", language}, {"filepath", filepath}, {"options", options}};
}

void MdxParser::refetchMdxFilesThenReload() {
    // Cleared first, so that searches wait until the new engine object is answered. The order must
    // be refreshed before makeEngineObject, which reads it.
    mIsMdxReady = false;
    MdxFileManager::refetchOrderDict();
    const QJsonObject object = makeEngineObject();
    MdxFileManager::engineTookPacks(object.value("language").toString(), object.value("options").toArray());
    callEngineFunctionWithObject(MdxParserFunction::mdxMakeObject, object, nullptr);
}

void MdxParser::handleScriptMessage(qint64 requestId, const QJsonValue& bodyValue) {
    // Every message ends the search page's busy indicator, before anything else.
    if (MdxParserDelegate* delegate = mdxParserDelegate()) delegate->mdxParserDidReceiveMessage();
    if (!bodyValue.isObject()) return;
    const QJsonObject body = bodyValue.toObject();
    const QJsonValue name = body.value("name");
    if (!name.isString()) return;
    const auto event = eventFromRawValue(name.toString());
    if (!event) return;

    switch (*event) {
    case MdxParserEvents::mdxDocumentReadyCallBack:
        refetchMdxFilesThenReload();
        return;
    case MdxParserEvents::mdxMakeObjectCallBack: {
        // Only the latest engine object makes the engine ready.
        if (requestId != mMakeObjectRequestId) return;
        mIsMdxReady = true;
        // A text typed while the engine was not ready is searched now.
        if (MdxParserDelegate* delegate = mdxParserDelegate()) delegate->mdxParserDidBecomeReady();
        return;
    }
    default:
        break;
    }

    // A message without contents leaves its call waiting, so a later one with the same id can
    // still answer it.
    if (!body.contains("contents")) return;
    const QJsonValue contents = body.value("contents");
    if (*event == MdxParserEvents::mdxFetchMainpartCallBack ||
        *event == MdxParserEvents::mdxFetchWordShellCallBack) {
        if (contents.isArray())
            qCInfo(lcDictionary).noquote() << "main part results:" << contents.toArray().size();
    }
    // The answer goes to the one who made this call, and to nobody else.
    const auto it = mPending.constFind(requestId);
    // Nothing is found when the call was cancelled, already answered or sent without a receiver.
    if (it == mPending.constEnd()) return;
    // Copied and erased before the receiver runs, because its handler may send new calls that
    // change mPending and invalidate the iterator.
    const Pending pending = *it;
    mPending.erase(it);
    if (pending.guarded && pending.guard.isNull()) return;
    pending.delegate->handleMdxParserEvent(*event, contents, requestId);
}

} // namespace lumi
