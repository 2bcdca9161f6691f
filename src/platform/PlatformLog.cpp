// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PlatformLog.h"

namespace lumi::platform {
Q_LOGGING_CATEGORY(lcPlatform, "lumi.platform")
} // namespace lumi::platform
