// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QVariantMap>

namespace lumi::platform {

namespace {
const char* kService = "org.freedesktop.Notifications";
const char* kPath = "/org/freedesktop/Notifications";
const char* kInterface = "org.freedesktop.Notifications";

// Holds the current centre in a function-local static, built on first use. It returns a reference
// so that shared() and setSharedForTests() replace the same pointer.
std::shared_ptr<NotificationCenter>& installed() {
    static std::shared_ptr<NotificationCenter> c;
    return c;
}

bool serviceAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Checked in this order because the bus interface can only be asked when a session bus is
    // connected.
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
}
} // namespace

NotificationCenter& NotificationCenter::shared() {
    // An empty holder is filled on demand, which is how passing nullptr to setSharedForTests
    // brings back the desktop centre.
    if (!installed()) installed() = std::make_shared<DBusNotificationCenter>();
    return *installed();
}

void NotificationCenter::setSharedForTests(std::shared_ptr<NotificationCenter> centre) {
    installed() = std::move(centre);
}

void DBusNotificationCenter::deliver(const QString& title, const QString& subtitle) {
    notify(title, subtitle, -1);
}

void DBusNotificationCenter::deliverUntilRemoved(const QString& title, const QString& subtitle) {
    notify(title, subtitle, 0);
}

void DBusNotificationCenter::notify(const QString& title, const QString& subtitle, int expireTimeout) {
    if (!serviceAvailable()) {
        qCInfo(lcPlatform).noquote() << "notice:" << (title.isEmpty() ? subtitle : title + " — " + subtitle);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // With no title the subtitle moves up into the summary and the body stays empty, so the notice
    // still has a headline.
    const QString summary = title.isEmpty() ? subtitle : title;
    const QString body = title.isEmpty() ? QString() : subtitle;
    // The argument types must match the Notify signature, hence uint(0) for the id to replace,
    // where 0 asks for a new notice.
    call << QStringLiteral("澜图") << uint(0) << QString() << summary << body << QStringList()
         << QVariantMap() << expireTimeout;
    // Waits up to three seconds, because the answer carries the id needed to close the notice
    // later. Without a valid answer the text goes to the log.
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (!reply.isValid()) {
        qCInfo(lcPlatform).noquote() << "notice:" << summary << body;
        return;
    }
    mDelivered.append(reply.value());
}

void DBusNotificationCenter::removeAllDeliveredNotifications() {
    if (mDelivered.isEmpty()) return;
    // Emptied before the calls, so each id is used at most once and is forgotten even when the
    // service has gone.
    const QList<uint> ids = std::exchange(mDelivered, {});
    if (!serviceAvailable()) return;
    for (uint id : ids) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        // Nothing depends on the answer, so the loop does not wait for one.
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }
}

} // namespace lumi::platform
