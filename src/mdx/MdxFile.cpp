// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/MdxFile.h"

#include "mdx/BlockCodec.h"
#include "mdx/HtmlText.h"
#include "mdx/Parallel.h"

#include "mdx/MdxLog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <numeric>

#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace lumi::mdx {
namespace {

constexpr uint64_t kMaxHeaderSize = 16ull << 20;
constexpr uint64_t kMaxKeyBytes = 0xFFFF;
// Limits on the key section against the bytes it takes in the file, far above real packs (about
// 0.2 headwords and 4 inflated bytes a stored byte): every headword costs the index some 80 bytes,
// so a pack claiming millions of them in a few kilobytes of blocks that inflate to nothing but
// empty keys is refused before anything is inflated.
constexpr uint64_t kMaxHeadwordsPerKeyByte = 1;
constexpr uint64_t kMaxKeyInflation = 32;
// What building the index takes: some 64 bytes a headword and twice the inflated key texts. Real
// packs take 15 to 25 times the bytes their key blocks are stored in; a pack that would take more
// than kMaxKeyMemoryRatio times (beyond a floor for small packs) is refused before anything is
// inflated.
constexpr uint64_t kIndexBytesPerHeadword = 64;
constexpr uint64_t kMaxKeyMemoryRatio = 32;
constexpr uint64_t kKeyMemoryFloor = 64ull << 20;
const QString kTitlePlaceholder = QStringLiteral("Title (No HTML code allowed)");

uint64_t prefixOf(const char* s, size_t n) {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i)
        p = (p << 8) | (i < n ? uint8_t(s[i]) : 0);
    return p;
}

int compareBytes(const char* a, size_t an, const char* b, size_t bn) {
    const int c = std::memcmp(a, b, std::min(an, bn));
    if (c != 0) return c;
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

// Building an index frees some hundred bytes a headword at its end, much of it on the threads
// that inflated the key blocks: the C library keeps such memory for later allocations unless it
// is told to hand it back.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool yes(const QString& v) {
    return v.trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

int encryptedFlags(const QString& value) {
    const QString v = value.trimmed();
    if (v.isEmpty() || v.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0) return 0;
    if (v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) return 1;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : -1;
}

} // namespace

std::shared_ptr<MdxFile> MdxFile::open(const QString& path, QString* error) {
    std::shared_ptr<MdxFile> file(new MdxFile);
    file->mPath = path;
    const QString problem = file->load();
    if (!problem.isEmpty()) {
        if (error) *error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), problem);
        return nullptr;
    }
    return file;
}

MdxFile::~MdxFile() {
    if (mData) mFile.unmap(const_cast<uint8_t*>(mData));
}

QString MdxFile::key(size_t i) const {
    const std::string_view k = keyUtf8(i);
    return QString::fromUtf8(k.data(), qsizetype(k.size()));
}

QString MdxFile::load() {
    mFile.setFileName(mPath);
    if (!mFile.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be opened (%1)").arg(mFile.errorString());
    mSize = uint64_t(mFile.size());
    if (mSize < 8) return QStringLiteral("the file is too short to be an MDX or MDD pack");
    mData = mFile.map(0, qint64(mSize));
    if (!mData) return QStringLiteral("cannot be mapped (%1)").arg(mFile.errorString());
    // The checks below read a few bytes of every block: page by page, not the whole file around
    // them.
    madvise(const_cast<uint8_t*>(mData), size_t(mSize), MADV_RANDOM);
    const QString problem = readLayout();
    // The pages the checks and the indexing read are given back (the mapping is shared and read
    // only: nothing is lost, they stay in the page cache); a look-up maps the few it reads again.
    madvise(const_cast<uint8_t*>(mData), size_t(mSize), MADV_DONTNEED);
    madvise(const_cast<uint8_t*>(mData), size_t(mSize), MADV_NORMAL);
    return problem;
}

QString MdxFile::readLayout() {
    uint64_t pos = 0;
    if (QString e = readHeader(pos); !e.isEmpty()) return e;
    std::vector<KeyBlock> keyBlocks;
    uint64_t entryCount = 0;
    if (QString e = readKeySection(pos, keyBlocks, entryCount); !e.isEmpty()) return e;
    // pos now is the start of the key blocks; the record section follows them.
    uint64_t keyBlocksLen = 0;
    for (const auto& b : keyBlocks)
        keyBlocksLen += b.compSize;
    uint64_t recordIndexEnd = 0;
    if (QString e = readRecordSection(pos + keyBlocksLen, entryCount, &recordIndexEnd); !e.isEmpty())
        return e;
    const PackIdentity id = identity(pos, recordIndexEnd, entryCount);
    QString why;
    if (auto index = PackIndexFile::open(mPath, id, &why)) {
        mIndexFile = std::move(index);
        mIx = mIndexFile->view();
        mIndexFromCache = true;
        return {};
    }
    // The key blocks are read whole, in order.
    madvise(const_cast<uint8_t*>(mData), size_t(mSize), MADV_NORMAL);
    if (QString e = buildIndex(keyBlocks, pos, entryCount); !e.isEmpty()) return e;
    qCDebug(lcMdx).noquote() << QFileInfo(mPath).fileName() << "indexed anew:" << why;
    useIndexFile(id);
    return {};
}

PackIdentity MdxFile::identity(uint64_t keySectionEnd, uint64_t recordIndexEnd, uint64_t entryCount) const {
    PackIdentity id;
    id.size = mSize;
    struct stat st {};
    if (fstat(mFile.handle(), &st) == 0)
        id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    // The header, the key section up to its blocks, and the record section up to its blocks.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(mData), qsizetype(keySectionEnd)));
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(mData + mRecordSectionStart),
                                  qsizetype(recordIndexEnd - mRecordSectionStart)));
    id.digest = digest.result();
    id.entries = entryCount;
    id.recordTotal = mRecordTotal;
    return id;
}

