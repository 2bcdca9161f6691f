// SPDX-License-Identifier: GPL-3.0-or-later
#include "StudyStore.h"

#include "Password.h"

#include "platform/SqlDatabase.h"

#include <chrono>

namespace lumi::server {

namespace {

int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using platform::SqlDatabase;
using platform::SqlStatement;
using platform::SqlStep;
using platform::SqlTransaction;

// The bytes of a column (a text's UTF-8) as the server keeps them.
std::string bytes(const SqlStatement& st, int column) {
    return st.blob(column).toStdString();
}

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
    ~Reader() { mStore.returnReader(std::move(mDb)); }
    SqlDatabase* db() const { return mDb.get(); }

private:
    StudyStore& mStore;
    std::unique_ptr<SqlDatabase> mDb;
};

StudyStore::StudyStore() : mDb(std::make_unique<SqlDatabase>()) {}

std::unique_ptr<SqlDatabase> StudyStore::borrowReader() {
    {
        std::lock_guard lock(mReadersMutex);
        if (!mReaders.empty()) {
            std::unique_ptr<SqlDatabase> db = std::move(mReaders.back());
            mReaders.pop_back();
            return db;
        }
    }
    auto db = std::make_unique<SqlDatabase>();
    if (!db->open(QString::fromStdString(mPath), SqlDatabase::OpenMode::ReadOnly)) return nullptr;
    db->setBusyTimeout(10000);
    return db;
}

void StudyStore::returnReader(std::unique_ptr<SqlDatabase> db) {
    if (!db) return;
    std::lock_guard lock(mReadersMutex);
    mReaders.push_back(std::move(db));
}

std::unique_ptr<StudyStore> StudyStore::open(const std::string& path, std::string* error) {
    std::unique_ptr<StudyStore> store(new StudyStore);
    store->mPath = path;
    if (!store->mDb->open(QString::fromStdString(path), SqlDatabase::OpenMode::Create)) {
        if (error) *error = store->mDb->errorText().toStdString();
        return nullptr;
    }
    store->mDb->setBusyTimeout(10000);
    // WAL with a full sync on every commit: an acknowledged write is on disk.
    if (!store->exec("PRAGMA journal_mode=WAL", error) || !store->exec("PRAGMA synchronous=FULL", error) ||
        !store->exec(kSchema, error))
        return nullptr;
    return store;
}

StudyStore::~StudyStore() = default;

bool StudyStore::exec(const char* sql, std::string* error) {
    if (mDb->exec(sql)) return true;
    if (error) *error = mDb->errorText().toStdString();
    return false;
}

StudyStore::AddResult StudyStore::addAccount(const std::string& email, const std::string& nickName,
                                             const std::string& password) {
    const PasswordHash h = Password::hash(password); // slow on purpose: outside the lock
    std::lock_guard lock(mMutex);
    SqlStatement st =
        mDb->prepare("INSERT INTO accounts(email, nick_name, salt, hash, iterations, created_at) "
                     "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(email) DO NOTHING");
    if (!st.isValid()) return AddResult::Failed;
    st.bindUtf8(1, email);
    st.bindUtf8(2, nickName);
    st.bindBlob(3, h.salt);
    st.bindBlob(4, h.hash);
    st.bindInteger(5, h.iterations);
    st.bindInteger(6, now());
    if (st.step() != SqlStep::Done) return AddResult::Failed;
    return mDb->changes() == 1 ? AddResult::Added : AddResult::Exists;
}

StudyStore::CheckResult StudyStore::checkPassword(const std::string& email, const std::string& password,
                                                  Account* account) {
    PasswordHash stored;
    std::string nick;
    {
        Reader reader(*this);
        if (!reader.db()) return CheckResult::Failed;
        SqlStatement st =
            reader.db()->prepare("SELECT nick_name, salt, hash, iterations FROM accounts WHERE email = ?");
        if (!st.isValid()) return CheckResult::Failed;
        st.bindUtf8(1, email);
        const SqlStep rc = st.step();
        if (rc == SqlStep::Done) return CheckResult::UnknownAccount;
        if (rc != SqlStep::Row) return CheckResult::Failed;
        nick = bytes(st, 0);
        stored.salt = bytes(st, 1);
        stored.hash = bytes(st, 2);
        stored.iterations = int(st.integer(3));
    }
    if (!Password::verify(password, stored)) return CheckResult::WrongPassword;
    if (account) *account = {email, nick};
    return CheckResult::Ok;
}

std::string StudyStore::createSession(const std::string& email, int64_t lifetimeSeconds) {
    const std::string token = Password::randomToken();
    std::lock_guard lock(mMutex);
    SqlStatement purge = mDb->prepare("DELETE FROM sessions WHERE expires_at <= ?");
    purge.bindInteger(1, now());
    purge.step();
    SqlStatement st = mDb->prepare("INSERT INTO sessions(token_hash, email, expires_at) VALUES(?, ?, ?)");
    if (!st.isValid()) return {};
    st.bindBlob(1, Password::sha256(token));
    st.bindUtf8(2, email);
    st.bindInteger(3, now() + lifetimeSeconds);
    return st.step() == SqlStep::Done ? token : std::string();
}

std::optional<Account> StudyStore::sessionAccount(const std::string& token) {
    if (token.empty()) return std::nullopt;
    Reader reader(*this);
    if (!reader.db()) return std::nullopt;
    SqlStatement st = reader.db()->prepare(
        "SELECT a.email, a.nick_name FROM sessions s JOIN accounts a ON a.email = s.email "
        "WHERE s.token_hash = ? AND s.expires_at > ?");
    if (!st.isValid()) return std::nullopt;
    st.bindBlob(1, Password::sha256(token));
    st.bindInteger(2, now());
    if (st.step() != SqlStep::Row) return std::nullopt;
    return Account{bytes(st, 0), bytes(st, 1)};
}

void StudyStore::endSession(const std::string& token) {
    if (token.empty()) return;
    std::lock_guard lock(mMutex);
    SqlStatement st = mDb->prepare("DELETE FROM sessions WHERE token_hash = ?");
    st.bindBlob(1, Password::sha256(token));
    st.step();
}

bool StudyStore::saveUpload(const std::string& email, const StudyUpload& upload, std::string* error) {
    std::lock_guard lock(mMutex);
    SqlTransaction transaction(*mDb, SqlTransaction::Kind::Immediate);
    if (!transaction.isActive()) {
        if (error) *error = mDb->errorText().toStdString();
        return false;
    }
    const int64_t t = now();
    // Every failure returns early, and the transaction rolls back.
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + mDb->errorText().toStdString();
        return false;
    };
    {
        SqlStatement st =
            mDb->prepare("INSERT INTO lists(owner, unico_id, record, updated_at) VALUES(?, ?, ?, ?) "
                         "ON CONFLICT(owner, unico_id) DO UPDATE SET record = excluded.record, "
                         "updated_at = excluded.updated_at");
        if (!st.isValid()) return fail("lists");
        for (const auto& r : upload.lists) {
            st.bindUtf8(1, email);
            st.bindUtf8(2, r.key1);
            st.bindUtf8(3, r.json);
            st.bindInteger(4, t);
            if (st.step() != SqlStep::Done) return fail("lists");
            st.reset();
        }
    }
    {
        SqlStatement st =
            mDb->prepare("INSERT INTO words(owner, parent_list_unico_id, word_string, record, updated_at) "
                         "VALUES(?, ?, ?, ?, ?) ON CONFLICT(owner, parent_list_unico_id, word_string) "
                         "DO UPDATE SET record = excluded.record, updated_at = excluded.updated_at");
        if (!st.isValid()) return fail("words");
        for (const auto& r : upload.words) {
            st.bindUtf8(1, email);
            st.bindUtf8(2, r.key1);
            st.bindUtf8(3, r.key2);
            st.bindUtf8(4, r.json);
            st.bindInteger(5, t);
            if (st.step() != SqlStep::Done) return fail("words");
            st.reset();
        }
    }
    {
        SqlStatement st =
            mDb->prepare("INSERT INTO appuntis(owner, parent_word, record, updated_at) VALUES(?, ?, ?, ?) "
                         "ON CONFLICT(owner, parent_word) DO UPDATE SET record = excluded.record, "
                         "updated_at = excluded.updated_at");
        if (!st.isValid()) return fail("appuntis");
        for (const auto& r : upload.appuntis) {
            st.bindUtf8(1, email);
            st.bindUtf8(2, r.key1);
            st.bindUtf8(3, r.json);
            st.bindInteger(4, t);
            if (st.step() != SqlStep::Done) return fail("appuntis");
            st.reset();
        }
    }
    if (!transaction.commit()) {
        if (error) *error = mDb->errorText().toStdString();
        return false;
    }
    return true;
}

std::optional<StudyDownload> StudyStore::download(const std::string& email) {
    Reader reader(*this);
    SqlDatabase* db = reader.db();
    if (!db) return std::nullopt;
    StudyDownload out;
    // One read transaction, so the three arrays belong to the same moment.
    SqlTransaction transaction(*db);
    if (!transaction.isActive()) return std::nullopt;
    struct Q {
        const char* sql;
        std::vector<std::string>* into;
    } queries[] = {
        {"SELECT record FROM lists WHERE owner = ? ORDER BY rowid", &out.lists},
        {"SELECT record FROM words WHERE owner = ? ORDER BY rowid", &out.words},
        {"SELECT record FROM appuntis WHERE owner = ? ORDER BY rowid", &out.appuntis},
    };
    for (auto& q : queries) {
        SqlStatement st = db->prepare(q.sql);
        if (!st.isValid()) return std::nullopt; // the transaction rolls back
        st.bindUtf8(1, email);
        SqlStep rc;
        while ((rc = st.step()) == SqlStep::Row)
            q.into->push_back(bytes(st, 0));
        if (rc != SqlStep::Done) return std::nullopt;
    }
    transaction.commit();
    return out;
}

} // namespace lumi::server
