// SPDX-License-Identifier: GPL-3.0-or-later
#include "StudyServer.h"

#include "Pages.h"
#include "StudyRecords.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <httplib.h>
#include <iostream>
#include <sys/socket.h>

namespace lumi::server {

namespace {

const char* kJson = "application/json; charset=utf-8";
const char* kHtml = "text/html; charset=utf-8";
const char* kText = "text/plain; charset=utf-8";

std::string utf8(const QString& s) {
    return s.toStdString();
}
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

void sendJson(httplib::Response& res, int status, const QJsonObject& object) {
    res.status = status;
    res.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), kJson);
}

void sendHtml(httplib::Response& res, int status, const QString& html) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(utf8(html), kHtml);
}

bool wantsJson(const httplib::Request& req) {
    return req.get_header_value("Accept").find("application/json") != std::string::npos;
}

// Form fields of a request: its query and, for a form body, the body.
httplib::Params formOf(const httplib::Request& req) {
    httplib::Params params = req.params;
    const std::string type = req.get_header_value("Content-Type");
    if (!req.body.empty() && (type.empty() || type.find("application/x-www-form-urlencoded") == 0)) {
        httplib::Params body;
        httplib::detail::parse_query_text(req.body, body);
        for (auto& [k, v] : body)
            if (params.find(k) == params.end()) params.emplace(k, v);
    }
    return params;
}

std::optional<QString> field(const httplib::Params& params, const char* name) {
    auto it = params.find(name);
    if (it == params.end()) return std::nullopt;
    return qs(it->second);
}

QString normalizedEmail(const QString& email) {
    return email.trimmed().toLower();
}

bool validEmail(const QString& email) {
    static const QRegularExpression re(QStringLiteral("^[^\\s@]+@[^\\s@]+$"));
    return email.size() <= 254 && re.match(email).hasMatch();
}

bool validNickName(const QString& nick) {
    if (nick.isEmpty() || nick.size() > 32) return false;
    for (QChar c : nick)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

// The result address lies outside "/login": the program lets its login window load every
// address under "/login" without asking, and reads the result only from other addresses.
QString paramsUrl(const QString& code, const QString& email, const QString& nick) {
    return QStringLiteral("/account/params?result_code=%1&user_email=%2&nick_name=%3")
        .arg(code, percentEncode(email), percentEncode(nick));
}

QString unicoId(const QDateTime& t) {
    const QStringList groups = QUuid::createUuid().toString(QUuid::WithoutBraces).split('-');
    return QStringLiteral("%1.%2.%3.%4%5%6-%7%8")
        .arg(t.date().year())
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour())
        .arg(t.time().minute())
        .arg(t.time().second())
        .arg(groups.value(0), groups.value(1));
}

QString createdAt(const QDateTime& t) {
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(t.date().year())
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour())
        .arg(t.time().minute());
}

QString languageName(const QString& lan) {
    if (lan == "it") return QStringLiteral("意大利语");
    if (lan == "fr") return QStringLiteral("法语");
    if (lan == "en") return QStringLiteral("英语");
    return QStringLiteral("中文");
}

} // namespace

std::optional<ServerSettings> ServerSettings::load(const QString& path, QString* error) {
    ServerSettings s;
    QFile file(path);
    if (!file.exists()) return s;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        if (k == "version" && v.isString())
            s.version = v.toString();
        else if (k == "update_description" && v.isString())
            s.updateDescription = v.toString();
        else if (k == "download_url" && v.isString())
            s.downloadUrl = v.toString();
        else if (k == "session_lifetime_seconds" && v.isDouble() && v.toDouble() >= 1)
            s.sessionLifetimeSeconds = int64_t(v.toDouble());
        else if (k == "max_body_bytes" && v.isDouble() && v.toDouble() >= 1024)
            s.maxBodyBytes = size_t(v.toDouble());
        else {
            *error = QStringLiteral("%1: unknown setting or wrong type: %2").arg(path, k);
            return std::nullopt;
        }
    }
    return s;
}

StudyServer::StudyServer(StudyStore& store, const DictionaryShelf& shelf, ServerSettings settings)
    : mStore(store), mShelf(shelf), mBooks(shelf), mSettings(std::move(settings)),
      mServer(std::make_unique<httplib::Server>()) {
    routes();
}

StudyServer::~StudyServer() = default;

