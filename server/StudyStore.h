// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's storage: one SQLite file in WAL mode holding accounts, sessions and every
// account's lists, words and notes. Every write is one transaction, committed before the
// caller answers, so an acknowledged upload survives the process being killed.
//
// A list is one row per identifier. A word is one row per list, text, creation time and copy:
// the same word may stand in one list more than once, and the copies of one upload keep their
// order. A note is one row per word and text: notes of different texts on one word, written on
// different machines, are all kept, while a device's edit replaces the notes it has seen.
// Uploads count the account's changes; a session remembers the change it last downloaded. Each account's
// stored records and bytes are counted, and an upload that would take the account past the limits is refused
// whole.
#include <cstdint>
#include <functional>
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
    std::string key1; // the list's identifier; the word's list; the note's word
    std::string key2; // the word's text; empty otherwise
    // The word's creation time, the note's text: "=" and the text, or empty when it is missing.
    std::string key3;
    std::string json;
};

struct StudyUpload {
    std::vector<StoredRecord> lists, words, appuntis;
};

struct StorageLimits {
    int64_t maxRecords = 0;
    int64_t maxBytes = 0;
};

struct StorageUse {
    int64_t records = 0;
    int64_t bytes = 0;
};

class StudyStore {
public:
    // Seconds since 1970.
    using Clock = std::function<int64_t()>;

    static std::unique_ptr<StudyStore> open(const std::string& path, std::string* error);
    ~StudyStore();

    // For tests: the clock the sessions are timed by.
    void setClock(Clock clock);

    enum class AddResult { Added, Exists, Failed };
    AddResult addAccount(const std::string& email, const std::string& nickName, const std::string& password);

    enum class CheckResult { Ok, UnknownAccount, WrongPassword, Failed };
    CheckResult checkPassword(const std::string& email, const std::string& password, Account* account);

    // A session ends idleSeconds after its last use, and maxSeconds after it began however
    // much it is used.
    struct SessionRules {
        int64_t idleSeconds = 30 * 24 * 3600;
        int64_t maxSeconds = 365 * 24 * 3600;
    };
    void setSessionRules(const SessionRules& rules);
    // A new session for the account; answers its token (empty on failure). previousToken: the
    // device's earlier session, whose knowledge of the account's notes the new one keeps.
    std::string createSession(const std::string& email, const std::string& previousToken = {});
    // The account of a live session; the use moves the session's idle end on.
    std::optional<Account> sessionAccount(const std::string& token);
    void endSession(const std::string& token);

    // Stores an upload from the device of the session. The notes it sends of a word replace
    // those of the word it has downloaded (it rewrites all of them when one is edited); notes
    // it has not seen stay.
    enum class SaveResult { Saved, OverLimit, Failed };
    SaveResult saveUpload(const std::string& email, const std::string& sessionToken,
                          const StudyUpload& upload, const StorageLimits& limits, std::string* error);
    // The device of the session has received a download of the account as of `change`.
    void downloaded(const std::string& sessionToken, int64_t change);
    StorageUse storageUse(const std::string& email);

    // An account's study data as the download's JSON text, read in one read transaction and
    // handed out piece by piece.
    class Download {
    public:
        ~Download();
        // Appends the next pieces of the text to out, about `bytes` of them; answers false when
        // the reading failed. done() tells when the text is whole.
        bool read(std::string* out, size_t bytes);
        bool done() const { return mPart > 3; }
        // The account's change number the text belongs to.
        int64_t change() const;

    private:
        friend class StudyStore;
        struct State;
        explicit Download(std::unique_ptr<State> state);
        std::unique_ptr<State> mState;
        int mPart = 0;
    };
    std::unique_ptr<Download> download(const std::string& email);

private:
    StudyStore();
    bool exec(const char* sql, std::string* error = nullptr);
    bool upgrade(std::string* error);
    int64_t now() const;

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
    Clock mClock;
    SessionRules mSessionRules;
};

} // namespace lumi::server
