// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstanceGuard.h"
#include "app/AppLog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace lumi {

// Lets the first process own a local socket and turns later starts into a signal. tryRunAsPrimary
// tries to reach an existing server first; if one accepts, it gets the message and the caller is
// told to end. Otherwise this process becomes the server and emits activationRequested when the
// message arrives.
static const QByteArray kActivate = QByteArrayLiteral("activate\n");

SingleInstanceGuard::SingleInstanceGuard(QString name, QObject* parent)
    : QObject(parent), mName(std::move(name)) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

// The path is hashed to get a short name of fixed length: 16 hex digits, the first 8 bytes of the
// SHA-1.
QString SingleInstanceGuard::defaultName() {
    const QByteArray where = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toUtf8();
    return QStringLiteral("lumivocare-") +
           QString::fromLatin1(QCryptographicHash::hash(where, QCryptographicHash::Sha1).toHex().left(16));
}

bool SingleInstanceGuard::tryRunAsPrimary() {
    if (mServer) return true;
    {
        QLocalSocket socket;
        socket.connectToServer(mName);
        if (socket.waitForConnected(1000)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
            return false;
        }
    }
    // Nobody answers: a socket left by a program that ended is removed.
    QLocalServer::removeServer(mName);
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    // Failing to listen still returns true: the program runs, only without hearing of later
    // starts.
    if (!mServer->listen(mName)) {
        qCWarning(lcApp).noquote() << "cannot listen for later starts:" << mServer->errorString();
        return true;
    }
    connect(mServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = mServer->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            auto read = [this, peer] {
                if (peer->readAll().contains("activate")) emit activationRequested();
            };
            connect(peer, &QLocalSocket::readyRead, this, read);
            // Bytes that arrived before readyRead was connected may raise no new signal, so they
            // are read here.
            if (peer->bytesAvailable() > 0) read();
        }
    });
    return true;
}

} // namespace lumi
