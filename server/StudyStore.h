// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's storage: one SQLite file in WAL mode holding accounts, sessions and every
// account's lists, words and notes. Every write is one transaction, committed before the
// caller answers, so an acknowledged upload survives the process being killed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumi::platform {
class SqlDatabase;
}

namespace lumi::server {

struct Account {
    std::string email;
    std::string nickName;
};

// One record ready to be stored: its key within the account and its JSON text.
struct StoredRecord {
    std::string key1;
    std::string key2; // the word's text for words; empty otherwise
    std::string json;
};

struct StudyUpload {
    std::vector<StoredRecord> lists, words, appuntis;
};

struct StudyDownload {
    std::vector<std::string> lists, words, appuntis; // JSON texts in upload order
};

class StudyStore {
public:
    static std::unique_ptr<StudyStore> open(const std::string& path, std::string* error);
    ~StudyStore();

    enum class AddResult { Added, Exists, Failed };
    AddResult addAccount(const std::string& email, const std::string& nickName, const std::string& password);

    enum class CheckResult { Ok, UnknownAccount, WrongPassword, Failed };
    CheckResult checkPassword(const std::string& email, const std::string& password, Account* account);

    // A new session for the account; answers its token (empty on failure).
    std::string createSession(const std::string& email, int64_t lifetimeSeconds);
    std::optional<Account> sessionAccount(const std::string& token);
    void endSession(const std::string& token);

    bool saveUpload(const std::string& email, const StudyUpload& upload, std::string* error);
    std::optional<StudyDownload> download(const std::string& email);

private:
    StudyStore();
    bool exec(const char* sql, std::string* error = nullptr);

    // Readers borrow a connection of their own, so that they never wait for a write's sync
    // (WAL lets them read the last committed state meanwhile).
    class Reader;
    std::unique_ptr<platform::SqlDatabase> borrowReader();
    void returnReader(std::unique_ptr<platform::SqlDatabase> db);

    std::string mPath;
    std::unique_ptr<platform::SqlDatabase> mDb; // the one writing connection, under mMutex
    std::mutex mMutex;
    std::mutex mReadersMutex;
    std::vector<std::unique_ptr<platform::SqlDatabase>> mReaders;
};

} // namespace lumi::server
