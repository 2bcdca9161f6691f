// SPDX-License-Identifier: GPL-3.0-or-later
#include "MdxWriter.h"

#include "mdx/KeyFolding.h"
#include "mdx/TextCodec.h"

#include <QSaveFile>

#include <zlib.h>

#include <algorithm>

namespace lumi::mdx {
namespace {

// Builds a dictionary or resource pack in memory as a header, a key section and a record section.
// write() sorts and encodes the entries, cuts them into blocks and hands these to assemble(),
// which adds the indexes, sizes and checksums; writeBlocks() enters at assemble() with blocks made
// by the caller, for which keyBlockData() and repeatedZlibBlock() supply contents. Section numbers
// are big-endian, eight bytes wide from version 2.0 and four before. Key order, record offsets and
// block order must agree, since the indexes hold sizes rather than positions.
void appendNumber(QByteArray& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i)
        out += char(uint8_t(v >> (8 * i)));
}

void appendBE32(QByteArray& out, uint32_t v) {
    appendNumber(out, v, 4);
}

QString escapeAttribute(const QString& v) {
    QString out = v;
    // The ampersand goes first, or those of the other replacements would be escaped a second time.
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    out.replace(u'"', QLatin1String("&quot;"));
    return out;
}

// Cuts items into groups whose plain size stays within blockSize (one item at least).
std::vector<std::pair<int, int>> splitBlocks(const QList<QByteArray>& items, int blockSize) {
    std::vector<std::pair<int, int>> groups;
    int start = 0;
    qsizetype size = 0;
    for (int i = 0; i < items.size(); ++i) {
        // With a limit of 10, sizes 4, 5 and 3 give the groups [0, 2) and [2, 3). The test on
        // start lets an item above the limit through as a block of its own instead of closing an
        // empty group.
        if (i > start && size + items[i].size() > blockSize) {
            groups.emplace_back(start, i);
            start = i;
            size = 0;
        }
        size += items[i].size();
    }
    if (start < items.size()) groups.emplace_back(start, int(items.size()));
    return groups;
}

} // namespace

QByteArray MdxWriter::write(QList<MdxWriterEntry> entries, const MdxWriterOptions& options, MdxLayout* layout,
                            QString* error) {
    auto fail = [error](const QString& why) {
        // Failure is an empty array, which a finished pack cannot be because it has at least a
        // header.
        if (error) *error = why;
        return QByteArray();
    };
    // Resource packs use UTF-16 keys whatever encoding the options name.
    std::optional<TextCodec> codec = options.mdd ? TextCodec::utf16() : TextCodec::forName(options.encoding);
    if (!codec) return fail(QStringLiteral("unsupported encoding %1").arg(options.encoding));
    // Text that is not a number converts to 0 and so selects the older layout.
    const bool v2 = options.version.toDouble() >= 2.0;
    const int width = v2 ? 8 : 4;
    const int unit = codec->unitSize();
    const QByteArray nul(unit, '\0');

    if (options.sortKeys) {
        // Only "yes", in any case, switches these two options on; an empty value counts as no.
        const KeyFolding folding(options.keyCaseSensitive.compare("yes", Qt::CaseInsensitive) == 0,
                                 options.stripKey.compare("yes", Qt::CaseInsensitive) == 0, options.mdd);
        std::vector<std::pair<std::string, int>> order;
        for (int i = 0; i < entries.size(); ++i)
            order.emplace_back(folding.fold(entries[i].key), i);
        // Stability keeps entries whose keys fold alike in the order the caller gave them. Offsets
        // are handed out after this sort, so they follow the sorted order.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<MdxWriterEntry> sorted;
        sorted.reserve(entries.size());
        // Each index occurs once in the order, so no entry is moved from twice.
        for (const auto& o : order)
            sorted.append(std::move(entries[o.second]));
        entries = std::move(sorted);
    }

    // Records and their offsets in the concatenated record blocks.
    QList<QByteArray> records;
    QList<QByteArray> keyItems;
    QList<QByteArray> keyTexts;
    records.reserve(entries.size());
    uint64_t offset = 0;
    for (const MdxWriterEntry& e : entries) {
        // Text records end in a terminator of one code unit, which counts towards the next offset:
        // with one-byte units, a 10-byte text puts the second record at 11. Resource data is
        // stored as it is.
        QByteArray record = options.mdd ? e.data : codec->encode(e.text) + nul;
        const QByteArray key = codec->encode(e.key);
        // An encoding that yields nothing for a key with text means failure; a key that was empty
        // from the start is let through.
        if (key.isEmpty() && !e.key.isEmpty())
            return fail(QStringLiteral("the key \"%1\" cannot be encoded").arg(e.key));
        // The key-block index stores key lengths in one byte before version 2.0 and in two bytes
        // after, counted in code units. A longer key would have its length cut off there.
        if (!v2 && key.size() / unit > 255)
            return fail(QStringLiteral("the key \"%1\" is too long for 1.2").arg(e.key));
        if (key.size() / unit > 0xFFFF) return fail(QStringLiteral("the key \"%1\" is too long").arg(e.key));
        QByteArray item;
        // The offset counts plain bytes over all records together, regardless of where block
        // borders will fall.
        appendNumber(item, offset, width);
        item += key;
        item += nul;
        keyItems.append(item);
        keyTexts.append(key);
        offset += uint64_t(record.size());
        records.append(std::move(record));
    }

    // Key blocks and record blocks.
    QList<MdxRawBlock> keyBlocks, recordBlocks;
    // The limit applies to whole key items, so the offset and terminator count as well as the
    // text.
    for (const auto& [first, last] : splitBlocks(keyItems, options.blockSize)) {
        QByteArray plain;
        for (int i = first; i < last; ++i)
            plain += keyItems[i];
        // The first and last keys travel as strings and are encoded again by assemble(), the same
        // way as for blocks supplied by a caller.
        keyBlocks.append({encodeBlock(plain, options.compression), uint64_t(plain.size()),
                          uint64_t(last - first),
                          codec->decode(keyTexts[first].constData(), keyTexts[first].size()),
                          codec->decode(keyTexts[last - 1].constData(), keyTexts[last - 1].size())});
    }
    // Cuts fall between records, so a record never spans two blocks, and one larger than the limit
    // gets its own.
    for (const auto& [first, last] : splitBlocks(records, options.blockSize)) {
        QByteArray plain;
        for (int i = first; i < last; ++i)
            plain += records[i];
        recordBlocks.append({encodeBlock(plain, options.compression), uint64_t(plain.size()), 0, {}, {}});
    }
    return assemble(keyBlocks, recordBlocks, options, uint64_t(entries.size()), layout);
}

