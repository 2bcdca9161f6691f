// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes MDX and MDD packs: versions 1.2 and 2.0, blocks stored, LZO or zlib, the key index
// enciphered (Encrypted 2), text in UTF-8, UTF-16LE, GBK/GB2312 or Big5. Used by the mdxpack tool,
// by the tests (packs made at test time) and by the benchmarks.
#include "mdx/BlockCodec.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace lumi::mdx {

struct MdxWriterEntry {
    QString key;
    QString text;    // the record of an MDX pack
    QByteArray data; // the record of an MDD pack (raw bytes)
};

struct MdxWriterOptions {
    QString version = QStringLiteral("2.0"); // "1.2" writes 4-byte numbers; the value goes into the header
    Compression compression = Compression::Zlib;
    int encrypted = 0;                          // written as is; bit 2 enciphers the v2 key index
    QString encoding = QStringLiteral("UTF-8"); // UTF-8, UTF-16, GBK, GB2312, Big5
    bool mdd = false;
    int blockSize = 65536; // plain bytes per key or record block (at least one entry a block)
    bool sortKeys = true;  // false keeps the given order, to show that readers sort for themselves
    QString title;
    QString description;
    QString styleSheet;
    QString format = QStringLiteral("Html");
    QString keyCaseSensitive = QStringLiteral("No"); // empty leaves the attribute out
    QString stripKey = QStringLiteral("Yes");
    QList<QPair<QString, QString>> extraAttributes;
};

// Where the sections of a written pack start, for tests that damage them.
struct MdxLayout {
    uint64_t headerChecksum = 0;
    uint64_t keySection = 0;
    uint64_t keyIndex = 0;
    uint64_t keyBlocks = 0;
    uint64_t recordSection = 0;
    uint64_t recordIndex = 0;
    uint64_t recordBlocks = 0;
};

class MdxWriter {
public:
    // The pack's bytes; empty with *error when an entry cannot be written (a key the encoding cannot
    // hold, a key too long for version 1.2's one-byte lengths).
    static QByteArray write(QList<MdxWriterEntry> entries, const MdxWriterOptions& options,
                            MdxLayout* layout = nullptr, QString* error = nullptr);
    static bool writeFile(const QString& path, QList<MdxWriterEntry> entries, const MdxWriterOptions& options,
                          QString* error = nullptr);
};

} // namespace lumi::mdx
