// SPDX-License-Identifier: GPL-3.0-or-later
#include "MdxWriter.h"

#include "mdx/KeyFolding.h"
#include "mdx/TextCodec.h"

#include <QSaveFile>

#include <algorithm>

namespace lumi::mdx {
namespace {

void appendNumber(QByteArray& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i)
        out += char(uint8_t(v >> (8 * i)));
}

void appendBE32(QByteArray& out, uint32_t v) {
    appendNumber(out, v, 4);
}

QString escapeAttribute(const QString& v) {
    QString out = v;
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
        if (error) *error = why;
        return QByteArray();
    };
    std::optional<TextCodec> codec = options.mdd ? TextCodec::utf16() : TextCodec::forName(options.encoding);
    if (!codec) return fail(QStringLiteral("unsupported encoding %1").arg(options.encoding));
    const bool v2 = options.version.toDouble() >= 2.0;
    const int width = v2 ? 8 : 4;
    const int unit = codec->unitSize();
    const QByteArray nul(unit, '\0');

    if (options.sortKeys) {
        const KeyFolding folding(options.keyCaseSensitive.compare("yes", Qt::CaseInsensitive) == 0,
                                 options.stripKey.compare("yes", Qt::CaseInsensitive) == 0, options.mdd);
        std::vector<std::pair<std::string, int>> order;
        for (int i = 0; i < entries.size(); ++i)
            order.emplace_back(folding.fold(entries[i].key), i);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<MdxWriterEntry> sorted;
        sorted.reserve(entries.size());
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
        QByteArray record = options.mdd ? e.data : codec->encode(e.text) + nul;
        const QByteArray key = codec->encode(e.key);
        if (key.isEmpty() && !e.key.isEmpty())
            return fail(QStringLiteral("the key \"%1\" cannot be encoded").arg(e.key));
        if (!v2 && key.size() / unit > 255)
            return fail(QStringLiteral("the key \"%1\" is too long for 1.2").arg(e.key));
        if (key.size() / unit > 0xFFFF) return fail(QStringLiteral("the key \"%1\" is too long").arg(e.key));
        QByteArray item;
        appendNumber(item, offset, width);
        item += key;
        item += nul;
        keyItems.append(item);
        keyTexts.append(key);
        offset += uint64_t(record.size());
        records.append(std::move(record));
    }

    // Key blocks and the key-block index.
    QByteArray keyIndex, keyBlocks;
    const auto keyGroups = splitBlocks(keyItems, options.blockSize);
    for (const auto& [first, last] : keyGroups) {
        QByteArray plain;
        for (int i = first; i < last; ++i)
            plain += keyItems[i];
        const QByteArray block = encodeBlock(plain, options.compression);
        appendNumber(keyIndex, uint64_t(last - first), width);
        for (const QByteArray& k : {keyTexts[first], keyTexts[last - 1]}) {
            const int units = int(k.size() / unit);
            if (v2) {
                keyIndex += char(units >> 8);
                keyIndex += char(units & 0xFF);
            } else
                keyIndex += char(units);
            keyIndex += k;
            if (v2) keyIndex += nul;
        }
        appendNumber(keyIndex, uint64_t(block.size()), width);
        appendNumber(keyIndex, uint64_t(plain.size()), width);
        keyBlocks += block;
    }
    QByteArray storedIndex = keyIndex;
    if (v2) {
        storedIndex = encodeBlock(keyIndex, options.compression);
        if (options.encrypted & 2)
            encryptIndexBlock(reinterpret_cast<uint8_t*>(storedIndex.data()), size_t(storedIndex.size()));
    }

    QByteArray keySection;
    appendNumber(keySection, uint64_t(keyGroups.size()), width);
    appendNumber(keySection, uint64_t(entries.size()), width);
    if (v2) appendNumber(keySection, uint64_t(keyIndex.size()), width);
    appendNumber(keySection, uint64_t(storedIndex.size()), width);
    appendNumber(keySection, uint64_t(keyBlocks.size()), width);
    if (v2) appendBE32(keySection, adler32Of(keySection.constData(), size_t(keySection.size())));
    const qsizetype preambleSize = keySection.size();
    keySection += storedIndex;
    keySection += keyBlocks;

    // Record section.
    QByteArray recordIndex, recordBlocks;
    const auto recordGroups = splitBlocks(records, options.blockSize);
    for (const auto& [first, last] : recordGroups) {
        QByteArray plain;
        for (int i = first; i < last; ++i)
            plain += records[i];
        const QByteArray block = encodeBlock(plain, options.compression);
        appendNumber(recordIndex, uint64_t(block.size()), width);
        appendNumber(recordIndex, uint64_t(plain.size()), width);
        recordBlocks += block;
    }
    QByteArray recordSection;
    appendNumber(recordSection, uint64_t(recordGroups.size()), width);
    appendNumber(recordSection, uint64_t(entries.size()), width);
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
    if (!options.keyCaseSensitive.isEmpty())
        attributes.append({"KeyCaseSensitive", options.keyCaseSensitive});
    if (!options.stripKey.isEmpty()) attributes.append({"StripKey", options.stripKey});
    attributes.append({"Description", options.description});
    attributes.append({"Title", options.title});
    if (!options.mdd) attributes.append({"StyleSheet", options.styleSheet});
    attributes += options.extraAttributes;
    QString header = options.mdd ? QStringLiteral("<Library_Data") : QStringLiteral("<Dictionary");
    for (const auto& [name, value] : attributes)
        header += QStringLiteral(" %1=\"%2\"").arg(name, escapeAttribute(value));
    header += QStringLiteral("/>\r\n");
    header += QChar(0);
    const QByteArray headerBytes(reinterpret_cast<const char*>(header.utf16()), header.size() * 2);

    QByteArray out;
    appendBE32(out, uint32_t(headerBytes.size()));
    out += headerBytes;
    const uint32_t headerSum = adler32Of(headerBytes.constData(), size_t(headerBytes.size()));
    for (int i = 0; i < 4; ++i)
        out += char(uint8_t(headerSum >> (8 * i)));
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace lumi::mdx
