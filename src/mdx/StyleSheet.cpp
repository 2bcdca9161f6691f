// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/StyleSheet.h"

#include "mdx/HtmlText.h"

#include <QStringList>
#include <QStringView>

namespace lumi::mdx {

StyleSheet::StyleSheet(const QString& headerValue) {
    QString v = headerValue;
    v.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    v.replace(u'\r', u'\n');
    const QStringList lines = v.split(u'\n');
    for (qsizetype i = 0; i + 1 < lines.size(); i += 3) {
        bool ok = false;
        const int number = lines[i].trimmed().toInt(&ok);
        if (!ok) continue;
        mStyles.push_back({number, decodeEntities(lines[i + 1]),
                           i + 2 < lines.size() ? decodeEntities(lines[i + 2]) : QString()});
    }
}

const StyleSheet::Style* StyleSheet::find(int number) const {
    for (const Style& s : mStyles)
        if (s.number == number) return &s;
    return nullptr;
}

QString StyleSheet::apply(const QString& record) const {
    if (mStyles.empty() || !record.contains(u'`')) return record;
    QString out;
    out.reserve(record.size() + record.size() / 4);
    const Style* open = nullptr;
    qsizetype i = 0;
    const qsizetype n = record.size();
    auto closeOpen = [&] {
        if (!open) return;
        // The end goes before a trailing line break of the segment.
        qsizetype breakAt = out.size();
        while (breakAt > 0 && (out[breakAt - 1] == u'\n' || out[breakAt - 1] == u'\r'))
            --breakAt;
        out.insert(breakAt, open->end);
        open = nullptr;
    };
    while (i < n) {
        const QChar c = record[i];
        if (c == u'`') {
            qsizetype j = i + 1;
            while (j < n && record[j].isDigit() && j - i <= 6)
                ++j;
            if (j > i + 1 && j < n && record[j] == u'`') {
                const int number = QStringView(record).mid(i + 1, j - i - 1).toInt();
                closeOpen();
                if (const Style* s = find(number)) {
                    out += s->begin;
                    open = s;
                }
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    closeOpen();
    return out;
}

} // namespace lumi::mdx
