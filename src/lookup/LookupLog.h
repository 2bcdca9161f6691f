// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi {
// The log category of the lookup layer ("lumi.lookup").
Q_DECLARE_LOGGING_CATEGORY(lcLookup)
} // namespace lumi
