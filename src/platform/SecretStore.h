// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop keyring for the account password. Failures leave the password unset; it is
// never stored in the clear anywhere else.
//
// Every operation answers later, on the thread that asked (the main thread), never inside the
// call: a locked keyring shows its own prompt, and the program goes on meanwhile.
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lumi::platform {

class SecretStore {
public:
    enum class ReadStatus {
        found,
        notFound,
        // The keyring could not be read: its prompt was cancelled, access was refused, there is
        // no keyring.
        failed,
    };
    struct ReadResult {
        ReadStatus status = ReadStatus::notFound;
        QString secret;
    };
    using ReadDone = std::function<void(ReadResult)>;
    // True when the keyring holds the secret (a write), or holds none under the key (a removal).
    using WriteDone = std::function<void(bool)>;

    virtual ~SecretStore() = default;
    virtual void readSecret(const QString& key, ReadDone done) = 0;
    virtual void writeSecret(const QString& key, const QString& secret, WriteDone done = {}) = 0;
    virtual void removeSecret(const QString& key, WriteDone done = {}) = 0;

    // The program's keyring: the Secret Service through QtKeychain.
    static SecretStore& shared();
    // Tests: install another store (nullptr restores the keyring).
    static void setSharedForTests(std::shared_ptr<SecretStore> store);
};

// The Secret Service over QtKeychain (no plain-text fallback).
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service) : mService(std::move(service)) {}
    void readSecret(const QString& key, ReadDone done) override;
    void writeSecret(const QString& key, const QString& secret, WriteDone done = {}) override;
    void removeSecret(const QString& key, WriteDone done = {}) override;

private:
    QString mService;
};

// An in-memory keyring for tests; it can be told to fail, to hold its read answers until told,
// or to answer reads as a cancelled prompt.
class MemorySecretStore : public SecretStore {
public:
    void readSecret(const QString& key, ReadDone done) override;
    void writeSecret(const QString& key, const QString& secret, WriteDone done = {}) override;
    void removeSecret(const QString& key, WriteDone done = {}) override;
    // What it holds now, without asking.
    std::optional<QString> stored(const QString& key) const;
    // Answers the reads held so far.
    void answerHeldReads();
    bool failWrites = false;
    bool failReads = false;
    bool holdReads = false;
    int writes = 0;
    int reads = 0;
    int heldReads() const { return int(mHeld.size()); }

private:
    QHash<QString, QString> mItems;
    std::vector<std::function<void()>> mHeld;
};

} // namespace lumi::platform
