// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One MDX or MDD file, read in place (memory-mapped). Opening checks the whole layout (every size
// and offset in 64-bit arithmetic against the file's end, every checksum of the header and the key
// section) and takes our own index of folded headwords sorted by us from the cache folder, or
// builds it and writes it there (PackIndex.h); record blocks are inflated on demand and kept in an
// LRU cache. A malformed file is refused with a message, never trusted.
#include "mdx/BlockCache.h"
#include "mdx/KeyFolding.h"
#include "mdx/PackIndex.h"
#include "mdx/StyleSheet.h"
#include "mdx/TextCodec.h"

#include <QFile>
#include <QMap>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumi::mdx {

class MdxFile;

// One look-up's reading of records: the entries of a headword and the redirects they lead to. The
// blocks it reads stay held until it ends, so the cache cannot drop a large block while a small
// one is read beside it, and the bytes it may inflate are bounded.
class RecordReading {
public:
    // A look-up reads a few blocks of 64 KiB to a few MiB; a pack that would make it inflate more
    // is refused the rest of the look-up.
    static constexpr uint64_t kInflateBudget = 64ull << 20;
    RecordReading() = default;
    RecordReading(const RecordReading&) = delete;
    RecordReading& operator=(const RecordReading&) = delete;
    uint64_t inflatedBytes() const { return mInflated; }
    // True once a block was refused for the budget: the rest of the look-up is left out.
    bool exhausted() const { return mExhausted; }
    // Redirect hops followed so far, counted by Pack::resolve.
    int hops = 0;

private:
    friend class MdxFile;
    struct Held {
        const MdxFile* file;
        size_t block;
        BlockCache::Block data;
    };
    std::vector<Held> mHeld;
    uint64_t mInflated = 0;
    bool mExhausted = false;
};

class MdxFile {
public:
    using Entry = IndexEntry;

    // Opens the file; null with *error set when it cannot be read. The file is MDD when its
    // header's root is <Library_Data>.
    static std::shared_ptr<MdxFile> open(const QString& path, QString* error);
    ~MdxFile();
    MdxFile(const MdxFile&) = delete;
    MdxFile& operator=(const MdxFile&) = delete;

    QString path() const { return mPath; }
    bool isMdd() const { return mIsMdd; }
    QString version() const { return mVersion; }
    const QMap<QString, QString>& attributes() const { return mAttributes; }
    QString attribute(const QString& name) const { return mAttributes.value(name); }
    // The header Title without tags and entities, or the file's base name when it is empty or the
    // builder's placeholder.
    QString title() const { return mTitle; }
    const KeyFolding& folding() const { return mFolding; }
    const TextCodec& codec() const { return mCodec; }

    size_t size() const { return size_t(mIx.count); }
    const Entry& entry(size_t i) const { return mIx.entries[i]; }
    // The texts of an entry; an index file's offsets are checked on every access.
    std::string_view foldedKey(size_t i) const {
        const Entry& e = mIx.entries[i];
        if (e.foldOff > mIx.foldedSize || e.foldLen > mIx.foldedSize - e.foldOff) return {};
        return {mIx.folded + e.foldOff, e.foldLen};
    }
    std::string_view keyUtf8(size_t i) const {
        const Entry& e = mIx.entries[i];
        if (e.keyOff > mIx.keysSize || e.keyLen > mIx.keysSize - e.keyOff) return {};
        return {mIx.keys + e.keyOff, e.keyLen};
    }
    QString key(size_t i) const;
    // Sorted index of the entry at position rank in record order.
    size_t atRecordRank(size_t rank) const {
        const uint32_t i = mIx.byRecord[rank];
        return i < mIx.count ? i : 0;
    }
    // The index file the headwords were read from or written to; empty when they live only in
    // memory (no cache folder, or it cannot be written).
    QString indexPath() const { return mIndexFile ? mIndexFile->path() : QString(); }
    // True when the headwords were mapped from an index file written before, not built now.
    bool indexFromCache() const { return mIndexFromCache; }

    // Sorted positions [first, last) whose folded key equals / begins with the folded text.
    std::pair<size_t, size_t> equalRange(std::string_view folded) const;
    std::pair<size_t, size_t> prefixRange(std::string_view folded) const;
    // Calls visit(i) for every sorted position whose folded key contains needle, in sorted order,
    // until visit answers false.
    template <typename Visit> void forEachContaining(std::string_view needle, Visit&& visit) const;

