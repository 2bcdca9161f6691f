// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/BlockCodec.h"

#include "mdx/Ripemd128.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstring>
#include <mutex>

namespace lumi::mdx {
namespace {

// Checks, decodes and builds compressed blocks, and ciphers index blocks. decodeBlock() goes
// through checkDeclaredSize(), which goes through checkBlockType(), so the header length, type and
// claimed size are settled before the output is allocated or a library runs. encodeBlock() puts
// the same 8-byte header in front of its payload. The index functions leave that header in clear
// because its checksum bytes are what the key is made from. LZO is started once for the process,
// while zlib keeps one stream for each thread.
bool lzoReady() {
    static const bool ok = lzo_init() == LZO_E_OK;
    return ok;
}

// Splits the type word only to choose the message: 0x12 has method 2 and cipher 1 and is reported
// as encrypted, while 0x05 has cipher 0 and is reported as unsupported.
QString typeProblem(uint32_t type) {
    const uint32_t method = type & 0x0F;
    const uint32_t cipher = (type >> 4) & 0x0F;
    if (cipher != 0 && method <= 2 && (type >> 8) == 0)
        return QStringLiteral("encrypted blocks are not supported (block type 0x%1)").arg(type, 0, 16);
    return QStringLiteral("unsupported block type %1").arg(type);
}

// One inflate stream per thread, reset between blocks instead of set up for each one.
z_stream* threadInflater() {
    struct Inflater {
        z_stream zs{};
        bool ready = false;
        Inflater() { ready = inflateInit(&zs) == Z_OK; }
        ~Inflater() {
            if (ready) inflateEnd(&zs);
        }
    };
    // No two threads share a stream, so inflating needs no lock; inflateEnd() runs as the thread
    // ends.
    thread_local Inflater inflater;
    return inflater.ready ? &inflater.zs : nullptr;
}

} // namespace

uint32_t adler32Of(const void* data, size_t size) {
    uLong a = adler32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so larger data is
        // summed in pieces of at most 1 GiB, each going on from the sum so far.
        const uInt chunk = size > (1u << 30) ? (1u << 30) : uInt(size);
        a = adler32(a, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return uint32_t(a);
}

QString checkBlockType(const uint8_t* block, uint64_t size) {
    if (size < 8) return QStringLiteral("a block is shorter than its 8-byte header");
    const uint32_t type = readLE32(block);
    if (type > 2) return typeProblem(type);
    return {};
}

QString checkDeclaredSize(const uint8_t* block, uint64_t size, uint64_t plainSize) {
    if (QString problem = checkBlockType(block, size); !problem.isEmpty()) return problem;
    // decodeBlock() relies on this bound as well: its casts of the plain size to qsizetype and
    // uInt lose nothing up to 256 MiB.
    if (plainSize > kMaxBlockSize)
        return QStringLiteral("a block claims %1 bytes, more than we accept").arg(plainSize);
    const uint64_t payload = size - 8;
    uint64_t most = payload;
    switch (Compression(readLE32(block))) {
    case Compression::None:
        if (payload != plainSize) return QStringLiteral("a stored block has the wrong size");
        return {};
    case Compression::Lzo:
        // The 64 spare bytes give very short payloads some room: 10 bytes of LZO data may claim up
        // to 10 * 256 + 64 = 2624 bytes.
        most = payload * kMaxLzoRatio + 64;
        break;
    case Compression::Zlib:
        most = payload * kMaxZlibRatio + 64;
        break;
    }
    if (plainSize > most)
        return QStringLiteral("a block of %1 bytes claims %2 bytes, more than its compression can hold")
            .arg(size)
            .arg(plainSize);
    return {};
}

QString decodeBlock(const uint8_t* block, uint64_t size, uint64_t expectedSize, QByteArray& out) {
    if (QString problem = checkDeclaredSize(block, size, expectedSize); !problem.isEmpty()) return problem;
    const auto type = Compression(readLE32(block));
    const uint32_t checksum = readBE32(block + 4);
    const uint8_t* payload = block + 8;
    const uint64_t payloadSize = size - 8;
    // From here on out is overwritten, so its content counts only when the returned text is empty;
    // a refusal above leaves it untouched.
    out.resize(qsizetype(expectedSize));
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    switch (type) {
    case Compression::None:
        if (payloadSize != expectedSize) return QStringLiteral("a stored block has the wrong size");
        if (expectedSize) std::memcpy(dst, payload, expectedSize);
        break;
    case Compression::Lzo: {
        if (!lzoReady()) return QStringLiteral("the LZO library failed to start");
        // Goes in as the room in dst and comes back as the number of bytes written.
        lzo_uint produced = lzo_uint(expectedSize);
        const int rc = lzo1x_decompress_safe(payload, lzo_uint(payloadSize), dst, &produced, nullptr);
        if (rc != LZO_E_OK || produced != expectedSize)
            return QStringLiteral("LZO data is corrupt (code %1)").arg(rc);
        break;
    }
    case Compression::Zlib: {
        z_stream* zs = threadInflater();
        if (!zs) return QStringLiteral("zlib failed to start");
        zs->next_in = const_cast<Bytef*>(payload);
        zs->avail_in = uInt(std::min<uint64_t>(payloadSize, 0xFFFFFFFFu));
        zs->next_out = dst;
        zs->avail_out = uInt(expectedSize);
        const int rc = inflate(zs, Z_FINISH);
        const uint64_t produced = zs->total_out;
        // zlib sums the output as it inflates and checks it against the stream's own trailer: the
        // block's checksum is compared with that sum, not with a second pass over the data.
        const uint32_t sum = uint32_t(zs->adler);
        // The reset overwrites total_out and adler, so both are read before it. It comes ahead of
        // the checks so that a refused block also leaves the stream ready for the thread's next
        // one.
        inflateReset(zs);
        // With avail_out at the declared size, a stream that holds more stops there and is refused.
        if (rc != Z_STREAM_END || produced != expectedSize)
            return QStringLiteral("zlib data is corrupt or has the wrong size");
        if (sum != checksum) return QStringLiteral("a block fails its Adler-32 check");
        return {};
    }
    }
    // Only stored and LZO blocks get here; the zlib case has returned with its own comparison.
    if (adler32Of(dst, expectedSize) != checksum) return QStringLiteral("a block fails its Adler-32 check");
    return {};
}

QByteArray encodeBlock(const QByteArray& plain, Compression compression) {
    QByteArray out(8, '\0');
    const uint32_t type = uint32_t(compression);
    const uint32_t checksum = adler32Of(plain.constData(), size_t(plain.size()));
    // The type goes out low byte first and the checksum high byte first, as readLE32() and
    // readBE32() expect: zlib gives 02 00 00 00.
    for (int i = 0; i < 4; ++i)
        out[i] = char(type >> (8 * i));
    for (int i = 0; i < 4; ++i)
        out[4 + i] = char(checksum >> (24 - 8 * i));
    switch (compression) {
    case Compression::None:
        out += plain;
        break;
    case Compression::Lzo: {
        lzoReady();
        QByteArray work(LZO1X_1_MEM_COMPRESS, '\0');
        QByteArray packed(plain.size() + plain.size() / 16 + 64 + 3, '\0');
        lzo_uint packedSize = 0;
        lzo1x_1_compress(reinterpret_cast<const uint8_t*>(plain.constData()), lzo_uint(plain.size()),
                         reinterpret_cast<uint8_t*>(packed.data()), &packedSize, work.data());
        packed.resize(qsizetype(packedSize));
        out += packed;
        break;
    }
    case Compression::Zlib: {
        uLongf bound = compressBound(uLong(plain.size()));
        QByteArray packed(qsizetype(bound), '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &bound,
                  reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()), 6);
        packed.resize(qsizetype(bound));
        out += packed;
        break;
    }
    }
    return out;
}

void indexCipherKey(const uint8_t checksum[4], uint8_t key[16]) {
    const uint8_t seed[8] = {checksum[0], checksum[1], checksum[2], checksum[3], 0x95, 0x36, 0x00, 0x00};
    const Digest128 digest = ripemd128(seed, sizeof seed);
    std::memcpy(key, digest.data(), 16);
}

// Swaps the two halves of each byte, then XORs it with the previous cipher byte, the low 8 bits of
// its position and a key byte. With key[0] = 0x01, a first byte of 0x12 becomes 0x21, then 0x21 ^
// 0x36 ^ 0x00 ^ 0x01 = 0x16.
void fastDecrypt(uint8_t* data, size_t size, const uint8_t key[16]) {
    uint8_t prev = 0x36;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        const uint8_t t = uint8_t((c >> 4) | (c << 4));
        data[i] = uint8_t(t ^ prev ^ uint8_t(i & 0xFF) ^ key[i % 16]);
        // The chain runs on the byte as it was read, kept in c because data[i] now holds plain
        // data.
        prev = c;
    }
}

// Undoes fastDecrypt() by taking its steps backwards, the XOR first and then the swap: 0x16 turns
// back into 0x12 under the same key. Here the chain byte is the output, since that is what the
// decryption reads as its previous byte.
void fastEncrypt(uint8_t* data, size_t size, const uint8_t key[16]) {
    uint8_t prev = 0x36;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t t = uint8_t(data[i] ^ prev ^ uint8_t(i & 0xFF) ^ key[i % 16]);
        const uint8_t c = uint8_t((t >> 4) | (t << 4));
        data[i] = c;
        prev = c;
    }
}

void decryptIndexBlock(uint8_t* block, size_t size) {
    if (size <= 8) return;
    uint8_t key[16];
    indexCipherKey(block + 4, key);
    fastDecrypt(block + 8, size - 8, key);
}

void encryptIndexBlock(uint8_t* block, size_t size) {
    // A block with nothing behind its header stays as it is; the test also keeps size - 8 from
    // wrapping around.
    if (size <= 8) return;
    uint8_t key[16];
    // The checksum must already be in bytes 4 to 7; decryptIndexBlock() derives the same key from
    // them.
    indexCipherKey(block + 4, key);
    fastEncrypt(block + 8, size - 8, key);
}

} // namespace lumi::mdx
