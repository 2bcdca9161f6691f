// SPDX-License-Identifier: GPL-3.0-or-later
// The study-data server over HTTP: login, the login page's flow, synchronisation, sessions,
// bad input, pages, translation, the version check, and a crash in the middle of uploads.
#include "JsonHttp.h"
#include "support/StandInServer.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>
#include <atomic>
#include <httplib.h>
#include <thread>

using lumi::test::json;
using lumi::test::object;
using lumi::test::StandInServer;

namespace {

// One browser-like client: keeps the session cookie that the server sets.
class Client {
public:
    // The long timeouts keep a slow machine from looking like a failed request. TCP_NODELAY sends
    // small requests at once instead of holding them back until earlier data is acknowledged.
    explicit Client(int port) : mHttp("127.0.0.1", port) {
        mHttp.set_read_timeout(30);
        mHttp.set_connection_timeout(10);
        mHttp.set_tcp_nodelay(true);
    }
    // Sends the held cookie along and takes over the one in the reply, so consecutive calls act as
    // one session. The result is false when no reply came, and callers must test it before reading
    // the status if that can happen.
    httplib::Result post(const std::string& path, const std::string& body, const std::string& type,
                         httplib::Headers extra = {}) {
        auto r = mHttp.Post(path.c_str(), withCookie(std::move(extra)), body, type.c_str());
        keepCookie(r);
        return r;
    }
    httplib::Result get(const std::string& path, httplib::Headers extra = {}) {
        auto r = mHttp.Get(path.c_str(), withCookie(std::move(extra)));
        keepCookie(r);
        return r;
    }
    // Only sends the request. A successful reply leaves its session in cookie through post(); a
    // refused one is for the caller to notice.
    httplib::Result login(const QString& email, const QString& password) {
        return post("/api/login?language=it&device=osx",
                    json(QJsonObject{{"user_email", email}, {"password", password}}), "application/json");
    }
    httplib::Result upload(const QJsonObject& body) {
        return post("/studydata/v2/upload?language=it&version=1.0&app_name=lumivocare_mul&device=osx",
                    json(body), "application/json; charset=utf-8");
    }
    // The default form names an account that does not exist. Tests that use it still get the data
    // of the logged-in account, because the server goes by the session and not by this field.
    httplib::Result download(const std::string& form = "user_email=unknown_user") {
        return post("/studydata/v2/download?language=it&version=1.0&app_name=lumivocare_mul&device=osx", form,
                    "application/x-www-form-urlencoded");
    }
    // The bare "name=value" pair without attributes; empty means no session. It is public so that
    // a test can put in a made-up value or one from a session that has ended.
    std::string cookie;

private:
    // Leaves the header out altogether when there is no session, rather than sending an empty one.
    httplib::Headers withCookie(httplib::Headers h) const {
        if (!cookie.empty()) h.emplace("Cookie", cookie);
        return h;
    }
    // Cuts the header at the first semicolon: "s=abc; HttpOnly" is kept as "s=abc". A pair with
    // nothing after the equals sign, such as "s=; Max-Age=0", clears the cookie. A reply without
    // the header leaves the old one in place, and Max-Age is not acted on here, so expiry is left
    // to the server.
    void keepCookie(const httplib::Result& r) {
        if (!r || !r->has_header("Set-Cookie")) return;
        const std::string c = r->get_header_value("Set-Cookie");
        const std::string pair = c.substr(0, c.find(';'));
        cookie = pair.substr(pair.find('=') + 1).empty() ? std::string() : pair;
    }
    httplib::Client mHttp;
};

// A null string when no reply came, so a check for some text then fails without reading through an
// empty result.
QString text(const httplib::Result& r) {
    return r ? QString::fromStdString(r->body) : QString();
}

// The owner is deliberately none of the test accounts: the server has to put in the session's
// account, which asStored() then expects. The other fields are fixed, so a round trip can compare
// whole objects.
QJsonObject listRecord(const QString& id, const QString& name) {
    return {{"unico_id", id},
            {"parent_user_email", "someone@example.com"},
            {"parent_cover_list_id", QJsonValue::Null},
            {"list_name", name},
            {"being", "NewAdd"},
            {"likes", ""},
            {"preferred_language", "it"},
            {"created_at", "2024-5-3 9:7"},
            {"order_id", 999},
            {"is_sharing", false},
            {"is_book", false},
            {"is_fresh", true}};
}

// meaning is a QJsonValue so that a test can pass JSON null as well as text. curve_points is JSON
// held in a string, not a nested object. The word and list are put into it without escaping, so
// they must not contain quotes or backslashes. The two-argument arg() fills both places in one
// pass, so a "%2" inside the word would stay as it is.
QJsonObject wordRecord(const QString& list, const QString& word, const QJsonValue& meaning, int memo = 0) {
    return {
        {"parent_user_email", "someone@example.com"},
        {"parent_list_unico_id", list},
        {"word_string", word},
        {"word_key", meaning},
        {"being", "NewAdd"},
        {"preferred_language", "it"},
        {"created_at", "2024-5-3 9:8"},
        {"curve_points",
         QStringLiteral(
             R"({"word":"%1","parent_list_unico_id":"%2","start_time":"2024-05-03 09:08",)"
             R"("points":[{"time":"2024-05-03 09:08","distance":0,"value":100,"type":"memo","mark":"force"}]})")
             .arg(word, list)},
        {"memo", memo},
        {"order_id", 3},
        {"is_fresh", true}};
}

// A note names only its word and no list, so one note serves that word in every list.
QJsonObject noteRecord(const QString& word, const QString& content) {
    return {{"parent_user_email", "someone@example.com"},
            {"parent_word", word},
            {"content", content},
            {"likes", QJsonValue::Null},
            {"is_fresh", true}};
}

// All three arrays are needed even when empty; the server refuses an upload that lacks one, as a
// row of badInput_data() shows.
QJsonObject body(QJsonArray lists, QJsonArray words, QJsonArray notes) {
    return {{"lists", lists}, {"words", words}, {"appuntis", notes}};
}

// A record as the server hands it back: owned by the session's account and not fresh.
QJsonObject asStored(QJsonObject record, const QString& owner) {
    // Changes its own copy, so the record that was uploaded stays as it was for later comparisons.
    record["parent_user_email"] = owner;
    record["is_fresh"] = false;
    return record;
}

} // namespace

