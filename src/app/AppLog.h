// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi {
// The log category of the app layer ("lumi.app").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
} // namespace lumi
