// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/StyleSheet.h"

#include "mdx/HtmlText.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <deque>

namespace lumi::mdx {

// Reads a header's style table and rewrites records with it. The constructor stores the styles and
// builds a sorted list of number and position pairs, which find searches. apply scans a record
// once; each marker ends the open style and starts the next, and everything is written through
// Output, which holds trailing line breaks back so that an end text can go in front of them.
StyleSheet::StyleSheet(const QString& headerValue) {
    QString v = headerValue;
    // CRLF goes first: turning its CR into a second line break would add empty lines and shift the
    // groups of three.
    v.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    v.replace(u'\r', u'\n');
    const QStringList lines = v.split(u'\n');
    // A last group may lack its end line, but a number without a begin line is dropped. Stepping
    // by three even past a bad number keeps later groups aligned.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 3) {
        bool ok = false;
        const int number = lines[i].trimmed().toInt(&ok);
        if (!ok) continue;
        mStyles.push_back({number, decodeEntities(lines[i + 1]),
                           i + 2 < lines.size() ? decodeEntities(lines[i + 2]) : QString()});
    }
    for (size_t k = 0; k < mStyles.size(); ++k)
        mByNumber.emplace_back(mStyles[k].number, k);
    // Stable, so the first style given for a number is the one found.
    std::stable_sort(mByNumber.begin(), mByNumber.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const StyleSheet::Style* StyleSheet::find(int number) const {
    // Position 0 sorts before or equal to any stored pair of this number, so the search lands on
    // its earliest style.
    auto it = std::lower_bound(mByNumber.begin(), mByNumber.end(), std::pair<int, size_t>(number, 0));
    return it != mByNumber.end() && it->first == number ? &mStyles[it->second] : nullptr;
}

namespace {

bool isBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

// The text being written, with its trailing run of line breaks held apart so that a style's end
// can go before them without moving what was written.
class Output {
public:
    explicit Output(qsizetype reserve) { mText.reserve(reserve); }
    // Appends text at the end.
    void append(QStringView text) {
        const qsizetype body = bodyLength(text);
        if (body == 0) {
            mBreaks.insert(mBreaks.end(), text.begin(), text.end());
            return;
        }
        // Once more text follows, the held breaks are no longer trailing, so they are written
        // before it.
        flush();
        mText += text.first(body);
        mBreaks.assign(text.begin() + body, text.end());
    }
    void append(QChar c) {
        if (isBreak(c)) {
            mBreaks.push_back(c);
            return;
        }
        flush();
        mText += c;
    }
    // Writes text just before the trailing line breaks.
    void insertBeforeBreaks(QStringView text) {
        const qsizetype body = bodyLength(text);
        mText += text.first(body);
        // Breaks ending the inserted text go ahead of those already held: with one break held,
        // "</b>" plus a break writes "</b>" and leaves two held.
        mBreaks.insert(mBreaks.begin(), text.begin() + body, text.end());
    }
    QString take() {
        flush();
        return std::move(mText);
    }

private:
    // Length of text without its trailing line breaks.
    static qsizetype bodyLength(QStringView text) {
        qsizetype n = text.size();
        while (n > 0 && isBreak(text[n - 1]))
            --n;
        return n;
    }
    void flush() {
        for (QChar c : mBreaks)
            mText += c;
        mBreaks.clear();
    }
    QString mText;
    std::deque<QChar> mBreaks;
};

} // namespace

QString StyleSheet::apply(const QString& record) const {
    if (mStyles.empty() || !record.contains(u'`')) return record;
    Output out(record.size() + record.size() / 4);
    const Style* open = nullptr;
    qsizetype i = 0;
    const qsizetype n = record.size();
    auto closeOpen = [&] {
        if (!open) return;
        out.insertBeforeBreaks(open->end);
        open = nullptr;
    };
    while (i < n) {
        const QChar c = record[i];
        if (c == u'`') {
            qsizetype j = i + 1;
            // At most six digits are taken, so the number fits an int; a longer run does not reach
            // its closing backtick and is copied as plain text.
            while (j < n && record[j].isDigit() && j - i <= 6)
                ++j;
            if (j > i + 1 && j < n && record[j] == u'`') {
                const int number = QStringView(record).mid(i + 1, j - i - 1).toInt();
                closeOpen();
                if (const Style* s = find(number)) {
                    out.append(s->begin);
                    open = s;
                }
                i = j + 1;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    // A style still open at the end of the record is closed here.
    closeOpen();
    return out.take();
}

} // namespace lumi::mdx
