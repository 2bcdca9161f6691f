// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preferences' class-level state and store helpers, shared by the Settings*.cpp files.
#include "platform/UserDefaults.h"
#include "tools/Settings.h"

#include <QMutex>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace lumi::settings_detail {

// Class-level state, shared by the main thread and the option readers on a global queue.
struct State {
    QMutex lock;
    std::optional<QString> userEmail;
    std::optional<QString> passWord;
    // What this run knows of the keyring's password: passWord holds it (read, saved or moved),
    // or a read failed and is not repeated; and the callers waiting for a read under way.
    enum class Password { unread, reading, known, refused } password = Password::unread;
    std::vector<std::function<void(std::optional<QString>)>> passwordWaiters;
    std::optional<QString> nickName;
    QString preferredLanguage = QStringLiteral("it");
    enum class Legacy { NotRead, Off, On } legacy = Legacy::NotRead;
    Settings::StudyQueries studyQueries;
};

State& state();

inline const QString kUnknownUser = QStringLiteral("unknown_user");

inline std::optional<QString> storedText(const QString& key) {
    return Settings::defaults().string(key);
}

} // namespace lumi::settings_detail
