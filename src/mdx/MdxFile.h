// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One MDX or MDD file, read in place (memory-mapped). Opening checks the whole layout (every size
// and offset in 64-bit arithmetic against the file's end, every checksum of the header and the key
// section) and builds our own index of folded headwords sorted by us; record blocks are inflated
// on demand and kept in an LRU cache. A malformed file is refused with a message, never trusted.
#include "mdx/BlockCache.h"
#include "mdx/KeyFolding.h"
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
    static constexpr uint64_t kInflateBudget = 512ull << 20;
    RecordReading() = default;
    RecordReading(const RecordReading&) = delete;
    RecordReading& operator=(const RecordReading&) = delete;
    uint64_t inflatedBytes() const { return mInflated; }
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
};

class MdxFile {
public:
    // One headword of the sorted index: 32 bytes, the texts live in two shared buffers.
    struct Entry {
        uint64_t prefix;   // first 8 bytes of the folded key, big-endian, for fast comparisons
        uint64_t recordId; // offset of the record in the concatenated record blocks
        uint32_t foldOff;  // folded key in mFolded (NUL-separated, in sorted order)
        uint32_t keyOff;   // headword as stored (UTF-8) in mKeys
        uint16_t foldLen;
        uint16_t keyLen;
        uint32_t idRank; // position in record order
    };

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

    size_t size() const { return mEntries.size(); }
    const Entry& entry(size_t i) const { return mEntries[i]; }
    std::string_view foldedKey(size_t i) const {
        return {mFolded.data() + mEntries[i].foldOff, mEntries[i].foldLen};
    }
    std::string_view keyUtf8(size_t i) const {
        return {mKeys.data() + mEntries[i].keyOff, mEntries[i].keyLen};
    }
    QString key(size_t i) const;
    // Sorted index of the entry at position rank in record order.
    size_t atRecordRank(size_t rank) const { return mByRecord[rank]; }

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
    size_t keyTextBytes() const { return mKeys.capacity() + mFolded.capacity(); }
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
    QString readHeader(uint64_t& pos);
    QString readKeySection(uint64_t& pos, std::vector<KeyBlock>& keyBlocks, uint64_t& entryCount);
    QString readRecordSection(uint64_t pos, uint64_t entryCount);
    QString buildIndex(const std::vector<KeyBlock>& keyBlocks, uint64_t keyBlockStart, uint64_t entryCount);
    std::shared_ptr<const QByteArray> recordBlock(size_t block, QString* error, RecordReading* reading) const;
    int compareFolded(const Entry& e, std::string_view folded) const;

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

    std::vector<Entry> mEntries;     // sorted by folded key, then record
    std::vector<uint32_t> mByRecord; // sorted positions in record order
    std::string mKeys;
    std::string mFolded;
    std::vector<RecordBlock> mRecordBlocks;
    uint64_t mRecordTotal = 0;
    mutable BlockCache mCache;
};

template <typename Visit> void MdxFile::forEachContaining(std::string_view needle, Visit&& visit) const {
    if (needle.empty() || mEntries.empty()) return;
    const char* base = mFolded.data();
    const char* end = base + mFolded.size();
    const char* p = base;
    while (p < end) {
        const void* hit = memmem(p, size_t(end - p), needle.data(), needle.size());
        if (!hit) return;
        const uint32_t off = uint32_t(static_cast<const char*>(hit) - base);
        // The entry whose key holds the hit: the last one starting at or before it.
        size_t lo = 0, hi = mEntries.size();
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (mEntries[mid].foldOff <= off)
                lo = mid;
            else
                hi = mid;
        }
        if (!visit(lo)) return;
        p = base + mEntries[lo].foldOff + mEntries[lo].foldLen + 1;
    }
}

} // namespace lumi::mdx
