// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/PackIndex.h"

#include "mdx/Parallel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace lumi::mdx {
namespace {

// Keeps a pack's sorted index in a cache file and maps it back on a later opening. The file holds
// a fixed header, the entry table, the record-order table and the texts, back to back in the
// machine's own byte order. Writing goes to a temporary file, completes the header last and
// renames the result into place. Opening checks the header, the pack's identity and the section
// offsets, then maps the file and sums the body before handing it out. Both sides must agree on
// layout, chunk size and seeds, or the files written are refused.
constexpr char kMagic[8] = {'L', 'U', 'M', 'I', 'M', 'D', 'X', 'I'};
// Bumped whenever the layout below or the folding of keys changes.
constexpr uint32_t kFormat = 2;

// Written and read as raw bytes, so the order and width of the fields are the file format. The
// pack's size, time and digest tie the index to one state of the pack. The offsets could be worked
// out from the counts; they are stored so that open() can compare them with its own sums.
struct FileHeader {
    char magic[8];
    uint32_t format;
    uint32_t headerSize;
    uint64_t packSize;
    int64_t packMtimeNs;
    uint8_t digest[32];
    uint64_t entries, recordTotal, textsSize, foldedSize;
    uint64_t entriesOff, byRecordOff, textsOff, fileSize;
    uint64_t bodyHash;
    uint64_t headerHash; // of every byte before it
};
// The entry table starts right after the header, so a header size divisible by 8 keeps that table
// aligned to 8 bytes in the mapping.
static_assert(std::is_trivially_copyable_v<FileHeader> && sizeof(FileHeader) % 8 == 0);
// Entries are copied to disk and used from the mapping as they stand, which only a type without
// pointers to manage or constructors to run allows.
static_assert(std::is_trivially_copyable_v<IndexEntry>);

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                   kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;

// r must lie between 1 and 63: a shift by 64 bits is undefined.
inline uint64_t rotl(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}
// Copied rather than read through a cast pointer, because the data summed need not be aligned to 8
// bytes.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// One step of a lane; the unsigned arithmetic is meant to wrap.
inline uint64_t round64(uint64_t acc, uint64_t input) {
    return rotl(acc + input * kP2, 31) * kP1;
}

// A fast 64-bit checksum in four independent lanes; it detects damage, it is no secret.
uint64_t checksum64(const void* data, uint64_t size, uint64_t seed) {
    const auto* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + size;
    uint64_t h;
    // For 45 bytes the lanes take 32, the loop over words takes 8 and the last 5 go in one by one.
    // Shorter data than 32 bytes skips the lanes and starts from the seed alone.
    if (size >= 32) {
        uint64_t v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
        for (; end - p >= 32; p += 32) {
            v1 = round64(v1, load64(p));
            v2 = round64(v2, load64(p + 8));
            v3 = round64(v3, load64(p + 16));
            v4 = round64(v4, load64(p + 24));
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        for (uint64_t v : {v1, v2, v3, v4})
            h = (h ^ round64(0, v)) * kP1 + kP4;
    } else {
        h = seed + kP5;
    }
    // The length goes into the sum as well as the bytes.
    h += size;
    for (; end - p >= 8; p += 8)
        h = rotl(h ^ round64(0, load64(p)), 27) * kP1 + kP4;
    for (; p < end; ++p)
        h = rotl(h ^ (uint64_t(*p) * kP5), 11) * kP1;
    // The final shifts and products spread each input bit over the whole result.
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

// The body (every byte past the header) is summed in chunks of this size, and the sums of the
// chunks are summed in turn: the chunks are read back through small buffers on several threads,
// never through the mapping, so the check is quick and leaves the pages of the index alone.
constexpr size_t kChunk = 256 * 1024;
constexpr unsigned kCheckThreads = 8;

uint64_t chunkChecksum(const char* data, size_t size, uint64_t chunk) {
    // The chunk number is part of the seed, so the same bytes give another sum at another place in
    // the file.
    return checksum64(data, size, chunk + 1);
}

uint64_t bodyChecksum(const std::vector<uint64_t>& chunkSums) {
    // The sums must stand in chunk order, whichever thread finished first; each thread therefore
    // writes to the slot of its own chunk.
    return checksum64(chunkSums.data(), chunkSums.size() * sizeof(uint64_t), 3);
}

uint64_t headerChecksum(const FileHeader& h) {
    // Stops short of headerHash itself but takes in bodyHash, so the body's sum has to be set
    // first.
    return checksum64(&h, offsetof(FileHeader, headerHash), 7);
}

} // namespace

PackIndexFile::~PackIndexFile() {
    // The mapping is given back while mFile still exists; mMap is null when opening failed before
    // the mapping.
    if (mMap) mFile->unmap(mMap);
}

QString PackIndexFile::folder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    return cache + QStringLiteral("/lumivocare/mdx-index");
}

QString PackIndexFile::pathFor(const QString& packPath) {
    const QString base = folder();
    if (base.isEmpty()) return {};
    const QFileInfo info(packPath);
    // Links are resolved first, so a pack reached by two paths shares one index. A file that does
    // not exist has no canonical path and falls back to its absolute one.
    QString absolute = info.canonicalFilePath();
    if (absolute.isEmpty()) absolute = info.absoluteFilePath();
    // The name depends on the path alone, not on the pack's content: a changed pack finds its old
    // index here, and open() refuses it by the identity.
    const QByteArray name = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex();
    return base + u'/' + QString::fromLatin1(name.left(32)) + QStringLiteral(".idx");
}

QString PackIndexFile::path() const {
    return mFile ? mFile->fileName() : QString();
}

std::unique_ptr<PackIndexFile> PackIndexFile::open(const QString& packPath, const PackIdentity& identity,
                                                   QString* why) {
    // Every refusal leaves through here; the half-built object is then destroyed, which also
    // undoes a mapping already made.
    auto fail = [&](const QString& reason) -> std::unique_ptr<PackIndexFile> {
        if (why) *why = reason;
        return nullptr;
    };
    const QString file = pathFor(packPath);
    if (file.isEmpty()) return fail(QStringLiteral("no cache folder"));
    std::unique_ptr<PackIndexFile> index(new PackIndexFile);
    index->mFile = std::make_unique<QFile>(file);
    if (!index->mFile->open(QIODevice::ReadOnly)) return fail(QStringLiteral("no index file"));
    const uint64_t size = uint64_t(index->mFile->size());
    FileHeader h{};
    if (size < sizeof h || index->mFile->read(reinterpret_cast<char*>(&h), sizeof h) != qint64(sizeof h))
        return fail(QStringLiteral("the index file is truncated"));
    // The header's own sum is checked before its counts and offsets are used.
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat || h.headerSize != sizeof h ||
        h.headerHash != headerChecksum(h))
        return fail(QStringLiteral("the index file is not one of ours or its header is damaged"));
    if (h.packSize != identity.size || h.packMtimeNs != identity.mtimeNs ||
        identity.digest.size() != qsizetype(sizeof h.digest) ||
        std::memcmp(h.digest, identity.digest.constData(), sizeof h.digest) != 0 ||
        h.entries != identity.entries || h.recordTotal != identity.recordTotal)
        return fail(QStringLiteral("the index file belongs to another state of the pack"));
    // The sections follow each other exactly, in 64-bit arithmetic that cannot wrap.
    if (h.fileSize != size) return fail(QStringLiteral("the index file is truncated"));
    // The count is bounded by a division, so the products below cannot wrap. As both tables and
    // the texts are each held to the file's size, their sum cannot wrap either.
    if (h.entries > size / (sizeof(IndexEntry) + sizeof(uint32_t)) || h.textsSize > size ||
        h.foldedSize > h.textsSize)
        return fail(QStringLiteral("the index file declares more than it holds"));
    const uint64_t byRecordOff = sizeof h + h.entries * sizeof(IndexEntry);
    const uint64_t textsOff = byRecordOff + h.entries * sizeof(uint32_t);
    // The stored offsets must equal the computed ones and the texts must end at the last byte: no
    // gap, overlap or tail is accepted.
    if (h.entriesOff != sizeof h || h.byRecordOff != byRecordOff || h.textsOff != textsOff ||
        textsOff + h.textsSize != size)
        return fail(QStringLiteral("the index file's sections do not fit together"));
    index->mMap = index->mFile->map(0, qint64(size));
    if (!index->mMap) return fail(QStringLiteral("the index file cannot be mapped"));
    IndexView& v = index->mView;
    v.entries = reinterpret_cast<const IndexEntry*>(index->mMap + h.entriesOff);
    v.byRecord = reinterpret_cast<const uint32_t*>(index->mMap + h.byRecordOff);
    // Folded keys are the first part of the one text buffer, so both pointers are the same and
    // only the sizes differ.
    v.keys = v.folded = reinterpret_cast<const char*>(index->mMap + h.textsOff);
    v.count = h.entries;
    v.keysSize = h.textsSize;
    v.foldedSize = h.foldedSize;
    const uint64_t body = size - sizeof h;
    // Rounded up: a body of 600000 bytes makes 3 chunks, the last one 75712 bytes long.
    const size_t chunks = size_t((body + kChunk - 1) / kChunk);
    std::vector<uint64_t> sums(chunks);
    std::atomic<bool> readable{true};
    const int fd = index->mFile->handle();
    parallelFor(
        chunks,
        [&](size_t c) {
            std::vector<char> buffer(kChunk);
            const uint64_t at = sizeof h + uint64_t(c) * kChunk;
            const size_t n = size_t(std::min<uint64_t>(kChunk, size - at));
            size_t got = 0;
            while (got < n) {
                // pread takes its own offset and leaves the file position alone, so the threads
                // can share one descriptor. It may return less than asked, hence the loop.
                const ssize_t r = ::pread(fd, buffer.data() + got, n - got, off_t(at + got));
                // Zero means the file ended early, as when it was cut after its size was taken; it
                // counts as unreadable, like an error.
                if (r <= 0) {
                    readable = false;
                    return;
                }
                got += size_t(r);
            }
            sums[c] = chunkChecksum(buffer.data(), n, c);
        },
        kCheckThreads);
    if (!readable) return fail(QStringLiteral("the index file cannot be read"));
    const uint64_t sum = bodyChecksum(sums);
    // The view was filled in earlier, but no caller gets it unless this sum agrees.
    if (sum != h.bodyHash) return fail(QStringLiteral("the index file is damaged"));
    return index;
}