int StudyServer::bind(const std::string& host, int port) {
    mHost = host;
    if (port == 0) {
        mPort = mServer->bind_to_any_port(host);
    } else {
        mPort = mServer->bind_to_port(host, port) ? port : -1;
    }
    if (mPort > 0 && mListenSocket >= 0) ::listen(mListenSocket, 1024);
    return mPort;
}

bool StudyServer::serve() {
    return mServer->listen_after_bind();
}

void StudyServer::stop() {
    mServer->stop();
}

std::string StudyServer::sessionToken(const httplib::Request& req) const {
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
            part = start == std::string::npos ? std::string() : part.substr(start);
            if (part.rfind(name, 0) == 0) return part.substr(name.size());
            pos = end + 1;
        }
    }
    return {};
}

std::optional<Account> StudyServer::sessionOf(const httplib::Request& req) const {
    return mStore.sessionAccount(sessionToken(req));
}

void StudyServer::setSessionCookie(httplib::Response& res, const std::string& token) const {
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token +
                                     "; Path=/; Max-Age=" + std::to_string(mSettings.sessionLifetimeSeconds) +
                                     "; HttpOnly; SameSite=Lax");
}

void StudyServer::clearSessionCookie(httplib::Response& res) const {
    res.set_header("Set-Cookie",
                   std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

void StudyServer::routes() {
    auto& s = *mServer;
    s.set_payload_max_length(mSettings.maxBodyBytes);
    s.set_keep_alive_max_count(1000);
    s.set_tcp_nodelay(true); // headers and body go out in separate writes
    // The library listens with a queue of 5, too short for many devices connecting at once;
    // the listening socket is noted here and its queue lengthened after the bind.
    s.set_socket_options([this](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        mListenSocket = sock;
    });
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };

    s.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        QString reason;
        switch (res.status) {
        case 404:
            reason = QStringLiteral("没有这个地址");
            break;
        case 405:
            reason = QStringLiteral("不支持这种请求方法");
            break;
        case 413:
            reason = QStringLiteral("请求内容太大（上限 %1 字节）").arg(mSettings.maxBodyBytes);
            break;
        case 414:
            reason = QStringLiteral("地址太长");
            break;
        default:
            reason = QStringLiteral("请求无法处理（%1）").arg(res.status);
        }
        if (req.path.rfind("/studydata/", 0) == 0) {
            const bool upload = req.path.find("upload") != std::string::npos;
            sendJson(res, res.status,
                     {{"result",
                       (upload ? QStringLiteral("上传失败：") : QStringLiteral("下载失败：")) + reason}});
        } else if (req.path.rfind("/api/", 0) == 0 || req.path.rfind("/app/", 0) == 0) {
            sendJson(res, res.status, {{"error", reason}});
        } else {
            res.set_content(utf8(QStringLiteral("错误：") + reason), kText);
        }
    });
    s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "lumivocare-server: " << req.method << " " << req.path << " failed: " << what
                  << std::endl;
        res.status = 500;
        res.set_content(utf8(QStringLiteral("错误：服务器内部错误")), kText);
    });
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        if (res.status >= 500)
            std::cerr << "lumivocare-server: " << req.method << " " << req.path << " -> " << res.status
                      << std::endl;
    });

    s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ciao"); });

    s.Post("/api/login",
           [this](const httplib::Request& req, httplib::Response& res) { handleApiLogin(req, res); });
    s.Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
        sendHtml(res, 200, Pages::login({}, {}, req.get_param_value("mode") == "regist"));
    });
    s.Post("/account/submit",
           [this](const httplib::Request& req, httplib::Response& res) { handleLoginSubmit(req, res); });
    s.Get("/account/params", [](const httplib::Request& req, httplib::Response& res) {
        sendHtml(res, 200,
                 Pages::loginResult(qs(req.get_param_value("result_code")),
                                    qs(req.get_param_value("user_email")),
                                    qs(req.get_param_value("nick_name"))));
    });
    for (const char* path : {"/api/logout", "/doLogout"}) {
        s.Get(path, [this](const httplib::Request& req, httplib::Response& res) { handleLogout(req, res); });
        s.Post(path, [this](const httplib::Request& req, httplib::Response& res) { handleLogout(req, res); });
    }

    s.Get("/ciao", [this](const httplib::Request& req, httplib::Response& res) {
        QString lan = qs(req.get_param_value("language"));
        if (!DictionaryShelf::languages().contains(lan)) lan = "it";
        std::optional<QString> nick;
        if (auto account = sessionOf(req)) nick = qs(account->nickName);
        sendHtml(res, 200, Pages::discover(mShelf, lan, nick, int(QDate::currentDate().toJulianDay())));
    });
    s.Get("/coverlist", [this](const httplib::Request& req, httplib::Response& res) {
        QString lan = qs(req.get_param_value("language"));
        if (!DictionaryShelf::languages().contains(lan)) lan = "it";
        sendHtml(res, 200, Pages::store(mBooks, lan));
    });
    s.Get("/api/coverlist/item",
          [this](const httplib::Request& req, httplib::Response& res) { handleCoverItem(req, res); });

    s.Get("/app/version_check", [this](const httplib::Request& req, httplib::Response& res) {
        QString url = mSettings.downloadUrl;
        if (url.isEmpty()) {
            std::string host = req.get_header_value("Host");
            if (host.empty()) host = mHost + ":" + std::to_string(mPort);
            url = QStringLiteral("http://%1/app/download").arg(qs(host));
        }
        sendJson(res, 200,
                 {{"version", mSettings.version},
                  {"update_description", mSettings.updateDescription},
                  {"download_url", url}});
    });
    s.Get("/app/download", [this](const httplib::Request&, httplib::Response& res) {
        sendHtml(res, 200, Pages::download(mSettings.version));
    });

    s.Get("/translate", [this](const httplib::Request& req, httplib::Response& res) {
        bool failed = false;
        const QString text = translate(qs(req.get_param_value("text")), qs(req.get_param_value("source_lan")),
                                       qs(req.get_param_value("target_lan")), &failed);
        res.status = failed ? 400 : 200;
        res.set_content(utf8(text), kText);
    });

    s.Post("/studydata/v2/upload",
           [this](const httplib::Request& req, httplib::Response& res) { handleUpload(req, res); });
    s.Post("/studydata/v2/download",
           [this](const httplib::Request& req, httplib::Response& res) { handleDownload(req, res); });
}

