// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/modern/List.h"

namespace lumi {

// Declares the record layout behind the typed accessors of List, along with the factory that lets
// the store create List objects instead of plain managed objects.
platform::EntityDescription List::entityDescription() {
    using T = platform::AttributeType;
    // Position decides which value an accessor reaches: unico_id is second, so kUnico_id is 1. An
    // entry inserted or moved without the same change in the enum would make accessors read a
    // neighbouring attribute.
    return platform::EntityDescription(
        QStringLiteral("List"),
        {
            {QStringLiteral("parent_cover_list_id"), T::Text, {}},
            {QStringLiteral("unico_id"), T::Text, {}},
            {QStringLiteral("list_name"), T::Text, {}},
            {QStringLiteral("parent_user_email"), T::Text, {}},
            {QStringLiteral("being"), T::Text, {}},
            {QStringLiteral("is_sharing"), T::Boolean, {}},
            {QStringLiteral("likes"), T::Text, {}},
            {QStringLiteral("order_id"), T::Integer16, {}},
            {QStringLiteral("preferred_language"), T::Text, {}},
            {QStringLiteral("created_at"), T::Text, {}},
            {QStringLiteral("is_book"), T::Boolean, {}},
            {QStringLiteral("is_fresh"), T::Boolean, {}},
        },
        [](const platform::EntityDescription* e) { return std::make_unique<List>(e); });
}

} // namespace lumi
