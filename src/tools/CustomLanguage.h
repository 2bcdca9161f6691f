// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The translation pair chosen by the user, kept by the preferences and used by the look-up
// controller (as SearchController::CustomLanguage).
#include <QString>
#include <optional>

namespace lumi {

// The translation pair chosen by the user; raw values are the menu captions.
enum class CustomLanguage { YiHan, YingYi, YiYing, YingHan, FaHan, YingFa, FaYing };

inline QString customLanguageRawValue(CustomLanguage c) {
    switch (c) {
    case CustomLanguage::YiHan:
        return QStringLiteral("意汉互译");
    case CustomLanguage::YingYi:
        return QStringLiteral("英译意");
    case CustomLanguage::YiYing:
        return QStringLiteral("意译英");
    case CustomLanguage::YingHan:
        return QStringLiteral("英汉互译");
    case CustomLanguage::FaHan:
        return QStringLiteral("法汉互译");
    case CustomLanguage::YingFa:
        return QStringLiteral("英译法");
    case CustomLanguage::FaYing:
        return QStringLiteral("法译英");
    }
    return {};
}

inline std::optional<CustomLanguage> customLanguageFromRawValue(const QString& text) {
    for (CustomLanguage c :
         {CustomLanguage::YiHan, CustomLanguage::YingYi, CustomLanguage::YiYing, CustomLanguage::YingHan,
          CustomLanguage::FaHan, CustomLanguage::YingFa, CustomLanguage::FaYing})
        if (customLanguageRawValue(c) == text) return c;
    return std::nullopt;
}

} // namespace lumi
