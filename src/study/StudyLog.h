// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace lumi {
// The log category of the study layer ("lumi.study").
Q_DECLARE_LOGGING_CATEGORY(lcStudy)
} // namespace lumi
