// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The custom URL schemes of the page views:
//  - "entry" and "word": headword links inside rendered pages; the navigation policy turns them
//    into look-ups and never loads them (their handler refuses every request that gets past it);
//  - "lumipage": the program's own pages, served read-only from the resource folder
//    LumivocareWebPage/, so that local pages never run as file:// pages with access to every file.
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace lumi {

class PageSchemes {
public:
    static inline const QByteArray kEntryScheme = QByteArrayLiteral("entry");
    static inline const QByteArray kWordScheme = QByteArrayLiteral("word");
    static inline const QByteArray kLocalPageScheme = QByteArrayLiteral("lumipage");
    static inline const QString kLocalPageHost = QStringLiteral("app");
    static inline const QString kLocalPageFolder = QStringLiteral("LumivocareWebPage");

    // Must run before the QApplication exists (Qt WebEngine reads the schemes at start).
    static void registerSchemes();
    // Installs the handlers on a profile (done once for the shared profile).
    static void installHandlers(QWebEngineProfile* profile);

    // lumipage://app/<relative path> for a page or file under LumivocareWebPage/.
    static QUrl urlForLocalPage(const QString& relativePath);
    // The folder local pages are served from: <resources>/LumivocareWebPage.
    static QString localPageRoot();
    // The file a lumipage URL names; empty when it names nothing inside the root.
    static QString filePathForLocalPageUrl(const QUrl& url);
};

// Serves lumipage:// requests from the local page folder (GET only, no directory listings,
// nothing outside the folder).
class LocalPageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// entry:// and word:// are look-up links, never documents: any request that reaches here is refused.
class LookupLinkSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace lumi
