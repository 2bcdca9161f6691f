// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notification centre that remembers every notice delivered, as "title|subtitle"; with
// recordRemovals, each removal of the delivered notices adds "(removed)" to the same list.
#include "platform/NotificationCenter.h"

#include <QStringList>

namespace lumi::test {

struct RecordingNotices : platform::NotificationCenter {
    QStringList delivered;
    bool recordRemovals = false;

    void deliver(const QString& title, const QString& subtitle) override {
        delivered << title + "|" + subtitle;
    }
    void removeAllDeliveredNotifications() override {
        if (recordRemovals) delivered << QStringLiteral("(removed)");
    }
};

} // namespace lumi::test
