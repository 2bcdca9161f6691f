// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user-agent text of every page view; the server reads the app name and version from it.
#include <QString>

namespace lumi {

class MyUserAgent {
public:
    // "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) AppleWebKit/605.1.15 (KHTML, like Gecko)/morva/"
    // + "lumivocare_mul" + "/osx/" + the version text. The server knows the program by this form.
    static QString makeUserAgent();
};

} // namespace lumi
