// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small fork-join helper: runs fn(i) for i in [0, n) on every core, indices taken in order.
#include <algorithm>
#include <atomic>
#include <cstddef>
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

} // namespace lumi::mdx
