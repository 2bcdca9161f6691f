// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parses an entry of the Italian-Chinese dictionary (its headword and its "<br>"-separated main
// part) into a structured record, and splits example lines into their Italian and Chinese parts.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumi {

class WordShell {
public:
    struct onefrase {
        std::optional<QString> frase;
        std::optional<QString> mean;
        bool operator==(const onefrase&) const = default;
    };
    struct onemean {
        std::optional<QString> mean_key;
        std::optional<QList<onefrase>> frases;
        bool operator==(const onemean&) const = default;
    };
    struct oneproperty {
        std::optional<QString> property_key;
        std::optional<QString> property_note;
        std::optional<QList<onemean>> means;
        bool operator==(const oneproperty&) const = default;
    };
    struct oneword {
        std::optional<QString> index_srting;
        std::optional<QString> alias_string;
        std::optional<QStringList> keys;
        std::optional<QList<oneproperty>> propertys;
        std::optional<QString> preferred_raw_value;
        bool operator==(const oneword&) const = default;
    };

    static WordShell& shared();
    WordShell() = default;
    virtual ~WordShell() = default;

    virtual oneword makeOneWord(const QString& result_index, const QString& result_mainpart);
    // [Italian part, Chinese part] of one example line; either may be empty.
    virtual QStringList sliceITandCIWithFraseString(const QString& fraseString);

    // Whether an entry is written in the Italian-Chinese dictionary's own format (its banner, or
    // a group number such as [I.]); other entries (a pack's HTML) are never parsed.
    static bool isStructuredEntry(const QString& mainpart);
    // The text of an HTML fragment as one line: tags dropped (a <br> or block tag reads as a
    // blank), entities decoded, blanks folded and trimmed.
    static QString plainText(const QString& html);
    // The short meaning of an engine record, always plain text: the keys of an entry in the
    // structured format, joined by ", "; else (or when those give no text) the engine's own short
    // meaning, or without one the entry's text cut short.
    static QString shortMeaningOfEntry(const QString& index, const QString& mainpart,
                                       const QString& engineMean);
};

// The text without a leading "<br>"; any other text, also one that begins with another tag, is
// returned unchanged.
QString trimLeadingBreakTag(const QString& text);
// Removes one leading (trailing) U+0020 space, never more.
QString trimOneLeadingSpace(const QString& text);
QString trimOneTrailingSpace(const QString& text);

} // namespace lumi