    // The raw bytes of a record (cached block); false with *error when its block is bad, or when
    // reading it would take the look-up past the bytes it may inflate.
    bool recordBytes(size_t i, QByteArray& out, QString* error = nullptr,
                     RecordReading* reading = nullptr) const;
    // The text of an MDX record: decoded, NULs dropped, StyleSheet markers replaced, plain text
    // turned into HTML when the pack's Format is Text.
    bool recordText(size_t i, QString& out, QString* error = nullptr, RecordReading* reading = nullptr) const;
    QString finishText(const char* data, qsizetype size) const;

    // Record blocks, for scans in record order that bypass the cache.
    size_t recordBlockCount() const { return mRecordBlocks.size(); }
    uint64_t recordBlockSize(size_t block) const { return mRecordBlocks[block].decompSize; }
    QString decodeRecordBlock(size_t block, QByteArray& out) const;
    // Record ranks [first, last) whose records start in the block.
    std::pair<size_t, size_t> recordRanksOfBlock(size_t block) const;
    // The record of sorted position i as [start, end) inside its block.
    void recordSpan(size_t i, size_t& block, uint64_t& start, uint64_t& end) const;

    size_t indexBytes() const; // memory of the index beyond the key texts
    size_t keyTextBytes() const { return size_t(mIx.keysSize); }
    BlockCache& cache() const { return mCache; }

private:
    MdxFile() = default;
    struct RecordBlock {
        uint64_t fileOffset, compSize, decompStart, decompSize;
    };
    struct KeyBlock {
        uint64_t compSize, decompSize, entries;
    };
    QString load();
    QString readLayout();
    QString readHeader(uint64_t& pos);
    PackIdentity identity(uint64_t keySectionEnd, uint64_t recordIndexEnd, uint64_t entryCount) const;
    void useIndexFile(const PackIdentity& identity);
    QString readKeySection(uint64_t& pos, std::vector<KeyBlock>& keyBlocks, uint64_t& entryCount);
    QString readRecordSection(uint64_t pos, uint64_t entryCount, uint64_t* indexEnd);
    QString buildIndex(const std::vector<KeyBlock>& keyBlocks, uint64_t keyBlockStart, uint64_t entryCount);
    std::shared_ptr<const QByteArray> recordBlock(size_t block, QString* error, RecordReading* reading) const;
    // The bytes of a record in its block, which *block holds; empty when the pack has no record
    // blocks.
    bool recordSlice(size_t i, std::shared_ptr<const QByteArray>& block, QByteArrayView& bytes,
                     QString* error, RecordReading* reading) const;
    size_t lowerBound(std::string_view folded) const;

    QString mPath;
    QFile mFile;
    const uint8_t* mData = nullptr;
    uint64_t mSize = 0;
    bool mIsMdd = false;
    int mWidth = 8; // bytes of a "number": 4 before version 2.0
    bool mV2 = true;
    int mEncrypted = 0;
    QString mVersion;
    QMap<QString, QString> mAttributes;
    QString mTitle;
    KeyFolding mFolding;
    TextCodec mCodec = TextCodec::utf16();
    StyleSheet mStyleSheet;
    bool mPlainText = false;

    uint64_t mRecordSectionStart = 0;
    IndexView mIx; // sorted by folded key, then record
    // The index as built here, until it is written and mapped from its file.
    std::vector<Entry> mEntries;
    std::vector<uint32_t> mByRecord;
    std::string mKeys;   // while it is built
    std::string mFolded; // the texts: folded keys, then headwords that differ from them
    std::unique_ptr<PackIndexFile> mIndexFile;
    bool mIndexFromCache = false;
    std::vector<RecordBlock> mRecordBlocks;
    uint64_t mRecordTotal = 0;
    mutable BlockCache mCache;
};

template <typename Visit> void MdxFile::forEachContaining(std::string_view needle, Visit&& visit) const {
    if (needle.empty() || mIx.count == 0) return;
    const char* base = mIx.folded;
    const char* end = base + mIx.foldedSize;
    const char* p = base;
    while (p < end) {
        const void* hit = memmem(p, size_t(end - p), needle.data(), needle.size());
        if (!hit) return;
        const char* at = static_cast<const char*>(hit);
        const uint64_t off = uint64_t(at - base);
        // The entry whose key holds the hit: the last one starting at or before it.
        size_t lo = 0, hi = size_t(mIx.count);
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (mIx.entries[mid].foldOff <= off)
                lo = mid;
            else
                hi = mid;
        }
        if (!visit(lo)) return;
        // Past that key, and always forward, whatever the index holds.
        const uint64_t next = uint64_t(mIx.entries[lo].foldOff) + mIx.entries[lo].foldLen + 1;
        p = next > off && next <= mIx.foldedSize ? base + next : at + 1;
    }
}

} // namespace lumi::mdx
