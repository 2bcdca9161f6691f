// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/MyUserAgent.h"

#include "tools/Settings.h"

namespace lumi {

// Joins a fixed browser-style prefix to the name and version that Settings returns, building the
// text anew on each call.
QString MyUserAgent::makeUserAgent() {
    return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) AppleWebKit/605.1.15 (KHTML, like "
                          "Gecko)/morva/") +
           Settings::APP_NAME() + QStringLiteral("/osx/") + Settings::versionText();
}

} // namespace lumi
