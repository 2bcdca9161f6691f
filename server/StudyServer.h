// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study-data server over cpp-httplib. Its endpoints live by topic:
//   StudyServer.cpp             set-up, the routes' common error answers, binding and serving
//   StudyServerAccounts.cpp     login, registration, logout and sessions
//   StudyServerSync.cpp         upload and download of study data
//   StudyServerPages.cpp        the discover and store pages, word books, the version check
//   StudyServerTranslation.cpp  "/translate"
// The settings an operator may give are in ServerSettings.h.
#include "CoverBooks.h"
#include "DictionaryShelf.h"
#include "LoginLimiter.h"
#include "ServerSettings.h"
#include "StudyStore.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace lumi::server {

class HttpConnections;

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
    // The largest body an endpoint reads: study data up to the setting; logins, the login
    // page's form and the download request are small.
    static constexpr size_t kSmallBodyBytes = 64 * 1024;
    size_t bodyLimit(const std::string& path) const;

    void routes();
    void accountRoutes();
    void syncRoutes();
    void pageRoutes();
    void translationRoutes();

    // Sessions (StudyServerAccounts.cpp).
    std::optional<Account> sessionOf(const httplib::Request& req) const;
    std::string sessionToken(const httplib::Request& req) const;
    void setSessionCookie(httplib::Response& res, const std::string& token) const;
    void clearSessionCookie(httplib::Response& res) const;

    void handleApiLogin(const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader);
    void handleLoginSubmit(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader);
    void handleLogout(const httplib::Request& req, httplib::Response& res);
    void handleCoverItem(const httplib::Request& req, httplib::Response& res);
    void handleVersionCheck(httplib::Response& res);
    void handleUpload(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader);
    void handleDownload(const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader);

    StudyStore& mStore;
    const DictionaryShelf& mShelf;
    CoverBooks mBooks;
    ServerSettings mSettings;
    LoginLimiter mLimiter;
    std::unique_ptr<HttpConnections> mServer;
    std::string mHost;
    int mPort = 0;
    int mListenSocket = -1;
};

} // namespace lumi::server
