// SPDX-License-Identifier: GPL-3.0-or-later
// What the study-data server keeps of uploads from several machines of one account: every
// note text on a word, every copy of a word in a list; what an account may store; the
// download's text; a database of the earlier layout upgraded without losing rows; and
// sessions that last while they are used.
#include "JsonHttp.h"
#include "Password.h"
#include "StudyStore.h"
#include "platform/SqlDatabase.h"
#include "support/StandInServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <httplib.h>

using lumi::test::json;
using lumi::test::object;
using lumi::test::StandInServer;

namespace {

// One machine of a user: its own session, logged in over HTTP.
class Machine {
public:
    // previous: the cookie of the machine's earlier session, sent with the login.
    Machine(int port, const QString& email, const std::string& previous = {}) : mHttp("127.0.0.1", port) {
        mHttp.set_read_timeout(60);
        httplib::Headers headers;
        if (!previous.empty()) headers.emplace("Cookie", previous);
        auto r =
            mHttp.Post("/api/login", headers, json({{"user_email", email}, {"password", "parola-segreta"}}),
                       "application/json");
        if (r && r->status == 200) {
            const std::string c = r->get_header_value("Set-Cookie");
            cookie = c.substr(0, c.find(';'));
            setCookie = c;
        }
    }
    httplib::Result upload(const QJsonArray& lists, const QJsonArray& words, const QJsonArray& notes) {
        return mHttp.Post("/studydata/v2/upload?language=it&device=osx", {{"Cookie", cookie}},
                          json({{"lists", lists}, {"words", words}, {"appuntis", notes}}),
                          "application/json; charset=utf-8");
    }
    httplib::Result download() {
        return mHttp.Post("/studydata/v2/download?language=it&device=osx", {{"Cookie", cookie}},
                          "user_email=x", "application/x-www-form-urlencoded");
    }
    std::string cookie, setCookie;

private:
    httplib::Client mHttp;
};

QJsonObject note(const QString& word, const QJsonValue& content) {
    return {{"parent_word", word}, {"content", content}, {"likes", ""}, {"is_fresh", true}};
}

QJsonObject word(const QString& list, const QString& text, const QJsonValue& createdAt, int memo) {
    return {{"parent_list_unico_id", list},
            {"word_string", text},
            {"word_key", QStringLiteral("意思")},
            {"being", "NewAdd"},
            {"created_at", createdAt},
            {"memo", memo},
            {"order_id", 999},
            {"is_fresh", true}};
}

QStringList texts(const QJsonArray& records, const char* key) {
    QStringList out;
    for (const auto& v : records)
        out << (v.toObject().value(key).isNull() ? QStringLiteral("<null>")
                                                 : v.toObject().value(key).toVariant().toString());
    return out;
}

// The first layout of the server's database, as an older server wrote it.
const char* kEarlierLayout = R"SQL(
CREATE TABLE accounts(
  email TEXT PRIMARY KEY, nick_name TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL,
  iterations INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE sessions(token_hash BLOB PRIMARY KEY, email TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX sessions_expiry ON sessions(expires_at);
CREATE TABLE lists(
  owner TEXT NOT NULL, unico_id TEXT NOT NULL, record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, unico_id));
CREATE TABLE words(
  owner TEXT NOT NULL, parent_list_unico_id TEXT NOT NULL, word_string TEXT NOT NULL,
  record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, parent_list_unico_id, word_string));
CREATE TABLE appuntis(
  owner TEXT NOT NULL, parent_word TEXT NOT NULL, record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, parent_word));
)SQL";

} // namespace

class TestServerSync : public QObject {
    Q_OBJECT

private:
    StandInServer mServer;

private slots:
    void initTestCase() {
        QVERIFY2(!StandInServer::binaryPath().isEmpty(), "LUMI_SERVER_BIN is not set");
        for (const char* who : {"anna@example.com", "bruno@example.com", "carla@example.com"})
            QVERIFY(mServer.addUser(who, "N", "parola-segreta"));
        QVERIFY(mServer.writeSettings({{"account_max_records", 6},
                                       {"account_max_bytes", 40000},
                                       {"session_idle_seconds", 3600},
                                       {"session_max_lifetime_seconds", 7200}}));
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
    }

