// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop keyring for the account password. Failures leave the password unset; it is
// never stored in the clear anywhere else.
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace lumi::platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QString> readSecret(const QString& key) = 0;
    // True when the keyring now holds the secret.
    virtual bool writeSecret(const QString& key, const QString& secret) = 0;
    // True when the keyring holds no secret under the key afterwards.
    virtual bool removeSecret(const QString& key) = 0;

    // The program's keyring: the Secret Service through QtKeychain.
    static SecretStore& shared();
    // Tests: install another store (nullptr restores the keyring).
    static void setSharedForTests(std::shared_ptr<SecretStore> store);
};

// The Secret Service over QtKeychain (no plain-text fallback).
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service) : mService(std::move(service)) {}
    std::optional<QString> readSecret(const QString& key) override;
    bool writeSecret(const QString& key, const QString& secret) override;
    bool removeSecret(const QString& key) override;

private:
    QString mService;
};

// An in-memory keyring for tests; it can be told to fail.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QString> readSecret(const QString& key) override;
    bool writeSecret(const QString& key, const QString& secret) override;
    bool removeSecret(const QString& key) override;
    bool failWrites = false;
    bool failReads = false;
    int writes = 0;

private:
    QHash<QString, QString> mItems;
};

} // namespace lumi::platform
