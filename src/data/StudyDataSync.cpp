#include "data/StudyDataController.h"

#include <QDebug>

namespace lumi {

void StudyDataController::uploadDataWithShouldDownload(bool /*shouldDownload*/) {
    qInfo().noquote() << "sync: synchronisation is not part of this build yet";
}

} // namespace lumi
