// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study-data server: login and sessions, the server pages, translation, the version check
// and the synchronisation endpoints, over cpp-httplib.
#include "CoverBooks.h"
#include "DictionaryShelf.h"
#include "StudyStore.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace lumi::server {

// Values an operator may set in "settings.json" of the data folder.
struct ServerSettings {
    QString version = QStringLiteral("1.0");
    QString updateDescription = QStringLiteral("当前是最新版本。");
    QString downloadUrl; // empty: this server's own download page
    int64_t sessionLifetimeSeconds = 30 * 24 * 3600;
    size_t maxBodyBytes = 16 * 1024 * 1024;

    // Reads the file when it exists; answers none with a message when it is malformed.
    static std::optional<ServerSettings> load(const QString& path, QString* error);
};

class StudyServer {
public:
    static constexpr const char* kSessionCookie = "lumivocare_session";

    StudyServer(StudyStore& store, const DictionaryShelf& shelf, ServerSettings settings);
    ~StudyServer();

    // Binds the address; port 0 picks a free one. Answers the port, or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); answers false when serving failed.
    bool serve();
    void stop();

    // The text of "/translate" for a request, and whether it is a failure (status 400).
    QString translate(const QString& text, const QString& source, const QString& target, bool* failed) const;

private:
    void routes();
    std::optional<Account> sessionOf(const httplib::Request& req) const;
    std::string sessionToken(const httplib::Request& req) const;
    void setSessionCookie(httplib::Response& res, const std::string& token) const;
    void clearSessionCookie(httplib::Response& res) const;

    void handleApiLogin(const httplib::Request& req, httplib::Response& res);
    void handleLoginSubmit(const httplib::Request& req, httplib::Response& res);
    void handleLogout(const httplib::Request& req, httplib::Response& res);
    void handleCoverItem(const httplib::Request& req, httplib::Response& res);
    void handleUpload(const httplib::Request& req, httplib::Response& res);
    void handleDownload(const httplib::Request& req, httplib::Response& res);

    StudyStore& mStore;
    const DictionaryShelf& mShelf;
    CoverBooks mBooks;
    ServerSettings mSettings;
    std::unique_ptr<httplib::Server> mServer;
    std::string mHost;
    int mPort = 0;
    int mListenSocket = -1;
};

} // namespace lumi::server
