// SPDX-License-Identifier: GPL-3.0-or-later
#include "DictdDatabase.h"

#include <QFileInfo>
#include <zlib.h>

namespace lumi::server {

namespace {

// Opens a dictd database and serves its articles by headword. The index is loaded whole into
// memory, with a folded-text map for searches, while article bytes are fetched on demand. Opening
// settles which of three forms the data has: plain, dictzip with a chunk table, or ordinary gzip
// inflated in full. Reads then branch on that choice. After opening, only the file stream and the
// one-chunk cache change, and a mutex guards both.
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Inflates a raw deflate stream (no gzip header), as dictzip stores each chunk.
std::optional<std::string> inflateRaw(const std::string& in, size_t expected) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
    // An expected size of 0 means unknown. The buffer then starts from a guess and doubles
    // whenever it is full.
    std::string out(expected ? expected : in.size() * 4 + 1024, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    size_t produced = 0;
    int rc = Z_OK;
    while (true) {
        if (produced == out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = uInt(out.size() - produced);
        rc = inflate(&zs, Z_SYNC_FLUSH);
        produced = out.size() - zs.avail_out;
        // A dictzip chunk need not end with a stream-end mark, so used-up input with room left in
        // the output also counts as done.
        if (rc == Z_STREAM_END || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        // This ends the case where the output fits exactly. A chunk of 1000 bytes fills a buffer
        // of 1000, the loop doubles it, and the next call can make no progress because no input is
        // left.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    inflateEnd(&zs);
    out.resize(produced);
    return out;
}

} // namespace

// Reads the digits from the most significant down, so "BA" is 1 * 64 + 0 = 64. Ten digits of 6
// bits make 60 bits, which fit in the result. Empty, longer or foreign text gives none.
std::optional<uint64_t> DictdDatabase::decodeNumber(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        auto pos = alphabet.find(c);
        if (pos == std::string::npos) return std::nullopt;
        value = value * 64 + pos;
    }
    return value;
}

QString DictdDatabase::fold(const QString& text) {
    return text.trimmed().toLower();
}

std::unique_ptr<DictdDatabase> DictdDatabase::open(const QString& dir, const QString& name) {
    const QString base = dir + "/" + name;
    QString data = base + ".dict.dz";
    // The compressed file wins when both are present. The suffix only picks the file; openData
    // judges its form by content.
    if (!QFileInfo(data).isFile()) data = base + ".dict";
    if (!QFileInfo(base + ".index").isFile() || !QFileInfo(data).isFile()) return nullptr;
    std::unique_ptr<DictdDatabase> db(new DictdDatabase);
    if (!db->loadIndex((base + ".index").toStdString()) || !db->openData(data.toStdString())) return nullptr;
    return db;
}

bool DictdDatabase::loadIndex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto t1 = line.find('\t');
        auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        // A line needs two tabs: headword, offset, length. Lines that do not parse are skipped and
        // do not fail the load.
        if (t2 == std::string::npos) continue;
        std::string word = line.substr(0, t1);
        // These headwords carry the database's own details and must not turn up as words.
        if (word.rfind("00database", 0) == 0 || word.rfind("00-database", 0) == 0) continue;
        auto offset = decodeNumber(line.substr(t1 + 1, t2 - t1 - 1));
        auto length = decodeNumber(line.substr(t2 + 1));
        // Empty articles and those above 1 MiB are left out, which also bounds the buffer a single
        // read allocates.
        if (!offset || !length || *length == 0 || *length > (1u << 20)) continue;
        Entry e{QString::fromUtf8(word.data(), qsizetype(word.size())), *offset, *length};
        // The map holds positions, since pointers would break as the vector grows. It must be
        // filled before the push_back, while size() is still the new entry's index.
        mByFold.emplace(fold(e.headword).toStdU16String(), mEntries.size());
        mEntries.push_back(std::move(e));
    }
    return !mEntries.empty();
}

bool DictdDatabase::openData(const std::string& path) {
    mFile.open(path, std::ios::binary);
    if (!mFile) return false;
    unsigned char head[10];
    if (!mFile.read(reinterpret_cast<char*>(head), 10) || head[0] != 0x1f || head[1] != 0x8b) {
        // A file shorter than ten bytes leaves the stream in a failed state, which is cleared
        // here. No rewind is needed because plain reads seek to an absolute offset.
        mFile.clear();
        return true; // plain ".dict"
    }
    mCompressed = true;
    const unsigned flags = head[3];
    std::vector<unsigned char> extra;
    // The optional gzip header fields come in a fixed order: extra field, name, comment, header
    // checksum. They must be consumed in that order for pos below to land on the first compressed
    // byte.
    if (flags & 4) {
        unsigned char xlen[2];
        if (!mFile.read(reinterpret_cast<char*>(xlen), 2)) return false;
        extra.resize(le16(xlen));
        if (!mFile.read(reinterpret_cast<char*>(extra.data()), std::streamsize(extra.size()))) return false;
    }
    // Look for the dictzip chunk table ("RA" sub-field).
    std::vector<uint16_t> sizes;
    for (size_t i = 0; i + 4 <= extra.size();) {
        const uint16_t len = le16(extra.data() + i + 2);
        if (i + 4 + len > extra.size()) break;
        if (extra[i] == 'R' && extra[i + 1] == 'A' && len >= 6) {
            const unsigned char* p = extra.data() + i + 4;
            mChunkLength = le16(p + 2);
            const uint16_t count = le16(p + 4);
            // The table is used only if it fits its sub-field: 3 chunks need 6 + 2 * 3 = 12 bytes.
            if (6u + 2u * count <= len)
                for (uint16_t c = 0; c < count; ++c)
                    sizes.push_back(le16(p + 6 + 2 * c));
        }
        i += 4 + len;
    }
    auto skipZeroTerminated = [this] {
        char c;
        while (mFile.get(c))
            if (c == '\0') return true;
        return false;
    };
    if ((flags & 8) && !skipZeroTerminated()) return false;
    if ((flags & 16) && !skipZeroTerminated()) return false;
    if (flags & 2) mFile.ignore(2);
    uint64_t pos = uint64_t(mFile.tellg());
    if (!sizes.empty() && mChunkLength > 0) {
        for (uint16_t s : sizes) {
            mChunkOffsets.push_back(pos);
            pos += s;
        }
        // The end of the last chunk is stored too, so that each size is the difference of two
        // neighbours. A start of 100 with sizes 50 and 70 gives 100, 150, 220.
        mChunkOffsets.push_back(pos);
        return true;
    }
    // A gzip file without a chunk table: inflate it whole, once.
    std::string rest((std::istreambuf_iterator<char>(mFile)), std::istreambuf_iterator<char>());
    auto text = inflateRaw(rest, 0);
    if (!text) return false;
    mWholeText = std::move(*text);
    mWhole = true;
    return true;
}

// The caller must hold mFileMutex. The pointer leads into the cache and is good only until the
// next call. The cache is replaced only after a successful inflate, so a failure leaves the old
// chunk usable.
const std::string* DictdDatabase::readChunk(size_t index) const {
    if (index == mCachedChunk) return &mCachedText;
    if (index + 1 >= mChunkOffsets.size()) return nullptr;
    const uint64_t start = mChunkOffsets[index];
    std::string in(size_t(mChunkOffsets[index + 1] - start), '\0');
    // An earlier failed read would otherwise make the seek fail as well.
    mFile.clear();
    mFile.seekg(std::streamoff(start));
    if (!mFile.read(in.data(), std::streamsize(in.size()))) return nullptr;
    auto text = inflateRaw(in, mChunkLength);
    if (!text) return nullptr;
    mCachedChunk = index;
    mCachedText = std::move(*text);
    return &mCachedText;
}

std::optional<std::string> DictdDatabase::readRange(uint64_t offset, uint64_t length) const {
    std::lock_guard lock(mFileMutex);
    if (mWhole) {
        if (offset + length > mWholeText.size()) return std::nullopt;
        return mWholeText.substr(size_t(offset), size_t(length));
    }
    if (!mCompressed) {
        std::string out(size_t(length), '\0');
        mFile.clear();
        mFile.seekg(std::streamoff(offset));
        if (!mFile.read(out.data(), std::streamsize(length))) return std::nullopt;
        return out;
    }
    std::string out;
    // Offsets count inflated bytes, and each chunk but the last is taken to hold mChunkLength of
    // them. With chunks of 1000, offset 2500 and length 800 take 500 bytes from chunk 2 after
    // skipping 500, then 300 from the start of chunk 3.
    size_t chunk = size_t(offset / mChunkLength);
    uint64_t skip = offset % mChunkLength;
    while (out.size() < length) {
        const std::string* data = readChunk(chunk++);
        if (!data || data->size() <= skip) return std::nullopt;
        out.append(*data, size_t(skip), size_t(std::min<uint64_t>(data->size() - skip, length - out.size())));
        skip = 0;
    }
    return out;
}

std::vector<const DictdDatabase::Entry*> DictdDatabase::find(const QString& word) const {
    std::vector<const Entry*> found;
    auto [a, b] = mByFold.equal_range(fold(word).toStdU16String());
    for (auto it = a; it != b; ++it)
        found.push_back(&mEntries[it->second]);
    // Entries with equal keys have no useful order in the hash map, so they are put in data-file
    // order. The pointers stay valid as long as the database.
    std::sort(found.begin(), found.end(), [](auto x, auto y) { return x->offset < y->offset; });
    return found;
}

std::optional<QString> DictdDatabase::article(const Entry& entry) const {
    auto bytes = readRange(entry.offset, entry.length);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(bytes->data(), qsizetype(bytes->size()));
}

} // namespace lumi::server