bool PackIndexFile::write(const QString& file, const PackIdentity& identity, const IndexView& view,
                          QString* why) {
    auto fail = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (file.isEmpty()) return fail(QStringLiteral("no cache folder"));
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return fail(QStringLiteral("the cache folder %1 cannot be made").arg(QFileInfo(file).absolutePath()));
    if (identity.digest.size() != 32) return fail(QStringLiteral("no digest of the pack"));
    // The format has one offset for the texts and takes the folded keys as their beginning, so a
    // view with two separate buffers cannot be stored.
    if (view.folded != view.keys || view.foldedSize > view.keysSize)
        return fail(QStringLiteral("the index does not keep its texts in one buffer"));
    FileHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.format = kFormat;
    h.headerSize = sizeof h;
    h.packSize = identity.size;
    h.packMtimeNs = identity.mtimeNs;
    std::memcpy(h.digest, identity.digest.constData(), sizeof h.digest);
    h.entries = view.count;
    h.recordTotal = identity.recordTotal;
    h.textsSize = view.keysSize;
    h.foldedSize = view.foldedSize;
    h.entriesOff = sizeof h;
    // These offsets must follow the same order as the pieces written below; open() works them out
    // in the same way.
    h.byRecordOff = h.entriesOff + view.count * sizeof(IndexEntry);
    h.textsOff = h.byRecordOff + view.count * sizeof(uint32_t);
    h.fileSize = h.textsOff + view.keysSize;
    // A new file renamed over the old one: a reader sees the old index or the new one, never a
    // part. It is a cache, so it is not synced to the disk: a file cut short by a crash fails its
    // checks and is written again.
    QTemporaryFile out(file + QStringLiteral(".XXXXXX"));
    // This first header has no sums yet and mainly holds the place, so that the body lands at its
    // right offset.
    if (!out.open() || out.write(reinterpret_cast<const char*>(&h), sizeof h) != qint64(sizeof h))
        return fail(out.errorString());
    // The body's three tables, one after the other; the sums of its chunks are taken in place on
    // several threads, a chunk that spans two tables through a copy.
    const std::pair<const char*, uint64_t> pieces[] = {
        {reinterpret_cast<const char*>(view.entries), view.count * sizeof(IndexEntry)},
        {reinterpret_cast<const char*>(view.byRecord), view.count * sizeof(uint32_t)},
        {view.keys, view.keysSize}};
    uint64_t body = 0;
    for (const auto& [data, size] : pieces)
        body += size;
    // With an empty body there are no chunks, and the sum is taken over an empty list on both
    // sides.
    std::vector<uint64_t> sums(size_t((body + kChunk - 1) / kChunk));
    parallelFor(
        sums.size(),
        [&](size_t c) {
            const uint64_t from = uint64_t(c) * kChunk, to = std::min<uint64_t>(body, from + kChunk);
            std::vector<char> staged;
            uint64_t at = 0;
            for (const auto& [data, size] : pieces) {
                // The part of this table that falls into the chunk, in body offsets; lo is not
                // below hi when they do not meet. With a first table of 300000 bytes, chunk 1
                // starts at 262144 and takes its last 37856 bytes, then goes on into the next
                // table.
                const uint64_t lo = std::max(from, at), hi = std::min(to, at + size);
                if (lo < hi) {
                    // The whole chunk lies in one table, so it is summed without a copy.
                    if (lo == from && hi == to) {
                        sums[c] = chunkChecksum(data + (lo - at), size_t(hi - lo), c);
                        return;
                    }
                    staged.insert(staged.end(), data + (lo - at), data + (hi - at));
                }
                at += size;
            }
            sums[c] = chunkChecksum(staged.data(), staged.size(), c);
        },
        kCheckThreads);
    // Written in steps of at most 1 MiB, in the order the offsets were laid out.
    for (const auto& [data, size] : pieces) {
        for (uint64_t done = 0; done < size;) {
            const qint64 n = qint64(std::min<uint64_t>(size - done, 1u << 20));
            if (out.write(data + done, n) != n) return fail(out.errorString());
            done += uint64_t(n);
        }
    }
    // The order matters: the header's sum covers the body's.
    h.bodyHash = bodyChecksum(sums);
    h.headerHash = headerChecksum(h);
    if (!out.seek(0) || out.write(reinterpret_cast<const char*>(&h), sizeof h) != qint64(sizeof h) ||
        !out.flush())
        return fail(out.errorString());
    // The system call replaces an existing file, which QFile::rename refuses to do. The temporary
    // file was made in the same folder, so the move stays within one file system.
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Only now is the automatic removal turned off; on each failure above it still clears the
    // temporary file away.
    out.setAutoRemove(false);
    return true;
}

} // namespace lumi::mdx
