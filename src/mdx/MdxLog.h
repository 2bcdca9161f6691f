// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi::mdx {
// The log category of the mdx layer ("lumi.mdx").
Q_DECLARE_LOGGING_CATEGORY(lcMdx)
} // namespace lumi::mdx
