// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecretStore.h"
#include "platform/PlatformLog.h"

#include <QDebug>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace lumi::platform {

namespace {
std::shared_ptr<SecretStore>& installed() {
    static std::shared_ptr<SecretStore> s;
    return s;
}

// QtKeychain jobs are asynchronous; the program's callers expect an answer, so wait here.
bool runJob(QKeychain::Job& job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}
} // namespace

SecretStore& SecretStore::shared() {
    if (!installed()) installed() = std::make_shared<KeychainSecretStore>(QStringLiteral("Lumivocare"));
    return *installed();
}

void SecretStore::setSharedForTests(std::shared_ptr<SecretStore> store) {
    installed() = std::move(store);
}

std::optional<QString> KeychainSecretStore::readSecret(const QString& key) {
    QKeychain::ReadPasswordJob job(mService);
    job.setInsecureFallback(false);
    job.setKey(key);
    if (!runJob(job)) {
        if (job.error() != QKeychain::EntryNotFound)
            qCWarning(lcPlatform).noquote() << "keyring: cannot read the password:" << job.errorString();
        return std::nullopt;
    }
    return job.textData();
}

bool KeychainSecretStore::writeSecret(const QString& key, const QString& secret) {
    QKeychain::WritePasswordJob job(mService);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setTextData(secret);
    if (!runJob(job)) {
        qCWarning(lcPlatform).noquote() << "keyring: cannot store the password:" << job.errorString();
        return false;
    }
    return true;
}

bool KeychainSecretStore::removeSecret(const QString& key) {
    QKeychain::DeletePasswordJob job(mService);
    job.setInsecureFallback(false);
    job.setKey(key);
    if (!runJob(job) && job.error() != QKeychain::EntryNotFound) {
        qCWarning(lcPlatform).noquote() << "keyring: cannot remove the password:" << job.errorString();
        return false;
    }
    return true;
}

std::optional<QString> MemorySecretStore::readSecret(const QString& key) {
    if (failReads || !mItems.contains(key)) return std::nullopt;
    return mItems.value(key);
}

bool MemorySecretStore::writeSecret(const QString& key, const QString& secret) {
    if (failWrites) return false;
    ++writes;
    mItems.insert(key, secret);
    return true;
}

bool MemorySecretStore::removeSecret(const QString& key) {
    if (failWrites) return false;
    mItems.remove(key);
    return true;
}

} // namespace lumi::platform
