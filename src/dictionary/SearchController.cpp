#include "dictionary/SearchController.h"

namespace lumi {

SearchController& SearchController::shared() {
    static SearchController* instance = new SearchController();
    return *instance;
}

SearchController::SearchController(QObject* parent) : QObject(parent) {}

} // namespace lumi
