// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh, empty study store for one test: the study model, the store manager and the study-list
// setting are forgotten and the store files removed, so the next use opens a new file in the
// private Documents folder. Header only: tests that use it link lumi_data, lumi_tools and lumi_platform.
#include "data/StudyDataController.h"
#include "data/StudyPlanPicker.h"
#include "data/modern/CoreDataManager.h"
#include "data/modern/List.h"
#include "platform/UserDefaults.h"
#include "tools/Settings.h"

#include <QFile>
#include <QtTest>

namespace lumi::test {

inline void resetStudyData() {
    StudyDataController::resetForTests();
    CoreDataManager::resetForTests();
    StudyPlanPicker::resetForTests();
    const QString path = CoreDataManager::storePath();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    Settings::defaults().remove(StudyPlanPicker::kSettingKey);
    Settings::resetForTests(); // nobody logged in, study language "it"
}

// The store's main context and the study model, as the program reaches them.
inline platform::ObjectStore& storeContext() {
    return CoreDataManager::shared().managedObjectContext();
}
inline StudyDataController& studyModel() {
    return StudyDataController::shared();
}

// A new word list in the store's main context, with Italian as its language; not yet saved.
inline List* insertList(const QString& name, const QString& id,
                        const QString& being = QStringLiteral("NewAdd")) {
    auto* l = static_cast<List*>(storeContext().insertNewObject("List"));
    l->setList_name(name);
    l->setUnico_id(id);
    l->setPreferred_language(QStringLiteral("it"));
    l->setBeing(being);
    return l;
}

// Saves what the test put in the store (a failed save fails the test) and refetches the model.
inline void saveAndRefetch() {
    QVERIFY(!storeContext().save());
    studyModel().refetchAllCoreData();
}

// Closes the store and the model as a quit would, keeping the file: the next use reopens it.
inline void restartStudyData() {
    StudyDataController::resetForTests();
    CoreDataManager::resetForTests();
    StudyPlanPicker::resetForTests();
}

} // namespace lumi::test
