// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/legacy/ListLegacy.h"

namespace lumi {

// Builds the schema of a word list and the factory for its objects; the rows stand in the order of
// the Attribute enum because accessors go by position: listName is 1, isFresh 4.
platform::EntityDescription ListLegacy::entityDescription() {
    using T = platform::AttributeType;
    return platform::EntityDescription(
        kEntityName,
        {
            {QStringLiteral("listID"), T::Text, {}},
            {QStringLiteral("listName"), T::Text, {}},
            {QStringLiteral("howDid"), T::Text, {}},
            {QStringLiteral("parentID"), T::Text, {}},
            {QStringLiteral("isFresh"), T::Boolean, {}},
        },
        [](const platform::EntityDescription* e) { return std::make_unique<ListLegacy>(e); });
}

} // namespace lumi
