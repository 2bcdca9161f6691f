// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calls of the program frame into the study data, each in one place: the quit step, the
// logout (backup, then clearing), the regrouping of the study model and the legacy-store load.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace lumi {

class StudyDataHooks {
public:
    // The quit step's view of the study-data context.
    struct QuitContext {
        std::function<bool()> commitEditing; // false: pending edits could not be committed
        std::function<bool()> hasChanges;
        std::function<std::optional<QString>()> save;           // the error text, none on success
        std::function<bool(const QString& error)> presentError; // true: the error was dealt with
    };
    static QuitContext quitContext();
    static void setQuitContextForTests(std::optional<QuitContext> context);

    // Writes the backup of the study data (a new folder of "单词本备份"); false when it could
    // not be written, after its toast.
    static bool writeBackupBeforeLogout();
    // The lists, words and notes changed since the last upload.
    static qsizetype countUnsyncedRecords();
    // Deletes every list, word and note (the search history stays); false when that failed.
    static bool clearAllStudyData();
    // Rebuilds the study lists, books and chapters of the current study language.
    static void regroupStudyData();
    // Loads the legacy store into memory (lists, the words of every list, notes).
    static void loadLegacyStore();

    // Tests replace the logout pair to see the order and the failure paths.
    static void setLogoutHooksForTests(std::function<bool()> backup, std::function<bool()> clear);
};

} // namespace lumi
