// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumi::platform {

// Finds the resource folder and reports the version texts built in through macros. The folder is
// looked up again on every call, so a changed environment variable takes effect at once.
QString Bundle::resourcePath() {
    const QString env = qEnvironmentVariable("LUMIVOCARE_RESOURCES");
    if (!env.isEmpty()) return QDir(env).absolutePath();
    // applicationDirPath needs the application object; before that exists, the installed folder is
    // not tried.
    if (QCoreApplication::instance()) {
        const QString installed = QCoreApplication::applicationDirPath() + "/../share/lumivocare";
        if (QFileInfo(installed).isDir()) return QDir(installed).absolutePath();
    }
    return QStringLiteral(LUMI_BUILD_RESOURCE_DIR);
}

QString Bundle::pathForResource(const QString& relativeName) {
    return resourcePath() + "/" + relativeName;
}

static QString& versionOverride() {
    static QString v;
    return v;
}

void Bundle::setShortVersionForTests(const QString& version) {
    versionOverride() = version;
}

QString Bundle::shortVersion() {
    return versionOverride().isEmpty() ? QStringLiteral(LUMI_SHORT_VERSION) : versionOverride();
}
QString Bundle::buildNumber() {
    return QStringLiteral(LUMI_BUILD_NUMBER);
}

} // namespace lumi::platform
