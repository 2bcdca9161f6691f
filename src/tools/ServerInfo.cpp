#include "tools/ServerInfo.h"

#include "tools/Extensions.h"

namespace lumi {

namespace {
// The characters a URL query may hold as they are (RFC 3986 query: pchar / "/" / "?").
QString percentEncodeForQuery(const QString& text) {
    static const QByteArray allowed = "!$&'()*+,;=:@/?-._~%#[]";
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(allowed));
}

std::optional<QUrl> urlOf(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}
} // namespace

std::optional<QUrl> ServerInfo::makeQueryURL(const QString& text) {
    if (containsChinese(text) || text.contains(QLatin1Char(' '))) {
        if (auto u = urlOf(percentEncodeForQuery(text))) return u;
    }
    if (auto u = urlOf(text)) return u;
    const QString encoded = percentEncodeForQuery(text);
    return urlOf(encoded.isEmpty() ? text : encoded);
}

} // namespace lumi
