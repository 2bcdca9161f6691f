// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/BlockCache.h"

namespace lumi::mdx {

BlockCache::Block BlockCache::find(uint64_t key) {
    std::lock_guard lock(mMutex);
    auto it = mByKey.find(key);
    if (it == mByKey.end()) return nullptr;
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
    // Keep at least the newest block, however large.
    while (mBytes > mBudget && mItems.size() > 1) {
        const Item& last = mItems.back();
        mBytes -= size_t(last.block->size());
        mByKey.erase(last.key);
        mItems.pop_back();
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
