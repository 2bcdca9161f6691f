// SPDX-License-Identifier: GPL-3.0-or-later
// Login ("/api/login" for the program, "/account/submit" for the login page), registration,
// logout and the session cookie. Failed logins and registrations are limited per account and
// per client address (LoginLimiter).
#include "HttpConnections.h"
#include "Pages.h"
#include "ServerReplies.h"
#include "StudyServer.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <httplib.h>

namespace lumi::server {

namespace {

// Form fields of a request: its query and, for a form body, the body.
httplib::Params formOf(const httplib::Request& req, const std::string& body) {
    // The query fields go in first and therefore win over fields of the same name in the body.
    httplib::Params params = req.params;
    const std::string type = req.get_header_value("Content-Type");
    // A body without a "Content-Type" is taken as a form. The type is compared as a prefix, so a
    // trailing "; charset=UTF-8" does no harm.
    if (!body.empty() && (type.empty() || type.find("application/x-www-form-urlencoded") == 0)) {
        httplib::Params fields;
        httplib::detail::parse_query_text(body, fields);
        // A name is added only while it is absent, so of a field repeated in the body just the
        // first value is kept.
        for (auto& [k, v] : fields)
            if (params.find(k) == params.end()) params.emplace(k, v);
    }
    return params;
}

// Tells a missing field from an empty one: without "action" the caller's default "login" applies,
// but "action=" gives an empty text, which is then refused as unknown.
std::optional<QString> field(const httplib::Params& params, const char* name) {
    auto it = params.find(name);
    if (it == params.end()) return std::nullopt;
    return qs(it->second);
}

QString normalizedEmail(const QString& email) {
    return email.trimmed().toLower();
}

// Asks only for one "@" with something on both sides and no white space: "a@b" passes, "a@b@c"
// does not. The expression is compiled once and reused.
bool validEmail(const QString& email) {
    static const QRegularExpression re(QStringLiteral("^[^\\s@]+@[^\\s@]+$"));
    return email.size() <= 254 && re.match(email).hasMatch();
}

// The length counts UTF-16 units, so an emoji outside the basic plane counts as two. The caller
// trims the name first, which makes a name of blanks empty and thus refused.
bool validNickName(const QString& nick) {
    if (nick.isEmpty() || nick.size() > 32) return false;
    for (QChar c : nick)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

// The result address lies outside "/login": the program lets its login window load every
// address under "/login" without asking, and reads the result only from other addresses.
QString paramsUrl(const QString& code, const QString& email, const QString& nick) {
    // Encoding keeps a "&" in a nickname from starting a new field. All three values go into a
    // single arg() call because the encoded texts contain "%" themselves: with chained calls the
    // "%2B" of a "+" in the e-mail would be taken for the marker %2.
    return QStringLiteral("/account/params?result_code=%1&user_email=%2&nick_name=%3")
        .arg(code, percentEncode(email), percentEncode(nick));
}

QString tooManyLogins(int seconds) {
    return QStringLiteral("登录失败次数太多，请 %1 秒后再试").arg(seconds);
}

} // namespace

// The POST handlers take a content reader, so a body is read only when the handler asks for it,
// under the limit it chooses.
void StudyServer::accountRoutes() {
    auto& s = *mServer;
    s.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { handleApiLogin(req, res, reader); });
    s.Get("/login", [](const httplib::Request& req, httplib::Response& res) {
        // "mode=regist" opens the page with its registration form; any other value or none gives
        // the login form.
        sendHtml(res, 200, Pages::login({}, {}, req.get_param_value("mode") == "regist"));
    });
    s.Post("/account/submit",
           [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               handleLoginSubmit(req, res, reader);
           });
    // The page is built from the query alone, so paramsUrl() has to carry everything it shows.
    s.Get("/account/params", [](const httplib::Request& req, httplib::Response& res) {
        sendHtml(res, 200,
                 Pages::loginResult(qs(req.get_param_value("result_code")),
                                    qs(req.get_param_value("user_email")),
                                    qs(req.get_param_value("nick_name"))));
    });
    // Both paths accept GET and POST and end in the same handler.
    for (const char* path : {"/api/logout", "/doLogout"}) {
        s.Get(path, [this](const httplib::Request& req, httplib::Response& res) { handleLogout(req, res); });
        // Logging out reads no body.
        s.Post(path,
               [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
                   // The body stays unread, so the connection can't be kept for a further request.
                   HttpConnections::closeAfterAnswer(req, res);
                   handleLogout(req, res);
               });
    }
}

// Goes through every "Cookie" header and every part between semicolons. In "a=1;
// lumivocare_session=xy" the first part ends at 3, the search goes on at 4, and the second part,
// without its leading blank, gives "xy". The first match wins.
std::string StudyServer::sessionToken(const httplib::Request& req) const {
    // The "=" belongs to the compared prefix, so a cookie whose name merely begins the same way
    // does not match.
    const std::string name = std::string(kSessionCookie) + "=";
    const size_t count = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        size_t pos = 0;
        while (pos < header.size()) {
            size_t end = header.find(';', pos);
            if (end == std::string::npos) end = header.size();
            std::string part = header.substr(pos, end - pos);
            const size_t start = part.find_first_not_of(' ');
            // A part of nothing but blanks has no first character to cut at and becomes empty.
            part = start == std::string::npos ? std::string() : part.substr(start);
            if (part.rfind(name, 0) == 0) return part.substr(name.size());
            pos = end + 1;
        }
    }
    // No such cookie: callers pass this empty token on to the store as it is.
    return {};
}

