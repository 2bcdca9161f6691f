// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppLog.h"

namespace lumi {
Q_LOGGING_CATEGORY(lcApp, "lumi.app")
} // namespace lumi
