// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LimitFunction.h"
#include "app/AppLog.h"

#include <QDebug>

namespace lumi {

// Answers both version checks with a single log line; no request is sent and no setting is read.
void LimitFunction::checkUpdate(bool /*isManual*/) {
    qCInfo(lcApp).noquote() << "the version check is not part of this build yet";
}

void LimitFunction::checkUpdateDaily() {
    checkUpdate(false);
}

} // namespace lumi
