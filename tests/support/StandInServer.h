// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study-data server (lumivocare-server) started for a test on a free loopback port, with
// its data in a private temporary folder:
//
//     lumi::test::StandInServer server;
//     QVERIFY2(server.start(), qPrintable(server.errorText()));
//     server.baseUrl();   // "http://127.0.0.1:PORT"
//     server.stop();      // also done by the destructor
//
// The binary is found through LUMI_SERVER_BIN (set by the test's CMake ENV argument).
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace lumi::test {

class StandInServer {
public:
    // dataDir empty: a new temporary folder, removed with the fixture.
    explicit StandInServer(const QString& dataDir = {});
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    static QString binaryPath();

    // Starts the server and waits until it prints "listening on 127.0.0.1:PORT".
    // extraArguments are passed on (e.g. "--dict-dir", dir).
    bool start(const QStringList& extraArguments = {}, int timeoutMs = 20000);
    // Ends the server with SIGTERM (SIGKILL when it does not end in time).
    void stop();
    // Ends the server at once with SIGKILL, as a crash would.
    void kill();
    // Starts it again on the same data folder and, when it is free, the same port.
    bool restart(int timeoutMs = 20000);
    bool isRunning() const;

    int port() const { return mPort; }
    // The server process's id, 0 when it is not running.
    qint64 processId() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString baseUrl() const;
    QString dataDir() const { return mDataDir; }
    // Writes "settings.json" in the data folder; takes effect at the next start.
    bool writeSettings(const QJsonObject& settings) const;
    // Creates an account with the server's "add-user" command.
    bool addUser(const QString& email, const QString& nickName, const QString& password);
    // Why the last start failed (the server's own messages go to standard error).
    QString errorText() const;

private:
    bool launch(const QStringList& arguments, int timeoutMs);

    std::unique_ptr<QTemporaryDir> mTemp;
    QString mDataDir;
    std::unique_ptr<QProcess> mProcess;
    QStringList mExtraArguments;
    int mPort = 0;
    mutable QString mErrors;
};

} // namespace lumi::test
