// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/MdxLog.h"

namespace lumi::mdx {
Q_LOGGING_CATEGORY(lcMdx, "lumi.mdx")
} // namespace lumi::mdx
