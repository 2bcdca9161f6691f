// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small HTTP server on 127.0.0.1 (free port) serving fixed pages, for web-view tests.
// Every request is recorded (method and path).
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace lumi::test {

class PageServer {
public:
    struct Reply {
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> headers;
        int status = 200;
    };
    using Handler =
        std::function<Reply(const QString& method, const QString& path, const QByteArray& cookieHeader)>;

    PageServer();
    ~PageServer();
    // Serves the body for GET and POST of the path (query ignored).
    void setPage(const QString& path, const QByteArray& html);
    void setHandler(const QString& path, Handler handler);
    // http://127.0.0.1:<port> without a trailing "/".
    QString base() const;
    QString url(const QString& path) const { return base() + path; }
    int port() const;
    // "GET /path" lines of every request so far.
    QStringList requests() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace lumi::test
