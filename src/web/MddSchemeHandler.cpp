// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/MddSchemeHandler.h"
#include "web/WebLog.h"

#include <QBuffer>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace lumi {

namespace {
// Serves resources of dictionary packs to web pages through a custom URL scheme. Entry HTML has
// its links rewritten to that scheme; the engine then hands each request to the shared handler,
// which parses the URL back into pack and name, asks the provider for the bytes and replies with a
// content type. Only listed file kinds whose bytes do not look like a document are served. The
// scheme has to be registered before the web engine starts, and this lock guards the provider
// during both replacement and reading.
QMutex& providerLock() {
    static QMutex lock;
    return lock;
}

// A reference inside the pack: no scheme, not an anchor, not protocol-relative.
bool isPackRelative(const QString& value) {
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:"));
    if (value.isEmpty() || value.startsWith('#') || value.startsWith(QLatin1String("//"))) return false;
    return !scheme.match(value).hasMatch();
}

// The resource kinds entries use, by file extension, with the content type each is served as.
const QHash<QString, QByteArray>& resourceKinds() {
    static const QHash<QString, QByteArray> kinds = {
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("bmp"), "image/bmp"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("otf"), "font/otf"},
        {QStringLiteral("eot"), "application/vnd.ms-fontobject"},
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("oga"), "audio/ogg"},
        {QStringLiteral("opus"), "audio/ogg"},
        {QStringLiteral("spx"), "audio/ogg"},
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},
        {QStringLiteral("flac"), "audio/flac"},
    };
    return kinds;
}

// Bytes that a browser would take for a document, whatever the name says: markup at the start,
// after blanks, as a browser's sniffing looks for it. A style sheet may begin with "<!--" (an old
// habit of style sheets kept inside pages); for every other kind any markup counts.
bool looksLikeDocument(const QByteArray& bytes, bool styleSheet) {
    // Only the first 1024 bytes are examined. A UTF-8 byte order mark is dropped before trimming,
    // as it would otherwise hide the markup behind it.
    QByteArray head = bytes.left(1024);
    if (head.startsWith("\xEF\xBB\xBF")) head.remove(0, 3);
    head = head.trimmed().toLower();
    // These openings count for style sheets too; the weak ones below count only for the other
    // kinds.
    static const char* const strong[] = {"<!doctype", "<html", "<script", "<head",  "<body",
                                         "<iframe",   "<svg",  "<?xml",   "<title", "<style"};
    static const char* const weak[] = {"<!--", "<h1", "<div", "<font", "<table", "<a", "<b", "<br", "<p"};
    auto opens = [&head](const char* tag) {
        const QByteArray t(tag);
        if (!head.startsWith(t)) return false;
        // "<!" and "<?" openings need nothing after them. A tag name must end there, so "<b>"
        // matches "<b" while "<bold>" does not.
        if (head.size() == t.size() || t.startsWith("<!") || t.startsWith("<?")) return true;
        const char next = head.at(t.size());
        return next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r';
    };
    for (const char* tag : strong)
        if (opens(tag)) return true;
    if (styleSheet) return false;
    for (const char* tag : weak)
        if (opens(tag)) return true;
    return false;
}
} // namespace

// Must run before the application object is created, because Qt WebEngine takes its custom schemes
// at start-up. A repeated call finds the scheme by name and returns.
void MddSchemeHandler::registerScheme() {
    if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme) return;
    QWebEngineUrlScheme scheme(kScheme);
    // Host syntax gives URLs a host and a path but no port, which is the shape resourceUrl builds
    // and parseUrl checks.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Loads from the scheme stay under the loading page's content security policy.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

MddSchemeHandler& MddSchemeHandler::shared() {
    // The handler is never deleted, so a profile torn down late at exit does not hold a dangling
    // pointer.
    static MddSchemeHandler* handler = new MddSchemeHandler();
    return *handler;
}

void MddSchemeHandler::installOn(QWebEngineProfile* profile) {
    // A profile that already has a handler for the scheme keeps it.
    if (!profile || profile->urlSchemeHandler(kScheme)) return;
    profile->installUrlSchemeHandler(kScheme, &shared());
}

void MddSchemeHandler::setResourceProvider(ResourceProvider provider) {
    // Waits for a read in progress, so once this returns the previous provider is no longer being
    // called. The provider must not call this method itself, as the lock is not recursive.
    QMutexLocker locker(&providerLock());
    mProvider = std::move(provider);
}

// Builds the URL that parseUrl takes apart again. Backslashes become slashes and leading "./" and
// "/" are dropped, so "\img\a b.png" ends as "img/a%20b.png".
QString MddSchemeHandler::resourceUrl(const QString& dizioName, const QString& name) {
    QString path = QString(name).replace('\\', '/');
    while (path.startsWith(QLatin1String("./")))
        path.remove(0, 2);
    while (path.startsWith('/'))
        path.remove(0, 1);
    QStringList segments = path.split('/');
    for (QString& s : segments)
        s = QString::fromLatin1(QUrl::toPercentEncoding(s));
    // Segments are encoded one by one: the slashes between them stay separators, while "?" or "#"
    // inside a name cannot start a query or fragment.
    return QString::fromLatin1(kScheme) + QStringLiteral("://") + kHost + '/' +
           QString::fromLatin1(QUrl::toPercentEncoding(dizioName)) + '/' + segments.join('/');
}

