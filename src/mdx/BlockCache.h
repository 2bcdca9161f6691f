// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A least-recently-used cache of decompressed blocks, bounded by bytes; safe from any thread. A
// block that someone still holds is in use: dropping it would free nothing and only make the next
// reader inflate it again, so eviction passes over it.
#include <QByteArray>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace lumi::mdx {

class BlockCache {
public:
    using Block = std::shared_ptr<const QByteArray>;
    explicit BlockCache(size_t budgetBytes = 32u << 20) : mBudget(budgetBytes) {}

    Block find(uint64_t key);
    void insert(uint64_t key, Block block);
    size_t bytes() const;
    size_t count() const;

private:
    struct Item {
        uint64_t key;
        Block block;
    };
    mutable std::mutex mMutex;
    std::list<Item> mItems; // most recent first
    std::unordered_map<uint64_t, std::list<Item>::iterator> mByKey;
    size_t mBudget;
    size_t mBytes = 0;
};

} // namespace lumi::mdx
