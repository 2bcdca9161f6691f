// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecretStore.h"
#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace lumi::platform {

namespace {
// Hands out one process-wide secret store and implements it twice, over QtKeychain jobs and over
// an in-memory hash. Callers pass a callback, which may be empty, and get the outcome through it
// after the call has returned. The keychain version answers from the job's finished signal. The
// in-memory one changes its hash at once and posts just the answer to the event loop, so nothing
// arrives until that loop runs.
std::shared_ptr<SecretStore>& installed() {
    static std::shared_ptr<SecretStore> s;
    return s;
}

// Runs after the current call has returned, on this thread.
void later(std::function<void()> f) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(f));
}
} // namespace

SecretStore& SecretStore::shared() {
    if (!installed()) installed() = std::make_shared<KeychainSecretStore>(QStringLiteral("Lumivocare"));
    return *installed();
}

// Releases the store installed before: a reference kept from an earlier shared() call dangles
// unless someone else still owns that store. After nullptr the next shared() call builds a new
// keychain store.
void SecretStore::setSharedForTests(std::shared_ptr<SecretStore> store) {
    installed() = std::move(store);
}

// QtKeychain runs one job after the other and reports each on this thread; the jobs delete
// themselves once they have reported.
void KeychainSecretStore::readSecret(const QString& key, ReadDone done) {
    auto* job = new QKeychain::ReadPasswordJob(mService);
    job->setInsecureFallback(false);
    job->setKey(key);
    // The handler captures the job and the callback but not the store, so a job still pending can
    // report after the store has been replaced.
    QObject::connect(job, &QKeychain::Job::finished, [job, done = std::move(done)] {
        ReadResult result;
        if (job->error() == QKeychain::NoError) {
            result.status = ReadStatus::found;
            result.secret = job->textData();
        } else if (job->error() == QKeychain::EntryNotFound) {
            result.status = ReadStatus::notFound;
        } else {
            result.status = ReadStatus::failed;
            qCWarning(lcPlatform).noquote() << "keyring: cannot read the password:" << job->errorString();
        }
        if (done) done(result);
    });
    job->start();
}

void KeychainSecretStore::writeSecret(const QString& key, const QString& secret, WriteDone done) {
    auto* job = new QKeychain::WritePasswordJob(mService);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    QObject::connect(job, &QKeychain::Job::finished, [job, done = std::move(done)] {
        const bool ok = job->error() == QKeychain::NoError;
        if (!ok)
            qCWarning(lcPlatform).noquote() << "keyring: cannot store the password:" << job->errorString();
        if (done) done(ok);
    });
    job->start();
}

void KeychainSecretStore::removeSecret(const QString& key, WriteDone done) {
    auto* job = new QKeychain::DeletePasswordJob(mService);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, [job, done = std::move(done)] {
        // A key that was not there counts as removed, so removing the same key twice answers true
        // both times.
        const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        if (!ok)
            qCWarning(lcPlatform).noquote() << "keyring: cannot remove the password:" << job->errorString();
        if (done) done(ok);
    });
    job->start();
}

void MemorySecretStore::readSecret(const QString& key, ReadDone done) {
    ++reads;
    auto result = [this, key] {
        ReadResult r;
        if (failReads)
            r.status = ReadStatus::failed;
        else if (mItems.contains(key))
            r = {ReadStatus::found, mItems.value(key)};
        return r;
    };
    // A held read answers with what the store holds when it is let go.
    if (holdReads) {
        mHeld.push_back([result, done = std::move(done)] {
            if (done) done(result());
        });
        return;
    }
    // The lookup runs here, while the capture is built: a write made after this call but before
    // the callback does not change the answer.
    later([r = result(), done = std::move(done)] {
        if (done) done(r);
    });
}

void MemorySecretStore::answerHeldReads() {
    // The list is moved out first, so a callback that starts another held read adds to the emptied
    // mHeld and not to the vector being looped over. That read waits for the next call.
    auto held = std::move(mHeld);
    mHeld.clear();
    for (auto& f : held)
        f();
}

void MemorySecretStore::writeSecret(const QString& key, const QString& secret, WriteDone done) {
    const bool ok = !failWrites;
    // The hash changes before the call returns, so stored() sees the new value ahead of the
    // callback. With failWrites set, neither the hash nor the counter changes.
    if (ok) {
        ++writes;
        mItems.insert(key, secret);
    }
    later([ok, done = std::move(done)] {
        if (done) done(ok);
    });
}

void MemorySecretStore::removeSecret(const QString& key, WriteDone done) {
    const bool ok = !failWrites;
    if (ok) mItems.remove(key);
    later([ok, done = std::move(done)] {
        if (done) done(ok);
    });
}

std::optional<QString> MemorySecretStore::stored(const QString& key) const {
    if (!mItems.contains(key)) return std::nullopt;
    return mItems.value(key);
}

} // namespace lumi::platform
