// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The app folder in the user's Documents folder and its sub-folders, and the few file
// operations the program needs. Names that come from outside (list names, pack titles,
// dropped files) are checked before they become paths.
#include <QString>
#include <QUrl>
#include <optional>

namespace lumi {

class MyFileManager {
public:
    static inline const QString kAppFolderName = QStringLiteral("澜图");
    static inline const QString kCoreDataFolderName = QStringLiteral("学习数据");
    static inline const QString kBackupFolderName = QStringLiteral("单词本备份");
    static inline const QString kMdxFolderName = QStringLiteral("词典包");

    static QString resourcePath();
    static QString documentPath();
    static QUrl appFolderUrl();
    static QUrl appCoreDataFolderUrl();
    static QUrl appStudyDataBackupFolderUrl();
    static QUrl appMdxFilesFolderUrl();

    // True for a bare file name: not empty, no "/" or NUL, not "." or "..".
    static bool isSafeFileName(const QString& name);
    // The folder path, "/", the name; none when the name is not a bare file name.
    static std::optional<QString> pathOfDirectory(const QString& directory, const QString& fileName);
    // The file URL of the folder with the name appended; none for a name that is not bare.
    static std::optional<QUrl> urlOfDirectory(const QString& directory, const QString& name, bool isFolder);

    static bool tryMakeFolderWithUrl(const QUrl& url);
    static bool hasFileAtPathWithPath(const QString& path);
    static bool tryCopyFromPath(const QString& from, const QString& to);
    static bool tryMoveFromPath(const QString& from, const QString& to);
    static std::optional<QString> tryGetBase64ContentOfFilePath(const QString& path);

    QString fileGetPathInResourceWithFileName(const QString& name) const;
    QString fileGetPathInDocumentsWithFileName(const QString& name) const;
};

} // namespace lumi