// Asks the store afresh on each call, so the answer can change within one request once a session
// has been ended.
std::optional<Account> StudyServer::sessionOf(const httplib::Request& req) const {
    return mStore.sessionAccount(sessionToken(req));
}

void StudyServer::setSessionCookie(httplib::Response& res, const std::string& token) const {
    // The cookie is kept for the session's longest life; the server ends it sooner when it
    // goes unused.
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; Max-Age=" +
                                     std::to_string(mSettings.sessionMaxLifetimeSeconds) +
                                     "; HttpOnly; SameSite=Lax");
}

// A browser replaces a cookie only when name and path agree, so both must stay the same as in
// setSessionCookie(). "Max-Age=0" makes it drop the cookie at once.
void StudyServer::clearSessionCookie(httplib::Response& res) const {
    res.set_header("Set-Cookie",
                   std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

// Goes from the cheap checks to the costly one: content type, body, JSON fields, waiting time, and
// only then the password. Each refusal returns at once; what breaks out of the switch ends in the
// common answer 500.
void StudyServer::handleApiLogin(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    const QJsonObject badRequest{
        {"result_code", "BAD_REQUEST"},
        {"message", QStringLiteral("请求必须是含有文字 user_email 和 password 的 JSON 对象")}};
    // Decided from the headers alone, before any of the body is read.
    if (!sendsJson(req)) {
        HttpConnections::closeAfterAnswer(req, res);
        sendJson(res, 415, badRequest);
        return;
    }
    std::string body;
    // Any outcome but Read ends the request here, with nothing further added to the response.
    if (HttpConnections::readBody(req, res, reader, bodyLimit(req.path), &body) !=
        HttpConnections::Body::Read)
        return;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &pe);
    // For text that does not parse this is an empty object, so the fields can be looked up before
    // the error is tested.
    const QJsonObject o = doc.object();
    if (pe.error != QJsonParseError::NoError || !doc.isObject() || !o.value("user_email").isString() ||
        !o.value("password").isString()) {
        sendJson(res, 400, badRequest);
        return;
    }
    const QString email = normalizedEmail(o.value("user_email").toString());
    // Zero means no wait; otherwise the value is the number of seconds to wait. The test precedes
    // the password check, so during a delay even the right password is turned away.
    if (const int wait = mLimiter.loginWait(utf8(email), req.remote_addr)) {
        res.set_header("Retry-After", std::to_string(wait));
        sendJson(res, 429, {{"result_code", "LOGIN_TOO_MANY"}, {"message", tooManyLogins(wait)}});
        return;
    }
    Account account;
    switch (mStore.checkPassword(utf8(email), utf8(o.value("password").toString()), &account)) {
    case StudyStore::CheckResult::Ok: {
        mLimiter.loginSucceeded(utf8(email), req.remote_addr);
        // The new session is created before the old one is ended, so a failure here leaves the
        // client with the session it had.
        const std::string token = mStore.createSession(account.email, sessionToken(req));
        // An empty token means that no session was made; the break leads to the answer 500 and no
        // cookie is set.
        if (token.empty()) break;
        mStore.endSession(sessionToken(req));
        setSessionCookie(res, token);
        sendJson(res, 200,
                 {{"result_code", "LOGIN_SUCCESS"},
                  {"user_email", qs(account.email)},
                  {"nick_name", qs(account.nickName)}});
        return;
    }
    case StudyStore::CheckResult::UnknownAccount:
        // There is no account to count the failure for, so only the address is given.
        mLimiter.loginFailed({}, req.remote_addr);
        sendJson(res, 401,
                 {{"result_code", "LOGIN_EMPTY"}, {"message", email + QStringLiteral(" 还没注册")}});
        return;
    case StudyStore::CheckResult::WrongPassword:
        mLimiter.loginFailed(utf8(email), req.remote_addr);
        sendJson(res, 401, {{"result_code", "LOGIN_FAIL"}, {"message", QStringLiteral("密码错误")}});
        return;
    case StudyStore::CheckResult::Failed:
        break;
    }
    // Reached when the store failed and when no session could be created.
    sendJson(
        res, 500,
        {{"result_code", "SERVER_ERROR"}, {"message", QStringLiteral("服务器暂时无法登录，请稍后再试")}});
}

// Handles login and registration from one form, told apart by "action". Every outcome goes through
// refuse(), which stays on the page, or finish(), which leads to the result address; both answer
// in JSON when the client wants it.
void StudyServer::handleLoginSubmit(const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    std::string body;
    if (HttpConnections::readBody(req, res, reader, bodyLimit(req.path), &body) !=
        HttpConnections::Body::Read)
        return;
    const httplib::Params form = formOf(req, body);
    const QString action = field(form, "action").value_or("login");
    const QString email = normalizedEmail(field(form, "user_email").value_or(QString()));
    // Unlike the e-mail and the nickname the password is not trimmed: blanks are part of it.
    const QString password = field(form, "password").value_or(QString());
    const QString nick = field(form, "nick_name").value_or(QString()).trimmed();
    const bool json = wantsJson(req);

    // An answer that stays on the login page with a message (bad input, taken e-mail).
    auto refuse = [&](int status, const char* code, const QString& message) {
        if (json)
            sendJson(res, status, {{"result_code", code}, {"message", message}, {"user_email", email}});
        else
            sendHtml(res, status, Pages::login(message, email, action == "regist"));
    };
    // An answer that ends at the result address, which the program reads.
    auto finish = [&](const QString& code, const QString& nickName, const QString& message) {
        // The JSON answer carries the same address that a browser is redirected to, so both kinds
        // of client can end at the same result.
        const QString url = paramsUrl(code, email, nickName);
        if (json) {
            sendJson(res, 200,
                     {{"result_code", code},
                      {"user_email", email},
                      {"nick_name", nickName},
                      {"message", message},
                      {"params_url", url}});
        } else {
            // Status 303 makes the browser fetch the result with GET, so that reloading it does
            // not send the form again.
            res.set_redirect(utf8(url), 303);
        }
    };
    // Sets the cookie only when a session was created. Ending the previous session is left to the
    // callers, who do it after success; sessionToken(req) still gives the old token then, because
    // it reads the request and not the new cookie.
    auto startSession = [&](const std::string& who) {
        const std::string token = mStore.createSession(who, sessionToken(req));
        if (token.empty()) return false;
        setSessionCookie(res, token);
        return true;
    };

    // Malformed input is refused before the limiter is involved, so it never counts as a failed
    // login.
    if (action != "login" && action != "regist")
        return refuse(400, "BAD_REQUEST", QStringLiteral("未知的操作"));
    if (!validEmail(email)) return refuse(400, "BAD_REQUEST", QStringLiteral("请输入有效的邮箱地址"));
    if (password.isEmpty() || password.size() > 1024)
        return refuse(400, "BAD_REQUEST", QStringLiteral("请输入密码"));

    if (action == "regist") {
        // The minimum holds for registration only; a login with a shorter password is simply
        // checked.
        if (password.size() < 6) return refuse(400, "BAD_REQUEST", QStringLiteral("密码至少需要 6 个字符"));
        if (!validNickName(nick))
            return refuse(400, "BAD_REQUEST", QStringLiteral("请填写 1 到 32 个字符的昵称"));
        // The header gives seconds, the message minutes rounded up: 60 seconds give (60 + 59) / 60
        // = 1 and 61 seconds give 2.
        if (const int wait = mLimiter.registrationWait(req.remote_addr)) {
            res.set_header("Retry-After", std::to_string(wait));
            return refuse(429, "REGIST_TOO_MANY",
                          QStringLiteral("这个地址注册的账号太多了，请 %1 分钟后再试").arg((wait + 59) / 60));
        }
        switch (mStore.addAccount(utf8(email), utf8(nick), utf8(password))) {
        case StudyStore::AddResult::Added:
            // Counted only once the account is added, so a taken e-mail or a store failure uses up
            // nothing of the address's allowance.
            mLimiter.registered(req.remote_addr);
            if (!startSession(utf8(email))) break;
            mStore.endSession(sessionToken(req));
            return finish("REGIST_SUCCESS", nick, QStringLiteral("注册成功，欢迎来到澜图"));
        case StudyStore::AddResult::Exists:
            return refuse(409, "REGIST_EXISTS", QStringLiteral("这个邮箱已经注册过了，请直接登录"));
        case StudyStore::AddResult::Failed:
            break;
        }
        return refuse(500, "SERVER_ERROR", QStringLiteral("服务器暂时无法注册，请稍后再试"));
    }

    // Too many failures stay on the page: the result address would read as a wrong password.
    if (const int wait = mLimiter.loginWait(utf8(email), req.remote_addr)) {
        res.set_header("Retry-After", std::to_string(wait));
        return refuse(429, "LOGIN_TOO_MANY", tooManyLogins(wait));
    }
    // Must be read before the old session is ended below, or the change of account could no longer
    // be noticed.
    const auto previous = sessionOf(req);
    Account account;
    switch (mStore.checkPassword(utf8(email), utf8(password), &account)) {
    case StudyStore::CheckResult::Ok:
        mLimiter.loginSucceeded(utf8(email), req.remote_addr);
        if (!startSession(account.email)) break;
        // Ends the session of the token that came with the request. The comparison below still
        // works, since previous is a copy taken earlier.
        mStore.endSession(sessionToken(req));
        // Another account was logged in on this device: its session is replaced.
        return finish(previous && previous->email != account.email ? "LOGIN_OVERWRITE_SUCCESS"
                                                                   : "LOGIN_SUCCESS",
                      qs(account.nickName), QStringLiteral("登录成功"));
    case StudyStore::CheckResult::UnknownAccount:
        // The failure is recorded without an account. Unlike "/api/login" this form reports it
        // through the result address, not with status 401.
        mLimiter.loginFailed({}, req.remote_addr);
        return finish("LOGIN_EMPTY", {}, email + QStringLiteral(" 还没注册哦，请填写昵称后点“注册新账号”"));
    case StudyStore::CheckResult::WrongPassword:
        mLimiter.loginFailed(utf8(email), req.remote_addr);
        return finish("LOGIN_FAIL", {}, QStringLiteral("密码错误啦"));
    case StudyStore::CheckResult::Failed:
        break;
    }
    refuse(500, "SERVER_ERROR", QStringLiteral("服务器暂时无法登录，请稍后再试"));
}

// Works without a session too: the token is then empty, the cookie is cleared all the same and the
// answer is 200.
void StudyServer::handleLogout(const httplib::Request& req, httplib::Response& res) {
    mStore.endSession(sessionToken(req));
    clearSessionCookie(res);
    if (wantsJson(req))
        sendJson(res, 200, {{"result", QStringLiteral("已退出登录")}});
    else
        sendHtml(res, 200, Pages::loggedOut());
}

} // namespace lumi::server
