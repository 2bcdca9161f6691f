#include "data/StudyDataController.h"

namespace lumi {

StudyDataController& StudyDataController::shared() {
    static StudyDataController instance;
    return instance;
}

} // namespace lumi