void MdxFile::useIndexFile(const PackIdentity& identity) {
    // The tables built here are written to the index file, which is then mapped like one written
    // before: the pack keeps only the pages of it that look-ups read, not a copy of the whole
    // index. When it cannot be written, the tables stay in memory.
    const QString file = PackIndexFile::pathFor(mPath);
    QString why;
    if (!PackIndexFile::write(file, identity, mIx, &why)) {
        qCDebug(lcMdx).noquote() << QFileInfo(mPath).fileName() << "index kept in memory only:" << why;
        return;
    }
    auto index = PackIndexFile::open(mPath, identity, &why);
    if (!index) {
        qCDebug(lcMdx).noquote() << QFileInfo(mPath).fileName() << "index kept in memory only:" << why;
        return;
    }
    mIndexFile = std::move(index);
    mIx = mIndexFile->view();
    std::vector<Entry>().swap(mEntries);
    std::vector<uint32_t>().swap(mByRecord);
    std::string().swap(mFolded);
    releaseFreedMemory();
}

QString MdxFile::readHeader(uint64_t& pos) {
    const uint64_t len = readBE32(mData);
    if (len > kMaxHeaderSize) return QStringLiteral("the header is larger than we accept");
    if (len + 8 > mSize) return QStringLiteral("the header runs past the end of the file");
    const uint8_t* h = mData + 4;
    if (adler32Of(h, len) != readLE32(h + len)) return QStringLiteral("the header fails its Adler-32 check");
    QString text;
    if (len >= 2 && len % 2 == 0 && h[1] == 0) {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(h), qsizetype(len / 2));
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(h), qsizetype(len));
    }
    while (text.endsWith(QChar(0)))
        text.chop(1);
    const QString head = text.trimmed();
    if (head.startsWith(QLatin1String("<Dictionary")))
        mIsMdd = false;
    else if (head.startsWith(QLatin1String("<Library_Data")))
        mIsMdd = true;
    else
        return QStringLiteral("the header is not that of an MDX or MDD pack");

    static const QRegularExpression attr(QStringLiteral("(\\w+)\\s*=\\s*\"(.*?)\""),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = attr.globalMatch(head); it.hasNext();) {
        const auto m = it.next();
        mAttributes.insert(m.captured(1), decodeEntities(m.captured(2)));
    }

    mVersion = mAttributes.value(QStringLiteral("GeneratedByEngineVersion"), QStringLiteral("2.0")).trimmed();
    bool ok = false;
    const double version = mVersion.toDouble(&ok);
    if (!ok) return QStringLiteral("unknown engine version \"%1\"").arg(mVersion);
    if (version >= 3.0)
        return QStringLiteral("MDict %1 packs are not supported (version 3 has another layout)")
            .arg(mVersion);
    mV2 = version >= 2.0;
    mWidth = mV2 ? 8 : 4;

    mEncrypted = encryptedFlags(mAttributes.value(QStringLiteral("Encrypted")));
    if (mEncrypted < 0)
        return QStringLiteral("unknown Encrypted value \"%1\"").arg(mAttributes.value("Encrypted"));
    if (mEncrypted & 1)
        return QStringLiteral(
                   "the pack is encrypted for a registered user (Encrypted=%1), which is not supported")
            .arg(mEncrypted);

    if (mIsMdd) {
        mCodec = TextCodec::utf16();
        mFolding = KeyFolding(false, false, true);
    } else {
        const QString encoding = mAttributes.value(QStringLiteral("Encoding"));
        auto codec = TextCodec::forName(encoding);
        if (!codec) return QStringLiteral("unsupported encoding \"%1\"").arg(encoding);
        mCodec = *codec;
        const bool caseSensitive = yes(mAttributes.value(QStringLiteral("KeyCaseSensitive")));
        const QString strip = mAttributes.value(QStringLiteral("StripKey"));
        mFolding = KeyFolding(caseSensitive, strip.trimmed().isEmpty() ? true : yes(strip));
        mStyleSheet = StyleSheet(mAttributes.value(QStringLiteral("StyleSheet")));
        mPlainText = mAttributes.value(QStringLiteral("Format"))
                         .trimmed()
                         .compare(QLatin1String("text"), Qt::CaseInsensitive) == 0;
    }
    mTitle = collapseBlanks(stripTags(mAttributes.value(QStringLiteral("Title")))).trimmed();
    if (mTitle.isEmpty() || mTitle == kTitlePlaceholder) mTitle = QFileInfo(mPath).completeBaseName();
    pos = 4 + len + 4;
    return {};
}

