// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/modern/History.h"

namespace lumi {

// Describes the entity to the store; the attributes stand in the order of the Attribute enum,
// whose indexes the getters and setters use, and the lambda creates History objects.
platform::EntityDescription History::entityDescription() {
    using T = platform::AttributeType;
    return platform::EntityDescription(
        QStringLiteral("History"),
        {
            {QStringLiteral("historyID"), T::Double, {}},
            {QStringLiteral("historyKey"), T::Text, {}},
            {QStringLiteral("historyParoleString"), T::Text, {}},
        },
        [](const platform::EntityDescription* e) { return std::make_unique<History>(e); });
}

} // namespace lumi
