// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/dizio/DizioDatabaseQueue.h"

#include "data/dizio/DBManager.h"

#include <future>
#include <utility>

namespace lumi {

// Runs blocks on one thread that owns the use of the connection. The constructor starts loop(),
// inDatabase adds a block and waits for it, and the destructor lets loop() empty the queue before
// it joins. mThread is the last member, so the others exist when the thread starts.
DizioDatabaseQueue::DizioDatabaseQueue(const QString& path) : mPath(path), mThread([this] { loop(); }) {}

DizioDatabaseQueue::~DizioDatabaseQueue() {
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mThread.join();
    // interrupt() may still come from another thread: the connection guards its own handle.
    mDb.close();
}

void DizioDatabaseQueue::inDatabase(const std::function<void(platform::SqlDatabase*)>& block) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(mMutex);
        // The references to block and done stay valid because the caller waits below. Calling
        // inDatabase from inside a block would wait forever on its own thread.
        mBlocks.emplace_back([this, &block, &done] {
            if (!mDb.isOpen()) dizio::openReadOnly(mDb, mPath);
            block(mDb.isOpen() ? &mDb : nullptr);
            done.set_value();
        });
    }
    mWake.notify_one();
    finished.wait();
}

// Bypasses mBlocks: a queued request would run only after the statement it is meant to stop.
void DizioDatabaseQueue::interrupt() {
    mDb.interrupt();
}

void DizioDatabaseQueue::loop() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStop || !mBlocks.empty(); });
            // Reached with no blocks only when mStop is set, so waiting blocks still run.
            if (mBlocks.empty()) return;
            next = std::move(mBlocks.front());
            mBlocks.pop_front();
        }
        next();
    }
}

} // namespace lumi
