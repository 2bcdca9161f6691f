// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/DataLog.h"

namespace lumi {
Q_LOGGING_CATEGORY(lcData, "lumi.data")
} // namespace lumi
