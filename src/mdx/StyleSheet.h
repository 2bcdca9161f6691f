// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StyleSheet substitution of MDX records: `n` markers switch to style n of the header's table.
#include <QString>
#include <utility>
#include <vector>

namespace lumi::mdx {

// The StyleSheet header value: groups of three lines (number, begin, end).
class StyleSheet {
public:
    StyleSheet() = default;
    explicit StyleSheet(const QString& headerValue);
    bool isEmpty() const { return mStyles.empty(); }
    // Replaces each `n` marker: the open style's end, then style n's begin; an unknown n closes the
    // open style. A segment ending in line breaks gets its end before them. Linear in the record
    // and the texts written, whatever the styles hold.
    QString apply(const QString& record) const;

private:
    struct Style {
        int number;
        QString begin;
        QString end;
    };
    const Style* find(int number) const;
    std::vector<Style> mStyles;
    std::vector<std::pair<int, size_t>> mByNumber; // sorted; the first style of each number
};

} // namespace lumi::mdx