// Most slots talk to one server, started once in initTestCase(), and what they upload stays there.
// Qt Test runs slots in the order of declaration, and some build on data stored by earlier ones. A
// slot that needs other settings, a crash or an empty dictionary folder starts a server of its
// own.
class TestServer : public QObject {
    Q_OBJECT

private:
    StandInServer mServer;
    Client client() { return Client(mServer.port()); }
    // A failed login only gives a warning, because QVERIFY returns without a value and cannot be
    // used in a function that returns a Client. The client then has no session, and the test fails
    // at its next request that needs one.
    Client loggedIn(const QString& email, const QString& password = "parola-segreta") {
        Client c = client();
        auto r = c.login(email, password);
        if (!r || r->status != 200) qWarning() << "login failed for" << email;
        return c;
    }

private slots:
    // Accounts and settings are written before the start. If any check here fails, Qt Test runs
    // none of the other slots. The body limit of 256 * 1024 = 262144 bytes is relied on twice: the
    // oversized rows of badInput_data() exceed it and versionCheck() expects it back.
    void initTestCase() {
        QVERIFY2(!StandInServer::binaryPath().isEmpty(), "LUMI_SERVER_BIN is not set");
        QVERIFY(mServer.addUser("anna@example.com", QStringLiteral("安娜"), "parola-segreta"));
        QVERIFY(mServer.addUser("bruno@example.com", "Bruno", "parola-segreta"));
        QVERIFY(!mServer.addUser("anna@example.com", "Anna2", "altra-parola")); // taken
        QVERIFY(mServer.writeSettings({{"max_body_bytes", 256 * 1024}}));
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
    }

