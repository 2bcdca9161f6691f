// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/BlockCache.h"

#include <iterator>

namespace lumi::mdx {

// Keeps blocks under one mutex in a list ordered by use, with a map from each key to its place in
// the list. A hit in find() moves to the front; insert() adds there, then drops blocks from the
// back until the bytes fit the budget.
BlockCache::Block BlockCache::find(uint64_t key) {
    std::lock_guard lock(mMutex);
    auto it = mByKey.find(key);
    if (it == mByKey.end()) return nullptr;
    // Splicing moves the node without invalidating its iterator, so the entry in mByKey stays
    // right.
    mItems.splice(mItems.begin(), mItems, it->second);
    return it->second->block;
}

void BlockCache::insert(uint64_t key, Block block) {
    if (!block) return;
    std::lock_guard lock(mMutex);
    if (auto it = mByKey.find(key); it != mByKey.end()) {
        mBytes -= size_t(it->second->block->size());
        mItems.erase(it->second);
        mByKey.erase(it);
    }
    mBytes += size_t(block->size());
    mItems.push_front({key, std::move(block)});
    mByKey[key] = mItems.begin();
    // Keep at least the newest block, however large, and every block in use.
    for (auto it = std::prev(mItems.end()); mBytes > mBudget && it != mItems.begin();) {
        // Steps back before the erase below, which invalidates victim.
        auto victim = it--;
        if (victim->block.use_count() > 1) continue;
        mBytes -= size_t(victim->block->size());
        mByKey.erase(victim->key);
        mItems.erase(victim);
    }
}

size_t BlockCache::bytes() const {
    std::lock_guard lock(mMutex);
    return mBytes;
}

size_t BlockCache::count() const {
    std::lock_guard lock(mMutex);
    return mItems.size();
}

} // namespace lumi::mdx
