// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FreshDefaults.h"

#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <atomic>

namespace lumi::test {

// Numbers the files with a process-wide counter, so the first call points the standard store at
// defaults-1.json under the test home.
QString freshDefaults() {
    static std::atomic<int> counter{0};
    const QString path = testHome().root() + QString("/defaults-%1.json").arg(++counter);
    platform::UserDefaults::resetStandardForTests(path);
    return path;
}

} // namespace lumi::test
