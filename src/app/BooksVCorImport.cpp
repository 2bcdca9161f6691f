// SPDX-License-Identifier: GPL-3.0-or-later
// The import of a word book or word list downloaded on the store page: the study model stores
// it (data/StudyDataImport.cpp); here the result is turned into the store window's answer.
#include "app/BooksVCor.h"

#include "data/StudyDataController.h"
#include "data/StudyDataImport.h"
#include "study/StudyVCor.h"
#include "study/WordsVCor.h"
#include "tools/Settings.h"

namespace lumi {

namespace {

// Joins the study model's import to the store window: the model does the storing, and both import
// calls pass its result through this conversion, so they report alike. Contents that are not a
// JSON object never reach the model and give a default result, whose outcome is Ignored. Making
// the list current is a separate step, left to the caller after a Selected outcome.
BooksVCor::ImportResult fromModel(const StudyDataImportResult& r) {
    BooksVCor::ImportResult result;
    switch (r.outcome) {
    case StudyDataImportResult::Outcome::Ignored:
        result.outcome = BooksVCor::ImportOutcome::Ignored;
        break;
    case StudyDataImportResult::Outcome::Stopped:
        result.outcome = BooksVCor::ImportOutcome::Stopped;
        break;
    case StudyDataImportResult::Outcome::Selected:
        result.outcome = BooksVCor::ImportOutcome::Selected;
        break;
    case StudyDataImportResult::Outcome::NotSelected:
        result.outcome = BooksVCor::ImportOutcome::NotSelected;
        break;
    }
    result.listId = r.listId;
    result.indexPath = r.indexPath;
    return result;
}

} // namespace

int BooksVCor::orderIdForPosition(const QJsonValue& orderId, qsizetype position) {
    return StudyDataImport::orderIdForPosition(orderId, position);
}

BooksVCor::ImportResult BooksVCor::importDownloadedResults(const QJsonValue& contents) {
    if (!contents.isObject()) return {};
    return fromModel(StudyDataController::shared().importDownloadedResults(contents.toObject()));
}

void BooksVCor::importDownloadedResultsInBackground(const QJsonValue& contents,
                                                    std::function<void(const ImportResult&)> done) {
    // Here `done` runs before this call returns, so a caller must be ready for its callback at
    // once.
    if (!contents.isObject()) {
        done({});
        return;
    }
    StudyDataController::shared().importDownloadedResultsInBackground(
        contents.toObject(),
        [done = std::move(done)](const StudyDataImportResult& r) { done(fromModel(r)); });
}

void BooksVCor::selectImportedList(const IndexPath& indexPath) {
    // Without a study page nothing changes, not even the saved index.
    if (!StudyVCor::holder()) return;
    // Both stored positions are set before the pages are told, so a page that reads them while
    // redisplaying finds the new list.
    Settings::setCurrentListIndexWithIndexPath(indexPath);
    WordsVCor::setMCurrentListIndexPath(indexPath);
    StudyVCor::holder()->highlightCellWithIndexPath(indexPath);
    if (auto* words = WordsVCor::holder()) words->tryHandleIndexPathThenRedisplayWithCurrentIndex(indexPath);
}

} // namespace lumi