QString MdxFile::readKeySection(uint64_t& pos, std::vector<KeyBlock>& keyBlocks, uint64_t& entryCount) {
    auto num = [this](const uint8_t* p) { return mWidth == 8 ? readBE64(p) : uint64_t(readBE32(p)); };
    uint64_t blockCount, indexDecomp, indexComp, blocksLen;
    if (mV2) {
        if (pos > mSize || mSize - pos < 44)
            return QStringLiteral("the key section runs past the end of the file");
        const uint8_t* p = mData + pos;
        if (adler32Of(p, 40) != readBE32(p + 40))
            return QStringLiteral("the key section fails its Adler-32 check");
        blockCount = readBE64(p);
        entryCount = readBE64(p + 8);
        indexDecomp = readBE64(p + 16);
        indexComp = readBE64(p + 24);
        blocksLen = readBE64(p + 32);
        pos += 44;
    } else {
        if (pos > mSize || mSize - pos < 16)
            return QStringLiteral("the key section runs past the end of the file");
        const uint8_t* p = mData + pos;
        blockCount = readBE32(p);
        entryCount = readBE32(p + 4);
        indexDecomp = indexComp = readBE32(p + 8);
        blocksLen = readBE32(p + 12);
        pos += 16;
    }
    if (indexComp > mSize - pos) return QStringLiteral("the key index runs past the end of the file");
    if (blocksLen > mSize - pos - indexComp)
        return QStringLiteral("the key blocks run past the end of the file");
    if (indexDecomp > kMaxBlockSize) return QStringLiteral("the key index is larger than we accept");
    const uint64_t unit = uint64_t(mCodec.unitSize());
    const uint64_t minEntry = mV2 ? (8 + 2 + unit + 2 + unit + 8 + 8) : (4 + 1 + 1 + 4 + 4);
    if (blockCount > indexDecomp / minEntry)
        return QStringLiteral("the key index claims more blocks than it holds");
    if (entryCount >= 0xFFFFFFFFull) return QStringLiteral("the pack claims more headwords than we accept");
    if (entryCount > blocksLen * kMaxHeadwordsPerKeyByte)
        return QStringLiteral(
                   "the pack claims %1 headwords in %2 bytes of key blocks, more than they can hold")
            .arg(entryCount)
            .arg(blocksLen);

    QByteArray index;
    if (mV2) {
        QByteArray stored(reinterpret_cast<const char*>(mData + pos), qsizetype(indexComp));
        if ((mEncrypted & 2) && stored.size() > 8)
            decryptIndexBlock(reinterpret_cast<uint8_t*>(stored.data()), size_t(stored.size()));
        if (QString e = decodeBlock(reinterpret_cast<const uint8_t*>(stored.constData()), indexComp,
                                    indexDecomp, index);
            !e.isEmpty())
            return QStringLiteral("the key index: %1").arg(e);
    } else {
        index = QByteArray::fromRawData(reinterpret_cast<const char*>(mData + pos), qsizetype(indexComp));
    }
    const auto* p = reinterpret_cast<const uint8_t*>(index.constData());
    const uint64_t n = uint64_t(index.size());
    uint64_t at = 0, sumComp = 0, sumDecomp = 0, sumEntries = 0;
    keyBlocks.reserve(size_t(blockCount));
    const uint64_t sizeWidth = mV2 ? 2 : 1;
    const uint64_t term = mV2 ? unit : 0;
    const uint64_t blocksStart = pos + indexComp;
    // A headword in a key block: its id, its text (at most four bytes a character of the longest
    // key we accept, blanks around it aside) and its terminator.
    const uint64_t minPlainEntry = uint64_t(mWidth) + unit;
    const uint64_t maxPlainEntry = uint64_t(mWidth) + 4 * (kMaxKeyBytes + 1) + unit;
    for (uint64_t b = 0; b < blockCount; ++b) {
        if (n - at < uint64_t(mWidth) + sizeWidth) return QStringLiteral("the key index is truncated");
        const uint64_t entries = num(p + at);
        at += uint64_t(mWidth);
        for (int k = 0; k < 2; ++k) {
            const uint64_t units = mV2 ? (uint64_t(p[at]) << 8 | p[at + 1]) : p[at];
            at += sizeWidth;
            const uint64_t bytes = units * unit + term;
            if (n - at < bytes + (k == 0 ? sizeWidth : 2 * uint64_t(mWidth)))
                return QStringLiteral("the key index is truncated");
            at += bytes;
        }
        const uint64_t comp = num(p + at);
        const uint64_t decomp = num(p + at + mWidth);
        at += 2 * uint64_t(mWidth);
        if (comp < 8) return QStringLiteral("key block %1 is shorter than its header").arg(b);
        if (decomp > kMaxBlockSize) return QStringLiteral("key block %1 is larger than we accept").arg(b);
        if (comp > blocksLen - sumComp)
            return QStringLiteral("key block %1 runs past the end of the key section").arg(b);
        if (entries > entryCount - sumEntries)
            return QStringLiteral("key counts disagree with the key section");
        // The inflated size must fit the block's headwords: each takes its id and a terminator,
        // and no key is longer than we accept.
        if (decomp < entries * minPlainEntry || decomp > entries * maxPlainEntry)
            return QStringLiteral("key block %1 claims %2 bytes for %3 headwords")
                .arg(b)
                .arg(decomp)
                .arg(entries);
        if (QString e = checkDeclaredSize(mData + blocksStart + sumComp, comp, decomp); !e.isEmpty())
            return QStringLiteral("key block %1: %2").arg(b).arg(e);
        sumComp += comp;
        sumDecomp += decomp;
        sumEntries += entries;
        keyBlocks.push_back({comp, decomp, entries});
    }
    if (sumComp != blocksLen) return QStringLiteral("key block sizes disagree with the key section");
    if (sumDecomp > blocksLen * kMaxKeyInflation)
        return QStringLiteral("the key blocks claim to inflate from %1 to %2 bytes, more than we accept")
            .arg(blocksLen)
            .arg(sumDecomp);
    if (sumEntries != entryCount) return QStringLiteral("key counts disagree with the key section");
    const uint64_t memory = entryCount * kIndexBytesPerHeadword + 2 * sumDecomp;
    if (memory > blocksLen * kMaxKeyMemoryRatio + kKeyMemoryFloor)
        return QStringLiteral("indexing the %1 headwords would take %2 MiB for %3 bytes of key blocks, "
                              "more than we accept")
            .arg(entryCount)
            .arg(memory >> 20)
            .arg(blocksLen);
    pos += indexComp;
    return {};
}

