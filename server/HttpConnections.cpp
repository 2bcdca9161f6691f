// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpConnections.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumi::server {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool tCloseAfterAnswer = false;
// The body length the request declared, when its connection is closed after the answer.
thread_local uint64_t tUnreadBody = 0;

void describe(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
        port = ntohs(a.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof(text));
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

// A pool that starts a thread whenever a connection arrives and none is free, up to a limit;
// beyond it connections wait their turn. Threads stay until the server stops.
class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(size_t maxThreads) : mMaxThreads(std::max<size_t>(1, maxThreads)) {}
    ~ConnectionPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mMutex);
        mJobs.push_back(std::move(fn));
        if (mJobs.size() > mIdle && mThreads.size() < mMaxThreads) {
            try {
                mThreads.emplace_back([this] { work(); });
                return;
            } catch (const std::system_error&) {
                // No thread to be had now: the connection waits for one of the running ones.
            }
        }
        mWake.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mMutex);
            if (mStopping) return;
            mStopping = true;
        }
        mWake.notify_all();
        // Only the listening thread adds threads, and it is the one calling this.
        for (std::thread& t : mThreads)
            t.join();
    }

private:
    void work() {
        std::unique_lock lock(mMutex);
        for (;;) {
            ++mIdle;
            mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
            --mIdle;
            if (mJobs.empty()) return; // stopping, and nothing left to serve
            std::function<void()> job = std::move(mJobs.front());
            mJobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const size_t mMaxThreads;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mJobs;
    std::vector<std::thread> mThreads;
    size_t mIdle = 0;
    bool mStopping = false;
};

// One accepted socket as the library's stream. Every wait is bounded by the current
// deadline (the request's while it arrives) and ends early when the server stops.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, const HttpConnections::Limits& limits, std::function<bool()> stopping)
        : mSock(sock), mLimits(limits), mStopping(std::move(stopping)) {}

    // Waits up to the idle time for the first byte of the next request; then starts its clock
    // and its byte count. Answers false when none comes, the peer left or the server stops.
    bool nextRequest() {
        if (mPos == mEnd) {
            if (!waitFor(POLLIN, Clock::now() + mLimits.idleTimeout)) return false;
            if (!fill()) return false;
        }
        mDeadline = Clock::now() + mLimits.requestDeadline;
        mRequestBytes = 0;
        mInHeaders = true;
        mLineEnded = false;
        return true;
    }
    // A read or write failed, timed out or went past the byte limit: the connection ends.
    bool failed() const { return mFailed; }

    bool is_readable() const override { return mPos < mEnd || waitFor(POLLIN, mDeadline); }
    bool is_writable() const override { return waitFor(POLLOUT, Clock::now() + mLimits.requestDeadline); }

    ssize_t read(char* ptr, size_t size) override {
        if (mFailed) return -1;
        if (mPos == mEnd && !fill()) return mFailed ? -1 : 0;
        size_t n = std::min(size, mEnd - mPos);
        if (mInHeaders) n = headerPart(n);
        if (mRequestBytes + n > (mInHeaders ? mLimits.maxHeaderBytes : mLimits.maxRequestBytes)) {
            mFailed = true;
            return -1;
        }
        std::memcpy(ptr, mBuffer + mPos, n);
        mPos += n;
        mRequestBytes += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (mFailed) return -1;
        // An answer must leave within the deadline, however slowly the client reads it.
        const auto deadline = Clock::now() + mLimits.requestDeadline;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(mSock, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(POLLOUT, deadline)) break;
            } else {
                break;
            }
        }
        if (done < size) {
            mFailed = true;
            return -1;
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        if (::getpeername(mSock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) describe(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        if (::getsockname(mSock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) describe(addr, ip, port);
    }
    socket_t socket() const override { return mSock; }

private:
    // How many of the next n buffered bytes belong to the headers, up to and with the empty
    // line that ends them; notes when that line has come.
    size_t headerPart(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const char c = mBuffer[mPos + i];
            if (c == '\n') {
                if (mLineEnded) {
                    mInHeaders = false;
                    return i + 1;
                }
                mLineEnded = true;
            } else if (c != '\r') {
                mLineEnded = false;
            }
        }
        return n;
    }

    // Reads what the socket holds into the buffer, waiting until the deadline for it.
    bool fill() {
        mPos = mEnd = 0;
        for (;;) {
            const ssize_t n = ::recv(mSock, mBuffer, sizeof(mBuffer), MSG_DONTWAIT);
            if (n > 0) {
                mEnd = size_t(n);
                return true;
            }
            if (n == 0) return false; // the peer closed its side
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, mDeadline)) {
                mFailed = true;
                return false;
            }
        }
    }

    bool waitFor(short events, Clock::time_point deadline) const {
        using std::chrono::milliseconds;
        for (;;) {
            if (mStopping()) return false;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{mSock, events, 0};
            const int r = ::poll(&p, 1, int(std::min<milliseconds::rep>(left.count(), 200)));
            if (r > 0) return true; // ready, or an error or hang-up the next call reports
            if (r < 0 && errno != EINTR) return false;
        }
    }

    const int mSock;
    const HttpConnections::Limits& mLimits;
    std::function<bool()> mStopping;
    Clock::time_point mDeadline = Clock::now();
    size_t mRequestBytes = 0;
    bool mInHeaders = true;
    bool mLineEnded = false; // the last header byte ended a line
    bool mFailed = false;
    char mBuffer[16 * 1024];
    size_t mPos = 0, mEnd = 0;
};

