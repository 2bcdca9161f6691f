// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server base address and the common query parameters of server addresses.
#include <QString>
#include <QUrl>
#include <optional>

namespace lumi {

class ServerInfo {
public:
    static inline const QString kBaseAddressKey = QStringLiteral("SERVER-BASE-ADDRESS");
    static inline const QString kDefaultBaseAddress = QStringLiteral("http://127.0.0.1:8765");

    // LUMIVOCARE_SERVER, else the preference "SERVER-BASE-ADDRESS", else http://127.0.0.1:8765;
    // read once, without a trailing "/". May be http:// or https://.
    static QString serverBaseAddress();
    static void resetForTests();

    // Each appends its parameter with "?" or "&" unless the address holds it already.
    // Values are percent-encoded, so an e-mail such as a+b@x.com reaches the server intact.
    static QString addLanguageParameter(const QString& address);
    static QString addVersionParameter(const QString& address);
    static QString addAppNameParameter(const QString& address);
    static QString addUserEmailParameter(const QString& address);
    static QString addDeviceParameter(const QString& address);
    // language, version, app_name, user_email, device.
    static QString addFullChain(const QString& address);
    // language, device.
    static QString addShortChain(const QString& address);

    // Text to URL: percent-encodes texts with Chinese characters or blanks; none when neither
    // the text nor its encoded form is a URL.
    static std::optional<QUrl> makeQueryURL(const QString& text);
    static std::optional<QUrl> versionCheckURL();

    // True for an https address, or an http one whose host is a loopback address: the only
    // places a password may be sent to.
    static bool isSafeForSecrets(const QUrl& url);
    // True when the address has the scheme, host and port of the server base address.
    static bool isServerOrigin(const QUrl& url);
};

} // namespace lumi
