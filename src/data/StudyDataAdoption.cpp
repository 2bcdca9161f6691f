// SPDX-License-Identifier: GPL-3.0-or-later
// The adoption of the study data made while nobody was logged in, after a login.
#include "data/DataLog.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "tools/Settings.h"

#include <QDebug>

namespace lumi {

namespace {
const QString kUnknownUser = QStringLiteral("unknown_user");

// Records of nobody: made before any login, or never given an owner.
bool belongsToNobody(const std::optional<QString>& owner) {
    return !owner || owner->isEmpty() || *owner == kUnknownUser;
}
} // namespace

void StudyDataController::tryCastUnloginDataIntoCurrentUser() {
    refetchAllWords();
    refetchAllLists();
    refetchAllAppuntis();
    regroupData();

    const auto stored = Settings::mUserEmail();
    const QString owner = stored && !stored->isEmpty() ? *stored : kUnknownUser;
    if (owner == kUnknownUser) return; // nobody to give the records to

    // Lists and words of another account stay theirs: a login on a shared computer must not
    // move one person's study data into another's account.
    bool changed = false;
    for (List* list : allLists) {
        if (list->isDeleted() || !belongsToNobody(list->parent_user_email())) continue;
        list->setParent_user_email(owner);
        changed = true;
    }
    for (Word* word : allWords) {
        if (word->isDeleted() || !belongsToNobody(word->parent_user_email())) continue;
        word->setParent_user_email(owner);
        changed = true;
    }
    if (!changed) return;
    if (const auto error = CoreDataManager::shared().managedObjectContext().save()) {
        qCWarning(lcData).noquote() << "the study data could not be given to" << owner << ":" << *error
                                    << "; the change waits for the next save";
        return;
    }
    refetchAllCoreData();
}

} // namespace lumi
