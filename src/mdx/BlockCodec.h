// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The compressed block of MDX and MDD files: a little-endian type word (0 none, 1 LZO, 2 zlib), the
// big-endian Adler-32 of the plain data, then the payload; and the cipher of the key-block index.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace lumi::mdx {

enum class Compression : uint32_t { None = 0, Lzo = 1, Zlib = 2 };

// Largest decompressed block we accept; real packs use 64 KiB to a few MiB.
constexpr uint64_t kMaxBlockSize = 256ull << 20;
// The most a byte of payload can inflate to: deflate's longest match costs at least a quarter of a
// bit per byte (1032 : 1); LZO1X extends a match by 255 bytes per byte it spends.
constexpr uint64_t kMaxZlibRatio = 1032;
constexpr uint64_t kMaxLzoRatio = 256;

uint32_t adler32Of(const void* data, size_t size);

// Checks the type word of a block without decoding it: an empty text when it is one we read.
QString checkBlockType(const uint8_t* block, uint64_t size);
// Checks, before anything is inflated, that a block of size bytes (header included) can hold
// plainSize bytes: a stored block holds exactly its payload, zlib and LZO no more than their
// formats can expand to. An empty text when it can.
QString checkDeclaredSize(const uint8_t* block, uint64_t size, uint64_t plainSize);

// Decodes the block [block, block + size) whose plain size is expectedSize into out (resized).
// Never writes more than expectedSize bytes: data that inflates to more, or to less, is refused.
// Returns an empty text on success, otherwise why the block was refused.
QString decodeBlock(const uint8_t* block, uint64_t size, uint64_t expectedSize, QByteArray& out);

// Builds a block of the given compression around plain data (used by the writer).
QByteArray encodeBlock(const QByteArray& plain, Compression compression);

// The key of the index cipher: RIPEMD-128 of the 4 stored checksum bytes followed by 95 36 00 00.
void indexCipherKey(const uint8_t checksum[4], uint8_t key[16]);
// Deciphers / enciphers an index block in place: the first 8 bytes stay in clear.
void decryptIndexBlock(uint8_t* block, size_t size);
void encryptIndexBlock(uint8_t* block, size_t size);
void fastDecrypt(uint8_t* data, size_t size, const uint8_t key[16]);
void fastEncrypt(uint8_t* data, size_t size, const uint8_t key[16]);

inline uint32_t readBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t readBE64(const uint8_t* p) {
    return uint64_t(readBE32(p)) << 32 | readBE32(p + 4);
}
inline uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

} // namespace lumi::mdx
