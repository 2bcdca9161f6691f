// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pieces the study server's endpoints share: content types, text conversion, replies.
#include <QJsonObject>
#include <QString>
#include <httplib.h>
#include <string>

namespace lumi::server {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kHtmlType = "text/html; charset=utf-8";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

inline std::string utf8(const QString& s) {
    return s.toStdString();
}
inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

void sendJson(httplib::Response& res, int status, const QJsonObject& object);
void sendHtml(httplib::Response& res, int status, const QString& html);

// The client asks for a JSON answer (the login page's script does).
bool wantsJson(const httplib::Request& req);
// The body is declared as JSON ("application/json", with or without parameters). A form or
// a text from a page of another site cannot declare it without the browser asking first.
bool sendsJson(const httplib::Request& req);

} // namespace lumi::server
