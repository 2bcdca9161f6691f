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
    // What the store holds now: words, lists, notes.
    refetchStudyRecords();

    // The user as stored now (the login has just written it), "unknown_user" for nobody.
    Settings::getUserInfo();
    const auto stored = Settings::mUserEmail();
    const QString owner = stored && !stored->isEmpty() ? *stored : kUnknownUser;

    // Lists and words of another account stay theirs: a login on a shared computer must not
    // move one person's study data into another's account. With nobody logged in, a record
    // without an owner is marked as nobody's.
    bool changed = false;
    auto adopt = [&](auto* record) {
        const auto current = record->parent_user_email();
        if (record->isDeleted() || !belongsToNobody(current) || current == owner) return;
        record->setParent_user_email(owner);
        changed = true;
    };
    for (List* list : allLists)
        adopt(list);
    for (Word* word : allWords)
        adopt(word);
    if (changed) {
        if (const auto error = CoreDataManager::shared().managedObjectContext().save()) {
            qCWarning(lcData).noquote() << "the study data could not be given to" << owner << ":" << *error
                                        << "; the change waits for the next save";
            return;
        }
    }
    commit(RefetchAll, "the adopted study data");
}

} // namespace lumi
