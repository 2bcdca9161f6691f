// SPDX-License-Identifier: GPL-3.0-or-later
#include "StudyStore.h"

#include "Password.h"

#include "platform/SqlDatabase.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace lumi::server {

namespace {

// Whole seconds since the Unix epoch, the unit of the time columns and of the session rules.
int64_t systemNow() {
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

// The schema's number in "PRAGMA user_version"; a file without it holds the first schema, in
// which a word was one row per list and text, and a note one row per word.
constexpr int kSchemaVersion = 1;

// Run at each open, after the upgrade. IF NOT EXISTS leaves existing tables as they are, so a
// changed column here doesn't reach an existing file: that takes an upgrade step and a higher
// kSchemaVersion. "storage" holds running totals per owner and a change number that grows with
// each stored upload; "seen_change" is the number a session has caught up with, -1 for none.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(
  email TEXT PRIMARY KEY, nick_name TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL,
  iterations INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash BLOB PRIMARY KEY, email TEXT NOT NULL, expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL DEFAULT 0, seen_change INTEGER NOT NULL DEFAULT -1);
CREATE INDEX IF NOT EXISTS sessions_expiry ON sessions(expires_at);
CREATE TABLE IF NOT EXISTS lists(
  owner TEXT NOT NULL, unico_id TEXT NOT NULL, record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, unico_id));
CREATE TABLE IF NOT EXISTS words(
  owner TEXT NOT NULL, parent_list_unico_id TEXT NOT NULL, word_string TEXT NOT NULL,
  created_key TEXT NOT NULL, copy INTEGER NOT NULL, record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, parent_list_unico_id, word_string, created_key, copy));
CREATE TABLE IF NOT EXISTS appuntis(
  owner TEXT NOT NULL, parent_word TEXT NOT NULL, content_key TEXT NOT NULL, record TEXT NOT NULL,
  updated_at INTEGER NOT NULL, change INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(owner, parent_word, content_key));
CREATE TABLE IF NOT EXISTS storage(
  owner TEXT PRIMARY KEY, records INTEGER NOT NULL, bytes INTEGER NOT NULL,
  change INTEGER NOT NULL DEFAULT 0);
)SQL";

// From the first schema: rows keep their order (and so the download's), a word's and a note's
// new key is read from its record, and each account's use is counted once. Sessions made
// then are taken to have begun 30 days before their end, the fixed lifetime they had, and to
// have downloaded everything stored then (their program downloaded after every upload).
const char* kUpgradeFromFirst = R"SQL(
ALTER TABLE sessions ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN seen_change INTEGER NOT NULL DEFAULT 0;
UPDATE sessions SET created_at = expires_at - 2592000;
CREATE TABLE words_upgraded(
  owner TEXT NOT NULL, parent_list_unico_id TEXT NOT NULL, word_string TEXT NOT NULL,
  created_key TEXT NOT NULL, copy INTEGER NOT NULL, record TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(owner, parent_list_unico_id, word_string, created_key, copy));
INSERT INTO words_upgraded
  SELECT owner, parent_list_unico_id, word_string,
         CASE WHEN json_valid(record) THEN
           CASE WHEN json_type(record, '$.created_at') = 'text'
                THEN '=' || json_extract(record, '$.created_at') ELSE '' END
         ELSE '' END,
         0, record, updated_at
  FROM words ORDER BY rowid;
DROP TABLE words;
ALTER TABLE words_upgraded RENAME TO words;
CREATE TABLE appuntis_upgraded(
  owner TEXT NOT NULL, parent_word TEXT NOT NULL, content_key TEXT NOT NULL, record TEXT NOT NULL,
  updated_at INTEGER NOT NULL, change INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(owner, parent_word, content_key));
INSERT INTO appuntis_upgraded
  SELECT owner, parent_word,
         CASE WHEN json_valid(record) THEN
           CASE WHEN json_type(record, '$.content') = 'text'
                THEN '=' || json_extract(record, '$.content') ELSE '' END
         ELSE '' END,
         record, updated_at, 0
  FROM appuntis ORDER BY rowid;
