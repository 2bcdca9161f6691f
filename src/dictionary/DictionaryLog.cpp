// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/DictionaryLog.h"

namespace lumi {
Q_LOGGING_CATEGORY(lcDictionary, "lumi.dictionary")
} // namespace lumi
