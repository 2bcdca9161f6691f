// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word-list options: class-level cached copies of the options the word list shows by.
#include "tools/Settings.h"

#include <QList>
#include <QMutex>

namespace lumi {

class WordsOptionsPopVCor {
public:
    static Settings::Value order();
    static Settings::Value memoMode();
    static QList<Settings::Value> curveMemos();
    static Settings::Value mark();
    static Settings::Value shortMean();
    // Reloads the five cached copies through the option readers.
    static void refetchRules();
    static void resetForTests();
};

} // namespace lumi
