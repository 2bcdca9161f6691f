// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Desktop notices through org.freedesktop.Notifications. Where no notification service runs,
// a notice is printed to the console instead and nothing fails.
#include <QList>
#include <QString>
#include <memory>

namespace lumi::platform {

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Shows a notice for the notification service's usual time; an empty title shows the
    // subtitle alone.
    virtual void deliver(const QString& title, const QString& subtitle) = 0;
    // The same notice, kept until it is removed (a progress notice): it never expires by itself.
    virtual void deliverUntilRemoved(const QString& title, const QString& subtitle) {
        deliver(title, subtitle);
    }
    // Closes every notice this program delivered.
    virtual void removeAllDeliveredNotifications() = 0;

    static NotificationCenter& shared();
    // Tests: install another centre (nullptr restores the desktop one).
    static void setSharedForTests(std::shared_ptr<NotificationCenter> centre);
};

class DBusNotificationCenter : public NotificationCenter {
public:
    void deliver(const QString& title, const QString& subtitle) override;
    void deliverUntilRemoved(const QString& title, const QString& subtitle) override;
    void removeAllDeliveredNotifications() override;

private:
    // expireTimeout as org.freedesktop.Notifications takes it: -1 the server's default, 0 never.
    void notify(const QString& title, const QString& subtitle, int expireTimeout);
    QList<uint> mDelivered;
};

} // namespace lumi::platform