void StudyServer::handleApiLogin(const httplib::Request& req, httplib::Response& res) {
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &pe);
    const QJsonObject o = doc.object();
    if (pe.error != QJsonParseError::NoError || !doc.isObject() || !o.value("user_email").isString() ||
        !o.value("password").isString()) {
        sendJson(res, 400,
                 {{"result_code", "BAD_REQUEST"},
                  {"message", QStringLiteral("请求必须是含有文字 user_email 和 password 的 JSON 对象")}});
        return;
    }
    const QString email = normalizedEmail(o.value("user_email").toString());
    Account account;
    switch (mStore.checkPassword(utf8(email), utf8(o.value("password").toString()), &account)) {
    case StudyStore::CheckResult::Ok: {
        const std::string token = mStore.createSession(account.email, mSettings.sessionLifetimeSeconds);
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
        sendJson(res, 401,
                 {{"result_code", "LOGIN_EMPTY"}, {"message", email + QStringLiteral(" 还没注册")}});
        return;
    case StudyStore::CheckResult::WrongPassword:
        sendJson(res, 401, {{"result_code", "LOGIN_FAIL"}, {"message", QStringLiteral("密码错误")}});
        return;
    case StudyStore::CheckResult::Failed:
        break;
    }
    sendJson(
        res, 500,
        {{"result_code", "SERVER_ERROR"}, {"message", QStringLiteral("服务器暂时无法登录，请稍后再试")}});
}