QString MdxFile::readRecordSection(uint64_t pos, uint64_t entryCount, uint64_t* indexEnd) {
    mRecordSectionStart = pos;
    auto num = [this](const uint8_t* p) { return mWidth == 8 ? readBE64(p) : uint64_t(readBE32(p)); };
    const uint64_t w = uint64_t(mWidth);
    if (pos > mSize || mSize - pos < 4 * w)
        return QStringLiteral("the record section runs past the end of the file");
    const uint8_t* p = mData + pos;
    const uint64_t blockCount = num(p), entries = num(p + w), indexLen = num(p + 2 * w),
                   blocksLen = num(p + 3 * w);
    if (entries != entryCount) return QStringLiteral("record and key counts disagree");
    if (blockCount > mSize / (2 * w))
        return QStringLiteral("the record index claims more blocks than the file holds");
    if (indexLen != blockCount * 2 * w) return QStringLiteral("the record index has the wrong size");
    const uint64_t indexPos = pos + 4 * w;
    if (indexLen > mSize - indexPos) return QStringLiteral("the record index runs past the end of the file");
    const uint64_t blocksPos = indexPos + indexLen;
    *indexEnd = blocksPos;
    if (blocksLen > mSize - blocksPos)
        return QStringLiteral("the record blocks run past the end of the file");
    mRecordBlocks.reserve(size_t(blockCount));
    uint64_t sumComp = 0, sumDecomp = 0;
    for (uint64_t b = 0; b < blockCount; ++b) {
        const uint64_t comp = num(mData + indexPos + 2 * w * b);
        const uint64_t decomp = num(mData + indexPos + 2 * w * b + w);
        if (comp < 8) return QStringLiteral("record block %1 is shorter than its header").arg(b);
        if (decomp > kMaxBlockSize) return QStringLiteral("record block %1 is larger than we accept").arg(b);
        if (comp > blocksLen - sumComp)
            return QStringLiteral("record block %1 runs past the end of the file").arg(b);
        const uint64_t at = blocksPos + sumComp;
        // A block is never inflated past what the index declares, and the declaration itself must
        // fit what the block's compression can hold.
        if (QString e = checkDeclaredSize(mData + at, comp, decomp); !e.isEmpty())
            return QStringLiteral("record block %1: %2").arg(b).arg(e);
        // An entry is read in a look-up, which never inflates more than its budget.
        if (!mIsMdd && decomp > RecordReading::kInflateBudget)
            return QStringLiteral("record block %1 holds %2 MiB, more than a look-up may inflate (%3 MiB)")
                .arg(b)
                .arg(decomp >> 20)
                .arg(RecordReading::kInflateBudget >> 20);
        mRecordBlocks.push_back({at, comp, sumDecomp, decomp});
        sumComp += comp;
        sumDecomp += decomp;
    }
    if (sumComp != blocksLen) return QStringLiteral("record block sizes disagree with the record section");
    mRecordTotal = sumDecomp;
    return {};
}