    // Notes written on the same word on two machines both reach both machines; the same text
    // sent again stays one note; a missing text and an empty one are two.
    void notesFromTwoMachines() {
        Machine a(mServer.port(), "anna@example.com"), b(mServer.port(), "anna@example.com");
        QVERIFY(!a.cookie.empty() && !b.cookie.empty() && a.cookie != b.cookie);
        QCOMPARE(a.upload({}, {}, {note("casa", QStringLiteral("A 的笔记"))})->status, 200);
        QCOMPARE(b.upload({}, {}, {note("casa", QStringLiteral("B 的笔记"))})->status, 200);
        QCOMPARE(a.upload({}, {}, {note("casa", QStringLiteral("A 的笔记")), note("mare", "")})->status, 200);
        QCOMPARE(b.upload({}, {}, {note("mare", QJsonValue::Null)})->status, 200);
        for (Machine* m : {&a, &b}) {
            const QJsonArray notes = object(m->download()).value("appuntis").toArray();
            QCOMPARE(texts(notes, "content"),
                     (QStringList{QStringLiteral("A 的笔记"), QStringLiteral("B 的笔记"), "", "<null>"}));
            QCOMPARE(texts(notes, "parent_word"), (QStringList{"casa", "casa", "mare", "mare"}));
        }
        // An edit on a machine rewrites the notes of the word it has downloaded: they are
        // replaced, in their place. An edit on the other machine, which had not seen that one,
        // is kept beside it.
        QCOMPARE(a.upload({}, {}, {note("casa", QStringLiteral("A 改过"))})->status, 200);
        QCOMPARE(texts(object(a.download()).value("appuntis").toArray(), "content"),
                 (QStringList{QStringLiteral("A 改过"), "", "<null>"}));
        QCOMPARE(b.upload({}, {}, {note("casa", QStringLiteral("B 改过"))})->status, 200);
        QCOMPARE(texts(object(b.download()).value("appuntis").toArray(), "content"),
                 (QStringList{QStringLiteral("A 改过"), "", "<null>", QStringLiteral("B 改过")}));
        // Logging in again on a machine keeps what it had seen.
        Machine again(mServer.port(), "anna@example.com", b.cookie);
        QCOMPARE(again.upload({}, {}, {note("casa", QStringLiteral("再改"))})->status, 200);
        QCOMPARE(texts(object(again.download()).value("appuntis").toArray(), "content"),
                 (QStringList{QStringLiteral("再改"), "", "<null>"}));
    }

    // A word may stand in one list more than once: the copies of an upload are kept in their
    // order, a later upload of them replaces them in that order, and a copy made at another
    // time is one more.
    void sameWordTwiceInOneList() {
        Machine m(mServer.port(), "bruno@example.com");
        const QString list = "2024.5.3.97-L";
        QCOMPARE(
            m.upload({}, {word(list, "casa", "2024-5-3 9:7", 1), word(list, "casa", "2024-5-3 9:7", 2)}, {})
                ->status,
            200);
        QJsonArray words = object(m.download()).value("words").toArray();
        QCOMPARE(texts(words, "memo"), (QStringList{"1", "2"}));

        QCOMPARE(
            m.upload({}, {word(list, "casa", "2024-5-3 9:7", 3), word(list, "casa", "2024-5-3 9:7", 5)}, {})
                ->status,
            200);
        QCOMPARE(m.upload({},
                          {word(list, "casa", "2024-6-1 8:0", 0), word(list, "casa", QJsonValue::Null, -1)},
                          {})
                     ->status,
                 200);
        words = object(m.download()).value("words").toArray();
        QCOMPARE(texts(words, "memo"), (QStringList{"3", "5", "0", "-1"}));
        QCOMPARE(texts(words, "created_at"),
                 (QStringList{"2024-5-3 9:7", "2024-5-3 9:7", "2024-6-1 8:0", "<null>"}));
    }