void StudyServer::handleLoginSubmit(const httplib::Request& req, httplib::Response& res) {
    const httplib::Params form = formOf(req);
    const QString action = field(form, "action").value_or("login");
    const QString email = normalizedEmail(field(form, "user_email").value_or(QString()));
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
        const QString url = paramsUrl(code, email, nickName);
        if (json) {
            sendJson(res, 200,
                     {{"result_code", code},
                      {"user_email", email},
                      {"nick_name", nickName},
                      {"message", message},
                      {"params_url", url}});
        } else {
            res.set_redirect(utf8(url), 303);
        }
    };
    auto startSession = [&](const std::string& who) {
        const std::string token = mStore.createSession(who, mSettings.sessionLifetimeSeconds);
        if (token.empty()) return false;
        setSessionCookie(res, token);
        return true;
    };

    if (action != "login" && action != "regist")
        return refuse(400, "BAD_REQUEST", QStringLiteral("未知的操作"));
    if (!validEmail(email)) return refuse(400, "BAD_REQUEST", QStringLiteral("请输入有效的邮箱地址"));
    if (password.isEmpty() || password.size() > 1024)
        return refuse(400, "BAD_REQUEST", QStringLiteral("请输入密码"));

    if (action == "regist") {
        if (password.size() < 6) return refuse(400, "BAD_REQUEST", QStringLiteral("密码至少需要 6 个字符"));
        if (!validNickName(nick))
            return refuse(400, "BAD_REQUEST", QStringLiteral("请填写 1 到 32 个字符的昵称"));
        switch (mStore.addAccount(utf8(email), utf8(nick), utf8(password))) {
        case StudyStore::AddResult::Added:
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

    const auto previous = sessionOf(req);
    Account account;
    switch (mStore.checkPassword(utf8(email), utf8(password), &account)) {
    case StudyStore::CheckResult::Ok:
        if (!startSession(account.email)) break;
        mStore.endSession(sessionToken(req));
        // Another account was logged in on this device: its session is replaced.
        return finish(previous && previous->email != account.email ? "LOGIN_OVERWRITE_SUCCESS"
                                                                   : "LOGIN_SUCCESS",
                      qs(account.nickName), QStringLiteral("登录成功"));
    case StudyStore::CheckResult::UnknownAccount:
        return finish("LOGIN_EMPTY", {}, email + QStringLiteral(" 还没注册哦，请填写昵称后点“注册新账号”"));
    case StudyStore::CheckResult::WrongPassword:
        return finish("LOGIN_FAIL", {}, QStringLiteral("密码错误啦"));
    case StudyStore::CheckResult::Failed:
        break;
    }
    refuse(500, "SERVER_ERROR", QStringLiteral("服务器暂时无法登录，请稍后再试"));
}

void StudyServer::handleLogout(const httplib::Request& req, httplib::Response& res) {
    mStore.endSession(sessionToken(req));
    clearSessionCookie(res);
    if (wantsJson(req))
        sendJson(res, 200, {{"result", QStringLiteral("已退出登录")}});
    else
        sendHtml(res, 200, Pages::loggedOut());
}

void StudyServer::handleCoverItem(const httplib::Request& req, httplib::Response& res) {
    const CoverItem* item = mBooks.find(qs(req.get_param_value("id")));
    if (!item) {
        sendJson(res, 404, {{"error", QStringLiteral("没有这个单词本")}});
        return;
    }
    // The owner written into the records: the session's account, or the user the program
    // names (an address may carry it unencoded, so a "+" arrives as a blank).
    QString owner;
    if (auto account = sessionOf(req))
        owner = qs(account->email);
    else
        owner = qs(req.get_param_value("user_email")).trimmed().replace(' ', '+');
    if (owner.isEmpty()) owner = QStringLiteral("unknown_user");
    const QDateTime now = QDateTime::currentDateTime();
    const QString listId = unicoId(now);
    const QString created = createdAt(now);
    QJsonObject list{{"unico_id", listId},
                     {"parent_user_email", owner},
                     {"parent_cover_list_id", item->id},
                     {"list_name", item->name},
                     {"being", "NewAdd"},
                     {"likes", ""},
                     {"preferred_language", item->lan},
                     {"created_at", created},
                     {"order_id", 999},
                     {"is_sharing", false},
                     {"is_book", item->isBook},
                     {"is_fresh", true}};
    QJsonArray words;
    for (size_t i = 0; i < item->words.size(); ++i) {
        words.append(QJsonObject{{"parent_user_email", owner},
                                 {"parent_list_unico_id", listId},
                                 {"word_string", item->words[i].word},
                                 {"word_key", item->words[i].meaning},
                                 {"being", "NewAdd"},
                                 {"preferred_language", item->lan},
                                 {"created_at", created},
                                 {"memo", 0},
                                 {"order_id", int(i)},
                                 {"is_fresh", true}});
    }
    sendJson(res, 200, {{"list", list}, {"words", words}});
}

void StudyServer::handleUpload(const httplib::Request& req, httplib::Response& res) {
    const auto account = sessionOf(req);
    if (!account) {
        sendJson(res, 401, {{"result", QStringLiteral("上传失败：未登录或登录已过期，请重新登录")}});
        return;
    }
    QString message;
    const auto upload =
        StudyRecords::parseUpload(QByteArray::fromStdString(req.body), account->email, &message);
    if (!upload) {
        sendJson(res, 400, {{"result", message}});
        return;
    }
    std::string error;
    if (!mStore.saveUpload(account->email, *upload, &error)) {
        std::cerr << "lumivocare-server: upload not stored: " << error << std::endl;
        sendJson(res, 500, {{"result", QStringLiteral("上传失败：服务器暂时无法保存，请稍后再试")}});
        return;
    }
    sendJson(res, 200,
             {{"result", QStringLiteral("上传成功：%1 个列表、%2 个单词、%3 条笔记")
                             .arg(upload->lists.size())
                             .arg(upload->words.size())
                             .arg(upload->appuntis.size())}});
}

void StudyServer::handleDownload(const httplib::Request& req, httplib::Response& res) {
    // Whatever "user_email" the body names, the session decides whose data this is.
    const auto account = sessionOf(req);
    if (!account) {
        sendJson(res, 401, {{"result", QStringLiteral("下载失败：未登录或登录已过期，请重新登录")}});
        return;
    }
    const auto data = mStore.download(account->email);
    if (!data) {
        sendJson(res, 500, {{"result", QStringLiteral("下载失败：服务器暂时无法读取数据，请稍后再试")}});
        return;
    }
    res.status = 200;
    res.set_content(StudyRecords::downloadJson(*data), kJson);
}

QString StudyServer::translate(const QString& text, const QString& source, const QString& target,
                               bool* failed) const {
    static const QStringList codes{"zh", "it", "en", "fr"};
    *failed = true;
    if (text.trimmed().isEmpty()) return QStringLiteral("错误：没有要翻译的文字（text 为空）");
    if (!codes.contains(source) || !codes.contains(target))
        return QStringLiteral("错误：不支持的语言代码“%1”→“%2”，可用的是 zh、it、en、fr").arg(source, target);
    if (text.size() > 5000) return QStringLiteral("错误：文字太长，最多 5000 个字符");
    *failed = false;

    if (source == "zh")
        return QStringLiteral(
                   "这里没有中文词典，暂时无法把中文翻译成%1。可以直接输入%1单词，在词典里查它的意思。")
            .arg(languageName(target));

    // Translates word by word; separators stay as they are, unknown words stay as written.
    auto wordByWord = [this, &text](const QString& from, const QString& to, int* found, int* total) {
        QString out;
        QString word;
        auto flush = [&] {
            if (word.isEmpty()) return;
            ++*total;
            if (auto t = mShelf.translateWord(word, from, to)) {
                ++*found;
                QString w = *t;
                if (word.at(0).isUpper() && !w.isEmpty()) w[0] = w.at(0).toUpper();
                out += w;
            } else {
                out += word;
            }
            word.clear();
        };
        for (QChar c : text) {
            if (c.isLetter() || c.isMark()) {
                word += c;
            } else {
                flush();
                out += c;
            }
        }
        flush();
        return out;
    };

    if (source == target) return text;
    int found = 0, total = 0;
    if (target == "zh") {
        if (source == "en") {
            const QString word = text.trimmed();
            if (auto meaning = mShelf.shortMeaning("en", word))
                return QStringLiteral("这里没有中文词典，无法翻译成中文。%1 的英文释义（%2）：%3")
                    .arg(word, mShelf.sourceName("en"), *meaning);
            return QStringLiteral("这里没有中文词典，无法把英语翻译成中文。");
        }
        const QString english = wordByWord(source, "en", &found, &total);
        if (found == 0)
            return QStringLiteral("这里没有中文词典，无法翻译成中文；%1里也没有找到这些词。")
                .arg(mShelf.sourceName(source));
        return QStringLiteral(
                   "这里没有中文词典，无法翻译成中文。下面是根据%1逐词查出的英文意思，仅供参考：\n%2")
            .arg(mShelf.sourceName(source), english);
    }
    const QString translated = wordByWord(source, target, &found, &total);
    if (found == 0) return QStringLiteral("内置词典里没有找到这些词，无法逐词翻译：%1").arg(text);
    return translated + QStringLiteral("\n\n（这里没有在线翻译服务：以上是根据内置词典逐词查出的%"
                                       "1译文，仅供参考；没有找到的词保持原样。）")
                            .arg(languageName(target));
}

} // namespace lumi::server
