// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/Ripemd128.h"

#include <cstring>

namespace lumi::mdx {
namespace {

// Hashes a whole buffer in one call. ripemd128 feeds every full 64-byte block to compress, pads
// the remainder into one or two more blocks and writes the four state words out as little-endian
// bytes. compress runs two separate lines of 64 steps over the same block, with word order, shifts
// and constants taken from the tables, and then mixes both into the state. The state lives in the
// calling function, so concurrent calls share nothing that changes.
inline uint32_t rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t f(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    default:
        return (x & z) | (y & ~z);
    }
}

constexpr int kLeftOrder[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,
                                7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,
                                3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,
                                1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
constexpr int kRightOrder[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                                 6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                                 15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                                 8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
// Both shift tables stay between 5 and 15. rol relies on this: a count of 0 would shift a 32-bit
// value by 32, which C++ leaves undefined.
constexpr int kLeftShift[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                                7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                                11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                                11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr int kRightShift[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                                 9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                                 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                                 15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t kLeftK[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr uint32_t kRightK[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

void compress(uint32_t h[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    uint32_t a2 = h[0], b2 = h[1], c2 = h[2], d2 = h[3];
    for (int j = 0; j < 64; ++j) {
        const int round = j / 16;
        uint32_t t = rol(a + f(round, b, c, d) + x[kLeftOrder[j]] + kLeftK[round], kLeftShift[j]);
        a = d;
        d = c;
        c = b;
        b = t;
        // The right line uses the same four functions in reverse: steps 0 to 15 take f(3), steps
        // 48 to 63 take f(0).
        t = rol(a2 + f(3 - round, b2, c2, d2) + x[kRightOrder[j]] + kRightK[round], kRightShift[j]);
        a2 = d2;
        d2 = c2;
        c2 = b2;
        b2 = t;
    }
    // The new h[0] waits in t because the old h[0] is still needed for h[3].
    const uint32_t t = h[1] + c + d2;
    h[1] = h[2] + d + a2;
    h[2] = h[3] + a + b2;
    h[3] = h[0] + b + c2;
    h[0] = t;
}

} // namespace

Digest128 ripemd128(const void* data, size_t size) {
    uint32_t h[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left >= 64) {
        compress(h, p);
        p += 64;
        left -= 64;
    }
    uint8_t tail[128] = {};
    std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The 0x80 byte and the 8-byte bit count must fit behind the remainder: 55 bytes left give 55
    // + 1 + 8 = 64, one block, while 56 need two.
    const size_t tailSize = left < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 8 + i] = uint8_t(bits >> (8 * i));
    compress(h, tail);
    if (tailSize == 128) compress(h, tail + 64);
    Digest128 out{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = uint8_t(h[i] >> (8 * k));
    return out;
}

} // namespace lumi::mdx
