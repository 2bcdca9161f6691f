// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private HOME and XDG tree for one benchmark process, so that no run touches the user's files.
// Made before the application object, like the program's own folders.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace lumi::bench {

class BenchHome {
public:
    BenchHome() : mDir(QDir::tempPath() + "/lumi-bench-XXXXXX") { point(mDir.path()); }
    QString path() const { return mDir.path(); }

    // Points HOME and the XDG folders into root; the Documents folder is then root/Documents.
    // Offscreen drawing and the local zone named once, as the tests and the program have them,
    // unless the caller set them.
    static void point(const QString& root) {
        for (const char* sub : {"config", "data", "cache", "Documents"})
            QDir(root).mkpath(QLatin1String(sub));
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
        qunsetenv("XDG_DOCUMENTS_DIR");
        if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    QTemporaryDir mDir;
};

} // namespace lumi::bench