    // An upload that would take the account past its records or bytes is refused whole with
    // a message the program can show; replacing what is stored still goes through.
    void storageLimits() {
        Machine m(mServer.port(), "carla@example.com");
        const QString list = "2024.5.3.98-Q";
        QJsonArray four;
        for (int i = 0; i < 4; ++i)
            four.append(word(list, QStringLiteral("parola%1").arg(i), "2024-5-3 9:7", 0));
        QCOMPARE(m.upload({}, four, {})->status, 200);

        struct Case {
            const char* name;
            QJsonArray words;
            QJsonArray notes;
        };
        QJsonObject big = word(list, "grande", "2024-5-3 9:7", 0);
        big["word_key"] = QString(20000, QChar(0x4E2D)); // 60000 bytes of UTF-8
        const Case cases[] = {
            {"too many records",
             {word(list, "uno", "2024-5-3 9:7", 0), word(list, "due", "2024-5-3 9:7", 0)},
             {note("uno", "x")}},
            {"too many bytes", {big}, {}},
        };
        for (const Case& k : cases) {
            auto r = m.upload({}, k.words, k.notes);
            QVERIFY2(r && r->status == 507, k.name);
            const QJsonObject o = object(r);
            QCOMPARE(o.value("error").toString(), "STORAGE_LIMIT_EXCEEDED");
            QCOMPARE(o.value("message").toString(), QStringLiteral("学习数据超过服务器的存储上限"));
            QVERIFY(o.value("result").toString().contains(QStringLiteral("学习数据超过服务器的存储上限")));
            QVERIFY(!o.value("result").toString().contains(QStringLiteral("上传成功")));
            QCOMPARE(o.value("max_records").toDouble(), 6.0);
            QCOMPARE(o.value("max_bytes").toDouble(), 40000.0);
            QCOMPARE(object(m.download()).value("words").toArray().size(), 4);
        }
        // Replacing stored records, and adding within the limit, still work.
        QJsonObject changed = four[0].toObject();
        changed["memo"] = 5;
        QCOMPARE(m.upload({}, {changed, word(list, "cinque", "2024-5-3 9:7", 0)}, {})->status, 200);
        const QJsonArray words = object(m.download()).value("words").toArray();
        QCOMPARE(words.size(), 5);
        QCOMPARE(words[0].toObject().value("memo").toInt(), 5);
    }

    // The download is sent in pieces and is the same text as before: the three arrays of the
    // stored records, compact, in upload order.
    void downloadText() {
        StandInServer server;
        QVERIFY(server.addUser("dario@example.com", "D", "parola-segreta"));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Machine m(server.port(), "dario@example.com");
        auto empty = m.download();
        QCOMPARE(empty->status, 200);
        QCOMPARE(empty->body, std::string(R"({"lists":[],"words":[],"appuntis":[]})"));

        const QJsonObject list{
            {"unico_id", "L1"}, {"list_name", QStringLiteral("单词本")}, {"is_book", false}};
        QJsonArray words;
        for (int i = 0; i < 3000; ++i)
            words.append(word("L1", QStringLiteral("parola%1").arg(i), "2024-5-3 9:7", i % 5));
        QCOMPARE(m.upload({list}, words, {note("parola1", QStringLiteral("笔记\n\"引号\""))})->status, 200);
        auto stored = [](QJsonObject o) {
            o["parent_user_email"] = "dario@example.com";
            o["is_fresh"] = false;
            return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
        };
        std::string expected = "{\"lists\":[" + stored(list) + "],\"words\":[";
        for (int i = 0; i < words.size(); ++i)
            expected += (i ? "," : "") + stored(words[i].toObject());
        expected += "],\"appuntis\":[" + stored(note("parola1", QStringLiteral("笔记\n\"引号\""))) + "]}";
        auto full = m.download();
        QCOMPARE(full->status, 200);
        QCOMPARE(full->get_header_value("Transfer-Encoding"), std::string("chunked"));
        QCOMPARE(full->get_header_value("Content-Type"), std::string("application/json; charset=utf-8"));
        QVERIFY(full->body == expected);
    }