QByteArray MdxWriter::writeBlocks(const QList<MdxRawBlock>& keyBlocks, const QList<MdxRawBlock>& recordBlocks,
                                  const MdxWriterOptions& options, int64_t entryCount) {
    // A negative entryCount means the sum over the key blocks. Any other value is written as
    // given, even if it disagrees with that sum.
    uint64_t entries = 0;
    for (const MdxRawBlock& b : keyBlocks)
        entries += b.entries;
    return assemble(keyBlocks, recordBlocks, options, entryCount < 0 ? entries : uint64_t(entryCount),
                    nullptr);
}

// Returns the plain bytes of one key block, with the ids used as record offsets and the keys in
// the order given. The caller still has to encode the block. An unsupported encoding gives an
// empty array, just as an empty list does.
QByteArray MdxWriter::keyBlockData(const QList<QPair<QString, uint64_t>>& keys,
                                   const MdxWriterOptions& options) {
    std::optional<TextCodec> codec = options.mdd ? TextCodec::utf16() : TextCodec::forName(options.encoding);
    if (!codec) return {};
    const int width = options.version.toDouble() >= 2.0 ? 8 : 4;
    const QByteArray nul(codec->unitSize(), '\0');
    QByteArray plain;
    for (const auto& [key, id] : keys) {
        appendNumber(plain, id, width);
        plain += codec->encode(key);
        plain += nul;
    }
    return plain;
}

