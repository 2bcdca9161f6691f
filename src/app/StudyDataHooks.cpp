// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StudyDataHooks.h"
#include "app/AppLog.h"

#include "data/StudyDataController.h"
#include "data/legacy/CoreDataManagerLegacy.h"
#include "data/modern/CoreDataManager.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>

namespace lumi {

namespace {
std::optional<StudyDataHooks::QuitContext>& quitOverride() {
    static std::optional<StudyDataHooks::QuitContext> c;
    return c;
}
std::function<bool()>& backupOverride() {
    static std::function<bool()> f;
    return f;
}
std::function<bool()>& clearOverride() {
    static std::function<bool()> f;
    return f;
}

// A line edit or other editor with focus keeps its text until it loses the focus: taking the
// focus away commits what is being edited.
bool commitFocusedEditor() {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    return true;
}
} // namespace

void StudyDataHooks::setQuitContextForTests(std::optional<QuitContext> context) {
    quitOverride() = std::move(context);
}

StudyDataHooks::QuitContext StudyDataHooks::quitContext() {
    if (quitOverride()) return *quitOverride();
    QuitContext c;
    c.commitEditing = commitFocusedEditor;
    c.hasChanges = [] { return CoreDataManager::shared().managedObjectContext().hasChanges(); };
    c.save = []() -> std::optional<QString> {
        return CoreDataManager::shared().managedObjectContext().save();
    };
    c.presentError = [](const QString& error) {
        qCWarning(lcApp).noquote() << "study data:" << error;
        return false;
    };
    return c;
}

void StudyDataHooks::setLogoutHooksForTests(std::function<bool()> backup, std::function<bool()> clear) {
    backupOverride() = std::move(backup);
    clearOverride() = std::move(clear);
}

bool StudyDataHooks::writeBackupBeforeLogout() {
    if (backupOverride()) return backupOverride()();
    return StudyDataController::shared().tryMoveDataBeforeCoverWriteWithShouldClear(false);
}

qsizetype StudyDataHooks::countUnsyncedRecords() {
    return StudyDataController::shared().countUnsyncedRecords();
}

bool StudyDataHooks::clearAllStudyData() {
    if (clearOverride()) return clearOverride()();
    return CoreDataManager::shared().clearAllCoreData();
}

void StudyDataHooks::regroupStudyData() {
    StudyDataController::shared().regroupData();
}

void StudyDataHooks::loadLegacyStore() {
    // Opens the old store read-only (a missing or damaged file is one console line) and reads
    // it; the lists go first, since the word fetch groups by them.
    CoreDataManagerLegacy& legacy = CoreDataManagerLegacy::shared();
    legacy.fetchAllList();
    legacy.fetchParoleInListWithParentListID(QStringLiteral("#"));
    legacy.fetchAllAppunti();
}

} // namespace lumi
