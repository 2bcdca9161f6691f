// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small fork-join helper: runs fn(i) for i in [0, n) on every core, indices taken in order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace lumi::mdx {

inline unsigned coreCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

template <typename Fn> void parallelFor(size_t n, Fn&& fn, unsigned maxThreads = 0) {
    unsigned threads = maxThreads ? maxThreads : coreCount();
    threads = unsigned(std::min<size_t>(threads, n));
    if (threads <= 1) {
        for (size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1))
            fn(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
}

// Bytes that parallel work may hold at once. take() waits until the bytes fit in what is left;
// a piece larger than the whole budget runs when nothing else holds any, so work never stalls.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : mLimit(bytes) {}
    void take(uint64_t bytes) {
        std::unique_lock lock(mMutex);
        mFreed.wait(lock, [&] { return mUsed == 0 || mUsed + bytes <= mLimit; });
        mUsed += bytes;
    }
    void give(uint64_t bytes) {
        {
            std::lock_guard lock(mMutex);
            mUsed -= bytes;
        }
        mFreed.notify_all();
    }
    // Holds bytes of the budget for the life of the object.
    class Share {
    public:
        Share(MemoryBudget& budget, uint64_t bytes) : mBudget(budget), mBytes(bytes) { mBudget.take(bytes); }
        ~Share() { mBudget.give(mBytes); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        MemoryBudget& mBudget;
        uint64_t mBytes;
    };

private:
    std::mutex mMutex;
    std::condition_variable mFreed;
    uint64_t mLimit;
    uint64_t mUsed = 0;
};

// Bytes of inflated blocks that the workers of one scan may hold at once.
constexpr uint64_t kParallelInflateBudget = 256ull << 20;

} // namespace lumi::mdx
