// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's bundle: where its resources lie and which version it is.
#include <QString>

namespace lumi::platform {

class Bundle {
public:
    // LUMIVOCARE_RESOURCES when set; else the installed share/lumivocare beside the
    // executable; else the build tree's resources folder.
    static QString resourcePath();
    // Path of a resource by its relative name (no check that it exists).
    static QString pathForResource(const QString& relativeName);
    static QString shortVersion(); // "1.0"
    static QString buildNumber();  // "1"
    static QString appName() { return QStringLiteral("Lumivocare"); }
    // Tests: pretend another short version (an empty text restores the built one).
    static void setShortVersionForTests(const QString& version);
};

} // namespace lumi::platform
