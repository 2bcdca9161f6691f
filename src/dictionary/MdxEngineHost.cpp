// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/MdxEngineHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumi {

namespace {

// The text of a double-quoted script string literal that fills the whole of `literal`.
std::optional<QString> decodeStringLiteral(const QString& literal) {
    // The size is tested first, because a lone quote would pass as both the opening and the
    // closing one.
    if (literal.size() < 2 || literal.front() != u'"' || literal.back() != u'"') return std::nullopt;
    QString out;
    out.reserve(literal.size());
    const qsizetype end = literal.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = literal.at(i);
        if (c == u'"') return std::nullopt; // an unescaped quote ends the literal too early
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        if (++i >= end) return std::nullopt; // a lone backslash before the closing quote
        const QChar e = literal.at(i);
        switch (e.unicode()) {
        case 'n':
            out.append(u'\n');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'b':
            out.append(u'\b');
            break;
        case 'f':
            out.append(u'\f');
            break;
        case 'v':
            out.append(u'\v');
            break;
        case '0':
            out.append(QChar(0));
            break;
        case 'u': {
            if (i + 4 >= end) return std::nullopt;
            bool ok = false;
            const ushort code = literal.mid(i + 1, 4).toUShort(&ok, 16);
            if (!ok) return std::nullopt;
            // Each escape gives one UTF-16 unit, so a character outside the basic plane comes from
            // two escapes in a row.
            out.append(QChar(code));
            i += 4;
            break;
        }
        default:
            out.append(e);
            break; // \" \\ \' and any other escaped character stand for themselves
        }
    }
    return out;
}

} // namespace

std::optional<MdxCallText> parseMdxCallText(const QString& callText) {
    const qsizetype open = callText.indexOf(u'(');
    // The position is -1 without a parenthesis and 0 without a name; both are refused.
    if (open <= 0 || !callText.endsWith(QLatin1String(");"))) return std::nullopt;
    MdxCallText call;
    call.function = callText.left(open);
    for (const QChar c : call.function)
        if (!(c.isLetterOrNumber() || c == u'_')) return std::nullopt;
    // The three characters left out of the count are the opening parenthesis and the closing ");".
    // For f(true); the size is 8 and open is 1, which leaves 4 characters from index 2.
    const QString inner = callText.mid(open + 1, callText.size() - open - 3);
    if (inner.isEmpty()) return call;
    if (inner == QLatin1String("true") || inner == QLatin1String("false")) {
        call.argument = inner == QLatin1String("true");
        return call;
    }
    if (inner.front() == u'"') {
        const auto text = decodeStringLiteral(inner);
        if (!text) return std::nullopt;
        call.argument = *text;
        return call;
    }
    // Only text that is one whole JSON value gets through, since the parser reports anything after
    // it as an error. Bare numbers and null reach the end of the function and are refused.
    if (inner.front() == u'{' || inner.front() == u'[') {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(inner.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) return std::nullopt;
        call.argument = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        return call;
    }
    return std::nullopt;
}

} // namespace lumi
