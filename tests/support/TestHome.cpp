// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestHome.h"

#include <QDir>
#include <QtGlobal>
#include <cstdlib>

namespace lumi::test {

// Makes a temporary folder the home of the whole process: the subfolders are created, then the
// environment variables are pointed at them. The object owns the folder and removes it when
// destroyed; installTestHome() keeps one such object for the process.
TestHome::TestHome() : mDir(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/lumi-test-XXXXXX")) {
    const QString r = mDir->path();
    for (const char* sub : {"config", "data", "cache", "Documents"})
        QDir(r).mkpath(sub);
    qputenv("HOME", r.toUtf8());
    qputenv("XDG_CONFIG_HOME", (r + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (r + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (r + "/cache").toUtf8());
    // QStandardPaths reads the Documents folder from user-dirs.dirs, else $HOME/Documents.
    qunsetenv("XDG_DOCUMENTS_DIR");
}

TestHome::~TestHome() = default;

QString TestHome::root() const {
    return mDir->path();
}
QString TestHome::documents() const {
    return mDir->path() + "/Documents";
}
QString TestHome::configHome() const {
    return mDir->path() + "/config";
}
QString TestHome::dataHome() const {
    return mDir->path() + "/data";
}

static TestHome* gHome = nullptr;

void installTestHome() {
    if (gHome) return;
    gHome = new TestHome(); // lives for the process; removed at exit
    // Objects on the heap are not destroyed by a normal exit, so without this handler the folder
    // would stay on disk.
    std::atexit([] {
        delete gHome;
        gHome = nullptr;
    });
}

TestHome& testHome() {
    // Covers a caller whose main did not install the home.
    if (!gHome) installTestHome();
    return *gHome;
}

} // namespace lumi::test
