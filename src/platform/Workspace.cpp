// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Workspace.h"

#include <QDesktopServices>

namespace lumi::platform {

// Passes an address on to the desktop only if it is valid, names a host and uses http or https.
static std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> f;
    return f;
}

bool Workspace::isOpenableWebUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool Workspace::openUrl(const QUrl& url) {
    if (!isOpenableWebUrl(url)) return false;
    // An empty std::function tests false, so passing nullptr to setOpenerForTests brings back the
    // desktop call below.
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

void Workspace::setOpenerForTests(std::function<bool(const QUrl&)> f) {
    opener() = std::move(f);
}

} // namespace lumi::platform
