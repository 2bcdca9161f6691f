// SPDX-License-Identifier: GPL-3.0-or-later
#include "StudyServer.h"

#include "HttpConnections.h"
#include "Pages.h"
#include "ServerReplies.h"

#include <algorithm>
#include <httplib.h>
#include <iostream>
#include <sys/socket.h>

namespace lumi::server {

namespace {

// Turns the plain numbers of the settings into limits for the connections. With the default body
// of 16 MiB a whole request may take 16 MiB + 2 MiB + 64 KiB = 18939904 bytes.
HttpConnections::Limits connectionLimits(const ServerSettings& s) {
    HttpConnections::Limits limits;
    limits.requestDeadline = std::chrono::seconds(s.requestDeadlineSeconds);
    // The body, its chunk framing, and the request line and headers.
    limits.maxRequestBytes = s.maxBodyBytes + s.maxBodyBytes / 8 + 64 * 1024;
    limits.maxConnections = size_t(s.maxConnections);
    limits.maxConnectionsPerAddress = size_t(s.maxConnectionsPerAddress);
    return limits;
}

// Carries the login settings over to the limiter; both delays are given in seconds there, by
// default 1 and 900.
LoginLimiter::Rules loginRules(const ServerSettings& s) {
    LoginLimiter::Rules rules;
    rules.freeAttempts = s.loginFreeAttempts;
    rules.freeAttemptsPerAddress = s.loginFreeAttemptsPerAddress;
    rules.freeAttemptsPerAccount = s.loginFreeAttemptsPerAccount;
    rules.firstDelay = std::chrono::seconds(s.loginDelaySeconds);
    rules.maxDelay = std::chrono::seconds(s.loginMaxDelaySeconds);
    rules.registrationsPerHour = s.registrationsPerAddressPerHour;
    return rules;
}

} // namespace

// The limiter and the HTTP server are built from mSettings, not from the parameter, which has been
// moved from by then. This relies on mSettings being declared before them in the class. The store
// and the shelf are held by reference and must outlive the server.
StudyServer::StudyServer(StudyStore& store, const DictionaryShelf& shelf, ServerSettings settings)
    : mStore(store), mShelf(shelf), mBooks(shelf), mSettings(std::move(settings)),
      mLimiter(loginRules(mSettings)),
      mServer(std::make_unique<HttpConnections>(connectionLimits(mSettings))) {
    mStore.setSessionRules({mSettings.sessionIdleSeconds, mSettings.sessionMaxLifetimeSeconds});
    routes();
}

// Defined here and not in the header, where HttpConnections is only declared: the unique_ptr needs
// the complete type to delete it.
StudyServer::~StudyServer() = default;

// Only the upload gets the full setting. The other paths get 64 KiB, or less when the setting
// itself is smaller: with maxBodyBytes at 32 KiB they get 32 KiB as well.
size_t StudyServer::bodyLimit(const std::string& path) const {
    return path == "/studydata/v2/upload" ? mSettings.maxBodyBytes
                                          : std::min(kSmallBodyBytes, mSettings.maxBodyBytes);
}

// Binding runs the socket callback set in routes(), which notes the socket in mListenSocket for
// the step at the end.
int StudyServer::bind(const std::string& host, int port) {
    mHost = host;
    if (port == 0) {
        mPort = mServer->bind_to_any_port(host);
    } else {
        mPort = mServer->bind_to_port(host, port) ? port : -1;
    }
    // Calling listen() again on the same socket replaces the length of its queue. After a failed
    // bind mPort is -1 and the step is skipped.
    if (mPort > 0 && mListenSocket >= 0) ::listen(mListenSocket, 1024);
    return mPort;
}

bool StudyServer::serve() {
    return mServer->serve();
}

void StudyServer::stop() {
    mServer->stopServing();
}

// Registers handlers only; nothing is served yet. The order matters, because the library takes the
// first pattern that matches: the catch-all patterns must stay last or they would hide the
// endpoints.
void StudyServer::routes() {
    auto& s = *mServer;
    // One bound for the whole library, so it has to admit the largest endpoint. The smaller limits
    // come from bodyLimit().
    s.set_payload_max_length(mSettings.maxBodyBytes);
    s.set_keep_alive_max_count(1000);
    // The library listens with a queue of 5, too short for many devices connecting at once;
    // the listening socket is noted here and its queue lengthened after the bind.
    s.set_socket_options([this](int sock) {
        int yes = 1;
        // Lets a restarted server bind its port again while connections of the previous run are
        // still in TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        mListenSocket = sock;
    });

    s.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        // An endpoint that wrote its own error answer keeps it; only answers with a bare status
        // get a text here.
        if (!res.body.empty()) return;
        QString reason;
        switch (res.status) {
        case 401:
            reason = QStringLiteral("未登录或登录已过期，请重新登录");
            break;
        case 404:
            reason = QStringLiteral("没有这个地址");
            break;
        case 405:
            reason = QStringLiteral("不支持这种请求方法");
            break;
        case 413:
            reason = QStringLiteral("请求内容太大（上限 %1 字节）").arg(bodyLimit(req.path));
            break;
        case 414:
            reason = QStringLiteral("地址太长");
            break;
        case 415:
            reason = QStringLiteral("请求内容必须是 JSON（Content-Type: application/json）");
            break;
        default:
            reason = QStringLiteral("请求无法处理（%1）").arg(res.status);
        }
        // rfind() with position 0 tests for a prefix. These paths get their errors as JSON, study
        // data in its own form below, and all others as plain text.
        const bool json = req.path.rfind("/api/", 0) == 0 || req.path.rfind("/app/", 0) == 0;
        if (req.path.rfind("/studydata/", 0) == 0) {
            // Any study path without "upload" in it is reported as a failed download.
            const bool upload = req.path.find("upload") != std::string::npos;
            QJsonObject answer{
                {"result", (upload ? QStringLiteral("上传失败：") : QStringLiteral("下载失败：")) + reason}};
            if (res.status == 413) {
                answer.insert("error", "PAYLOAD_TOO_LARGE");
                answer.insert("max_body_bytes", double(bodyLimit(req.path)));
            }
            sendJson(res, res.status, answer);
        } else if (json && res.status == 413) {
            // For this status "error" holds a fixed code and the text moves to "message"; in the
            // branch below "error" is the text itself.
            sendJson(res, res.status,
                     {{"error", "PAYLOAD_TOO_LARGE"},
                      {"message", reason},
                      {"max_body_bytes", double(bodyLimit(req.path))}});
        } else if (json) {
            sendJson(res, res.status, {{"error", reason}});
        } else {
            res.set_content(utf8(QStringLiteral("错误：") + reason), kTextType);
        }
    });
    s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        // Stays "unknown" when the thrown object is not a std::exception.
        std::string what = "unknown";
        try {
            // An exception_ptr can't be looked into directly; throwing it again is the way to
            // reach its message. That message goes to the log, while the client gets a fixed text.
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "lumivocare-server: " << req.method << " " << req.path << " failed: " << what
                  << std::endl;
        res.status = 500;
        res.set_content(utf8(QStringLiteral("错误：服务器内部错误")), kTextType);
    });
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // Refusals such as 401 or 404 are ordinary and leave no line in the log.
        if (res.status >= 500)
            std::cerr << "lumivocare-server: " << req.method << " " << req.path << " -> " << res.status
                      << std::endl;
    });

    // A client that waits for leave to send its body is refused before sending it when the
    // body would be too large, or when it is study data without a session.
    s.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        int status = 100;
        // Without a "Content-Length", as with a chunked body, the value reads as 0 and passes
        // here.
        if (req.get_header_value<uint64_t>("Content-Length") > uint64_t(bodyLimit(req.path)))
            status = 413;
        else if (req.path.rfind("/studydata/", 0) == 0 && !sessionOf(req))
            status = 401;
        // A refused client may send its body all the same, and on a connection kept open those
        // bytes would be read as the next request.
        if (status != 100) {
            HttpConnections::closeAfterAnswer(req, res);
            res.status = status;
        }
        // The answer 100 invites the client to send the body; any other status refuses it.
        return status;
    });

    s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ciao"); });
    accountRoutes();
    syncRoutes();
    pageRoutes();
    translationRoutes();

    // Every other request that may carry a body is answered without reading it, so that the
    // library never gathers a body no endpoint asked for.
    const auto unknown = [](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader&) {
        HttpConnections::closeAfterAnswer(req, res);
        res.status = 404;
    };
    // These come after all the endpoints, so they match only what none of them took.
    s.Post(".*", unknown);
    s.Put(".*", unknown);
    s.Patch(".*", unknown);
    s.Delete(".*", unknown);
}

} // namespace lumi::server