    // A database of the earlier layout, with words one per list and text and notes one per
    // word, is upgraded in place: every row stays, in its order, and its session still works;
    // afterwards a note of another text is one more note.
    void earlierDatabaseIsUpgraded() {
        QTemporaryDir dir;
        const QString data = dir.filePath("server");
        QVERIFY(QDir().mkpath(data));
        const std::string token(64, 'e');
        {
            lumi::platform::SqlDatabase db;
            QVERIFY(db.open(data + "/study.sqlite", lumi::platform::SqlDatabase::OpenMode::Create));
            QVERIFY(db.exec(kEarlierLayout));
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            auto insert = [&](const char* sql, const QList<QByteArray>& values) {
                auto st = db.prepare(sql);
                for (int i = 0; i < values.size(); ++i)
                    st.bindUtf8(i + 1, values[i]);
                return st.step() == lumi::platform::SqlStep::Done;
            };
            QVERIFY(insert("INSERT INTO accounts VALUES(?, 'E', x'00', x'00', 1, 0)", {"elena@example.com"}));
            auto session = db.prepare("INSERT INTO sessions VALUES(?, 'elena@example.com', ?)");
            session.bindBlob(1, QByteArray::fromStdString(lumi::server::Password::sha256(token)));
            session.bindInteger(2, now + 3600);
            QVERIFY(session.step() == lumi::platform::SqlStep::Done);
            QVERIFY(insert("INSERT INTO lists VALUES('elena@example.com', 'L', ?, 1)",
                           {R"({"unico_id":"L","list_name":"旧"})"}));
            const QList<QByteArray> oldWords{
                R"({"parent_list_unico_id":"L","word_string":"zeta","created_at":"2023-1-1 1:1","memo":1})",
                R"({"parent_list_unico_id":"L","word_string":"alfa","created_at":null,"memo":2})",
                R"({"parent_list_unico_id":"L","word_string":"beta","memo":3})"};
            for (const QByteArray& w : oldWords) {
                const QJsonObject o = QJsonDocument::fromJson(w).object();
                QVERIFY(insert("INSERT INTO words VALUES('elena@example.com', 'L', ?, ?, 1)",
                               {o.value("word_string").toString().toUtf8(), w}));
            }
            QVERIFY(insert("INSERT INTO appuntis VALUES('elena@example.com', 'zeta', ?, 1)",
                           {R"({"parent_word":"zeta","content":"vecchia"})"}));
        }
        StandInServer server(data);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const httplib::Headers cookie{{"Cookie", "lumivocare_session=" + token}};
        auto down = [&] {
            httplib::Client http("127.0.0.1", server.port());
            return object(http.Post("/studydata/v2/download", cookie, "user_email=x",
                                    "application/x-www-form-urlencoded"));
        };
        QJsonObject d = down();
        QCOMPARE(texts(d.value("lists").toArray(), "list_name"), QStringList{QStringLiteral("旧")});
        QCOMPARE(texts(d.value("words").toArray(), "word_string"), (QStringList{"zeta", "alfa", "beta"}));
        QCOMPARE(texts(d.value("appuntis").toArray(), "content"), QStringList{"vecchia"});

        // The upgraded keys: the same word and creation time replaces; the session had
        // downloaded the note, so its new text replaces it.
        const QJsonObject upload{{"lists", QJsonArray{}},
                                 {"words", QJsonArray{word("L", "zeta", "2023-1-1 1:1", 4),
                                                      word("L", "beta", QJsonValue::Null, 5)}},
                                 {"appuntis", QJsonArray{note("zeta", "nuova")}}};
        httplib::Client http("127.0.0.1", server.port());
        auto up = http.Post("/studydata/v2/upload", cookie, json(upload), "application/json");
        QVERIFY(up && up->status == 200);
        d = down();
        QCOMPARE(texts(d.value("words").toArray(), "memo"), (QStringList{"4", "2", "5"}));
        QCOMPARE(texts(d.value("appuntis").toArray(), "content"), QStringList{"nuova"});

        // The upgraded file opens again as it is.
        server.stop();
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QCOMPARE(texts(down().value("words").toArray(), "memo"), (QStringList{"4", "2", "5"}));
    }

    // A session lasts while it is used, up to its longest life, on the store's own clock.
    void sessionsSlideWithUse() {
        QTemporaryDir dir;
        std::string error;
        auto store = lumi::server::StudyStore::open(dir.filePath("study.sqlite").toStdString(), &error);
        QVERIFY2(store, error.c_str());
        int64_t now = 1700000000;
        store->setClock([&now] { return now; });
        store->setSessionRules({100, 1000});
        QCOMPARE(store->addAccount("fabio@example.com", "F", "parola-segreta"),
                 lumi::server::StudyStore::AddResult::Added);

        const std::string used = store->createSession("fabio@example.com");
        const std::string idle = store->createSession("fabio@example.com");
        QVERIFY(!used.empty() && !idle.empty());
        // Used every 90 s: alive long past the idle time, until its longest life ends.
        for (int step = 1; step <= 11; ++step) {
            now += 90;
            QVERIFY2(store->sessionAccount(used).has_value(), qPrintable(QString::number(step)));
        }
        QVERIFY(!store->sessionAccount(idle).has_value());
        now += 20; // 1010 s after the login
        QVERIFY(!store->sessionAccount(used).has_value());

        // Once the idle time has passed without a use, the session is over.
        const std::string later = store->createSession("fabio@example.com");
        now += 99;
        QVERIFY(store->sessionAccount(later).has_value());
        now += 101;
        QVERIFY(!store->sessionAccount(later).has_value());

        // Over HTTP the cookie is kept for the longest life.
        Machine m(mServer.port(), "anna@example.com");
        QVERIFY2(m.setCookie.find("Max-Age=7200;") != std::string::npos, m.setCookie.c_str());
    }
};

LUMI_TEST_CORE_MAIN(TestServerSync)
#include "tst_server_sync.moc"
