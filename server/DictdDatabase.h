// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Read-only access to one dictd database: the ".index" file (headword, offset, length) and the
// ".dict" or dictzip-compressed ".dict.dz" file beside it. Dictzip files are read chunk by
// chunk, so a large database costs only its index in memory.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumi::server {

class DictdDatabase {
public:
    struct Entry {
        QString headword;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    // Opens "<dir>/<name>.index" with "<name>.dict.dz" or "<name>.dict"; answers none when
    // either is missing or unreadable.
    static std::unique_ptr<DictdDatabase> open(const QString& dir, const QString& name);

    const std::vector<Entry>& entries() const { return mEntries; }
    // Every entry whose headword folds to the same text as the word.
    std::vector<const Entry*> find(const QString& word) const;
    // The raw article text of an entry, or none when it cannot be read.
    std::optional<QString> article(const Entry& entry) const;

    // Lower case without changing accents: the key of the headword index.
    static QString fold(const QString& text);
    // Decodes one number of the index file's base-64 alphabet.
    static std::optional<uint64_t> decodeNumber(const std::string& text);

private:
    DictdDatabase() = default;
    bool loadIndex(const std::string& path);
    bool openData(const std::string& path);
    std::optional<std::string> readRange(uint64_t offset, uint64_t length) const;
    const std::string* readChunk(size_t index) const; // the inflated chunk, kept until the next

    std::vector<Entry> mEntries;
    std::unordered_multimap<std::u16string, size_t> mByFold;

    // Data file: either plain or dictzip with its chunk table.
    mutable std::mutex mFileMutex;
    mutable std::ifstream mFile;
    bool mCompressed = false;
    uint32_t mChunkLength = 0;
    std::vector<uint64_t> mChunkOffsets;      // file offset of each compressed chunk, plus the end
    mutable size_t mCachedChunk = size_t(-1); // the last inflated chunk, for neighbouring reads
    mutable std::string mCachedText;
    std::string mWholeText; // a gzip file without a chunk table, inflated once
    bool mWhole = false;
};

} // namespace lumi::server
