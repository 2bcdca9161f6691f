// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/KeyFolding.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>

namespace lumi::mdx {
namespace {

// ASCII characters removed from stripped keys: blanks, punctuation and the symbols MDict ignores.
constexpr std::array<bool, 128> makeStripTable() {
    std::array<bool, 128> t{};
    for (int c = 0; c < 32; ++c)
        t[size_t(c)] = true;
    // The characters + ^ ` | ~ are not in this list, so "C++" keeps its signs and stays apart from
    // "C".
    const char* s = " !\"#$%&'()*,-./:;<=>?@[\\]_{}\x7f";
    for (const char* p = s; *p; ++p)
        t[size_t(uint8_t(*p))] = true;
    return t;
}
constexpr std::array<bool, 128> kStrip = makeStripTable();

bool stripsCodePoint(UChar32 c) {
    if (c < 128) return kStrip[size_t(c)];
    // Format characters are invisible ones such as the zero-width space U+200B, which would
    // otherwise make two keys that look alike differ.
    return u_ispunct(c) || u_isUWhiteSpace(c) || u_iscntrl(c) || u_charType(c) == U_FORMAT_CHAR;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800) {
        // U+00E9 gives the bytes C3 A9: the top bits 3 go into the lead byte and the low six bits
        // 0x29 into the second.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

void KeyFolding::foldSlow(const QString& text, std::string& out, bool strip) const {
    QString s = text.normalized(QString::NormalizationForm_C);
    if (!mCaseSensitive) {
        UErrorCode status = U_ZERO_ERROR;
        // Folding can lengthen text, as when "ß" becomes "ss", so there is room for three units
        // per unit. If the call fails, s stays composed but unfolded.
        QString folded(s.size() * 3 + 4, Qt::Uninitialized);
        const int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), int32_t(folded.size()),
                                        reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()),
                                        U_FOLD_CASE_DEFAULT, &status);
        if (U_SUCCESS(status)) {
            folded.resize(n);
            // Folding can leave letters and marks uncomposed, so the result is composed once more.
            s = folded.normalized(QString::NormalizationForm_C);
        }
    }
    out.clear();
    out.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s.at(i).unicode();
        // Pairs are joined before the strip test, which has to see the whole code point.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(i).unicode(), s.at(i + 1).unicode());
            ++i;
        }
        if (c == 0) continue;
        if (mResourcePaths && c == '/') c = '\\';
        if (strip && stripsCodePoint(UChar32(c))) continue;
        appendUtf8(out, c);
    }
}

void KeyFolding::foldUtf8(const char* text, size_t size, std::string& out) const {
    out.clear();
    // Resource paths are not stripped, because "." and "\" are among the stripped characters and a
    // path needs them.
    const bool strip = mStripKey && !mResourcePaths;
    bool ascii = true;
    for (size_t i = 0; i < size; ++i)
        if (uint8_t(text[i]) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        foldSlow(QString::fromUtf8(text, qsizetype(size)), out, strip);
        // A key made up of stripped characters alone, such as "…", would vanish, so it is folded
        // again with them kept.
        if (out.empty() && strip) foldSlow(QString::fromUtf8(text, qsizetype(size)), out, false);
        return;
    }
    out.reserve(size);
    // The ASCII path must give what foldSlow gives for the same text: NFC leaves ASCII as it is
    // and case folding just lowers A to Z. A change to the rules belongs in both.
    for (size_t i = 0; i < size; ++i) {
        char c = text[i];
        if (c == 0) continue;
        if (mResourcePaths && c == '/') c = '\\';
        if (strip && kStrip[size_t(uint8_t(c))]) continue;
        if (!mCaseSensitive && c >= 'A' && c <= 'Z') c = char(c + 32);
        out += c;
    }
    // The same fallback for ASCII: "..." stays "...". Slashes need no change here, since strip is
    // off for resource paths.
    if (out.empty() && strip) {
        for (size_t i = 0; i < size; ++i) {
            char c = text[i];
            if (c == 0) continue;
            if (!mCaseSensitive && c >= 'A' && c <= 'Z') c = char(c + 32);
            out += c;
        }
    }
}

std::string KeyFolding::fold(const QString& text) const {
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    foldUtf8(utf8.constData(), size_t(utf8.size()), out);
    return out;
}

} // namespace lumi::mdx
