// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sorted headword index of a pack, kept on disk in the program's cache folder
// ($XDG_CACHE_HOME/lumivocare/mdx-index/) and memory-mapped on open, so that opening a pack again
// does not inflate and sort all its keys. The file is written once after the pack was first
// indexed (atomically: a new file is renamed over the old one) and is tied to the pack by the
// pack's size, modification time and a digest of its header, key-block index and record index.
// An index file that does not match, is truncated or damaged (header and body checksums) is
// ignored and rebuilt; and even a file that passes is read with every offset bounds-checked.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QFile;

namespace lumi::mdx {

// One headword of the sorted index: 32 bytes, the texts live in two shared buffers.
struct IndexEntry {
    uint64_t prefix;   // first 8 bytes of the folded key, big-endian, for fast comparisons
    uint64_t recordId; // offset of the record in the concatenated record blocks
    uint32_t foldOff;  // folded key in the folded texts (NUL-separated, in sorted order)
    uint32_t keyOff;   // headword as stored (UTF-8) in the key texts
    uint16_t foldLen;
    uint16_t keyLen;
    uint32_t idRank; // position in record order
};
static_assert(sizeof(IndexEntry) == 32, "the index file stores entries as they are in memory");

// The tables of an index, wherever they live (built in memory or mapped from the file). The texts
// are one buffer: the folded keys (NUL-separated, in sorted order) fill its first foldedSize
// bytes, and the headwords that differ from their folded key follow them.
struct IndexView {
    const IndexEntry* entries = nullptr;
    const uint32_t* byRecord = nullptr; // sorted positions in record order
    const char* keys = nullptr;         // the texts, keysSize bytes
    const char* folded = nullptr;       // the same texts, of which foldedSize bytes are searched
    uint64_t count = 0;
    uint64_t keysSize = 0;
    uint64_t foldedSize = 0;
};

// What ties an index file to its pack.
struct PackIdentity {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    QByteArray digest; // 32 bytes
    uint64_t entries = 0;
    uint64_t recordTotal = 0;
};

class PackIndexFile {
public:
    ~PackIndexFile();
    PackIndexFile(const PackIndexFile&) = delete;
    PackIndexFile& operator=(const PackIndexFile&) = delete;

    // The cache folder of index files; empty when there is no cache location.
    static QString folder();
    // The index file of a pack: named after a digest of the pack's absolute path.
    static QString pathFor(const QString& packPath);

    // Maps and checks the index file of the pack; null with *why set when there is none or it
    // cannot be used (a foreign, stale, truncated or damaged file).
    static std::unique_ptr<PackIndexFile> open(const QString& packPath, const PackIdentity& identity,
                                               QString* why);
    // Writes the index of a pack to its index file (pathFor); false with *why when the cache
    // folder cannot be written.
    static bool write(const QString& file, const PackIdentity& identity, const IndexView& view, QString* why);

    const IndexView& view() const { return mView; }
    QString path() const;

private:
    PackIndexFile() = default;
    std::unique_ptr<QFile> mFile;
    uchar* mMap = nullptr;
    IndexView mView;
};

} // namespace lumi::mdx
