// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's HTML pages, in Chinese: login and registration, the login result, the discover
// page, the word-book store, and the small pages of logout and download.
#include "CoverBooks.h"
#include "DictionaryShelf.h"

#include <QString>
#include <optional>

namespace lumi::server {

QString htmlEscape(const QString& text);
QString percentEncode(const QString& text);

class Pages {
public:
    static QString login(const QString& message, const QString& email, bool registering);
    static QString loginResult(const QString& code, const QString& email, const QString& nickName);
    static QString discover(const DictionaryShelf& shelf, const QString& lan,
                            const std::optional<QString>& nickName, int julianDay);
    static QString store(const CoverBooks& books, const QString& lan);
    static QString loggedOut();
    static QString download(const QString& version);
};

} // namespace lumi::server