QString MdxFile::buildIndex(const std::vector<KeyBlock>& keyBlocks, uint64_t keyBlockStart,
                            uint64_t entryCount) {
    constexpr uint32_t kSameAsFolded = 0xFFFFFFFFu; // the headword is its folded key
    struct LocalEntry {
        uint64_t id;
        uint32_t keyOff, keyLen, foldOff, foldLen;
    };
    struct Local {
        std::string keys, folded;
        std::vector<LocalEntry> entries;
        QString error;
    };
    const size_t blocks = keyBlocks.size();
    std::vector<uint64_t> starts(blocks);
    uint64_t at = keyBlockStart;
    for (size_t b = 0; b < blocks; ++b) {
        starts[b] = at;
        at += keyBlocks[b].compSize;
    }
    std::vector<Local> locals(blocks);
    const int unit = mCodec.unitSize();
    const uint64_t w = uint64_t(mWidth);
    const bool utf8 = mCodec.kind() == TextCodec::Kind::Utf8;

    // Inflate on every core, but never more than the budget of plain blocks at once.
    MemoryBudget budget(kParallelInflateBudget);
    parallelFor(blocks, [&](size_t b) {
        Local& local = locals[b];
        const MemoryBudget::Share share(budget, keyBlocks[b].decompSize);
        QByteArray plain;
        if (QString e = decodeBlock(mData + starts[b], keyBlocks[b].compSize, keyBlocks[b].decompSize, plain);
            !e.isEmpty()) {
            local.error = QStringLiteral("key block %1: %2").arg(b).arg(e);
            return;
        }
        const char* d = plain.constData();
        const uint64_t n = uint64_t(plain.size());
        local.entries.reserve(size_t(std::min<uint64_t>(keyBlocks[b].entries, n / (w + uint64_t(unit)))));
        local.keys.reserve(size_t(n));
        std::string folded;
        uint64_t p = 0;
        while (p < n) {
            if (n - p < w + uint64_t(unit)) {
                local.error = QStringLiteral("key block %1 is truncated").arg(b);
                return;
            }
            const auto* u = reinterpret_cast<const uint8_t*>(d + p);
            const uint64_t id = w == 8 ? readBE64(u) : readBE32(u);
            p += w;
            uint64_t end = p;
            if (unit == 1) {
                const void* z = std::memchr(d + p, 0, size_t(n - p));
                end = z ? uint64_t(static_cast<const char*>(z) - d) : n;
            } else {
                while (end + 1 < n && (d[end] != 0 || d[end + 1] != 0))
                    end += 2;
                if (end + 1 >= n) end = n;
            }
            if (end >= n) {
                local.error = QStringLiteral("key block %1 has an unterminated key").arg(b);
                return;
            }
            if (id > mRecordTotal) {
                local.error = QStringLiteral("a key of block %1 points past the records").arg(b);
                return;
            }
            const size_t keyOff = local.keys.size();
            if (utf8) {
                uint64_t s = p, e = end;
                while (s < e && uint8_t(d[s]) <= ' ')
                    ++s;
                while (e > s && uint8_t(d[e - 1]) <= ' ')
                    --e;
                local.keys.append(d + s, size_t(e - s));
            } else {
                const QByteArray k = mCodec.decode(d + p, qsizetype(end - p)).trimmed().toUtf8();
                local.keys.append(k.constData(), size_t(k.size()));
            }
            const size_t keyLen = local.keys.size() - keyOff;
            mFolding.foldUtf8(local.keys.data() + keyOff, keyLen, folded);
            if (keyLen > kMaxKeyBytes || folded.size() > kMaxKeyBytes) {
                local.error = QStringLiteral("a headword of block %1 is longer than we accept").arg(b);
                return;
            }
            // A headword stored as it folds keeps no bytes of its own: it shares its folded key's.
            const bool same = std::string_view(local.keys.data() + keyOff, keyLen) == folded;
            if (same) local.keys.resize(keyOff);
            local.entries.push_back({id, same ? kSameAsFolded : uint32_t(keyOff), uint32_t(keyLen),
                                     uint32_t(local.folded.size()), uint32_t(folded.size())});
            local.folded += folded;
            p = end + uint64_t(unit);
        }
        if (local.entries.size() != keyBlocks[b].entries)
            local.error = QStringLiteral("key block %1 holds %2 keys, its index says %3")
                              .arg(b)
                              .arg(local.entries.size())
                              .arg(keyBlocks[b].entries);
    });

    uint64_t keyBytes = 0, foldBytes = 0;
    for (const Local& l : locals) {
        if (!l.error.isEmpty()) return l.error;
        keyBytes += l.keys.size();
        foldBytes += l.folded.size() + l.entries.size();
    }
    if (keyBytes >= 0xFFFFFFFFull || foldBytes >= 0xFFFFFFFFull)
        return QStringLiteral("the headwords take more space than we accept");
    std::string tempFolded;
    tempFolded.reserve(size_t(foldBytes));
    mKeys.reserve(size_t(keyBytes));
    mEntries.reserve(size_t(entryCount));
    for (Local& l : locals) {
        const uint32_t keyBase = uint32_t(mKeys.size()), foldBase = uint32_t(tempFolded.size());
        mKeys += l.keys;
        tempFolded += l.folded;
        for (const LocalEntry& e : l.entries) {
            mEntries.push_back({prefixOf(l.folded.data() + e.foldOff, e.foldLen), e.id, foldBase + e.foldOff,
                                e.keyOff == kSameAsFolded ? kSameAsFolded : keyBase + e.keyOff,
                                uint16_t(e.foldLen), uint16_t(e.keyLen), 0});
        }
        l = Local();
    }
    const char* tf = tempFolded.data();
    auto less = [tf](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (a.foldLen > 8 || b.foldLen > 8) {
            const int c = compareBytes(tf + a.foldOff, a.foldLen, tf + b.foldOff, b.foldLen);
            if (c != 0) return c < 0;
        } else if (a.foldLen != b.foldLen) {
            return a.foldLen < b.foldLen;
        }
        return a.recordId < b.recordId;
    };
    if (!std::is_sorted(mEntries.begin(), mEntries.end(), less))
        std::sort(mEntries.begin(), mEntries.end(), less);
    // One buffer of texts: the folded keys in sorted order, then the headwords that differ from
    // their folded key (most keys are stored as they fold, and share its bytes).
    if (foldBytes + keyBytes >= 0xFFFFFFFFull)
        return QStringLiteral("the headwords take more space than we accept");
    mFolded.reserve(size_t(foldBytes));
    std::string keysOnly;
    for (Entry& e : mEntries) {
        const uint32_t off = uint32_t(mFolded.size());
        mFolded.append(tf + e.foldOff, e.foldLen);
        mFolded += '\0';
        e.foldOff = off;
        if (e.keyOff == kSameAsFolded) {
            e.keyOff = off;
        } else {
            const std::string_view key(mKeys.data() + e.keyOff, e.keyLen);
            e.keyOff = uint32_t(foldBytes + keysOnly.size());
            keysOnly += key;
        }
    }
    std::string().swap(tempFolded);
    std::string().swap(mKeys);
    mFolded += keysOnly;
    std::string().swap(keysOnly);
    mByRecord.resize(mEntries.size());
    std::iota(mByRecord.begin(), mByRecord.end(), 0u);
    auto byRecord = [this](uint32_t a, uint32_t b) {
        const uint64_t ia = mEntries[a].recordId, ib = mEntries[b].recordId;
        return ia != ib ? ia < ib : a < b;
    };
    if (!std::is_sorted(mByRecord.begin(), mByRecord.end(), byRecord))
        std::sort(mByRecord.begin(), mByRecord.end(), byRecord);
    for (size_t r = 0; r < mByRecord.size(); ++r)
        mEntries[mByRecord[r]].idRank = uint32_t(r);
    mIx = IndexView{mEntries.data(), mByRecord.data(), mFolded.data(), mFolded.data(),
                    mEntries.size(), mFolded.size(),   foldBytes};
    return {};
}

