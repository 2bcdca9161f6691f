// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ServerInfo.h"

#include "platform/UserDefaults.h"
#include "tools/Extensions.h"
#include "tools/Settings.h"

#include <QHostAddress>
#include <QMutex>

namespace lumi {

namespace {
// The characters a URL query may hold as they are (RFC 3986 query: pchar / "/" / "?").
QString percentEncodeForQuery(const QString& text) {
    // "%" is in the set so that escapes already present survive: a value that append encoded as
    // "%2B" stays "%2B" and does not become "%252B".
    static const QByteArray allowed = "!$&'()*+,;=:@/?-._~%#[]";
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(allowed));
}

std::optional<QUrl> urlOf(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // Strict mode rejects malformed text instead of repairing it. The scheme test is needed as
    // well, since QUrl accepts relative text such as "app/version_check" as valid.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

// Stricter than percentEncodeForQuery: "&", "=" and "+" are escaped too, so a value cannot end
// early or start another parameter.
QString encodeValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The first parameter gets "?" and later ones "&", as in "?language=it&version=1.0". Only the
// value is encoded, so the name must be plain text.
QString append(const QString& address, const QString& name, const QString& value) {
    const QChar sep = address.contains('?') ? QLatin1Char('&') : QLatin1Char('?');
    return address + sep + name + "=" + encodeValue(value);
}

QMutex gBaseLock;
std::optional<QString> gBase;
} // namespace

QString ServerInfo::serverBaseAddress() {
    // Held through the whole first read, so threads that arrive together agree on one address.
    // Later changes to the variable or the preference go unnoticed until resetForTests.
    QMutexLocker l(&gBaseLock);
    if (!gBase) {
        // Trimming makes a source that holds only blanks count as unset, so the next one is tried.
        QString base = qEnvironmentVariable("LUMIVOCARE_SERVER").trimmed();
        if (base.isEmpty()) base = Settings::defaults().string(kBaseAddressKey).value_or(QString()).trimmed();
        if (base.isEmpty()) base = kDefaultBaseAddress;
        // Paths are appended with their own leading "/", as in versionCheckURL; a slash left here
        // would give "//app".
        while (base.endsWith('/'))
            base.chop(1);
        gBase = base;
    }
    return *gBase;
}

void ServerInfo::resetForTests() {
    QMutexLocker l(&gBaseLock);
    gBase.reset();
}

QString ServerInfo::addLanguageParameter(const QString& address) {
    if (address.contains(QLatin1String("language"))) return address;
    return append(address, "language", Settings::mPreferredLanguage());
}

QString ServerInfo::addVersionParameter(const QString& address) {
    if (address.contains(QLatin1String("version="))) return address;
    return append(address, "version", Settings::versionText());
}

QString ServerInfo::addAppNameParameter(const QString& address) {
    if (address.contains(QLatin1String("app_name="))) return address;
    return append(address, "app_name", Settings::APP_NAME());
}

QString ServerInfo::addUserEmailParameter(const QString& address) {
    if (address.contains(QLatin1String("user_email="))) return address;
    // Without a class-level e-mail the parameter is left out altogether; "unknown_user" is sent
    // only when that copy exists but the store no longer has one.
    if (!Settings::mUserEmail()) return address;
    // Re-read the stored e-mail (only the e-mail: the keyring is not asked for every address).
    const auto stored = Settings::defaults().string(Settings::kUserEmail);
    // Building an address therefore also updates the class-level e-mail. If the store has none,
    // the copy is cleared, and later calls leave the parameter out until an e-mail is set again.
    Settings::setMUserEmail(stored);
    return append(address, "user_email", stored ? *stored : QStringLiteral("unknown_user"));
}

QString ServerInfo::addDeviceParameter(const QString& address) {
    if (address.contains(QLatin1String("device="))) return address;
    return append(address, "device", QStringLiteral("osx"));
}

QString ServerInfo::addFullChain(const QString& address) {
    // The innermost call runs first, so the nesting reads backwards from the order in the address.
    return addDeviceParameter(
        addUserEmailParameter(addAppNameParameter(addVersionParameter(addLanguageParameter(address)))));
}

QString ServerInfo::addShortChain(const QString& address) {
    return addDeviceParameter(addLanguageParameter(address));
}

std::optional<QUrl> ServerInfo::makeQueryURL(const QString& text) {
    // Such text is encoded before the first try; other text is tried unchanged, and encoded only
    // if that fails.
    if (containsChinese(text) || text.contains(QLatin1Char(' '))) {
        if (auto u = urlOf(percentEncodeForQuery(text))) return u;
    }
    if (auto u = urlOf(text)) return u;
    const QString encoded = percentEncodeForQuery(text);
    return urlOf(encoded.isEmpty() ? text : encoded);
}

std::optional<QUrl> ServerInfo::versionCheckURL() {
    return makeQueryURL(addFullChain(serverBaseAddress() + "/app/version_check"));
}

bool ServerInfo::isSafeForSecrets(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // Over https the host does not matter; the checks below apply to plain http alone.
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool ServerInfo::isServerOrigin(const QUrl& url) {
    const QUrl server(serverBaseAddress());
    if (!url.isValid() || !server.isValid() || server.host().isEmpty()) return false;
    // Fills in the port a URL leaves out, so an http address without a port equals the same one
    // with ":80".
    const auto defaultPort = [](const QUrl& u) {
        return u.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    };
    return url.scheme().compare(server.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort(url)) == server.port(defaultPort(server));
}

} // namespace lumi
