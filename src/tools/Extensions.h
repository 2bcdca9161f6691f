// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers on texts, lists and URLs used everywhere in the program.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace lumi {

// True when a character lies in U+4E00..U+9FA5 or is one of the thirteen full-width marks
// ，。？！：；、”“（）【】. Other CJK ranges do not count.
bool containsChinese(const QString& text);
// True when the text is empty once white space and line breaks are trimmed from both ends.
bool isBlank(const QString& text);
// Removes every Unicode punctuation character, then every blank that is not a line break.
QString removingPunctuationAndSpaces(const QString& text);
// "\r\n", then "\n", then "\r" each become "<br>".
QString replacingNewlinesWithBreaks(const QString& text);
// Texts in order, each kept at its first occurrence (canonically equivalent texts are equal).
QStringList removingDuplicates(const QStringList& texts);
// The query items of a URL, percent-decoded; a later item replaces an earlier one of the same
// name and an item without "=" removes its name. None without a query.
std::optional<QMap<QString, QString>> queryParameters(const QUrl& url);
// The text in Unicode normal form C: what the store and comparisons work with.
QString nfc(const QString& text);

// Consecutive groups of n elements; the last may be shorter; n < 1 gives no groups.
template <typename T> QList<QList<T>> chunked(const QList<T>& list, qsizetype n) {
    QList<QList<T>> groups;
    if (n < 1) return groups;
    for (qsizetype i = 0; i < list.size(); i += n)
        groups.append(list.mid(i, n));
    return groups;
}

} // namespace lumi
