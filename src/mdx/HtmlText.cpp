// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/HtmlText.h"

#include <QHash>

#include <cstring>

namespace lumi::mdx {
namespace {

// Turns HTML entry bodies into plain text for searching and for short previews, and plain text
// into HTML. Stripping is one forward pass that drops markup, puts a blank where a block tag stood
// and decodes entities as it meets them. A preview chains the steps: strip the tags, collapse the
// blanks, drop a leading headword, cut to length. The functions share no changing state, so
// several threads can run them at once on separate buffers.
bool isBlank(QChar c) {
    return c.isSpace() || c == QChar(0xA0);
}

// Tags after which running text continues on a new line.
bool isBreakingTag(QStringView name) {
    const qsizetype n = name.size();
    // The longest name known here, "blockquote", has 10 letters, so a longer one cannot match and
    // the copy below stays inside s.
    if (n == 0 || n > 10) return false;
    char s[11];
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 128) return false;
        s[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    // Choosing by length first leaves one or a few comparisons per name, and memcmp with a fixed
    // length needs no terminator in s.
    switch (n) {
    case 1:
        return s[0] == 'p';
    case 2:
        if (s[0] == 'h') return (s[1] >= '1' && s[1] <= '6') || s[1] == 'r';
        if (s[0] == 'd') return s[1] == 'd' || s[1] == 't' || s[1] == 'l';
        if (s[0] == 't') return s[1] == 'r' || s[1] == 'd' || s[1] == 'h';
        return (s[0] == 'b' && s[1] == 'r') || (s[0] == 'l' && s[1] == 'i') || (s[0] == 'u' && s[1] == 'l') ||
               (s[0] == 'o' && s[1] == 'l');
    case 3:
        return std::memcmp(s, "div", 3) == 0;
    case 5:
        return std::memcmp(s, "table", 5) == 0;
    case 10:
        return std::memcmp(s, "blockquote", 10) == 0;
    default:
        return false;
    }
}

char32_t entityValue(QStringView name, bool& ok) {
    ok = true;
    // "#65" is read as decimal and "#x41" as hexadecimal, and both give "A". Zero, values above
    // 0x10FFFF and surrogates are refused, which leaves the entity in the text as written.
    if (name.startsWith(u'#')) {
        bool good = false;
        uint v = (name.size() > 1 && (name[1] == u'x' || name[1] == u'X')) ? name.mid(2).toUInt(&good, 16)
                                                                           : name.mid(1).toUInt(&good, 10);
        if (good && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) return v;
        ok = false;
        return 0;
    }
    // Names match by exact case, so "AMP" is not found. The table is built once and then just
    // read, which lets parallel searches share it.
    static const QHash<QString, char32_t> named = {
        {"amp", '&'},    {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
        {"nbsp", 0xA0},  {"copy", 0xA9},    {"reg", 0xAE},     {"middot", 0xB7},   {"laquo", 0xAB},
        {"raquo", 0xBB}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"deg", 0xB0}};
    auto it = named.find(name.toString());
    if (it != named.end()) return *it;
    ok = false;
    return 0;
}

void appendCodePoint(QString& out, char32_t c) {
    // QString holds UTF-16, so a code point from 0x10000 up needs two units: 0x1F600 becomes D83D
    // DE00.
    if (c >= 0x10000) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// Decodes one entity at text[i] == '&'; returns the characters consumed (0 when it is no entity).
qsizetype decodeEntityAt(QStringView text, qsizetype i, QString& out) {
    // Caps the look-ahead: the ";" may stand at most 11 places after the "&", which allows names
    // of up to 10 characters. For "&amp;" the loop stops at i + 4, reads "amp" and returns 5.
    const qsizetype limit = std::min<qsizetype>(text.size(), i + 12);
    for (qsizetype j = i + 1; j < limit; ++j) {
        if (text[j] == u';') {
            bool ok = false;
            const char32_t v = entityValue(text.mid(i + 1, j - i - 1), ok);
            if (!ok) return 0;
            appendCodePoint(out, v);
            return j - i + 1;
        }
        if (!(text[j].isLetterOrNumber() || text[j] == u'#')) return 0;
    }
    return 0;
}

} // namespace

QString decodeEntities(QStringView text) {
    if (!text.contains(u'&')) return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (qsizetype n = decodeEntityAt(text, i, out)) {
                // The loop adds one itself, hence n - 1. Decoded text is not read again, so
                // "&amp;lt;" gives "&lt;" and not "<".
                i += n - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void stripTags(QStringView html, QString& out) {
    out.resize(0); // keeps the buffer for the next call
    out.reserve(html.size());
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = html[i];
        if (c == u'<') {
            qsizetype j = i + 1;
            if (j < n && html[j] == u'!' && html.mid(j, 3) == u"!--") {
                const qsizetype end = html.indexOf(u"-->", j);
                // Stops on the ">" of the end mark, which the loop then steps over. A comment that
                // is not closed swallows the rest of the text.
                i = end < 0 ? n : end + 2;
                continue;
            }
            const bool closing = j < n && html[j] == u'/';
            if (closing) ++j;
            qsizetype k = j;
            while (k < n && (html[k].isLetterOrNumber()))
                ++k;
            if (k == j) {
                out += c;
                continue;
            } // a lone "<" is text
            const QStringView name = html.mid(j, k - j);
            const qsizetype close = html.indexOf(u'>', k);
            // A tag that is never closed ends the text; what follows its "<" is dropped.
            if (close < 0) break;
            i = close;
            // The contents of these two are code, so they are skipped up to the end tag. Without
            // an end tag, the rest of the text goes.
            if (!closing && (name.compare(u"script", Qt::CaseInsensitive) == 0 ||
                             name.compare(u"style", Qt::CaseInsensitive) == 0)) {
                const QString endTag = QStringLiteral("</") + name.toString();
                const qsizetype end = html.indexOf(endTag, i, Qt::CaseInsensitive);
                if (end < 0) {
                    i = n;
                    continue;
                }
                const qsizetype endClose = html.indexOf(u'>', end);
                i = endClose < 0 ? n : endClose;
                continue;
            }
            // Opening and closing tags both count, so "one<br>two" reads "one two". Other tags
            // leave nothing behind, and "<b>wo</b>rd" stays the single word a search expects.
            if (isBreakingTag(name)) out += u' ';
            continue;
        }
        if (c == u'&') {
            // The decoded character goes straight to out, so "&lt;b&gt;" ends up as the text "<b>"
            // and is not taken for a tag.
            if (qsizetype m = decodeEntityAt(html, i, out)) {
                i += m - 1;
                continue;
            }
        }
        out += c;
    }
}

QString stripTags(QStringView html) {
    QString out;
    stripTags(html, out);
    return out;
}

QString collapseBlanks(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool pending = false;
    for (QChar c : text) {
        if (isBlank(c)) {
            // A blank is remembered and written just before the next visible character. Leading
            // blanks are dropped because out is still empty, and trailing ones because nothing
            // follows them.
            pending = !out.isEmpty();
            continue;
        }
        if (pending) {
            out += u' ';
            pending = false;
        }
        out += c;
    }
    return out;
}

QString shortMeaning(QStringView body, QStringView headword) {
    QString text = collapseBlanks(stripTags(body));
    const QString head = collapseBlanks(headword);
    if (!head.isEmpty() && text.startsWith(head, Qt::CaseInsensitive)) {
        const qsizetype n = head.size();
        // The headword goes only where it ends as a word: "cat" is cut from "cat, a pet" but not
        // from "category".
        if (text.size() == n || !text[n].isLetterOrNumber()) text = text.mid(n).trimmed();
    }
    // Cut at 60 characters, never inside a surrogate pair.
    qsizetype units = 0;
    int chars = 0;
    while (units < text.size() && chars < 60) {
        units += (text[units].isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++chars;
    }
    text.truncate(units);
    return text.trimmed();
}

QString plainTextToHtml(QStringView text) {
    // Escaping comes first, or the inserted <br> would be escaped too. The pair \r\n is replaced
    // before its single characters, so it gives one break and not two.
    QString escaped = text.toString().toHtmlEscaped();
    escaped.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    escaped.replace(u'\n', QLatin1String("<br>"));
    escaped.replace(u'\r', QLatin1String("<br>"));
    return escaped;
}

} // namespace lumi::mdx
