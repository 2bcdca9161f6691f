// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandInServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace lumi::test {

// Runs the server binary as a child process and learns its port by reading its standard output.
// start() and restart() both go through launch(), which ends a process that is still running, and
// stop() and kill() end the process and drop its QProcess object. The data folder is chosen once,
// here, and stays the same for each process, so a restart works on the same data. An empty dataDir
// gives the "server" subfolder of a temporary folder that this object owns.
StandInServer::StandInServer(const QString& dataDir) {
    if (dataDir.isEmpty()) {
        mTemp = std::make_unique<QTemporaryDir>();
        mDataDir = mTemp->path() + QStringLiteral("/server");
    } else {
        mDataDir = dataDir;
    }
}

StandInServer::~StandInServer() {
    stop();
}

QString StandInServer::binaryPath() {
    return qEnvironmentVariable("LUMI_SERVER_BIN");
}

QString StandInServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(mPort);
}

qint64 StandInServer::processId() const {
    return isRunning() ? mProcess->processId() : 0;
}

bool StandInServer::isRunning() const {
    return mProcess && mProcess->state() == QProcess::Running;
}

bool StandInServer::start(const QStringList& extraArguments, int timeoutMs) {
    mExtraArguments = extraArguments;
    return launch(QStringList{"--port", "0"}, timeoutMs);
}

// After a start on port 40123 this tries --port 40123 first and --port 0 if that launch fails, so
// callers must ask for baseUrl() again. timeoutMs is given to each attempt. The extra arguments of
// the last start() are used again.
bool StandInServer::restart(int timeoutMs) {
    if (isRunning()) stop();
    if (mPort > 0 && launch(QStringList{"--port", QString::number(mPort)}, timeoutMs)) return true;
    return launch(QStringList{"--port", "0"}, timeoutMs);
}

bool StandInServer::launch(const QStringList& portArguments, int timeoutMs) {
    if (isRunning()) stop();
    const QString bin = binaryPath();
    if (bin.isEmpty()) {
        mErrors = QStringLiteral("LUMI_SERVER_BIN is not set");
        return false;
    }
    mProcess = std::make_unique<QProcess>();
    mProcess->setProgram(bin);
    // The server's own messages go straight to the test's standard error.
    mProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mProcess->setArguments(QStringList{"--listen", "127.0.0.1", "--data-dir", mDataDir} + portArguments +
                           mExtraArguments);
    mProcess->start();
    if (!mProcess->waitForStarted(timeoutMs)) {
        mErrors = QStringLiteral("cannot start %1: %2").arg(bin, mProcess->errorString());
        return false;
    }
    static const QRegularExpression line(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    // Counted from here, after the wait for the process to start, so a launch may take longer than
    // timeoutMs in all.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Waits in slices of at most 200 ms, so that the state check below ends the loop soon
        // after an early exit of the server.
        if (mProcess->canReadLine() ||
            mProcess->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)))) {
            out += mProcess->readAllStandardOutput();
            const auto match = line.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                mPort = match.captured(1).toInt();
                return true;
            }
        }
        if (mProcess->state() != QProcess::Running) break;
    }
    mErrors +=
        QStringLiteral("\n(the server did not report its port; output: %1)").arg(QString::fromUtf8(out));
    kill();
    return false;
}

// mPort keeps its value here, since restart() asks for the same port again.
void StandInServer::stop() {
    if (!mProcess) return;
    if (mProcess->state() == QProcess::Running) {
        mProcess->terminate();
        if (!mProcess->waitForFinished(5000)) {
            mProcess->kill();
            mProcess->waitForFinished(5000);
        }
    }
    mProcess.reset();
}

void StandInServer::kill() {
    if (!mProcess) return;
    if (mProcess->state() == QProcess::Running) {
        mProcess->kill();
        mProcess->waitForFinished(5000);
    }
    mProcess.reset();
}

bool StandInServer::writeSettings(const QJsonObject& settings) const {
    QFile file(mDataDir + QStringLiteral("/settings.json"));
    // The "server" subfolder does not exist yet before the first start, so the path is made first.
    if (!QDir().mkpath(mDataDir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(QJsonDocument(settings).toJson()) > 0;
}

// The password goes in as one line on standard input, not as an argument.
bool StandInServer::addUser(const QString& email, const QString& nickName, const QString& password) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(binaryPath(), QStringList{"add-user", email, nickName, "--data-dir", mDataDir});
    if (!p.waitForStarted(10000)) return false;
    p.write(password.toUtf8() + "\n");
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString StandInServer::errorText() const {
    return mErrors;
}

} // namespace lumi::test
