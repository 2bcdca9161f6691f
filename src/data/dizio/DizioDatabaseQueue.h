// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial access queue over one read-only SQLite connection: blocks run one at a time, in the
// order of the calls, on the queue's own thread; the statement running on the connection can be
// interrupted from any thread.
#include "platform/SqlDatabase.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumi {

class DizioDatabaseQueue {
public:
    // Opens nothing yet: the connection is opened read-only (never created) by the first block,
    // and again by a later block when the file could not be opened before.
    explicit DizioDatabaseQueue(const QString& path);
    ~DizioDatabaseQueue();
    DizioDatabaseQueue(const DizioDatabaseQueue&) = delete;
    DizioDatabaseQueue& operator=(const DizioDatabaseQueue&) = delete;

    // Runs the block on the queue's thread and waits until it has run. The block gets the open
    // connection, or nullptr when the file cannot be opened.
    void inDatabase(const std::function<void(platform::SqlDatabase*)>& block);
    // Makes the statement running on the connection right now stop at its next step; without a
    // running statement it has no effect. Safe from any thread.
    void interrupt();

private:
    void loop();

    QString mPath;
    platform::SqlDatabase mDb; // used on the queue's thread; interrupt() is safe from any thread
    std::mutex mMutex;         // guards mBlocks and mStop
    std::condition_variable mWake;
    std::deque<std::function<void()>> mBlocks;
    bool mStop = false;
    std::thread mThread;
};

} // namespace lumi
