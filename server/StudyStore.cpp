// SPDX-License-Identifier: GPL-3.0-or-later
#include "StudyStore.h"

#include "Password.h"

#include <chrono>
#include <sqlite3.h>

namespace lumi::server {

namespace {

int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &mStmt, nullptr); }
    ~Statement() { sqlite3_finalize(mStmt); }
    bool ok() const { return mStmt != nullptr; }
    Statement& bind(int i, const std::string& text) {
        sqlite3_bind_text(mStmt, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, const std::string& bytes) {
        sqlite3_bind_blob(mStmt, i, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, int64_t value) {
        sqlite3_bind_int64(mStmt, i, value);
        return *this;
    }
    int step() { return sqlite3_step(mStmt); }
    void reset() {
        sqlite3_reset(mStmt);
        sqlite3_clear_bindings(mStmt);
    }
    std::string text(int i) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(mStmt, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(mStmt, i))) : std::string();
    }
    std::string blob(int i) const {
        auto p = static_cast<const char*>(sqlite3_column_blob(mStmt, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(mStmt, i))) : std::string();
    }
    int64_t integer(int i) const { return sqlite3_column_int64(mStmt, i); }

private:
    sqlite3_stmt* mStmt = nullptr;
};

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(
  email TEXT PRIMARY KEY, nick_name TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL,
  iterations INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash BLOB PRIMARY KEY, email TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_expiry ON sessions(expires_at);
CREATE TABLE IF NOT EXISTS lists(
  owner TEXT NOT NULL, unico_id TEXT NOT NULL, record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, unico_id));
CREATE TABLE IF NOT EXISTS words(
  owner TEXT NOT NULL, parent_list_unico_id TEXT NOT NULL, word_string TEXT NOT NULL,
  record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, parent_list_unico_id, word_string));
CREATE TABLE IF NOT EXISTS appuntis(
  owner TEXT NOT NULL, parent_word TEXT NOT NULL, record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, parent_word));
)SQL";

} // namespace

class StudyStore::Reader {
public:
    explicit Reader(StudyStore& store) : mStore(store), mDb(store.borrowReader()) {}
    ~Reader() { mStore.returnReader(mDb); }
    sqlite3* db() const { return mDb; }

private:
    StudyStore& mStore;
    sqlite3* mDb;
};

sqlite3* StudyStore::borrowReader() {
    {
        std::lock_guard lock(mReadersMutex);
        if (!mReaders.empty()) {
            sqlite3* db = mReaders.back();
            mReaders.pop_back();
            return db;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(mPath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10000);
    return db;
}

void StudyStore::returnReader(sqlite3* db) {
    if (!db) return;
    std::lock_guard lock(mReadersMutex);
    mReaders.push_back(db);
}

std::unique_ptr<StudyStore> StudyStore::open(const std::string& path, std::string* error) {
    std::unique_ptr<StudyStore> store(new StudyStore);
    store->mPath = path;
    if (sqlite3_open_v2(path.c_str(), &store->mDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error) *error = store->mDb ? sqlite3_errmsg(store->mDb) : "cannot open the database";
        return nullptr;
    }
    sqlite3_busy_timeout(store->mDb, 10000);
    // WAL with a full sync on every commit: an acknowledged write is on disk.
    if (!store->exec("PRAGMA journal_mode=WAL", error) || !store->exec("PRAGMA synchronous=FULL", error) ||
        !store->exec(kSchema, error))
        return nullptr;
    return store;
}

StudyStore::~StudyStore() {
    for (sqlite3* db : mReaders)
        sqlite3_close(db);
    sqlite3_close(mDb);
}

bool StudyStore::exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) *error = message ? message : "SQLite error";
        sqlite3_free(message);
        return false;
    }
    return true;
}

StudyStore::AddResult StudyStore::addAccount(const std::string& email, const std::string& nickName,
                                             const std::string& password) {
    const PasswordHash h = Password::hash(password); // slow on purpose: outside the lock
    std::lock_guard lock(mMutex);
    Statement st(mDb, "INSERT INTO accounts(email, nick_name, salt, hash, iterations, created_at) "
                      "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(email) DO NOTHING");
    if (!st.ok()) return AddResult::Failed;
    st.bind(1, email).bind(2, nickName).bindBlob(3, h.salt).bindBlob(4, h.hash);
    st.bind(5, int64_t(h.iterations)).bind(6, now());
    if (st.step() != SQLITE_DONE) return AddResult::Failed;
    return sqlite3_changes(mDb) == 1 ? AddResult::Added : AddResult::Exists;
}

StudyStore::CheckResult StudyStore::checkPassword(const std::string& email, const std::string& password,
                                                  Account* account) {
    PasswordHash stored;
    std::string nick;
    {
        Reader reader(*this);
        if (!reader.db()) return CheckResult::Failed;
        Statement st(reader.db(), "SELECT nick_name, salt, hash, iterations FROM accounts WHERE email = ?");
        if (!st.ok()) return CheckResult::Failed;
        st.bind(1, email);
        const int rc = st.step();
        if (rc == SQLITE_DONE) return CheckResult::UnknownAccount;
        if (rc != SQLITE_ROW) return CheckResult::Failed;
        nick = st.text(0);
        stored.salt = st.blob(1);
        stored.hash = st.blob(2);
        stored.iterations = int(st.integer(3));
    }
    if (!Password::verify(password, stored)) return CheckResult::WrongPassword;
    if (account) *account = {email, nick};
    return CheckResult::Ok;
}