QByteArray MdxWriter::repeatedZlibBlock(const QByteArray& head, const QByteArray& pattern,
                                        uint64_t plainSize) {
    // Raw deflate, fully flushed after the head and after one chunk of whole patterns: the chunk's
    // output refers to nothing before it, so repeating its bytes repeats the chunk. The zlib header,
    // the trailer and the Adler-32 (combined per chunk) are written here.
    QByteArray chunk;
    if (!pattern.isEmpty())
        while (chunk.size() < (1 << 20))
            chunk += pattern;
    z_stream zs{};
    // Negative window bits select raw deflate without header or trailer, which leaves both to this
    // method.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray buffer(1 << 16, '\0');
    auto compress = [&](const char* data, uint64_t size, int flush) {
        QByteArray out;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = uInt(size);
        // A full buffer may mean that more output is waiting, so the loop ends only when deflate
        // leaves room in it.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
        return out;
    };
    QByteArray payload("\x78\xDA", 2);
    // A head longer than plainSize is cut to it, which keeps the subtraction below from wrapping
    // round.
    const uint64_t headSize = std::min<uint64_t>(uint64_t(head.size()), plainSize);
    uint64_t left = plainSize - headSize;
    if (chunk.isEmpty()) left = 0;
    uLong checksum =
        adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.constData()), uInt(headSize));
    payload += compress(head.constData(), headSize, Z_FULL_FLUSH);
    // With a 100-byte head, a 1 KiB pattern and a plain size of 3 MiB + 100, three whole chunks
    // are left and the tail is 0.
    const uint64_t whole = left / uint64_t(chunk.size());
    if (whole > 0) {
        const QByteArray once = compress(chunk.constData(), uint64_t(chunk.size()), Z_FULL_FLUSH);
        const uLong chunkSum = adler32(adler32(0L, Z_NULL, 0),
                                       reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
        for (uint64_t i = 0; i < whole; ++i) {
            payload += once;
            // Combining sums needs only the chunk's checksum and length, so the chunk is read once
            // however often it repeats.
            checksum = adler32_combine(checksum, chunkSum, z_off_t(chunk.size()));
        }
    }
    const uint64_t tail = left - whole * uint64_t(chunk.size());
    checksum = adler32(checksum, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(tail));
    // This call is needed even for an empty tail, because Z_FINISH writes the final deflate block.
    // The full flush before it keeps the tail from referring to earlier data.
    payload += compress(chunk.constData(), tail, Z_FINISH);
    deflateEnd(&zs);
    QByteArray out(8, '\0');
    out[0] = char(uint32_t(Compression::Zlib));
    for (int i = 0; i < 4; ++i) {
        // The same big-endian checksum goes into the block prefix and, as the zlib trailer, after
        // the payload.
        out[4 + i] = char(uint32_t(checksum) >> (24 - 8 * i));
        payload += char(uint32_t(checksum) >> (24 - 8 * i));
    }
    return out + payload;
}