size_t MdxFile::lowerBound(std::string_view folded) const {
    // Folded keys hold no NUL, so equal prefixes of keys of at most 8 bytes mean keys of equal
    // bytes: only their lengths differ. Longer keys compare their bytes past the prefix.
    const uint64_t prefix = prefixOf(folded.data(), folded.size());
    const char* q = folded.data();
    const size_t qn = folded.size();
    size_t lo = 0, n = size_t(mIx.count);
    while (n > 0) {
        const size_t half = n / 2;
        const size_t mid = lo + half;
        const Entry& e = mIx.entries[mid];
        bool less;
        if (e.prefix != prefix) {
            less = e.prefix < prefix;
        } else if (e.foldLen <= 8 || qn <= 8) {
            less = e.foldLen < qn;
        } else {
            const std::string_view k = foldedKey(mid);
            less = k.size() < 8 ? true : compareBytes(k.data() + 8, k.size() - 8, q + 8, qn - 8) < 0;
        }
        if (less) {
            lo = mid + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

namespace {

// The end of the run [from, count) of entries that match: galloping, then halving, so that a
// run costs the logarithm of its length.
template <typename Match> size_t runEnd(size_t from, size_t count, Match&& match) {
    size_t step = 1, good = from, bad = from;
    if (from >= count || !match(from)) return from;
    for (;;) {
        const size_t probe = good + step;
        if (probe >= count || !match(probe)) {
            bad = std::min(probe, count);
            break;
        }
        good = probe;
        step *= 2;
    }
    // match(good) holds and bad is past the run or the end.
    while (bad - good > 1) {
        const size_t mid = good + (bad - good) / 2;
        if (match(mid))
            good = mid;
        else
            bad = mid;
    }
    return good + 1;
}

} // namespace

std::pair<size_t, size_t> MdxFile::equalRange(std::string_view folded) const {
    const size_t lo = lowerBound(folded);
    const uint64_t prefix = prefixOf(folded.data(), folded.size());
    const size_t hi = runEnd(lo, size_t(mIx.count), [&](size_t i) {
        return mIx.entries[i].prefix == prefix && foldedKey(i) == folded;
    });
    return {lo, hi};
}

std::pair<size_t, size_t> MdxFile::prefixRange(std::string_view folded) const {
    const size_t lo = lowerBound(folded);
    const size_t hi = runEnd(lo, size_t(mIx.count), [&](size_t i) {
        const std::string_view k = foldedKey(i);
        return k.size() >= folded.size() && std::memcmp(k.data(), folded.data(), folded.size()) == 0;
    });
    return {lo, hi};
}

void MdxFile::recordSpan(size_t i, size_t& block, uint64_t& start, uint64_t& end) const {
    const Entry& e = mIx.entries[i];
    const size_t count = size_t(mIx.count);
    size_t next = size_t(e.idRank) + 1;
    while (next < count && mIx.entries[atRecordRank(next)].recordId == e.recordId)
        ++next;
    const uint64_t nextId = next < count ? mIx.entries[atRecordRank(next)].recordId : mRecordTotal;
    auto it = std::upper_bound(mRecordBlocks.begin(), mRecordBlocks.end(), e.recordId,
                               [](uint64_t id, const RecordBlock& b) { return id < b.decompStart; });
    if (it == mRecordBlocks.begin()) {
        block = 0;
        start = end = 0;
        return;
    }
    --it;
    // Empty blocks share their start with the next one: take the last block that holds the id.
    block = size_t(it - mRecordBlocks.begin());
    start = e.recordId - it->decompStart;
    end = std::min(nextId, it->decompStart + it->decompSize) - it->decompStart;
    if (end < start) end = start;
}

std::shared_ptr<const QByteArray> MdxFile::recordBlock(size_t block, QString* error,
                                                       RecordReading* reading) const {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: record block %2: %3")
                         .arg(QFileInfo(mPath).fileName())
                         .arg(block)
                         .arg(why);
        return nullptr;
    };
    if (reading) {
        for (const RecordReading::Held& h : reading->mHeld)
            if (h.file == this && h.block == block) return h.data;
    }
    auto hold = [&](const BlockCache::Block& data) {
        if (reading) reading->mHeld.push_back({this, block, data});
        return data;
    };
    if (auto hit = mCache.find(block)) return hold(hit);
    const uint64_t size = mRecordBlocks[block].decompSize;
    if (reading && reading->mInflated + size > RecordReading::kInflateBudget) {
        reading->mExhausted = true;
        return fail(
            QStringLiteral("the look-up would inflate more than %1 MiB of records; the rest is left out")
                .arg(RecordReading::kInflateBudget >> 20));
    }
    // Counted before inflating: a block that turns out bad costs the look-up its work as well.
    if (reading) reading->mInflated += size;
    auto plain = std::make_shared<QByteArray>();
    if (QString e = decodeRecordBlock(block, *plain); !e.isEmpty()) return fail(e);
    BlockCache::Block data = std::move(plain);
    hold(data);
    mCache.insert(block, data);
    return data;
}

QString MdxFile::decodeRecordBlock(size_t block, QByteArray& out) const {
    const RecordBlock& b = mRecordBlocks[block];
    return decodeBlock(mData + b.fileOffset, b.compSize, b.decompSize, out);
}

std::pair<size_t, size_t> MdxFile::recordRanksOfBlock(size_t block) const {
    const RecordBlock& b = mRecordBlocks[block];
    auto rankOf = [this](uint64_t id) {
        size_t lo = 0, n = size_t(mIx.count);
        while (n > 0) {
            const size_t half = n / 2;
            if (mIx.entries[atRecordRank(lo + half)].recordId < id) {
                lo += half + 1;
                n -= half + 1;
            } else {
                n = half;
            }
        }
        return lo;
    };
    const size_t first = rankOf(b.decompStart);
    const size_t last = b.decompSize == 0 ? first : rankOf(b.decompStart + b.decompSize);
    return {first, last};
}

bool MdxFile::recordSlice(size_t i, std::shared_ptr<const QByteArray>& block, QByteArrayView& bytes,
                          QString* error, RecordReading* reading) const {
    if (i >= size()) return false;
    size_t index;
    uint64_t start, end;
    recordSpan(i, index, start, end);
    bytes = {};
    if (mRecordBlocks.empty()) return true;
    block = recordBlock(index, error, reading);
    if (!block) return false;
    if (end > uint64_t(block->size())) end = uint64_t(block->size());
    if (start > end) start = end;
    bytes = QByteArrayView(block->constData() + start, qsizetype(end - start));
    return true;
}

bool MdxFile::recordBytes(size_t i, QByteArray& out, QString* error, RecordReading* reading) const {
    std::shared_ptr<const QByteArray> block;
    QByteArrayView bytes;
    if (!recordSlice(i, block, bytes, error, reading)) return false;
    out = bytes.toByteArray();
    return true;
}

QString MdxFile::finishText(const char* data, qsizetype size) const {
    QString text = mCodec.decode(data, size);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    if (mPlainText) text = plainTextToHtml(text);
    if (!mStyleSheet.isEmpty()) text = mStyleSheet.apply(text);
    return text;
}

bool MdxFile::recordText(size_t i, QString& out, QString* error, RecordReading* reading) const {
    // Decoded straight from the block, without a copy of the record's bytes.
    std::shared_ptr<const QByteArray> block;
    QByteArrayView bytes;
    if (!recordSlice(i, block, bytes, error, reading)) return false;
    out = finishText(bytes.data(), bytes.size());
    return true;
}

size_t MdxFile::indexBytes() const {
    return size_t(mIx.count) * (sizeof(Entry) + sizeof(uint32_t)) +
           mRecordBlocks.capacity() * sizeof(RecordBlock);
}

} // namespace lumi::mdx
