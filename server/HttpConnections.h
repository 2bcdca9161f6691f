// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The HTTP server under the study-data server: cpp-httplib, with its connections served by
// our own loop so that no client can hold it. A request (line, headers and body) must arrive
// whole before a deadline counted from its first byte, and no more than a set number of its
// bytes is read; a client that sends slower or more is disconnected. Connections are served on
// a pool that grows to a set number of threads, so that clients waiting on slow ones are
// still answered. One client address may hold only a few connections at once, never more than
// half the pool: a connection beyond that is answered 503 at once, on the accepting thread.
#include <chrono>
#include <cstddef>
#include <httplib.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumi::server {

class HttpConnections : public httplib::Server {
public:
    struct Limits {
        std::chrono::milliseconds requestDeadline{30000};
        // Bytes of one request's line and headers read at most, and of the whole request
        // (with its body and the body's chunk framing).
        size_t maxHeaderBytes = 64 * 1024;
        size_t maxRequestBytes = 17 * 1024 * 1024;
        size_t maxConnections = 512;
        // Connections one client address may have open at once (served or waiting).
        size_t maxConnectionsPerAddress = 32;
        // How long a kept-alive connection may wait for its next request.
        std::chrono::milliseconds idleTimeout{5000};
    };

    explicit HttpConnections(const Limits& limits);
    ~HttpConnections() override;

    // Accepts and serves connections on the bound socket until stopServing(); answers false
    // when nothing is bound.
    bool serve();
    void stopServing();

    // The connections one address may have open at once: the setting, within half the pool.
    size_t perAddressCap() const;

    // Closes the connection of the request handled on this thread once it is answered, and
    // tells the client so: its body was left unread (refused, too large, or not readable).
    static void closeAfterAnswer(const httplib::Request& req, httplib::Response& res);

    enum class Body { Read, TooLarge, Unreadable };
    // Reads the request's body, at most maxBytes of it, whether it is sent with a length or
    // in chunks. Anything but Read leaves the body unread and closes the connection after the
    // answer (status 413 for TooLarge, 400 for Unreadable, set on res).
    static Body readBody(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader, size_t maxBytes, std::string* body);

private:
    // Serves one accepted socket on a pool thread; owns and closes it.
    bool process_and_close_socket(socket_t sock) override;

    // Whether the address may open one more connection; counts it when it may.
    bool admit(const std::string& address);
    void release(const std::string& address);

    Limits mLimits;
    std::mutex mAddressesMutex;
    std::unordered_map<std::string, size_t> mOpenByAddress;
};

} // namespace lumi::server
