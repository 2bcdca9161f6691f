// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/modern/Word.h"

namespace lumi {

// Gives the store the names, types and order of a word's attributes, and a factory that makes each
// object a Word.
platform::EntityDescription Word::entityDescription() {
    using T = platform::AttributeType;
    // Two agreements hold here: positions follow the Attribute enum (memo is third, kMemo is 2),
    // and names equal the WordKeys texts, since dictionary keys that match no attribute are
    // ignored and their values would be lost.
    return platform::EntityDescription(
        QStringLiteral("Word"),
        {
            {QStringLiteral("being"), T::Text, {}},
            {QStringLiteral("created_at"), T::Text, {}},
            {QStringLiteral("memo"), T::Integer16, {}},
            {QStringLiteral("order_id"), T::Integer16, {}},
            {QStringLiteral("parent_list_unico_id"), T::Text, {}},
            {QStringLiteral("parent_user_email"), T::Text, {}},
            {QStringLiteral("preferred_language"), T::Text, {}},
            {QStringLiteral("word_key"), T::Text, {}},
            {QStringLiteral("word_string"), T::Text, {}},
            {QStringLiteral("is_fresh"), T::Boolean, {}},
            {QStringLiteral("curve_points"), T::Text, {}},
        },
        [](const platform::EntityDescription* e) { return std::make_unique<Word>(e); });
}

} // namespace lumi