DROP TABLE appuntis;
ALTER TABLE appuntis_upgraded RENAME TO appuntis;
CREATE TABLE storage(
  owner TEXT PRIMARY KEY, records INTEGER NOT NULL, bytes INTEGER NOT NULL,
  change INTEGER NOT NULL DEFAULT 0);
INSERT INTO storage
  SELECT owner, count(*), total(length(CAST(record AS BLOB))), 0
  FROM (SELECT owner, record FROM lists UNION ALL SELECT owner, record FROM words
        UNION ALL SELECT owner, record FROM appuntis)
  GROUP BY owner;
)SQL";

} // namespace

// Borrows a reading connection for a scope and gives it back at the end. db() is null if none
// could be opened, so check it first. Declare statements after the Reader: they are then destroyed
// before the connection goes back to the pool.
class StudyStore::Reader {
public:
    explicit Reader(StudyStore& store) : mStore(store), mDb(store.borrowReader()) {}
    ~Reader() { mStore.returnReader(std::move(mDb)); }
    SqlDatabase* db() const { return mDb.get(); }

private:
    StudyStore& mStore;
    std::unique_ptr<SqlDatabase> mDb;
};

// The store works with two kinds of connection. mDb does the writing and is used under mMutex once
// open() has returned; lookups and downloads borrow read-only connections from a pool, and WAL
// lets those read while a write is going on.
StudyStore::StudyStore() : mDb(std::make_unique<SqlDatabase>()), mClock(systemNow) {}

// An empty function brings back the system clock, since calling an empty one would throw. The
// clock is swapped without a lock, so set it before other threads use the store.
void StudyStore::setClock(Clock clock) {
    mClock = clock ? std::move(clock) : Clock(systemNow);
}

int64_t StudyStore::now() const {
    return mClock();
}

// Hands out a pooled connection or opens a new one, null if that fails. The pool's lock is
// released before opening, so a slow open doesn't hold up other borrowers. The pool grows to the
// largest number in use at the same time.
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

// Null is accepted because a Reader or a download whose borrowing failed ends here as well.
void StudyStore::returnReader(std::unique_ptr<SqlDatabase> db) {
    if (!db) return;
    std::lock_guard lock(mReadersMutex);
    mReaders.push_back(std::move(db));
}

// Returns a store only when the file is open, in WAL mode and at the current schema; otherwise
// null, with the reason in *error. The journal mode is set before upgrade() because SQLite can't
// change to WAL inside a transaction.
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
        !store->upgrade(error))
        return nullptr;
    return store;
}

// The version check, the conversion and the new version number share one transaction, so a failure
// midway leaves the file as it was. Immediate takes the write lock before the version is read: two
// servers starting on one file can't both find the old schema and convert it.
bool StudyStore::upgrade(std::string* error) {
    SqlTransaction transaction(*mDb, SqlTransaction::Kind::Immediate);
    if (!transaction.isActive()) {
        if (error) *error = mDb->errorText().toStdString();
        return false;
    }
    SqlStatement version = mDb->prepare("PRAGMA user_version");
    const int64_t current = version.step() == SqlStep::Row ? version.integer(0) : -1;
    version.finalize();
    if (current > kSchemaVersion) {
        if (error) *error = "the database was written by a newer server";
        return false;
    }
    if (current < kSchemaVersion) {
        // A brand-new file reports version 0 just as a first-schema file does. The "words" table
        // tells them apart: without it there is nothing to convert and kSchema creates everything.
        SqlStatement first =
            mDb->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'words'");
        const bool hasFirstSchema = first.step() == SqlStep::Row;
        // Closed before the conversion, because SQLite won't drop a table while a query is still
        // open on the same connection.
        first.finalize();
        if (hasFirstSchema && !exec(kUpgradeFromFirst, error)) return false;
        if (!exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), error)) return false;
    }
    // This must follow the conversion. Run earlier, it would create "words" in a new file, which
    // would then pass for a first-schema one, and "storage", which the conversion creates itself
    // and would fail on.
    if (!exec(kSchema, error)) return false;
    if (!transaction.commit()) {
        if (error) *error = mDb->errorText().toStdString();
        return false;
    }
    return true;
}

StudyStore::~StudyStore() = default;

bool StudyStore::exec(const char* sql, std::string* error) {
    if (mDb->exec(sql)) return true;
    if (error) *error = mDb->errorText().toStdString();
    return false;
}

