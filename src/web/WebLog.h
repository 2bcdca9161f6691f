// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi {
// The log category of the web layer ("lumi.web").
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
} // namespace lumi
