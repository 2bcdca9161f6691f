// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/MyFileManager.h"
#include "tools/ToolsLog.h"

#include "platform/Bundle.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumi {

namespace {
// The closing "/" marks the URL as a folder, so a relative name resolved against it lands inside
// the folder and not beside it.
QUrl folderUrl(const QString& path) {
    return QUrl::fromLocalFile(QDir::cleanPath(path) + "/");
}
// Undoes the closing "/" of folderUrl, so callers can join with "/" and a name without doubling
// it. The size test keeps the root "/" from becoming an empty path.
QString localPath(const QUrl& url) {
    QString p = url.toLocalFile();
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p;
}

// Copies a file, or a folder depth first. The target must not exist yet, so nothing is merged or
// overwritten. The first failure ends the whole copy with false, and whatever was copied before it
// stays on disk.
bool copyRecursively(const QString& from, const QString& to) {
    QFileInfo src(from);
    if (!src.exists() || QFileInfo::exists(to)) return false;
    // A link to a folder is not descended into, so a link that points back to a parent cannot make
    // the recursion endless.
    if (src.isDir() && !src.isSymLink()) {
        if (!QDir().mkpath(to)) return false;
        QDir dir(from);
        // Hidden and System bring in dot files and special entries that the listing would
        // otherwise leave out; NoDotAndDotDot stops the folder from recursing into itself and its
        // parent.
        for (const QFileInfo& e :
             dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (!copyRecursively(e.absoluteFilePath(), to + "/" + e.fileName())) return false;
        }
        return true;
    }
    return QFile::copy(from, to);
}
} // namespace

QString MyFileManager::resourcePath() {
    return platform::Bundle::resourcePath();
}

QString MyFileManager::documentPath() {
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // The first entry is the preferred location; the home folder's "Documents" is the fallback for
    // an empty list.
    if (!dirs.isEmpty()) return QDir(dirs.first()).absolutePath();
    return QDir::homePath() + "/Documents";
}

QUrl MyFileManager::appFolderUrl() {
    return folderUrl(documentPath() + "/" + kAppFolderName);
}
// Only builds the address and creates nothing; tryMakeFolderWithUrl makes the folder on disk. The
// two sub-folder methods below work the same way.
QUrl MyFileManager::appCoreDataFolderUrl() {
    return folderUrl(localPath(appFolderUrl()) + "/" + kCoreDataFolderName);
}
QUrl MyFileManager::appStudyDataBackupFolderUrl() {
    return folderUrl(localPath(appFolderUrl()) + "/" + kBackupFolderName);
}
QUrl MyFileManager::appMdxFilesFolderUrl() {
    return folderUrl(localPath(appFolderUrl()) + "/" + kMdxFolderName);
}

bool MyFileManager::isSafeFileName(const QString& name) {
    // Only the exact names "." and ".." are refused here, so a dot file such as ".hidden" passes.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<QString> MyFileManager::pathOfDirectory(const QString& directory, const QString& fileName) {
    if (!isSafeFileName(fileName)) {
        qCWarning(lcTools).noquote() << "refused the name" << fileName;
        return std::nullopt;
    }
    const QString joined = directory + "/" + fileName;
    // A bare name keeps the result inside the folder; check it all the same.
    if (QFileInfo(QDir::cleanPath(joined)).absolutePath() !=
        QFileInfo(QDir::cleanPath(directory)).absoluteFilePath())
        return std::nullopt;
    // Returned as joined, not cleaned: the folder "/a/" and the name "b" give "/a//b".
    // urlOfDirectory cleans that to "/a/b" before it builds the URL.
    return joined;
}

std::optional<QUrl> MyFileManager::urlOfDirectory(const QString& directory, const QString& name,
                                                  bool isFolder) {
    const auto path = pathOfDirectory(directory, name);
    if (!path) return std::nullopt;
    const QString clean = QDir::cleanPath(*path);
    return QUrl::fromLocalFile(isFolder ? clean + "/" : clean);
}

bool MyFileManager::tryMakeFolderWithUrl(const QUrl& url) {
    const QString path = localPath(url);
    QFileInfo info(path);
    // An existing folder counts as success, so the call can be repeated freely. A plain file of
    // that name is not a folder and goes on to mkpath, which fails.
    if (info.isDir()) return true;
    // A URL that is not a local file gives an empty path and is refused here. mkpath also creates
    // missing parent folders.
    if (path.isEmpty() || !QDir().mkpath(path)) {
        qCWarning(lcTools).noquote() << "cannot create the folder" << path;
        return false;
    }
    return true;
}

bool MyFileManager::hasFileAtPathWithPath(const QString& path) {
    return QFileInfo::exists(path);
}

bool MyFileManager::tryCopyFromPath(const QString& from, const QString& to) {
    return copyRecursively(from, to);
}

bool MyFileManager::tryMoveFromPath(const QString& from, const QString& to) {
    // An existing target refuses the move instead of being replaced.
    if (!QFileInfo::exists(from) || QFileInfo::exists(to)) return false;
    return QDir().rename(from, to);
}

std::optional<QString> MyFileManager::tryGetBase64ContentOfFilePath(const QString& path) {
    QFile f(path);
    // None means the file could not be opened; an empty file gives an empty text. The content is
    // read into memory in one piece.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromLatin1(f.readAll().toBase64());
}

QString MyFileManager::fileGetPathInResourceWithFileName(const QString& name) const {
    return resourcePath() + "/" + name;
}
QString MyFileManager::fileGetPathInDocumentsWithFileName(const QString& name) const {
    return documentPath() + "/" + name;
}

} // namespace lumi
