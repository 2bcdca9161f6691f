// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi {
// The log category of the data layer ("lumi.data").
Q_DECLARE_LOGGING_CATEGORY(lcData)
} // namespace lumi
