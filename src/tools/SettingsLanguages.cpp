// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences of the languages: the study language, its voice and the translation pair.
#include "tools/Settings.h"
#include "tools/SettingsState.h"

#include "platform/UserDefaults.h"

namespace lumi {

using namespace settings_detail;

// ---- languages ----

QString Settings::getPreferredLanguage() {
    const auto stored = storedText(kPreferredLanguage);
    const QString language = stored ? *stored : QStringLiteral("it");
    // The getter also hands the language to setMPreferredLanguage, so a read updates the shared
    // state. The "it" fallback is not written to the store.
    setMPreferredLanguage(language);
    return language;
}

void Settings::setPreferredLanguageWithLanguage(const QString& language) {
    setMPreferredLanguage(language);
    defaults().setString(kPreferredLanguage, language);
}

QString Settings::getPreferredVoiceLanguage() {
    const QString language = getPreferredLanguage();
    // Only the exact texts "fr" and "en" are told apart; whatever else is stored gets the Italian
    // voice.
    if (language == QLatin1String("fr")) return QStringLiteral("fr-FR");
    if (language == QLatin1String("en")) return QStringLiteral("en-IE");
    return QStringLiteral("it-IT");
}

std::optional<CustomLanguage> Settings::getCustomSearchLanguage() {
    const auto stored = storedText(kCustomSearchLanguage);
    // Unlike the study language there is no fallback here, so callers must handle an absent value.
    if (!stored) return std::nullopt;
    return customLanguageFromRawValue(*stored);
}

} // namespace lumi