QString MddSchemeHandler::rewriteResourceLinks(const QString& html, const QString& dizioName) {
    // Matches only opening tags that have something after the name, so closing and bare tags are
    // passed over. The attribute part ends at the first ">".
    static const QRegularExpression tagRe(QStringLiteral("<([a-zA-Z][a-zA-Z0-9]*)(\\s[^>]*)>"));
    static const QRegularExpression attrRe(
        QStringLiteral("(\\s(src|href)\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    for (auto tags = tagRe.globalMatch(html); tags.hasNext();) {
        auto tag = tags.next();
        const QString name = tag.captured(1).toLower();
        const QString attrs = tag.captured(2);
        QString rewritten;
        qsizetype at = 0;
        for (auto it = attrRe.globalMatch(attrs); it.hasNext();) {
            auto a = it.next();
            const bool isSrc = a.captured(2).compare(QLatin1String("src"), Qt::CaseInsensitive) == 0;
            // Groups 3, 4 and 5 are the double-quoted, single-quoted and unquoted forms. A group
            // that took no part is null, whereas an empty quoted value is not, so src="" yields an
            // empty value and is left as it is.
            QString value = !a.captured(3).isNull()   ? a.captured(3)
                            : !a.captured(4).isNull() ? a.captured(4)
                                                      : a.captured(5);
            QString target;
            if (value.startsWith(QLatin1String("sound://"), Qt::CaseInsensitive))
                target = value.mid(8);
            else if ((isSrc || name == QLatin1String("link")) && isPackRelative(value))
                target = value;
            else
                continue;
            // Copies the attribute text between the previous match and this one unchanged; the new
            // value is then always double-quoted.
            rewritten += QStringView(attrs).mid(at, a.capturedStart() - at);
            rewritten += a.captured(1) + '"' + resourceUrl(dizioName, target) + '"';
            at = a.capturedEnd();
        }
        // No attribute was replaced. The tag is not copied here, because last stays put and the
        // next copy takes it along verbatim.
        if (at == 0) continue;
        rewritten += QStringView(attrs).mid(at);
        out += QStringView(html).mid(last, tag.capturedStart() - last);
        out += '<' + tag.captured(1) + rewritten + '>';
        last = tag.capturedEnd();
    }
    if (last == 0) return html;
    out += QStringView(html).mid(last);
    return out;
}

std::optional<std::pair<QString, QString>> MddSchemeHandler::parseUrl(const QUrl& url) {
    if (url.scheme() != QLatin1String(kScheme) || url.host() != kHost) return std::nullopt;
    // The path is split while still encoded, so "a%2Fb.png" stays one segment and is refused once
    // decoding reveals its slash. Decoding first would turn it into two ordinary segments.
    const QString encoded = url.path(QUrl::FullyEncoded);
    QStringList segments = encoded.split('/', Qt::SkipEmptyParts);
    // At least a pack name and one resource segment are needed. The pair holds the pack first and
    // the resource path second.
    if (segments.size() < 2) return std::nullopt;
    const QString dizio = QUrl::fromPercentEncoding(segments.takeFirst().toLatin1());
    QStringList decoded;
    for (const QString& s : segments) {
        const QString d = QUrl::fromPercentEncoding(s.toLatin1());
        // Each segment is one name inside the pack: nothing that climbs or hides a separator.
        if (d == QLatin1String("..") || d == QLatin1String(".") || d.contains('/') || d.contains('\\'))
            return std::nullopt;
        decoded.append(d);
    }
    return std::make_pair(dizio, decoded.join('/'));
}

std::optional<QByteArray> MddSchemeHandler::servedContentType(const QString& name, const QByteArray& bytes) {
    // Only the last path segment counts, and of that the text after its last dot in lower case:
    // "img.old/A.B.PNG" is looked up as "png". A name without a dot is refused.
    const QString file = name.section('/', -1);
    const qsizetype dot = file.lastIndexOf('.');
    if (dot < 0) return std::nullopt;
    const auto kind = resourceKinds().constFind(file.mid(dot + 1).toLower());
    if (kind == resourceKinds().constEnd()) return std::nullopt;
    if (looksLikeDocument(bytes, *kind == "text/css")) return std::nullopt;
    return *kind;
}

void MddSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    auto parsed = parseUrl(job->requestUrl());
    if (!parsed || job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    // Names of other kinds are refused before anything is read.
    if (!servedContentType(parsed->second, QByteArray())) {
        qCWarning(lcWeb).noquote() << "pack resource refused, not a style sheet, picture, font or sound:"
                                   << parsed->first << parsed->second;
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    std::optional<QByteArray> bytes;
    {
        // Held while reading, so the engine cannot go away under a request.
        QMutexLocker locker(&providerLock());
        // The provider takes the resource name first and the pack second, the reverse of the
        // parsed pair. With no provider installed the request ends as not found.
        if (mProvider) bytes = mProvider(parsed->second, parsed->first);
    }
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The first check had empty bytes and so judged the name alone; this one judges the actual
    // content and gives the type to reply with.
    const auto mime = servedContentType(parsed->second, *bytes);
    if (!mime) {
        qCWarning(lcWeb).noquote() << "pack resource refused, a document under a resource's name:"
                                   << parsed->first << parsed->second;
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The engine reads the buffer after this method has returned, so it belongs to the job and is
    // deleted with it. It must be open for reading before the reply.
    auto* buffer = new QBuffer(job);
    buffer->setData(*bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(*mime, buffer);
}

} // namespace lumi
