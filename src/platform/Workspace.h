// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening links in the user's browser. Only web addresses (http, https) are ever opened:
// links reach this from pages and from the server, so nothing else may start a program.
#include <QUrl>
#include <functional>

namespace lumi::platform {

class Workspace {
public:
    static bool isOpenableWebUrl(const QUrl& url);
    // Answers false, and opens nothing, for anything but an http or https address.
    static bool openUrl(const QUrl& url);
    // Tests: replace the system opener (nullptr restores it).
    static void setOpenerForTests(std::function<bool(const QUrl&)> opener);
};

} // namespace lumi::platform
