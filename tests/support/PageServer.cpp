// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PageServer.h"

#include <QHash>
#include <atomic>
#include <httplib.h>
#include <thread>

namespace lumi::test {

// Runs an HTTP server on a loopback port in its own thread, answering from a table of handlers
// keyed by path. The test thread fills the table and reads the request log while the server's
// threads use both, so one mutex guards them. Each request is logged, its handler looked up, and
// the Reply copied into the response.
struct PageServer::Private {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable QMutex lock;
    QHash<QString, Handler> handlers;
    QStringList requests;

    void serve(const httplib::Request& req, httplib::Response& res) {
        const QString path = QString::fromStdString(req.path);
        Handler handler;
        {
            // The handler is copied out and called after the lock is released, so it may itself
            // call setPage or requests without deadlocking.
            QMutexLocker locker(&lock);
            requests << QString::fromStdString(req.method) + " " + path;
            handler = handlers.value(path);
        }
        // An unregistered path yields an empty Handler; its request is already in the log.
        if (!handler) {
            res.status = 404;
            res.set_content("not here", "text/plain");
            return;
        }
        const Reply reply = handler(QString::fromStdString(req.method), path,
                                    QByteArray::fromStdString(req.get_header_value("Cookie")));
        res.status = reply.status;
        for (const auto& h : reply.headers)
            res.set_header(h.first.toStdString(), h.second.toStdString());
        res.set_header("Cache-Control", "no-store");
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
};

PageServer::PageServer() : d(std::make_unique<Private>()) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { d->serve(req, res); };
    d->server.Get(".*", serve);
    d->server.Post(".*", serve);
    // Binding before the thread starts fixes the port, so base() is valid once the constructor
    // returns.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Waits until the listen loop runs, so that a stop() soon after construction takes effect.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

PageServer::~PageServer() {
    // Stopping makes listen_after_bind return; without that the join would never end.
    d->server.stop();
    d->thread.join();
}

void PageServer::setPage(const QString& path, const QByteArray& html) {
    setHandler(path, [html](const QString&, const QString&, const QByteArray&) {
        Reply r;
        r.body = html;
        return r;
    });
}

void PageServer::setHandler(const QString& path, Handler handler) {
    QMutexLocker locker(&d->lock);
    d->handlers.insert(path, std::move(handler));
}

QString PageServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}
int PageServer::port() const {
    return d->port;
}

QStringList PageServer::requests() const {
    QMutexLocker locker(&d->lock);
    return d->requests;
}

} // namespace lumi::test
