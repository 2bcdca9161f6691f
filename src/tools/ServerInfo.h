#pragma once
// The server base address and the common query parameters of server addresses.
#include <QString>
#include <QUrl>
#include <optional>

namespace lumi {

class ServerInfo {
public:
    // Text to URL: percent-encodes texts with Chinese characters or blanks; none when neither
    // the text nor its encoded form is a URL.
    static std::optional<QUrl> makeQueryURL(const QString& text);
};

} // namespace lumi
