// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerReplies.h"

#include <QJsonDocument>

namespace lumi::server {

// Fills in HTTP replies as compact JSON or uncached HTML, and reads from a request's headers which
// format is wanted or sent.
void sendJson(httplib::Response& res, int status, const QJsonObject& object) {
    res.status = status;
    res.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
}

void sendHtml(httplib::Response& res, int status, const QString& html) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(utf8(html), kHtmlType);
}

// Finds the type anywhere in the header, so "text/html, application/json" counts too.
bool wantsJson(const httplib::Request& req) {
    return req.get_header_value("Accept").find("application/json") != std::string::npos;
}

// Parameters after the first semicolon are cut off, so "Application/JSON; charset=utf-8" matches;
// a missing header does not.
bool sendsJson(const httplib::Request& req) {
    const QString type = qs(req.get_header_value("Content-Type"));
    return type.section(';', 0, 0).trimmed().compare(QLatin1String("application/json"),
                                                     Qt::CaseInsensitive) == 0;
}

} // namespace lumi::server