QByteArray MdxWriter::assemble(const QList<MdxRawBlock>& keyBlockList,
                               const QList<MdxRawBlock>& recordBlockList, const MdxWriterOptions& options,
                               uint64_t entryCount, MdxLayout* layout) {
    std::optional<TextCodec> codec = options.mdd ? TextCodec::utf16() : TextCodec::forName(options.encoding);
    if (!codec) return {};
    const bool v2 = options.version.toDouble() >= 2.0;
    const int width = v2 ? 8 : 4;
    const int unit = codec->unitSize();
    const QByteArray nul(unit, '\0');

    // The key-block index.
    QByteArray keyIndex, keyBlocks;
    for (const MdxRawBlock& block : keyBlockList) {
        appendNumber(keyIndex, block.entries, width);
        for (const QString& text : {block.firstKey, block.lastKey}) {
            const QByteArray k = codec->encode(text);
            // Lengths count code units without the terminator, so a UTF-16 key of 6 bytes is
            // written as 3. In the two-byte form, 300 units become 01 2C.
            const int units = int(k.size() / unit);
            if (v2) {
                keyIndex += char(units >> 8);
                keyIndex += char(units & 0xFF);
            } else
                keyIndex += char(units);
            keyIndex += k;
            if (v2) keyIndex += nul;
        }
        // The stored size leads to the next block and the plain size tells how much it expands to.
        // The index must therefore list blocks in the order in which they are joined.
        appendNumber(keyIndex, uint64_t(block.stored.size()), width);
        appendNumber(keyIndex, block.plainSize, width);
        keyBlocks += block.stored;
    }
    QByteArray storedIndex = keyIndex;
    // Only the newer layout compresses the index, and encryption works on the compressed block in
    // place, so the size written below still holds. Older versions store the index plain and
    // ignore the encryption bit.
    if (v2) {
        storedIndex = encodeBlock(keyIndex, options.compression);
        if (options.encrypted & 2)
            encryptIndexBlock(reinterpret_cast<uint8_t*>(storedIndex.data()), size_t(storedIndex.size()));
    }

    QByteArray keySection;
    appendNumber(keySection, uint64_t(keyBlockList.size()), width);
    appendNumber(keySection, entryCount, width);
    if (v2) appendNumber(keySection, uint64_t(keyIndex.size()), width);
    appendNumber(keySection, uint64_t(storedIndex.size()), width);
    appendNumber(keySection, uint64_t(keyBlocks.size()), width);
    // The checksum covers the five numbers before it, 40 bytes, which makes the preamble 44 bytes.
    // The older layout has four 4-byte numbers and no checksum, 16 bytes in all.
    if (v2) appendBE32(keySection, adler32Of(keySection.constData(), size_t(keySection.size())));
    const qsizetype preambleSize = keySection.size();
    keySection += storedIndex;
    keySection += keyBlocks;

    // Record section.
    QByteArray recordIndex, recordBlocks;
    for (const MdxRawBlock& block : recordBlockList) {
        appendNumber(recordIndex, uint64_t(block.stored.size()), width);
        appendNumber(recordIndex, block.plainSize, width);
        recordBlocks += block.stored;
    }
    QByteArray recordSection;
    appendNumber(recordSection, uint64_t(recordBlockList.size()), width);
    // This is the same count as in the key section, not the number of record blocks.
    appendNumber(recordSection, entryCount, width);
    appendNumber(recordSection, uint64_t(recordIndex.size()), width);
    appendNumber(recordSection, uint64_t(recordBlocks.size()), width);
    const qsizetype recordPreamble = recordSection.size();
    recordSection += recordIndex;
    recordSection += recordBlocks;

    // Header.
    QList<QPair<QString, QString>> attributes;
    attributes.append({"GeneratedByEngineVersion", options.version});
    attributes.append({"RequiredEngineVersion", options.version});
    attributes.append({"Encrypted", QString::number(options.encrypted)});
    if (!options.mdd) attributes.append({"Encoding", options.encoding});
    attributes.append({"Format", options.mdd ? QString() : options.format});
    attributes.append({"CreationDate", QStringLiteral("2024-1-1")});
    attributes.append({QStringLiteral("Compact"), QStringLiteral("No")});
    attributes.append({QStringLiteral("Compat"), QStringLiteral("No")});
    // Left empty, these two options are omitted altogether instead of being written as empty
    // attributes.
    if (!options.keyCaseSensitive.isEmpty())
        attributes.append({"KeyCaseSensitive", options.keyCaseSensitive});
    if (!options.stripKey.isEmpty()) attributes.append({"StripKey", options.stripKey});
    attributes.append({"Description", options.description});
    attributes.append({"Title", options.title});
    if (!options.mdd) attributes.append({"StyleSheet", options.styleSheet});
    attributes += options.extraAttributes;
    QString header = options.mdd ? QStringLiteral("<Library_Data") : QStringLiteral("<Dictionary");
    // Passing both values to one arg() call keeps a "%1" or "%2" inside a value from being taken
    // for a placeholder.
    for (const auto& [name, value] : attributes)
        header += QStringLiteral(" %1=\"%2\"").arg(name, escapeAttribute(value));
    header += QStringLiteral("/>\r\n");
    // The closing null is part of the header text, so both the length and the checksum below
    // include it.
    header += QChar(0);
    const QByteArray headerBytes(reinterpret_cast<const char*>(header.utf16()), header.size() * 2);

    QByteArray out;
    appendBE32(out, uint32_t(headerBytes.size()));
    out += headerBytes;
    const uint32_t headerSum = adler32Of(headerBytes.constData(), size_t(headerBytes.size()));
    // The header's checksum goes out low byte first, unlike the length before it and the checksum
    // of the key preamble.
    for (int i = 0; i < 4; ++i)
        out += char(uint8_t(headerSum >> (8 * i)));
    // The offsets count from the start of the pack and build on one another, so they must follow
    // the order in which the parts are joined.
    if (layout) {
        layout->headerChecksum = uint64_t(out.size() - 4);
        layout->keySection = uint64_t(out.size());
        layout->keyIndex = layout->keySection + uint64_t(preambleSize);
        layout->keyBlocks = layout->keyIndex + uint64_t(storedIndex.size());
        layout->recordSection = layout->keySection + uint64_t(keySection.size());
        layout->recordIndex = layout->recordSection + uint64_t(recordPreamble);
        layout->recordBlocks = layout->recordIndex + uint64_t(recordIndex.size());
    }
    out += keySection;
    out += recordSection;
    return out;
}

bool MdxWriter::writeFile(const QString& path, QList<MdxWriterEntry> entries, const MdxWriterOptions& options,
                          QString* error) {
    const QByteArray bytes = write(std::move(entries), options, nullptr, error);
    if (bytes.isEmpty()) return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an existing pack as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace lumi::mdx
