// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/DataLog.h"
#include "data/StudyDataController.h"

#include <QDebug>

namespace lumi {

void StudyDataController::uploadDataWithShouldDownload(bool /*shouldDownload*/) {
    qCInfo(lcData).noquote() << "synchronisation is not part of this build yet";
}

} // namespace lumi
