// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ToolsLog.h"

namespace lumi {
Q_LOGGING_CATEGORY(lcTools, "lumi.tools")
} // namespace lumi
