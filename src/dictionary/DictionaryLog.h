// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi {
// The log category of the dictionary layer ("lumi.dictionary").
Q_DECLARE_LOGGING_CATEGORY(lcDictionary)
} // namespace lumi
