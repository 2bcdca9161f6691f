// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/StudyLog.h"

namespace lumi {
Q_LOGGING_CATEGORY(lcStudy, "lumi.study")
} // namespace lumi
