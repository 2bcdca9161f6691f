// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/PageSchemes.h"

#include "platform/Bundle.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace lumi {

// Declares the page schemes to Qt WebEngine, attaches their handlers to a profile and serves the
// program's own pages from the resource folder. Registration comes first, before the application
// object; the handlers go on a profile afterwards. A local page request runs from requestStarted
// through filePathForLocalPageUrl, which gives a checked file path or an empty string, to a reply
// typed by mimeTypeOf.
void PageSchemes::registerSchemes() {
    static bool done = false;
    if (done) return;
    done = true;

    QWebEngineUrlScheme local(kLocalPageScheme);
    local.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    local.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // A secure context with a real origin, but no local-file rights.
    local.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(local);

    for (const QByteArray& name : {kEntryScheme, kWordScheme}) {
        QWebEngineUrlScheme scheme(name);
        // Path syntax has no authority part, so what follows the colon is not split into a host
        // and a port.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void PageSchemes::installHandlers(QWebEngineProfile* profile) {
    if (!profile) return;
    // A handler already on the profile is kept. A new one has the profile as its parent and is
    // deleted with it.
    if (!profile->urlSchemeHandler(kLocalPageScheme))
        profile->installUrlSchemeHandler(kLocalPageScheme, new LocalPageSchemeHandler(profile));
    auto* lookup = new LookupLinkSchemeHandler(profile);
    if (!profile->urlSchemeHandler(kEntryScheme)) profile->installUrlSchemeHandler(kEntryScheme, lookup);
    if (!profile->urlSchemeHandler(kWordScheme)) profile->installUrlSchemeHandler(kWordScheme, lookup);
}

QUrl PageSchemes::urlForLocalPage(const QString& relativePath) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kLocalPageScheme));
    url.setHost(kLocalPageHost);
    QString path = relativePath;
    // A URL with a host needs an absolute path: "guide/a.html" becomes "/guide/a.html".
    if (!path.startsWith('/')) path.prepend('/');
    url.setPath(path);
    return url;
}

QString PageSchemes::localPageRoot() {
    return platform::Bundle::pathForResource(kLocalPageFolder);
}

QString PageSchemes::filePathForLocalPageUrl(const QUrl& url) {
    if (url.scheme() != QString::fromLatin1(kLocalPageScheme) || url.host() != kLocalPageHost) return {};
    // Decoding comes before cleaning, so that encoded dots are resolved too: "/a/%2e%2e/b.html"
    // becomes "/b.html".
    const QString relative = QDir::cleanPath(url.path(QUrl::FullyDecoded));
    if (relative.isEmpty() || relative.contains(QChar(0))) return {};
    const QString root = QFileInfo(localPageRoot()).canonicalFilePath();
    if (root.isEmpty()) return {};
    const QFileInfo file(root + "/" + relative);
    const QString resolved = file.canonicalFilePath(); // follows links; empty when missing
    if (resolved.isEmpty() || !file.isFile()) return {};
    // Compares the resolved path, so a link inside the folder that leads out of it is refused. The
    // added slash keeps a sibling such as "pages-old" from passing as "pages".
    if (!resolved.startsWith(root + "/")) return {};
    return resolved;
}

static QByteArray mimeTypeOf(const QString& path) {
    static const QHash<QString, QByteArray> known = {
        {"html", "text/html"}, {"htm", "text/html"},         {"js", "text/javascript"},
        {"css", "text/css"},   {"json", "application/json"}, {"svg", "image/svg+xml"},
        {"png", "image/png"},  {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},  {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},   {"mp3", "audio/mpeg"},        {"txt", "text/plain"},
    };
    // Only the last suffix counts, in lower case: "app.min.JS" gives "js". Suffixes outside the
    // table are left to the MIME database.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (known.contains(suffix)) return known.value(suffix);
    return QMimeDatabase().mimeTypeForFile(path).name().toLatin1();
}

void LocalPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = PageSchemes::filePathForLocalPageUrl(job->requestUrl());
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The reply is read after this method returns, so the file belongs to the job and lives as
    // long as it does.
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(mimeTypeOf(path), file);
}

void LookupLinkSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

} // namespace lumi
