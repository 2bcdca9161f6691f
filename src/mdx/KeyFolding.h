// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How headwords are compared: NFC, Unicode case folding unless the pack is case-sensitive, and
// without punctuation and blanks when the pack strips its keys. Folded keys are UTF-8.
#include <QString>
#include <string>

namespace lumi::mdx {

class KeyFolding {
public:
    KeyFolding() = default;
    KeyFolding(bool caseSensitive, bool stripKey, bool resourcePaths = false)
        : mCaseSensitive(caseSensitive), mStripKey(stripKey), mResourcePaths(resourcePaths) {}

    bool caseSensitive() const { return mCaseSensitive; }
    bool stripKey() const { return mStripKey; }

    // Folds UTF-8 text into out (cleared first). A key that would fold to nothing keeps its
    // punctuation, so that "-" stays findable.
    void foldUtf8(const char* text, size_t size, std::string& out) const;
    std::string fold(const QString& text) const;

private:
    void foldSlow(const QString& text, std::string& out, bool strip) const;
    bool mCaseSensitive = false;
    bool mStripKey = true;
    bool mResourcePaths = false; // MDD keys: "/" reads as "\", never stripped
};

} // namespace lumi::mdx
