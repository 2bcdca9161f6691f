// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebLog.h"

namespace lumi {
Q_LOGGING_CATEGORY(lcWeb, "lumi.web")
} // namespace lumi
