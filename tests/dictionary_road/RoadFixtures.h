#pragma once
// Fixtures of the look-up road: an engine host that records call texts, a delegate that
// records answers, and a resource folder of its own.
#include "dictionary/MdxEngineHost.h"
#include "dictionary/MdxParser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

namespace lumi::test {

class FakeEngineHost : public MdxEngineHost {
    Q_OBJECT
public:
    using MdxEngineHost::MdxEngineHost;
    QList<QPair<qint64, QString>> calls;
    void evaluateCallText(qint64 requestId, const QString& callText) override { calls.append({requestId, callText}); }
    void reply(qint64 requestId, const QString& name, const QJsonValue& contents) {
        emit scriptMessage(requestId, QJsonObject{{"name", name}, {"contents", contents}});
    }
    void post(qint64 requestId, const QJsonValue& body) { emit scriptMessage(requestId, body); }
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
    void handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents, qint64 requestId) override {
        got.append({event, contents, requestId});
    }
};

inline QJsonObject record(const QString& dizio, const QString& searching, const QString& index, const QString& mean,
                          const QString& mainpart) {
    return QJsonObject{{"dizio_name", dizio},
                       {"searching", searching},
                       {"result_index", index},
                       {"result_mean", mean},
                       {"result_mainpart", mainpart}};
}

inline bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("x");
    return true;
}

} // namespace lumi::test