// The insert itself decides whether the e-mail is taken. There is no separate lookup before it, so
// of two registrations at the same moment one gets Added and the other Exists.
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
    // A conflict also ends in Done but changes no row, so the count tells the two apart. It is
    // read under the same lock as the insert, or another write could have replaced it.
    return mDb->changes() == 1 ? AddResult::Added : AddResult::Exists;
}

// Copies the stored hash out first and verifies afterwards. *account is filled on Ok alone.
StudyStore::CheckResult StudyStore::checkPassword(const std::string& email, const std::string& password,
                                                  Account* account) {
    PasswordHash stored;
    std::string nick;
    {
        // The block gives the connection back before Password::verify starts its costly hashing,
        // so logins don't tie up connections while they compute.
        Reader reader(*this);
        if (!reader.db()) return CheckResult::Failed;
        SqlStatement st =
            reader.db()->prepare("SELECT nick_name, salt, hash, iterations FROM accounts WHERE email = ?");
        if (!st.isValid()) return CheckResult::Failed;
        st.bindUtf8(1, email);
        const SqlStep rc = st.step();
        // Done without a row means there is no such account; other results are database errors and
        // are kept apart, so a failing database isn't reported as a wrong login.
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

// Raises values that can't work: idle time is at least 1 second and the maximum at least the idle
// time. Idle 0 with maximum 0 becomes 1 and 1; idle 3600 with maximum 60 becomes 3600 and 3600.
void StudyStore::setSessionRules(const SessionRules& rules) {
    std::lock_guard lock(mMutex);
    mSessionRules = rules;
    mSessionRules.idleSeconds = std::max<int64_t>(1, rules.idleSeconds);
    mSessionRules.maxSeconds = std::max(mSessionRules.idleSeconds, rules.maxSeconds);
}

// Returns the new token, or an empty string if the row couldn't be stored. The database holds just
// the token's SHA-256, so the token can't be read back from it later.
std::string StudyStore::createSession(const std::string& email, const std::string& previousToken) {
    const std::string token = Password::randomToken();
    std::lock_guard lock(mMutex);
    const int64_t t = now();
    // A device that logs in again keeps what its earlier session of the account had seen.
    int64_t seen = -1;
    // Read before the purge below, which may delete that very session if it has expired. The
    // e-mail must match too, since change numbers are counted per account and mean nothing for
    // another one.
    if (!previousToken.empty()) {
        SqlStatement st = mDb->prepare("SELECT seen_change FROM sessions WHERE token_hash = ? AND email = ?");
        st.bindBlob(1, Password::sha256(previousToken));
        st.bindUtf8(2, email);
        if (st.step() == SqlStep::Row) seen = st.integer(0);
    }
    // Clears the outdated sessions of all accounts: those idle too long and those past the maximum
    // age under the present rules.
    SqlStatement purge = mDb->prepare("DELETE FROM sessions WHERE expires_at <= ? OR created_at <= ?");
    purge.bindInteger(1, t);
    purge.bindInteger(2, t - mSessionRules.maxSeconds);
    purge.step();
    SqlStatement st = mDb->prepare(
        "INSERT INTO sessions(token_hash, email, expires_at, created_at, seen_change) VALUES(?, ?, ?, ?, ?)");
    if (!st.isValid()) return {};
    st.bindBlob(1, Password::sha256(token));
    st.bindUtf8(2, email);
    st.bindInteger(3, t + std::min(mSessionRules.idleSeconds, mSessionRules.maxSeconds));
    st.bindInteger(4, t);
    st.bindInteger(5, seen);
    return st.step() == SqlStep::Done ? token : std::string();
}

// Looks the token up on a reading connection and takes mMutex again only when the end has to be
// moved. The join makes a session without its account count as no session.
std::optional<Account> StudyStore::sessionAccount(const std::string& token) {
    if (token.empty()) return std::nullopt;
    const std::string tokenHash = Password::sha256(token);
    SessionRules rules;
    {
        std::lock_guard lock(mMutex);
        // Copied under the lock and used without it, so that mMutex isn't held during the query.
        rules = mSessionRules;
    }
    const int64_t t = now();
    Account account;
    int64_t expiresAt = 0, createdAt = 0;
    {
        Reader reader(*this);
        if (!reader.db()) return std::nullopt;
        SqlStatement st =
            reader.db()->prepare("SELECT a.email, a.nick_name, s.expires_at, s.created_at FROM sessions s "
                                 "JOIN accounts a ON a.email = s.email "
                                 "WHERE s.token_hash = ? AND s.expires_at > ? AND s.created_at > ?");
        if (!st.isValid()) return std::nullopt;
        st.bindBlob(1, tokenHash);
        st.bindInteger(2, t);
        // Age is checked against the current rules, not just the stored end, so lowering the
        // maximum ends older sessions at once.
        st.bindInteger(3, t - rules.maxSeconds);
        if (st.step() != SqlStep::Row) return std::nullopt;
        account = {bytes(st, 0), bytes(st, 1)};
        expiresAt = st.integer(2);
        createdAt = st.integer(3);
    }
    // The use moves the end on; written at most once a minute or so of the idle time (an
    // hour at most), so that a busy session does not write on every request.
    const int64_t end = std::min(t + rules.idleSeconds, createdAt + rules.maxSeconds);
    // With 30 idle days a sixtieth is 43200 seconds, cut to 3600; with 10 minutes it is 10. Below
    // 60 seconds it is 0, and any later end is written.
    const int64_t step = std::min<int64_t>(3600, rules.idleSeconds / 60);
    if (end - expiresAt > step) {
        std::lock_guard lock(mMutex);
        // The condition keeps a parallel request's later end from being moved back. A session
        // ended in the meantime matches no row, so it isn't revived. A failed write is ignored:
        // the login is still valid and a later request tries again.
        SqlStatement st =
            mDb->prepare("UPDATE sessions SET expires_at = ? WHERE token_hash = ? AND expires_at < ?");
        if (st.isValid()) {
            st.bindInteger(1, end);
            st.bindBlob(2, tokenHash);
            st.bindInteger(3, end);
            st.step();
        }
    }
    return account;
}

// An unknown token simply matches nothing. Other sessions of the account go on.
void StudyStore::endSession(const std::string& token) {
    if (token.empty()) return;
    std::lock_guard lock(mMutex);
    SqlStatement st = mDb->prepare("DELETE FROM sessions WHERE token_hash = ?");
    st.bindBlob(1, Password::sha256(token));
    st.step();
}

// Stores an upload whole or not at all. In one transaction it reads the totals and change number,
// merges the notes, writes lists and words, checks the limits on the net growth, and then records
// the new totals and number. mMutex is held throughout, because mDb and its transaction are shared
// by all writers.
StudyStore::SaveResult StudyStore::saveUpload(const std::string& email, const std::string& sessionToken,
                                              const StudyUpload& upload, const StorageLimits& limits,
                                              std::string* error) {
    std::lock_guard lock(mMutex);
    SqlTransaction transaction(*mDb, SqlTransaction::Kind::Immediate);
    if (!transaction.isActive()) {
        if (error) *error = mDb->errorText().toStdString();
        return SaveResult::Failed;
    }
    const int64_t t = now();
    // Every failure returns early, and the transaction rolls back.
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + mDb->errorText().toStdString();
        return SaveResult::Failed;
    };

    // The account's use and change number, and the change this device last downloaded.
    StorageUse use;
    int64_t change = 0;
    {
        SqlStatement st = mDb->prepare("SELECT records, bytes, change FROM storage WHERE owner = ?");
        if (!st.isValid()) return fail("storage");
        st.bindUtf8(1, email);
        const SqlStep rc = st.step();
        // No row means the account has stored nothing yet, and its change number stays 0.
        if (rc == SqlStep::Row) {
            use = {st.integer(0), st.integer(1)};
            change = st.integer(2);
        } else if (rc != SqlStep::Done) {
            return fail("storage");
        }
    }
    const std::string tokenHash = Password::sha256(sessionToken);
    // Change numbers start at 0, so -1 makes no stored note count as seen: a device that has
    // downloaded nothing can't push out notes it doesn't know.
    int64_t seen = -1;
    {
        SqlStatement st = mDb->prepare("SELECT seen_change FROM sessions WHERE token_hash = ? AND email = ?");
        if (!st.isValid()) return fail("sessions");
        st.bindBlob(1, tokenHash);
        st.bindUtf8(2, email);
        if (st.step() == SqlStep::Row) seen = st.integer(0);
    }
    // Marks the notes written below; the number takes effect for the account only if the
    // transaction commits.
    const int64_t thisChange = change + 1;

    // What the upload adds to the account's use: new rows, and the bytes of each record less
    // those of the row it replaces or removes.
    int64_t addedRecords = 0, addedBytes = 0;

    // A note sent from a device is its text of the word now: the device rewrites every note of
    // a word when one is edited. The notes of that word it has downloaded are therefore
    // replaced by what it sends, in their place; notes it has not seen, written on other
    // machines since, stay.
    {
        // Grouped because the merge goes word by word. The pointers refer to the caller's upload,
        // which stays unchanged during the call. A word without notes in the upload doesn't appear
        // here, so its stored notes are left alone.
        std::map<std::string, std::vector<const StoredRecord*>> byWord;
        for (const StoredRecord& r : upload.appuntis)
            byWord[r.key1].push_back(&r);
        // The four statements are prepared once and reset after use for the next word. Rows come
        // in rowid order, the order in which a download lists them too.
        SqlStatement rows = mDb->prepare("SELECT rowid, content_key, length(CAST(record AS BLOB)), change "
                                         "FROM appuntis WHERE owner = ? AND parent_word = ? ORDER BY rowid");
        SqlStatement rewrite = mDb->prepare(
            "UPDATE appuntis SET content_key = ?, record = ?, updated_at = ?, change = ? WHERE rowid = ?");
        SqlStatement insert = mDb->prepare("INSERT INTO appuntis(owner, parent_word, content_key, record, "
                                           "updated_at, change) VALUES(?, ?, ?, ?, ?, ?)");
        SqlStatement remove = mDb->prepare("DELETE FROM appuntis WHERE rowid = ?");
        if (!rows.isValid() || !rewrite.isValid() || !insert.isValid() || !remove.isValid())
            return fail("appuntis");
        // A stored note as it was before this upload. "seen" says that its change number is not
        // above the session's: at 4, notes from change 4 or earlier are seen and one from change 5
        // is not.
        struct Row {
            int64_t rowid;
            std::string key;
            int64_t size;
            bool seen;
        };
        for (const auto& [parentWord, sent] : byWord) {
            std::vector<Row> stored;
            rows.bindUtf8(1, email);
            rows.bindUtf8(2, parentWord);
            SqlStep rc;
            while ((rc = rows.step()) == SqlStep::Row)
                stored.push_back({rows.integer(0), bytes(rows, 1), rows.integer(2), rows.integer(3) <= seen});
            if (rc != SqlStep::Done) return fail("appuntis");
            // The rows have been copied, so the query can end before the same table is changed,
            // and the statement is ready for the next word.
            rows.reset();
            // Seen notes of texts that are no longer sent give their places to the new texts.
            std::vector<Row> freed;
            // Say A and B are stored and seen, C is stored and unseen, and the device sends A and
            // D. A is rewritten in place, B is freed and D takes its row, C stays. Had it sent A
            // alone, B would be deleted.
            for (const Row& row : stored) {
                const bool sentAgain = std::any_of(sent.begin(), sent.end(),
                                                   [&](const StoredRecord* r) { return r->key3 == row.key; });
                if (row.seen && !sentAgain) freed.push_back(row);
            }
            size_t nextFreed = 0;
            std::vector<std::string> written;
            for (const StoredRecord* r : sent) {
                // A text sent twice for one word is stored once, and the first record counts.
                // "stored" doesn't list rows inserted in this loop, so a second insert would break
                // the primary key and fail the whole upload.
                if (std::find(written.begin(), written.end(), r->key3) != written.end()) continue;
                written.push_back(r->key3);
                auto same = std::find_if(stored.begin(), stored.end(),
                                         [&](const Row& row) { return row.key == r->key3; });
                // A row with the same text comes first, even an unseen one, as the key allows just
                // one. Then a freed row is taken, which keeps the edited note's position in the
                // download; a new row is the last resort.
                const Row* place = same != stored.end() ? &*same : nullptr;
                if (!place && nextFreed < freed.size()) place = &freed[nextFreed++];
                if (place) {
                    rewrite.bindUtf8(1, r->key3);
                    rewrite.bindUtf8(2, r->json);
                    rewrite.bindInteger(3, t);
                    rewrite.bindInteger(4, thisChange);
                    rewrite.bindInteger(5, place->rowid);
                    if (rewrite.step() != SqlStep::Done) return fail("appuntis");
                    rewrite.reset();
                    // A 120-byte record in place of a 150-byte one counts as -30. The stored size
                    // is measured on the record as a BLOB, in bytes like json.size(), not in
                    // characters.
                    addedBytes += int64_t(r->json.size()) - place->size;
                } else {
                    insert.bindUtf8(1, email);
                    insert.bindUtf8(2, parentWord);
                    insert.bindUtf8(3, r->key3);
                    insert.bindUtf8(4, r->json);
                    insert.bindInteger(5, t);
                    insert.bindInteger(6, thisChange);
                    if (insert.step() != SqlStep::Done) return fail("appuntis");
                    insert.reset();
                    ++addedRecords;
                    addedBytes += int64_t(r->json.size());
                }
            }
            // Freed rows that no new text took over are notes the device has dropped.
            for (; nextFreed < freed.size(); ++nextFreed) {
                remove.bindInteger(1, freed[nextFreed].rowid);
                if (remove.step() != SqlStep::Done) return fail("appuntis");
                remove.reset();
                --addedRecords;
                addedBytes -= freed[nextFreed].size;
            }
        }
    }

    // Lets lists and words share the loop below. "existing" gives the size of the row that
    // "upsert" would replace, so both must name the same key, with the same parameter numbers.
    struct Table {
        const char* name;
        const char* existing;
        const char* upsert;
        const std::vector<StoredRecord>* records;
        enum Keys { List, Word } keys;
    };
    const Table tables[] = {
        {"lists", "SELECT length(CAST(record AS BLOB)) FROM lists WHERE owner = ?1 AND unico_id = ?2",
         "INSERT INTO lists(owner, unico_id, record, updated_at) VALUES(?1, ?2, ?3, ?4) "
         "ON CONFLICT(owner, unico_id) DO UPDATE SET record = excluded.record, "
         "updated_at = excluded.updated_at",
         &upload.lists, Table::List},
        {"words",
         "SELECT length(CAST(record AS BLOB)) FROM words WHERE owner = ?1 AND parent_list_unico_id = ?2 "
         "AND word_string = ?3 AND created_key = ?4 AND copy = ?5",
         "INSERT INTO words(owner, parent_list_unico_id, word_string, created_key, copy, record, updated_at) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) "
         "ON CONFLICT(owner, parent_list_unico_id, word_string, created_key, copy) "
         "DO UPDATE SET record = excluded.record, updated_at = excluded.updated_at",
         &upload.words, Table::Word},
    };
    // Unlike notes, lists and words missing from the upload stay as they are; nothing is deleted
    // here.
    for (const Table& table : tables) {
        SqlStatement existing = mDb->prepare(table.existing);
        SqlStatement upsert = mDb->prepare(table.upsert);
        if (!existing.isValid() || !upsert.isValid()) return fail(table.name);
        // Copies of one word (same list, text and creation time) in this upload, in order.
        std::map<std::string, int64_t> copies;
        for (const StoredRecord& r : *table.records) {
            // Two equal words get copies 0 and 1 and so keep separate rows. Sending both again
            // numbers them the same way and replaces those rows instead of adding more.
            int64_t copy = 0;
            if (table.keys == Table::Word) {
                std::string key = r.key1;
                // The zero bytes keep the parts apart: without them "ab" with "c" and "a" with
                // "bc" would make the same key.
                key += '\0';
                key += r.key2;
                key += '\0';
                key += r.key3;
                copy = copies[key]++;
            }
            // Shared with the lambda, which leaves it at the first free parameter: 3 for a list
            // and 6 for a word, where the record goes, followed by the time.
            int n = 1;
            auto bindKeys = [&](SqlStatement& st) {
                n = 1;
                st.bindUtf8(n++, email);
                st.bindUtf8(n++, r.key1);
                if (table.keys == Table::Word) {
                    st.bindUtf8(n++, r.key2);
                    st.bindUtf8(n++, r.key3);
                    st.bindInteger(n++, copy);
                }
            };
            // Asked before the write, which would hide the old size. Earlier writes of this
            // transaction are visible, so a list id sent twice counts as one new record.
            bindKeys(existing);
            const SqlStep found = existing.step();
            if (found == SqlStep::Row) {
                addedBytes += int64_t(r.json.size()) - existing.integer(0);
            } else if (found == SqlStep::Done) {
                ++addedRecords;
                addedBytes += int64_t(r.json.size());
            } else {
                return fail(table.name);
            }
            existing.reset();
            bindKeys(upsert);
            upsert.bindUtf8(n++, r.json);
            upsert.bindInteger(n++, t);
            if (upsert.step() != SqlStep::Done) return fail(table.name);
            upsert.reset();
        }
    }
    // The net growth is known only now, after the writes; returning OverLimit without a commit
    // undoes them. With a limit of 100 records and 98 in use, two more pass and three are refused.
    use.records += addedRecords;
    use.bytes += addedBytes;
    // An upload that adds to an account beyond its limits is refused; one that only replaces
    // records with no larger ones goes through.
    if ((addedRecords > 0 && use.records > limits.maxRecords) ||
        (addedBytes > 0 && use.bytes > limits.maxBytes))
        return SaveResult::OverLimit;
    {
        // Written in the same transaction as the records, so the totals can't drift from the rows
        // they count. The change number rises even if the upload held nothing new.
        SqlStatement st =
            mDb->prepare("INSERT INTO storage(owner, records, bytes, change) VALUES(?, ?, ?, ?) "
                         "ON CONFLICT(owner) DO UPDATE SET records = excluded.records, "
                         "bytes = excluded.bytes, change = excluded.change");
        if (!st.isValid()) return fail("storage");
        st.bindUtf8(1, email);
        st.bindInteger(2, use.records);
        st.bindInteger(3, use.bytes);
        st.bindInteger(4, thisChange);
        if (st.step() != SqlStep::Done) return fail("storage");
    }
    // A device that had seen everything knows its own upload too.
    if (seen == change) {
        // At seen 4 and change 4 the session moves to 5. At seen 3 it stays there: moving to 5
        // would also cover change 4, which the device hasn't downloaded, and its next upload could
        // replace those notes.
        SqlStatement st = mDb->prepare("UPDATE sessions SET seen_change = ? WHERE token_hash = ?");
        if (!st.isValid()) return fail("sessions");
        st.bindInteger(1, thisChange);
        st.bindBlob(2, tokenHash);
        if (st.step() != SqlStep::Done) return fail("sessions");
    }
    if (!transaction.commit()) {
        if (error) *error = mDb->errorText().toStdString();
        return SaveResult::Failed;
    }
    return SaveResult::Saved;
}

// Called when a download has gone out completely, with the number read at its start, so uploads
// stored during the download aren't taken as seen. The condition only lets the number rise: a slow
// download that ends after a newer one can't set it back.
void StudyStore::downloaded(const std::string& sessionToken, int64_t change) {
    std::lock_guard lock(mMutex);
    SqlStatement st =
        mDb->prepare("UPDATE sessions SET seen_change = ? WHERE token_hash = ? AND seen_change < ?");
    if (!st.isValid()) return;
    st.bindInteger(1, change);
    st.bindBlob(2, Password::sha256(sessionToken));
    st.bindInteger(3, change);
    st.step();
}

// Gives the default value both for an account without uploads and when the database can't be read,
// so the caller can't tell the two apart.
StorageUse StudyStore::storageUse(const std::string& email) {
    Reader reader(*this);
    if (!reader.db()) return {};
    SqlStatement st = reader.db()->prepare("SELECT records, bytes FROM storage WHERE owner = ?");
    st.bindUtf8(1, email);
    if (st.step() != SqlStep::Row) return {};
    return {st.integer(0), st.integer(1)};
}

// A borrowed reading connection with its read transaction and the statement of the array
// being read; they go in that order's reverse.
struct StudyStore::Download::State {
    // The connection goes back to this store at the end, so the store must outlive its downloads.
    StudyStore* store = nullptr;
    std::string owner;
    std::unique_ptr<SqlDatabase> db;
    std::unique_ptr<SqlTransaction> transaction;
    SqlStatement statement;
    // True until the current array has its first record; it decides about the comma.
    bool first = true;
    // The account's change number at the moment the download shows, passed on to downloaded()
    // later.
    int64_t change = 0;

    // The connection must return to the pool with no open statement or transaction, or its next
    // borrower would still read this old state. It also runs when download() gives up halfway,
    // with parts still unset.
    ~State() {
        statement.finalize();
        transaction.reset(); // ends the read
        store->returnReader(std::move(db));
    }
};

StudyStore::Download::Download(std::unique_ptr<State> state) : mState(std::move(state)) {}

StudyStore::Download::~Download() = default;

int64_t StudyStore::Download::change() const {
    return mState->change;
}

// Appends the next stretch of the JSON text and picks up where the last call stopped. mPart is the
// array being written, 0 to 2; 3 is the closing text and 4 the end. "bytes" is a goal and not a
// cap: the piece ends after the record that reaches it, so one large record can exceed it. False
// means a database error, after which the text is incomplete.
bool StudyStore::Download::read(std::string* out, size_t bytes) {
    static const char* const kHeads[] = {"{\"lists\":[", "],\"words\":[", "],\"appuntis\":["};
    static const char* const kQueries[] = {
        "SELECT record FROM lists WHERE owner = ? ORDER BY rowid",
        "SELECT record FROM words WHERE owner = ? ORDER BY rowid",
        "SELECT record FROM appuntis WHERE owner = ? ORDER BY rowid",
    };
    State& s = *mState;
    const size_t target = out->size() + bytes;
    while (!done() && out->size() < target) {
        // No open statement means that an array is about to begin or that all three are finished.
        // One left open by the previous call is simply continued.
        if (!s.statement.isValid()) {
            if (mPart == 3) {
                *out += "]}";
                // Ends the read as soon as the last row is out, not when the object goes: while a
                // reader keeps an old state, SQLite can't start its WAL file over.
                s.transaction->commit();
                mPart = 4;
                break;
            }
            *out += kHeads[mPart];
            // The head also closes the array before it. An account without data therefore gives
            // {"lists":[],"words":[],"appuntis":[]}.
            s.statement = s.db->prepare(kQueries[mPart]);
            if (!s.statement.isValid()) return false;
            s.statement.bindUtf8(1, s.owner);
            s.first = true;
        }
        const SqlStep rc = s.statement.step();
        if (rc == SqlStep::Row) {
            if (!s.first) *out += ',';
            s.first = false;
            // Records are stored as JSON text and copied as they are, without parsing.
            const QByteArray record = s.statement.blob(0);
            out->append(record.constData(), size_t(record.size()));
        } else if (rc == SqlStep::Done) {
            // Makes the statement invalid, which tells the next round to begin the following part.
            s.statement.finalize();
            ++mPart;
        } else {
            return false;
        }
    }
    return true;
}

// Returns null if the connection, the transaction or the first query fails; State's destructor
// then gives back what was borrowed. On success the connection stays with the download until that
// is destroyed, so a slow client keeps one in use.
std::unique_ptr<StudyStore::Download> StudyStore::download(const std::string& email) {
    auto state = std::make_unique<Download::State>();
    state->store = this;
    state->owner = email;
    state->db = borrowReader();
    if (!state->db) return nullptr;
    // One read transaction, so the three arrays belong to the same moment as the change
    // number read first.
    state->transaction = std::make_unique<SqlTransaction>(*state->db);
    if (!state->transaction->isActive()) return nullptr;
    SqlStatement st = state->db->prepare("SELECT change FROM storage WHERE owner = ?");
    if (!st.isValid()) return nullptr;
    st.bindUtf8(1, email);
    const SqlStep rc = st.step();
    if (rc != SqlStep::Row && rc != SqlStep::Done) return nullptr;
    // An account without uploads has no row and downloads as change 0, with three empty arrays.
    state->change = rc == SqlStep::Row ? st.integer(0) : 0;
    st.finalize();
    return std::unique_ptr<Download>(new Download(std::move(state)));
}

} // namespace lumi::server
