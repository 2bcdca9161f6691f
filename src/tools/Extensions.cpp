// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/Extensions.h"

#include <QChar>
#include <QSet>

namespace lumi {

// Helpers that test, clean and compare texts and read URL queries, keeping no changing state
// between calls. The character scans work on whole code points rather than UTF-16 units, so a
// character outside the basic plane is judged once, and removingDuplicates compares through nfc.
bool containsChinese(const QString& text) {
    static const char32_t marks[] = {0xFF0C, 0x3002, 0xFF1F, 0xFF01, 0xFF1A, 0xFF1B, 0x3001,
                                     0x201D, 0x201C, 0xFF08, 0xFF09, 0x3010, 0x3011};
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x4E00 && c <= 0x9FA5) return true;
        for (char32_t m : marks)
            if (c == m) return true;
    }
    return false;
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

QString removingPunctuationAndSpaces(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        // Symbols such as "+" or "$" are not punctuation in Unicode and stay: "a, b+c" becomes
        // "ab+c".
        if (QChar::isPunct(c)) continue;
        const bool lineBreak =
            c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
        // A tab is a control character, not a space separator, so it has to be named separately.
        if (!lineBreak && (c == '\t' || QChar::category(c) == QChar::Separator_Space)) continue;
        if (QChar::requiresSurrogates(c)) {
            // Code points above U+FFFF need two UTF-16 units, so the pair joined by toUcs4 is
            // split again.
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(static_cast<char16_t>(c)));
        }
    }
    return out;
}

QString replacingNewlinesWithBreaks(const QString& text) {
    QString s = text;
    // The pair must go first; otherwise "a\r\nb" would get two breaks instead of one.
    s.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    s.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    s.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    return s;
}

QStringList removingDuplicates(const QStringList& texts) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& t : texts) {
        // Only the key is normalized; the returned text keeps its first spelling.
        const QString key = nfc(t);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append(t);
    }
    return out;
}

std::optional<QMap<QString, QString>> queryParameters(const QUrl& url) {
    // No query gives nullopt, while a bare "?" at the end gives an empty map.
    if (!url.isValid() || !url.hasQuery()) return std::nullopt;
    QMap<QString, QString> out;
    // Splitting happens on the encoded form, so an escaped "&" or "=" stays inside its value:
    // "a=1&b=x%26y&a" ends as b = "x&y" alone, the last item having removed a.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return out;
    for (const QString& item : query.split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        auto decode = [](const QString& s) {
            QString t = s;
            return QUrl::fromPercentEncoding(t.toUtf8());
        };
        if (eq < 0) {
            out.remove(decode(item));
        } else {
            out.insert(decode(item.left(eq)), decode(item.mid(eq + 1)));
        }
    }
    return out;
}

QString nfc(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace lumi
