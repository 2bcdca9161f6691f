// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/LookupLog.h"

namespace lumi {
Q_LOGGING_CATEGORY(lcLookup, "lumi.lookup")
} // namespace lumi
