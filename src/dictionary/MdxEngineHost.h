// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What stands between the engine bridge and the dictionary engine: it takes the call texts the
// bridge forms ("mdxSearchNormal(\"casa\");") and delivers the engine's events as script
// messages ({"name": event, "contents": …}), each with the request id of the call it answers.
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <optional>

namespace lumi {

class MdxEngineHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Evaluates one call text; it does not wait for the answer.
    virtual void evaluateCallText(qint64 requestId, const QString& callText) = 0;

signals:
    // One message of the engine: the request id of the call it answers (0 for none) and its body.
    void scriptMessage(qint64 requestId, const QJsonValue& body);
};

// A call text taken apart: the function name and its one argument (null without one).
struct MdxCallText {
    QString function;
    QJsonValue argument;
};
// Reads "name();", "name(\"text\");" (a double-quoted script string literal), "name({…});",
// "name([…]);", "name(true);" and "name(false);". None for anything else.
std::optional<MdxCallText> parseMdxCallText(const QString& callText);

// The host over the native engine of src/mdx; made by the bridge when it starts the engine.
MdxEngineHost* makeNativeMdxEngineHost(QObject* parent);

} // namespace lumi