    void apiLogin_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("cookie");
        QTest::newRow("right password")
            << QByteArray(R"({"user_email":"anna@example.com","password":"parola-segreta"})") << 200
            << "LOGIN_SUCCESS" << true;
        // The leading space and the capitals must both be ignored when the account is looked up.
        QTest::newRow("e-mail in other case")
            << QByteArray(R"({"user_email":" Anna@Example.COM","password":"parola-segreta"})") << 200
            << "LOGIN_SUCCESS" << true;
        QTest::newRow("wrong password")
            << QByteArray(R"({"user_email":"anna@example.com","password":"parola"})") << 401 << "LOGIN_FAIL"
            << false;
        // Has the same status as a wrong password; only the code tells the two apart.
        QTest::newRow("unknown account")
            << QByteArray(R"({"user_email":"nessuno@example.com","password":"x"})") << 401 << "LOGIN_EMPTY"
            << false;
        QTest::newRow("not JSON") << QByteArray("user_email=anna@example.com") << 400 << "BAD_REQUEST"
                                  << false;
        QTest::newRow("password a number") << QByteArray(R"({"user_email":"anna@example.com","password":12})")
                                           << 400 << "BAD_REQUEST" << false;
        QTest::newRow("no password") << QByteArray(R"({"user_email":"anna@example.com"})") << 400
                                     << "BAD_REQUEST" << false;
        QTest::newRow("array") << QByteArray(R"([1,2])") << 400 << "BAD_REQUEST" << false;
    }
    // Posts the raw bytes instead of using login(), which could not send a malformed body.
    void apiLogin() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, cookie);
        Client c = client();
        auto r = c.post("/api/login?language=it&device=osx", body.toStdString(), "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(object(r).value("result_code").toString(), code);
        QCOMPARE(r->has_header("Set-Cookie"), cookie);
        if (cookie) {
            const QString set = QString::fromStdString(r->get_header_value("Set-Cookie"));
            QVERIFY(set.contains("HttpOnly"));
            QVERIFY(set.contains("Max-Age="));
            // Both accounts' passwords begin with this word, so it would show up if the password
            // were copied into the cookie.
            QVERIFY(!set.contains("parola"));
            // The session works for the synchronisation.
            QCOMPARE(c.download()->status, 200);
        }
    }

    // The client c registers a new account, keeps its session through the following steps and at
    // the end logs in over it. The clients called other and fresh start without a cookie, so a
    // cookie found in them can only come from the request just made.
    void loginPageFlow() {
        Client c = client();
        auto page = c.get("/login?language=it&device=osx");
        QVERIFY(page);
        QCOMPARE(page->status, 200);
        const QString html = text(page);
        // Each text is also the failure message, so a failed check names the one that the page
        // lacks.
        for (const char* needle :
             {"SET-PASSWORD", "call_device", "postMessage", "/account/submit", "params_url", "注册"})
            QVERIFY2(html.contains(needle), needle);

        // Registration through the page's form endpoint, as its script posts it.
        const httplib::Headers json{{"Accept", "application/json"}};
        // The Accept header asks for a JSON answer; without it the same endpoint redirects, as the
        // cases below show. The e-mail goes in with a capital C and an encoded @ and must come
        // back in lower case. The local json hides the helper of that name in this slot.
        auto reg = c.post(
            "/account/submit",
            "action=regist&user_email=Carla%40example.com&password=segreto1&nick_name=%E5%B0%8F%E6%98%8E",
            "application/x-www-form-urlencoded", json);
        QVERIFY(reg);
        QCOMPARE(reg->status, 200);
        QJsonObject o = object(reg);
        QCOMPARE(o.value("result_code").toString(), "REGIST_SUCCESS");
        QUrl params(o.value("params_url").toString());
        QVERIFY(params.toString().contains("params"));
        // The program allows everything under "/login" in its login window unread.
        QVERIFY(!params.path().startsWith("/login"));
        QUrlQuery q(params);
        QCOMPARE(q.queryItemValue("result_code"), "REGIST_SUCCESS");
        QCOMPARE(q.queryItemValue("user_email", QUrl::FullyDecoded), "carla@example.com");
        QCOMPARE(q.queryItemValue("nick_name", QUrl::FullyDecoded), QStringLiteral("小明"));
        QVERIFY(!c.cookie.empty());
        QCOMPARE(c.download()->status, 200);
        // The result address is passed on as a request path, so it has to be relative to the
        // server, and it must lead to a page that exists.
        QCOMPARE(c.get(params.toString().toStdString())->status, 200);

        // Registering the same e-mail again stays on the page.
        Client other = client();
        auto again = other.post("/account/submit",
                                "action=regist&user_email=carla@example.com&password=segreto2&nick_name=C",
                                "application/x-www-form-urlencoded", json);
        // A refusal gives no result address and no session, so the page has nothing to move on to.
        QCOMPARE(again->status, 409);
        QVERIFY(!object(again).contains("params_url"));
        QVERIFY(other.cookie.empty());

        // Without script the form ends at the result address by a redirect.
        struct Case {
            const char* form;
            const char* code;
            const char* nick;
        };
        const Case cases[] = {
            {"action=login&user_email=carla@example.com&password=segreto1", "LOGIN_SUCCESS", "小明"},
            {"action=login&user_email=carla@example.com&password=sbagliato", "LOGIN_FAIL", ""},
            {"action=login&user_email=nuovo@example.com&password=x", "LOGIN_EMPTY", ""},
        };
        for (const Case& k : cases) {
            Client fresh = client();
            auto r = fresh.post("/account/submit", k.form, "application/x-www-form-urlencoded");
            QVERIFY(r);
            // Failed logins redirect as well: the outcome is in result_code, not in the status.
            // The HTTP client does not follow redirects unless told to, so Location can be read
            // here.
            QCOMPARE(r->status, 303);
            QUrl to(QString::fromStdString(r->get_header_value("Location")));
            QVERIFY(to.toString().contains("params"));
            QUrlQuery tq(to);
            QCOMPARE(tq.queryItemValue("result_code"), QString(k.code));
            QCOMPARE(tq.queryItemValue("nick_name", QUrl::FullyDecoded), QString::fromUtf8(k.nick));
            QCOMPARE(!fresh.cookie.empty(), QByteArray(k.code) == "LOGIN_SUCCESS");
        }

        // Logging in as another account on a device that holds a session replaces it.
        auto over =
            c.post("/account/submit", "action=login&user_email=anna@example.com&password=parola-segreta",
                   "application/x-www-form-urlencoded", json);
        // c still holds the session from the registration, hence this code. The same form sent
        // without a session gives LOGIN_SUCCESS.
        QCOMPARE(object(over).value("result_code").toString(), "LOGIN_OVERWRITE_SUCCESS");
        QCOMPARE(QUrlQuery(QUrl(object(over).value("params_url").toString()))
                     .queryItemValue("nick_name", QUrl::FullyDecoded),
                 QStringLiteral("安娜"));

        // Bad form input is answered on the page, without a session.
        for (const char* form : {"action=login&user_email=&password=x",
                                 "action=regist&user_email=d@example.com&password=123&nick_name=D",
                                 "action=regist&user_email=d@example.com&password=123456&nick_name=",
                                 "action=drop&user_email=d@example.com&password=123456"}) {
            Client fresh = client();
            auto r = fresh.post("/account/submit", form, "application/x-www-form-urlencoded", json);
            QCOMPARE(r->status, 400);
            QVERIFY(!object(r).value("message").toString().isEmpty());
            QVERIFY(fresh.cookie.empty());
        }
    }

    void uploadDownloadRoundTrip() {
        Client c = loggedIn("anna@example.com");
        const QString list = "2024.5.3.9712-1a2b3c4d5e6f";
        // The order matters, because the downloaded records are compared with these by index.
        const QJsonArray lists{listRecord(list, QStringLiteral("我的意大利语单词")),
                               listRecord("2024.5.3.9713-aaaa", "Viaggio")};
        // "casa" is in two lists and both records must survive, so a word is identified by its
        // list and its text together. The null meaning must come back as null and not as empty
        // text.
        const QJsonArray words{wordRecord(list, QStringLiteral("città"), QStringLiteral("城市；都市")),
                               wordRecord(list, "casa", QJsonValue::Null, 2),
                               wordRecord("2024.5.3.9713-aaaa", "casa", QStringLiteral("房子"))};
        const QJsonArray notes{noteRecord("casa", QStringLiteral("casa dolce casa — 家，甜蜜的家\n第二行")),
                               noteRecord(QStringLiteral("città"), "")};
        auto up = c.upload(body(lists, words, notes));
        QVERIFY(up);
        QCOMPARE(up->status, 200);
        QVERIFY(object(up).value("result").toString().contains(QStringLiteral("上传成功")));

        auto down = c.download("user_email=anna@example.com");
        QVERIFY(down);
        QCOMPARE(down->status, 200);
        QJsonObject d = object(down);
        QCOMPARE(d.value("lists").toArray().size(), 2);
        QCOMPARE(d.value("words").toArray().size(), 3);
        QCOMPARE(d.value("appuntis").toArray().size(), 2);
        // Whole objects are compared, so a field that is lost, added or changed in type fails as
        // surely as a wrong value. Only the owner and the fresh flag may differ, as asStored()
        // sets them.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(d.value("lists").toArray()[i].toObject(),
                     asStored(lists[i].toObject(), "anna@example.com"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(d.value("words").toArray()[i].toObject(),
                     asStored(words[i].toObject(), "anna@example.com"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(d.value("appuntis").toArray()[i].toObject(),
                     asStored(notes[i].toObject(), "anna@example.com"));
        QVERIFY(d.value("words").toArray()[1].toObject().value("word_key").isNull());

        // A second upload merges by key: changed records replace, new ones are added.
        QJsonObject changed = wordRecord(list, "casa", QStringLiteral("家"), 5);
        // changed has the list and text of the second word, so it replaces that record. "mare" is
        // new. No list is sent, and that must not delete the stored ones.
        auto up2 = c.upload(body({}, {changed, wordRecord(list, "mare", QStringLiteral("海"))},
                                 {noteRecord("casa", QStringLiteral("改过的笔记"))}));
        QCOMPARE(up2->status, 200);
        d = object(c.download());
        const QJsonArray after = d.value("words").toArray();
        // Three words plus "mare" make four. The replaced word keeps its place at index 1 and the
        // new one comes last.
        QCOMPARE(after.size(), 4);
        QCOMPARE(after[1].toObject(), asStored(changed, "anna@example.com"));
        QCOMPARE(after[3].toObject().value("word_string").toString(), "mare");
        QCOMPARE(d.value("appuntis").toArray().size(), 2);
        QCOMPARE(d.value("appuntis").toArray()[0].toObject().value("content").toString(),
                 QStringLiteral("改过的笔记"));
        QCOMPARE(d.value("lists").toArray().size(), 2);

        // An empty upload is accepted and changes nothing.
        QCOMPARE(c.upload(body({}, {}, {}))->status, 200);
        QCOMPARE(object(c.download()), d);
    }

    void sessionDecidesTheAccount() {
        // Needs the words that uploadDownloadRoundTrip() stored; run by itself, this slot stops at
        // the size check below.
        Client anna = loggedIn("anna@example.com");
        const QJsonObject before = object(anna.download());
        QVERIFY(before.value("words").toArray().size() > 0);

        // Bruno names Anna in the body, the query and the records: none of it matters.
        Client bruno = loggedIn("bruno@example.com");
        // Uses post() directly because download() has a fixed query and could not name another
        // account there.
        auto r = bruno.post("/studydata/v2/download?user_email=anna@example.com",
                            "user_email=anna@example.com", "application/x-www-form-urlencoded");
        QCOMPARE(r->status, 200);
        QCOMPARE(object(r).value("words").toArray().size(), 0);
        QJsonObject w = wordRecord("b-list", "ponte", QStringLiteral("桥"));
        w["parent_user_email"] = "anna@example.com";
        QCOMPARE(bruno.upload(body({listRecord("b-list", "B")}, {w}, {}))->status, 200);
        const QJsonObject bd = object(bruno.download());
        // The account had no words a moment ago, so the single one is the record just uploaded,
        // now under its real owner.
        QCOMPARE(bd.value("words").toArray().size(), 1);
        QCOMPARE(bd.value("words").toArray()[0].toObject().value("parent_user_email").toString(),
                 "bruno@example.com");
        QCOMPARE(object(anna.download()), before);

        // No session, a made-up session, an ended session: refused.
        Client nobody = client();
        auto up = nobody.upload(body({}, {w}, {}));
        QCOMPARE(up->status, 401);
        QVERIFY(!object(up).value("result").toString().contains(QStringLiteral("上传成功")));
        QCOMPARE(nobody.download("user_email=anna@example.com")->status, 401);
        // The right cookie name with an invented value: a cookie alone is not enough, the server
        // has to know the session.
        nobody.cookie = "lumivocare_session=" + std::string(64, 'a');
        QCOMPARE(nobody.download()->status, 401);

        Client leaving = loggedIn("bruno@example.com");
        QCOMPARE(leaving.download()->status, 200);
        // Saved before the logout, because a reply that empties the cookie makes keepCookie() drop
        // it. Putting it back later shows that the server itself ended the session and did not
        // merely ask the client to forget it.
        const std::string oldCookie = leaving.cookie;
        auto out = leaving.get("/api/logout?language=it&device=osx");
        QCOMPARE(out->status, 200);
        QVERIFY(QString::fromStdString(out->get_header_value("Set-Cookie")).contains("Max-Age=0"));
        leaving.cookie = oldCookie; // a client that kept the cookie anyway
        QCOMPARE(leaving.download()->status, 401);
        QCOMPARE(bruno.download()->status, 200); // other sessions of the account stay
        // The second logout address must end a session in the same way.
        QCOMPARE(bruno.get("/doLogout")->status, 200);
        QCOMPARE(bruno.download()->status, 401);
    }

    // Uses a server of its own, since a lifetime of one second would log out the clients of the
    // other slots.
    void sessionsExpire() {
        StandInServer short_;
        QVERIFY(short_.writeSettings({{"session_lifetime_seconds", 1}}));
        QVERIFY(short_.addUser("anna@example.com", "Anna", "parola-segreta"));
        QVERIFY2(short_.start(), qPrintable(short_.errorText()));
        Client c(short_.port());
        QCOMPARE(c.login("anna@example.com", "parola-segreta")->status, 200);
        QCOMPARE(c.download()->status, 200);
        // More than twice the lifetime, so the session is over even if time is counted in whole
        // seconds.
        QTest::qWait(2100);
        QCOMPARE(c.download()->status, 401);
    }

    // Each row gives an address, a body, the expected status and a piece of text that the answer
    // must contain. For a bad record that text is the field or position at fault, such as
    // lists[0], so the refusal has to say where the error lies.
    void badInput_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QJsonObject goodList = listRecord("bad-test", "X");
        // Wraps one word record in an upload whose list is valid, so only the word can be the
        // reason for the refusal.
        auto withWord = [&](QJsonObject word) {
            return QByteArray::fromStdString(json(body({goodList}, {word}, {})));
        };
        // These records start out valid and have one field changed or removed, so each row tests a
        // single rule.
        QJsonObject unknownField = wordRecord("bad-test", "a", "b");
        unknownField["colour"] = "red";
        QJsonObject memoText = wordRecord("bad-test", "a", "b");
        memoText["memo"] = "5";
        QJsonObject orderTooBig = wordRecord("bad-test", "a", "b");
        // A signed 16-bit number ends at 32767, so 40000 does not fit.
        orderTooBig["order_id"] = 40000;
        QJsonObject orderFraction = wordRecord("bad-test", "a", "b");
        orderFraction["order_id"] = 1.5;
        QJsonObject noWord = wordRecord("bad-test", "a", "b");
        noWord.remove("word_string");
        QJsonObject freshText = wordRecord("bad-test", "a", "b");
        freshText["is_fresh"] = "true";
        const QString up = "/studydata/v2/upload";
        QTest::newRow("malformed JSON") << up << QByteArray(R"({"lists":[)") << 400 << "JSON";
        QTest::newRow("not an object") << up << QByteArray("[]") << 400 << "JSON";
        QTest::newRow("unknown top-level key")
            << up << QByteArray(R"({"lists":[],"words":[],"appuntis":[],"extra":1})") << 400 << "extra";
        QTest::newRow("missing array") << up << QByteArray(R"({"lists":[],"words":[]})") << 400 << "appuntis";
        QTest::newRow("lists not an array")
            << up << QByteArray(R"({"lists":{},"words":[],"appuntis":[]})") << 400 << "lists";
        QTest::newRow("record not an object")
            << up << QByteArray(R"({"lists":[1],"words":[],"appuntis":[]})") << 400 << "lists[0]";
        QTest::newRow("unknown field") << up << withWord(unknownField) << 400 << "colour";
        QTest::newRow("integer as text") << up << withWord(memoText) << 400 << "memo";
        QTest::newRow("beyond 16 bits") << up << withWord(orderTooBig) << 400 << "order_id";
        QTest::newRow("fraction") << up << withWord(orderFraction) << 400 << "order_id";
        QTest::newRow("Boolean as text") << up << withWord(freshText) << 400 << "is_fresh";
        QTest::newRow("word without its text") << up << withWord(noWord) << 400 << "word_string";
        QTest::newRow("list without id")
            << up << QByteArray(R"({"lists":[{"list_name":"x"}],"words":[],"appuntis":[]})") << 400
            << "unico_id";
        QTest::newRow("note without word")
            << up << QByteArray(R"({"lists":[],"words":[],"appuntis":[{"content":"x"}]})") << 400
            << "parent_word";
        // 300 * 1024 = 307200 bytes is over the limit of 262144. Blanks alone are not JSON either
        // and would give 400, so 413 shows that the size is checked before the content.
        QTest::newRow("oversized body") << up << QByteArray(300 * 1024, ' ') << 413 << QStringLiteral("太大");
        QTest::newRow("oversized download")
            << "/studydata/v2/download" << QByteArray(300 * 1024, 'a') << 413 << QStringLiteral("太大");
        QTest::newRow("oversized login")
            << "/api/login" << QByteArray(300 * 1024, 'a') << 413 << QStringLiteral("太大");
        QTest::newRow("login page without fields")
            << "/account/submit" << QByteArray("nothing") << 400 << QStringLiteral("邮箱");
        // The path contains "upload", so badInput() checks the "result" field for this row too.
        QTest::newRow("unknown address")
            << "/studydata/v3/upload" << QByteArray("{}") << 404 << QStringLiteral("没有这个地址");
    }
    void badInput() {
        QFETCH(QString, path);
        QFETCH(QByteArray, payload);
        QFETCH(int, status);
        QFETCH(QString, message);
        Client c = loggedIn("bruno@example.com");
        // Compared again after the request. The rows built by withWord() carry a valid list next
        // to the bad word, so an unchanged download also shows that an upload is refused as a
        // whole and not stored in part.
        const QJsonObject before = object(c.download());
        auto r = c.post(path.toStdString(), payload.toStdString(), "application/json; charset=utf-8",
                        {{"Accept", "application/json"}});
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QVERIFY2(text(r).contains(message), qPrintable(text(r)));
        if (path.contains("upload")) // the client reads a refusal from "result"
            QVERIFY(!object(r).value("result").toString().contains(QStringLiteral("上传成功")));
        QVERIFY(mServer.isRunning());
        QCOMPARE(object(c.download()), before); // nothing of it was stored
    }

    void pages() {
        Client c = client();
        // The program appends its common parameters, the e-mail unencoded.
        auto ciao = c.get(
            "/ciao?language=it&version=1.0&app_name=lumivocare_mul&user_email=a+b@example.com&device=osx");
        QCOMPARE(ciao->status, 200);
        QString html = text(ciao);
        QVERIFY(html.contains("entry://"));
        QVERIFY(html.contains("/coverlist?is_v2=true"));
        QVERIFY(html.contains(QStringLiteral("今日单词")));
        // Another language, and then no parameters at all, must still give a page.
        QCOMPARE(c.get("/ciao?language=fr&device=osx")->status, 200);
        QCOMPARE(c.get("/ciao")->status, 200);

        auto store =
            c.get("/coverlist?is_v2=true&language=it&version=1.0&app_name=lumivocare_mul&device=osx");
        QCOMPARE(store->status, 200);
        html = text(store);
        QVERIFY(html.contains("DOWNLOADED-RESULTS"));
        QVERIFY(html.contains("data-id=\"1001\""));

        // What the store's download posts: a list the program can import, and its words.
        auto item = c.get("/api/coverlist/item?id=1001&user_email=a+b@example.com");
        QCOMPARE(item->status, 200);
        const QJsonObject o = object(item);
        const QJsonObject list = o.value("list").toObject();
        QVERIFY(list.value("is_book").isBool());
        QVERIFY(list.value("is_book").toBool());
        QCOMPARE(list.value("parent_cover_list_id").toString(), "1001");
        // The plus sign went out unencoded and must stay a plus, not turn into a blank as it would
        // in form decoding.
        QCOMPARE(list.value("parent_user_email").toString(), "a+b@example.com");
        // Four digits, two numbers of one or two digits and one of up to six, joined by dots, then
        // a hyphen and twelve lower-case hexadecimal digits. The first list id in
        // uploadDownloadRoundTrip() has this form.
        QVERIFY(QRegularExpression("^\\d{4}\\.\\d{1,2}\\.\\d{1,2}\\.\\d{1,6}-[0-9a-f]{12}$")
                    .match(list.value("unico_id").toString())
                    .hasMatch());
        const QJsonArray words = o.value("words").toArray();
        QVERIFY(words.size() >= 20);
        for (int i = 0; i < words.size(); ++i) {
            const QJsonObject w = words[i].toObject();
            QCOMPARE(w.value("parent_list_unico_id").toString(), list.value("unico_id").toString());
            QVERIFY(!w.value("word_string").toString().isEmpty());
            QVERIFY(!w.value("word_key").toString().isEmpty());
            // The default of -1 matches no index. With the usual default of 0, a first word
            // without an order_id would pass unnoticed.
            QCOMPARE(w.value("order_id").toInt(-1), i);
        }
        // Here the default is true, so an answer without the field fails instead of passing as
        // false.
        QCOMPARE(object(c.get("/api/coverlist/item?id=1002"))
                     .value("list")
                     .toObject()
                     .value("is_book")
                     .toBool(true),
                 false);
        QCOMPARE(c.get("/api/coverlist/item?id=nope")->status, 404);
        // Logged in, the records name the session's account whatever the query says.
        Client anna = loggedIn("anna@example.com");
        QCOMPARE(object(anna.get("/api/coverlist/item?id=2001&user_email=x@example.com"))
                     .value("list")
                     .toObject()
                     .value("parent_user_email")
                     .toString(),
                 "anna@example.com");
    }

    void versionCheck() {
        Client c = client();
        auto r = c.get("/app/version_check?language=it&version=1.0&app_name=lumivocare_mul&device=osx");
        QCOMPARE(r->status, 200);
        const QJsonObject o = object(r);
        for (const char* key : {"version", "update_description", "download_url"})
            QVERIFY2(o.value(key).isString(), key);
        // The shared server was given no version, so this is the value it uses by itself;
        // max_body_bytes below is the one set in initTestCase().
        QCOMPARE(o.value("version").toString(), "1.0");
        QCOMPARE(o.value("max_body_bytes").toDouble(), 256.0 * 1024);

        StandInServer configured;
        QVERIFY(configured.writeSettings({{"version", "2.5"},
                                          {"update_description", QStringLiteral("新的学习页")},
                                          {"download_url", "https://example.org/lumivocare"},
                                          {"max_body_bytes", 300000}}));
        QVERIFY2(configured.start(), qPrintable(configured.errorText()));
        const QJsonObject s = object(Client(configured.port()).get("/app/version_check"));
        // The whole object is compared, so the answer must hold these four settings and no others.
        QCOMPARE(s, (QJsonObject{{"version", "2.5"},
                                 {"update_description", QStringLiteral("新的学习页")},
                                 {"download_url", "https://example.org/lumivocare"},
                                 {"max_body_bytes", 300000}}));

        StandInServer broken;
        // The version is given as a number where text is expected.
        QVERIFY(broken.writeSettings({{"version", 2}}));
        QVERIFY(!broken.start()); // a wrong setting stops the start with a message
    }

    // The contains column is a piece of text that the answer must have, and failure says whether
    // it must also carry the error word. Rows with status 400 are the ones marked as failures.
    void translate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contains");
        QTest::addColumn<bool>("failure");
        QTest::newRow("it to en") << "casa"
                                  << "it"
                                  << "en" << 200 << "house" << false;
        QTest::newRow("it sentence keeps unknown words") << "La casa di Zorglub"
                                                         << "it"
                                                         << "en" << 200 << "Zorglub" << false;
        QTest::newRow("en to it") << "house"
                                  << "en"
                                  << "it" << 200 << "casa" << false;
        QTest::newRow("fr to en") << "maison"
                                  << "fr"
                                  << "en" << 200 << "house" << false;
        QTest::newRow("it to zh explains") << "casa"
                                           << "it"
                                           << "zh" << 200 << QStringLiteral("中文") << false;
        QTest::newRow("zh to it explains") << QStringLiteral("房子") << "zh"
                                           << "it" << 200 << QStringLiteral("中文") << false;
        QTest::newRow("unknown language") << "casa"
                                          << "xx"
                                          << "en" << 400 << "xx" << true;
        QTest::newRow("empty text") << ""
                                    << "it"
                                    << "en" << 400 << "text" << true;
        // 6000 characters, over the limit of 5000 that the message has to name.
        QTest::newRow("too long") << QString(6000, 'a') << "it"
                                  << "en" << 400 << "5000" << true;
    }
    void translate() {
        QFETCH(QString, text);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, contains);
        QFETCH(bool, failure);
        QUrlQuery q;
        q.addQueryItem("text", text);
        q.addQueryItem("source_lan", source);
        q.addQueryItem("target_lan", target);
        Client c = client();
        // Full encoding is needed because the text can hold blanks and Chinese characters, which
        // may not stand raw in a request line.
        auto r = c.get(("/translate?" + q.toString(QUrl::FullyEncoded)).toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QVERIFY(QString::fromStdString(r->get_header_value("Content-Type")).startsWith("text/plain"));
        // The fetched variable text hides the helper of the same name, so the helper is called
        // with its global qualifier.
        const QString answer = ::text(r);
        QVERIFY2(answer.contains(contains), qPrintable(answer));
        QCOMPARE(answer.contains(QStringLiteral("错误")), failure);
        // Rows with Chinese on either side are left out; for those the data asks for an
        // explanation instead.
        if (!failure && source != "zh" && target != "zh")
            QVERIFY(answer.contains(QStringLiteral("逐词"))); // says how it was translated
    }

    // Checks that an upload the server has confirmed is still there after the process is killed
    // and started again. Words whose request was cut off may or may not be stored, and the test
    // accepts both.
    void killedServerKeepsAcknowledgedUploads() {
        StandInServer crashing;
        QVERIFY(crashing.addUser("anna@example.com", "Anna", "parola-segreta"));
        QVERIFY2(crashing.start(), qPrintable(crashing.errorText()));
        // Copied out so that the threads need not touch the server object while this thread kills
        // it.
        const int port = crashing.port();

        // Four devices upload one word each, over and over, until the server goes away.
        constexpr int kClients = 4;
        std::atomic<int> acknowledged{0};
        // Sized before the threads start, and each thread appends only to its own entry, so no
        // lock is needed. The entries are read only after all threads are joined.
        std::vector<std::vector<QString>> acked(kClients);
        std::vector<std::thread> threads;
        for (int t = 0; t < kClients; ++t) {
            // t is captured by value because the loop goes on changing it; the rest is shared by
            // reference and outlives the threads' work.
            threads.emplace_back([&, t] {
                Client c(port);
                if (!c.login("anna@example.com", "parola-segreta")) return;
                for (int i = 0; i < 100000; ++i) {
                    const QString word = QStringLiteral("parola-%1-%2").arg(t).arg(i);
                    auto r = c.upload(body({}, {wordRecord("stream", word, QStringLiteral("词"))}, {}));
                    // A word counts only when the reply came, has status 200 and reports success.
                    // The first reply that fails this ends the thread, which is how the kill stops
                    // the loops.
                    if (!r || r->status != 200 ||
                        !QString::fromStdString(r->body).contains(QStringLiteral("上传成功")))
                        return;
                    acked[t].push_back(word);
                    ++acknowledged;
                }
            });
        }
        // Waits until at least 40 uploads are confirmed, for at most 60 seconds, so the kill falls
        // while the threads are still sending.
        QTRY_VERIFY_WITH_TIMEOUT(acknowledged.load() >= 40, 60000);
        crashing.kill();
        for (auto& th : threads)
            th.join();
        QVERIFY2(crashing.restart(), qPrintable(crashing.errorText()));

        // The port is read again after the restart and not taken from the earlier copy.
        Client c(crashing.port());
        QCOMPARE(c.login("anna@example.com", "parola-segreta")->status, 200);
        auto r = c.download();
        QCOMPARE(r->status, 200);
        QSet<QString> stored;
        for (const auto& v : object(r).value("words").toArray())
            stored.insert(v.toObject().value("word_string").toString());
        int total = 0;
        for (const auto& list : acked)
            for (const QString& w : list) {
                // Only this direction is checked: each confirmed word must be stored, while
                // further stored words are allowed.
                QVERIFY2(stored.contains(w), qPrintable(w));
                ++total;
            }
        // Without this, empty lists would let the loop above pass without checking anything.
        QVERIFY(total >= 40);
    }

    // Points the server at an empty dictionary folder and adds no account, so these three
    // addresses have to answer from what the server itself contains and without a session.
    void builtInWordsWithoutDictionaries() {
        QTemporaryDir empty;
        StandInServer bare;
        QVERIFY2(bare.start({"--dict-dir", empty.path()}), qPrintable(bare.errorText()));
        Client c(bare.port());
        auto ciao = c.get("/ciao?language=it");
        QCOMPARE(ciao->status, 200);
        QVERIFY(text(ciao).contains("entry://"));
        auto t = c.get("/translate?text=casa&source_lan=it&target_lan=en");
        QCOMPARE(t->status, 200);
        QVERIFY(text(t).contains("house"));
        auto item = c.get("/api/coverlist/item?id=1001");
        QCOMPARE(item->status, 200);
        // A lower bound than the 20 words that pages() expects for the same item from the shared
        // server.
        QVERIFY(object(item).value("words").toArray().size() >= 10);
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in this source
// file and not in a header.
LUMI_TEST_CORE_MAIN(TestServer)
#include "tst_server.moc"
