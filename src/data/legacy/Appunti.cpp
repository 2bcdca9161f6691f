// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/legacy/Appunti.h"

namespace lumi {

// Describes the note entity to the object store. The attributes stand in the order of the
// Attribute enum, whose values index them, and the factory makes Appunti objects.
platform::EntityDescription Appunti::entityDescription() {
    using T = platform::AttributeType;
    return platform::EntityDescription(
        kEntityName,
        {
            {QStringLiteral("appuntiString"), T::Text, {}},
            {QStringLiteral("paroleString"), T::Text, {}},
            {QStringLiteral("isFresh"), T::Boolean, {}},
        },
        [](const platform::EntityDescription* e) { return std::make_unique<Appunti>(e); });
}

} // namespace lumi
