// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preferences' class-level state and store helpers, shared by the Settings*.cpp files.
#include "platform/UserDefaults.h"
#include "tools/Settings.h"

#include <QMutex>
#include <QString>
#include <optional>

namespace lumi::settings_detail {

// Class-level state, shared by the main thread and the option readers on a global queue.
struct State {
    QMutex lock;
    std::optional<QString> userEmail;
    std::optional<QString> passWord;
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
