// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/modern/Appunto.h"

namespace lumi {

// Declares the attributes of a note in the index order of the enum, so content() reads row 0 and
// parent_word() row 4; a row moved alone would make accessors read another attribute.
platform::EntityDescription Appunto::entityDescription() {
    using T = platform::AttributeType;
    return platform::EntityDescription(
        QStringLiteral("Appunto"),
        {
            {QStringLiteral("content"), T::Text, {}},
            {QStringLiteral("is_fresh"), T::Boolean, {}},
            {QStringLiteral("likes"), T::Text, {}},
            {QStringLiteral("parent_user_email"), T::Text, {}},
            {QStringLiteral("parent_word"), T::Text, {}},
        },
        [](const platform::EntityDescription* e) { return std::make_unique<Appunto>(e); });
}

} // namespace lumi
