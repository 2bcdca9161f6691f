// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi::platform {
// The log category of the platform layer ("lumi.platform").
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
} // namespace lumi::platform