// After an answer that left the body unread: ends the sending side, then reads and drops what
// the client still sends, so that closing does not reset the connection before the client has
// read the answer: a client that sends its whole body before it reads (as most do) would see
// only the reset. The dropping ends when the client closes, pauses for a second, has sent the
// most bytes given, or at the deadline.
void linger(int sock, size_t mostBytes, std::chrono::milliseconds deadline) {
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + deadline;
    char drop[64 * 1024];
    size_t dropped = 0;
    while (dropped < mostBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{sock, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<std::chrono::milliseconds::rep>(left.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const ssize_t n = ::recv(sock, drop, sizeof(drop), MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) break;
        if (n > 0) dropped += size_t(n);
    }
}

// Connections refused on the accepting thread: each has had its answer and its sending side
// ended; what the client still sends is read and dropped for a moment before the socket is
// closed, so that the client reads the answer instead of a reset.
class Refusals {
public:
    ~Refusals() {
        for (const Entry& e : mEntries)
            ::close(e.sock);
    }

    void refuse(int sock) {
        static const std::string answer = [] {
            const std::string body = std::string("{\"error\":\"TOO_MANY_CONNECTIONS\",") +
                                     "\"result\":\"连接太多，请稍后再试\"," +
                                     "\"message\":\"这个地址同时打开的连接太多，请稍后再试\"}";
            return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                   "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body;
        }();
        ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(sock, SHUT_WR);
        if (mEntries.size() >= kMostLingering) {
            ::close(mEntries.front().sock);
            mEntries.pop_front();
        }
        mEntries.push_back({sock, Clock::now() + std::chrono::milliseconds(500)});
    }

    // The sockets to watch besides the listening one.
    void addTo(std::vector<pollfd>& fds) const {
        for (const Entry& e : mEntries)
            fds.push_back({e.sock, POLLIN, 0});
    }

    // Drops what arrived and closes the sockets whose client closed or whose time is up.
    void tend(const std::vector<pollfd>& fds, size_t first) {
        const auto now = Clock::now();
        char drop[4096];
        std::deque<Entry> kept;
        for (size_t i = 0; i < mEntries.size(); ++i) {
            const Entry& e = mEntries[i];
            bool done = now >= e.until;
            const size_t at = first + i;
            if (!done && at < fds.size() && fds[at].fd == e.sock && fds[at].revents) {
                const ssize_t n = ::recv(e.sock, drop, sizeof(drop), MSG_DONTWAIT);
                done = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (done)
                ::close(e.sock);
            else
                kept.push_back(e);
        }
        mEntries.swap(kept);
    }

private:
    static constexpr size_t kMostLingering = 1024;
    struct Entry {
        int sock;
        Clock::time_point until;
    };
    std::deque<Entry> mEntries;
};

} // namespace

HttpConnections::HttpConnections(const Limits& limits) : mLimits(limits) {
    new_task_queue = [max = mLimits.maxConnections] { return new ConnectionPool(max); };
}

HttpConnections::~HttpConnections() {
    stopServing();
}

size_t HttpConnections::perAddressCap() const {
    return std::max<size_t>(1, std::min(mLimits.maxConnectionsPerAddress, mLimits.maxConnections / 2));
}

bool HttpConnections::admit(const std::string& address) {
    std::lock_guard lock(mAddressesMutex);
    size_t& open = mOpenByAddress[address];
    if (open >= perAddressCap()) return false;
    ++open;
    return true;
}

void HttpConnections::release(const std::string& address) {
    std::lock_guard lock(mAddressesMutex);
    auto it = mOpenByAddress.find(address);
    if (it == mOpenByAddress.end()) return;
    if (--it->second == 0) mOpenByAddress.erase(it);
}

bool HttpConnections::serve() {
    if (svr_sock_ == INVALID_SOCKET) return false;
    // A connection that goes away between the poll and the accept must not block the loop.
    ::fcntl(svr_sock_, F_SETFL, ::fcntl(svr_sock_, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<httplib::TaskQueue> pool(new_task_queue());
    Refusals refusals;
    std::vector<pollfd> fds;
    while (svr_sock_ != INVALID_SOCKET) {
        const int listening = svr_sock_;
        fds.clear();
        fds.push_back({listening, POLLIN, 0});
        refusals.addTo(fds);
        const int r = ::poll(fds.data(), nfds_t(fds.size()), 100);
        if (r < 0 && errno != EINTR) break;
        refusals.tend(fds, 1);
        if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        const int sock = ::accept4(listening, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (sock < 0) {
            // Out of descriptors: give the connections being served a moment to end.
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Headers and body go out in separate writes.
        int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        std::string address;
        int port = 0;
        describe(addr, address, port);
        if (!admit(address)) {
            refusals.refuse(sock);
            continue;
        }
        pool->enqueue([this, sock, address] {
            process_and_close_socket(sock);
            release(address);
        });
    }
    pool->shutdown();
    return true;
}

void HttpConnections::stopServing() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

void HttpConnections::closeAfterAnswer(const httplib::Request& req, httplib::Response& res) {
    tCloseAfterAnswer = true;
    tUnreadBody = req.has_header("Content-Length") ? req.get_header_value<uint64_t>("Content-Length") : 0;
    res.set_header("Connection", "close");
}

HttpConnections::Body HttpConnections::readBody(const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& reader, size_t maxBytes,
                                                std::string* body) {
    // No endpoint takes multipart forms; the library could not hand them over as one body.
    if (req.is_multipart_form_data()) {
        closeAfterAnswer(req, res);
        res.status = 400;
        return Body::Unreadable;
    }
    // A declared length beyond the limit is refused before any of the body is waited for.
    if (req.has_header("Content-Length") &&
        req.get_header_value<uint64_t>("Content-Length") > uint64_t(maxBytes)) {
        closeAfterAnswer(req, res);
        res.status = 413;
        return Body::TooLarge;
    }
    bool tooLarge = false;
    const bool read = reader([&](const char* data, size_t length) {
        if (body->size() + length > maxBytes) {
            tooLarge = true;
            return false;
        }
        body->append(data, length);
        return true;
    });
    if (read) return Body::Read;
    closeAfterAnswer(req, res);
    body->clear();
    // 413 also when the library's own limit stopped the reading.
    if (tooLarge || res.status == 413) {
        res.status = 413;
        return Body::TooLarge;
    }
    res.status = 400;
    return Body::Unreadable;
}

bool HttpConnections::process_and_close_socket(socket_t sock) {
    ConnectionStream stream(sock, mLimits, [this] { return svr_sock_ == INVALID_SOCKET; });
    bool ok = true;
    for (size_t served = 0; served < keep_alive_max_count_; ++served) {
        if (!stream.nextRequest()) break;
        tCloseAfterAnswer = false;
        tUnreadBody = 0;
        bool closed = false;
        const bool last = served + 1 == keep_alive_max_count_;
        ok = process_request(stream, last, closed, nullptr);
        if (tCloseAfterAnswer && !stream.failed()) {
            // A body of a declared length, up to 256 MiB (or twice what a request may hold),
            // is let in and dropped, so that the client reaches the answer; other bodies get
            // a moment.
            const uint64_t most = std::max<uint64_t>(2 * mLimits.maxRequestBytes, 256u << 20);
            if (tUnreadBody > 0 && tUnreadBody <= most)
                linger(sock, size_t(tUnreadBody), mLimits.requestDeadline);
            else
                linger(sock, 8u << 20, std::chrono::milliseconds(500));
            break;
        }
        if (!ok || closed || stream.failed()) break;
    }
    tCloseAfterAnswer = false;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace lumi::server
