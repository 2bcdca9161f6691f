// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/legacy/ParoleInList.h"

namespace lumi {

// Describes how one word of a list is stored and supplies the factory for its objects; the rows
// must follow the Attribute enum, since the accessors read by position: memo, the one 16-bit
// integer, is row 3, between paroleID and howDid.
platform::EntityDescription ParoleInList::entityDescription() {
    using T = platform::AttributeType;
    return platform::EntityDescription(
        kEntityName,
        {
            {QStringLiteral("paroleString"), T::Text, {}},
            {QStringLiteral("paroleKey"), T::Text, {}},
            {QStringLiteral("paroleID"), T::Text, {}},
            {QStringLiteral("memo"), T::Integer16, {}},
            {QStringLiteral("howDid"), T::Text, {}},
            {QStringLiteral("parentListID"), T::Text, {}},
            {QStringLiteral("parentListName"), T::Text, {}},
            {QStringLiteral("isFresh"), T::Boolean, {}},
        },
        [](const platform::EntityDescription* e) { return std::make_unique<ParoleInList>(e); });
}

} // namespace lumi