std::string StudyStore::createSession(const std::string& email, int64_t lifetimeSeconds) {
    const std::string token = Password::randomToken();
    std::lock_guard lock(mMutex);
    Statement purge(mDb, "DELETE FROM sessions WHERE expires_at <= ?");
    purge.bind(1, now());
    purge.step();
    Statement st(mDb, "INSERT INTO sessions(token_hash, email, expires_at) VALUES(?, ?, ?)");
    if (!st.ok()) return {};
    st.bindBlob(1, Password::sha256(token)).bind(2, email).bind(3, now() + lifetimeSeconds);
    return st.step() == SQLITE_DONE ? token : std::string();
}

std::optional<Account> StudyStore::sessionAccount(const std::string& token) {
    if (token.empty()) return std::nullopt;
    Reader reader(*this);
    if (!reader.db()) return std::nullopt;
    Statement st(reader.db(),
                 "SELECT a.email, a.nick_name FROM sessions s JOIN accounts a ON a.email = s.email "
                 "WHERE s.token_hash = ? AND s.expires_at > ?");
    if (!st.ok()) return std::nullopt;
    st.bindBlob(1, Password::sha256(token)).bind(2, now());
    if (st.step() != SQLITE_ROW) return std::nullopt;
    return Account{st.text(0), st.text(1)};
}

void StudyStore::endSession(const std::string& token) {
    if (token.empty()) return;
    std::lock_guard lock(mMutex);
    Statement st(mDb, "DELETE FROM sessions WHERE token_hash = ?");
    st.bindBlob(1, Password::sha256(token));
    st.step();
}

bool StudyStore::saveUpload(const std::string& email, const StudyUpload& upload, std::string* error) {
    std::lock_guard lock(mMutex);
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    const int64_t t = now();
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + sqlite3_errmsg(mDb);
        exec("ROLLBACK");
        return false;
    };
    {
        Statement st(mDb, "INSERT INTO lists(owner, unico_id, record, updated_at) VALUES(?, ?, ?, ?) "
                          "ON CONFLICT(owner, unico_id) DO UPDATE SET record = excluded.record, "
                          "updated_at = excluded.updated_at");
        if (!st.ok()) return fail("lists");
        for (const auto& r : upload.lists) {
            st.bind(1, email).bind(2, r.key1).bind(3, r.json).bind(4, t);
            if (st.step() != SQLITE_DONE) return fail("lists");
            st.reset();
        }
    }
    {
        Statement st(mDb, "INSERT INTO words(owner, parent_list_unico_id, word_string, record, updated_at) "
                          "VALUES(?, ?, ?, ?, ?) ON CONFLICT(owner, parent_list_unico_id, word_string) "
                          "DO UPDATE SET record = excluded.record, updated_at = excluded.updated_at");
        if (!st.ok()) return fail("words");
        for (const auto& r : upload.words) {
            st.bind(1, email).bind(2, r.key1).bind(3, r.key2).bind(4, r.json).bind(5, t);
            if (st.step() != SQLITE_DONE) return fail("words");
            st.reset();
        }
    }
    {
        Statement st(mDb, "INSERT INTO appuntis(owner, parent_word, record, updated_at) VALUES(?, ?, ?, ?) "
                          "ON CONFLICT(owner, parent_word) DO UPDATE SET record = excluded.record, "
                          "updated_at = excluded.updated_at");
        if (!st.ok()) return fail("appuntis");
        for (const auto& r : upload.appuntis) {
            st.bind(1, email).bind(2, r.key1).bind(3, r.json).bind(4, t);
            if (st.step() != SQLITE_DONE) return fail("appuntis");
            st.reset();
        }
    }
    if (!exec("COMMIT", error)) {
        exec("ROLLBACK");
        return false;
    }
    return true;
}

std::optional<StudyDownload> StudyStore::download(const std::string& email) {
    Reader reader(*this);
    sqlite3* db = reader.db();
    if (!db) return std::nullopt;
    StudyDownload out;
    // One read transaction, so the three arrays belong to the same moment.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return std::nullopt;
    struct Q {
        const char* sql;
        std::vector<std::string>* into;
    } queries[] = {
        {"SELECT record FROM lists WHERE owner = ? ORDER BY rowid", &out.lists},
        {"SELECT record FROM words WHERE owner = ? ORDER BY rowid", &out.words},
        {"SELECT record FROM appuntis WHERE owner = ? ORDER BY rowid", &out.appuntis},
    };
    bool ok = true;
    for (auto& q : queries) {
        Statement st(db, q.sql);
        if (!st.ok()) {
            ok = false;
            break;
        }
        st.bind(1, email);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            q.into->push_back(st.text(0));
        if (rc != SQLITE_DONE) {
            ok = false;
            break;
        }
    }
    sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (!ok) return std::nullopt;
    return out;
}

} // namespace lumi::server
