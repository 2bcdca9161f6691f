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

// A block given as it is stored, with what the indexes declare about it: for packs that test how a
// reader meets blocks whose declarations lie or whose data inflates without end.
struct MdxRawBlock {
    QByteArray stored;         // type word, Adler-32, payload
    uint64_t plainSize = 0;    // the inflated size the index declares
    uint64_t entries = 0;      // key blocks: the headwords the index declares
    QString firstKey, lastKey; // key blocks: the keys the index names
};

class MdxWriter {
public:
    // The pack's bytes; empty with *error when an entry cannot be written (a key the encoding cannot
    // hold, a key too long for version 1.2's one-byte lengths).
    static QByteArray write(QList<MdxWriterEntry> entries, const MdxWriterOptions& options,
                            MdxLayout* layout = nullptr, QString* error = nullptr);
    static bool writeFile(const QString& path, QList<MdxWriterEntry> entries, const MdxWriterOptions& options,
                          QString* error = nullptr);

    // A pack around blocks given as stored: the key-block index, the sections and the header are
    // written from their declarations. entryCount < 0 declares the sum of the key blocks' entries
    // in both sections.
    static QByteArray writeBlocks(const QList<MdxRawBlock>& keyBlocks, const QList<MdxRawBlock>& recordBlocks,
                                  const MdxWriterOptions& options, int64_t entryCount = -1);
    // The plain data of a key block: each (key, record id) in the options' encoding and width.
    static QByteArray keyBlockData(const QList<QPair<QString, uint64_t>>& keys,
                                   const MdxWriterOptions& options);
    // A zlib block of head followed by pattern repeated until the data is plainSize bytes long,
    // compressed as it streams so that blocks of hundreds of MiB are written in little memory.
    static QByteArray repeatedZlibBlock(const QByteArray& head, const QByteArray& pattern,
                                        uint64_t plainSize);

private:
    static QByteArray assemble(const QList<MdxRawBlock>& keyBlocks, const QList<MdxRawBlock>& recordBlocks,
                               const MdxWriterOptions& options, uint64_t entryCount, MdxLayout* layout);
};

} // namespace lumi::mdx
