// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/dizio/DizioDatabaseQueue.h"

#include "data/dizio/DizioSqlite.h"

#include <sqlite3.h>

#include <future>
#include <utility>

namespace lumi {

DizioDatabaseQueue::DizioDatabaseQueue(const QString& path) : mPath(path), mThread([this] { loop(); }) {}

DizioDatabaseQueue::~DizioDatabaseQueue() {
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mThread.join();
    // interrupt() may run on another thread at any time: take the handle away under the lock.
    sqlite3* db = nullptr;
    {
        std::lock_guard lock(mMutex);
        db = std::exchange(mDb, nullptr);
    }
    if (db) sqlite3_close_v2(db);
}

void DizioDatabaseQueue::inDatabase(const std::function<void(sqlite3*)>& block) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(mMutex);
        mBlocks.emplace_back([this, &block, &done] {
            if (!mDb) {
                sqlite3* db = dizio::openReadOnly(mPath);
                std::lock_guard lock(mMutex);
                mDb = db;
            }
            block(mDb);
            done.set_value();
        });
    }
    mWake.notify_one();
    finished.wait();
}

void DizioDatabaseQueue::interrupt() {
    std::lock_guard lock(mMutex);
    if (mDb) sqlite3_interrupt(mDb);
}

void DizioDatabaseQueue::loop() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStop || !mBlocks.empty(); });
            if (mBlocks.empty()) return;
            next = std::move(mBlocks.front());
            mBlocks.pop_front();
        }
        next();
    }
}

} // namespace lumi
