// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi {
// The log category of the tools layer ("lumi.tools").
Q_DECLARE_LOGGING_CATEGORY(lcTools)
} // namespace lumi
