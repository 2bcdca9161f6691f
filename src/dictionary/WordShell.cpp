// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/WordShell.h"

#include "mdx/HtmlText.h"
#include "tools/Extensions.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace lumi {

namespace {

// ---- ICU patterns: Unicode \w, case-insensitive, searched over the whole text ----

icu::UnicodeString toIcu(const QString& text) {
    // Both libraries store UTF-16, so the units are reinterpreted and copied without conversion;
    // lengths count code units, not characters.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The length is passed explicitly because ICU's buffer need not end with a null.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A compiled expression shared by all calls. Matching state lives in a matcher made for each call,
// which is why the search methods can be const.
class Pattern {
public:
    explicit Pattern(const char16_t* source) {
        UErrorCode status = U_ZERO_ERROR;
        mPattern.reset(
            icu::RegexPattern::compile(icu::UnicodeString(source), UREGEX_CASE_INSENSITIVE, status));
        Q_ASSERT(U_SUCCESS(status));
    }
    // Every non-overlapping match, left to right.
    QStringList allMatches(const QString& text) const {
        QStringList found;
        // The matcher refers to this string instead of copying it, so it must be a named local
        // declared before the matcher and outlive it.
        const icu::UnicodeString subject = toIcu(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(mPattern->matcher(subject, status));
        if (U_FAILURE(status)) return found;
        while (matcher->find(status) && U_SUCCESS(status))
            found.append(fromIcu(matcher->group(status)));
        return found;
    }
    // No match and an ICU error both give nullopt, so callers can't tell them apart.
    std::optional<QString> firstMatch(const QString& text) const {
        const icu::UnicodeString subject = toIcu(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(mPattern->matcher(subject, status));
        if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
        return fromIcu(matcher->group(status));
    }

private:
    std::unique_ptr<icu::RegexPattern> mPattern;
};

// Roman numerals with a full stop inside the brackets: "[II.]" matches, "[II]" does not. Matching
// ignores case, so "[iv.]" counts too.
const Pattern& groupNumberPattern() {
    static const Pattern p(uR"(([\[])([IVX]+)(\.\]))");
    return p;
}
const Pattern& senseNumberPattern() {
    static const Pattern p(uR"((\()([0-9]+)(\)))");
    return p;
}
// One unbroken run of word characters: "[sf]" matches, but "[s.f.]" does not because of its full
// stops. Unicode \w also accepts Chinese characters.
const Pattern& wordTagPattern() {
    static const Pattern p(uR"((\[)([\w]+)(\]))");
    return p;
}
// The wider fallback for labels such as "[s.f.]". It is greedy and stops only at a double quote,
// so "[a] x [b]" is one match, not two. Try wordTagPattern first.
const Pattern& anyTagPattern() {
    static const Pattern p(uR"re((\[)([^"]*)(\]))re");
    return p;
}
// The pattern accepts Latin words as well; the caller must test each match for Chinese.
const Pattern& chineseNotePattern() {
    static const Pattern p(uR"((\()([\w]+)(\)))");
    return p;
}
const Pattern& quotationPattern() {
    static const Pattern p(uR"re("([^"]*)")re");
    return p;
}

// ---- plain-text operations ----

const QString kBr = QStringLiteral("<br>");
const QString kHyphens = QStringLiteral("------------------------------");
// Built from the two constants above it, which must stay defined earlier in this file to be
// initialised first.
const QString kBanner = kHyphens + kBr + QString::fromUtf8("★《意汉词典》★");
const QString kReflexiveHeading = QString::fromUtf8("★　自反动词与副词：");
const QString kPhrasesHeading = QString::fromUtf8("★　常用短语：");

QStringList splitBy(const QString& text, const QString& separator) {
    if (separator.isEmpty()) return {text};
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}
// When the separator is absent the whole text comes back, here and in lastPiece. An empty text
// still splits into one empty piece, so first() and last() have an element to return.
QString firstPiece(const QString& text, const QString& separator) {
    return splitBy(text, separator).first();
}
QString lastPiece(const QString& text, const QString& separator) {
    return splitBy(text, separator).last();
}

QString removingAll(QString text, const QString& piece) {
    if (!piece.isEmpty()) text.remove(piece, Qt::CaseSensitive);
    return text;
}
// The guard matters: QString::replace with an empty search text would insert the replacement
// around every character.
QString replacingAll(QString text, const QString& piece, const QString& by) {
    if (!piece.isEmpty()) text.replace(piece, by, Qt::CaseSensitive);
    return text;
}
// Entries may hold the escapes \r and \n as visible text.
QString removingEscapedBreaks(const QString& text) {
    // The doubled backslashes match a visible backslash and letter, not the control characters.
    return removingAll(removingAll(text, QStringLiteral("\\r")), QStringLiteral("\\n"));
}
QStringList nonEmpty(const QStringList& pieces) {
    QStringList out;
    for (const QString& p : pieces)
        if (!p.isEmpty()) out.append(p);
    return out;
}
// An empty text counts as only spaces.
bool onlySpaces(const QString& text) {
    for (QChar c : text)
        if (c != u' ') return false;
    return true;
}
QString appendingNote(const std::optional<QString>& note, const QString& more) {
    return note ? *note + kBr + more : more;
}

// A first character outside the basic plane takes two UTF-16 units; both go through toUpper
// together so that the pair is not split.
QString capitalisingFirst(const QString& text) {
    if (text.isEmpty()) return text;
    const qsizetype width = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(width).toUpper() + text.mid(width);
}

} // namespace

QString trimLeadingBreakTag(const QString& text) {
    return text.startsWith(kBr) ? text.mid(kBr.size()) : text;
}

QString trimOneLeadingSpace(const QString& text) {
    return text.startsWith(u' ') ? text.mid(1) : text;
}

QString trimOneTrailingSpace(const QString& text) {
    return text.endsWith(u' ') ? text.left(text.size() - 1) : text;
}

WordShell& WordShell::shared() {
    static WordShell instance;
    return instance;
}

// Either sign is enough. The title is looked for without the row of hyphens that makeOneWord
// requires before it, so a structured entry may still have no head keys.
bool WordShell::isStructuredEntry(const QString& mainpart) {
    return mainpart.contains(QString::fromUtf8("★《意汉词典》★")) ||
           groupNumberPattern().firstMatch(mainpart).has_value();
}

QString WordShell::plainText(const QString& html) {
    return mdx::collapseBlanks(mdx::stripTags(html));
}

// Tries three sources in order: the keys parsed from a structured entry, the engine's own meaning,
// then a meaning derived from the HTML. Each is used only when the ones before it came out empty.
QString WordShell::shortMeaningOfEntry(const QString& index, const QString& mainpart,
                                       const QString& engineMean) {
    if (isStructuredEntry(mainpart)) {
        const oneword word = shared().makeOneWord(index, mainpart);
        const QString keys = plainText(word.keys.value_or(QStringList()).join(QStringLiteral(", ")));
        if (!keys.isEmpty()) return keys;
    }
    // The engine's short meaning is already text (its entities decoded): it is not read as HTML
    // again, which would drop a "<" the entry wrote as text.
    const QString mean = mdx::collapseBlanks(engineMean);
    return mean.isEmpty() ? mdx::shortMeaning(mainpart, index) : mean;
}

// Splits a mixed phrase into its Italian and Chinese parts. The list has exactly two elements,
// either of which may be empty, so callers index it without checking. For example, "andare a
// casa回家" gives "Andare a casa" and "回家".
QStringList WordShell::sliceITandCIWithFraseString(const QString& fraseString) {
    QString t = fraseString;
    // Usage labels in square brackets go in front of the Chinese part.
    const QStringList labels = wordTagPattern().allMatches(t);
    for (const QString& label : labels)
        t = removingAll(t, label);
    // Chinese notes in parentheses take full-width parentheses.
    for (const QString& note : chineseNotePattern().allMatches(t)) {
        if (!containsChinese(note)) continue;
        QString wide = note;
        wide.replace(u'(', QChar(0xFF08)).replace(u')', QChar(0xFF09));
        t = replacingAll(t, note, wide);
    }
    // Curly quotes become plain first, because the quotation pattern knows only plain ones; this
    // lets both spellings be handled by the loop below.
    t.replace(QChar(0x201C), u'"').replace(QChar(0x201D), u'"');
    // Quoted Chinese takes curly quotation marks, quoted Italian keeps plain ones.
    for (const QString& quoted : quotationPattern().allMatches(t)) {
        if (!containsChinese(quoted)) continue;
        t = replacingAll(t, quoted, QChar(0x201C) + quoted.mid(1, quoted.size() - 2) + QChar(0x201D));
    }

    QStringList italian;
    QStringList chinese;
    // Stays true once a Chinese character has been met, across words too. In a later word that
    // contains Chinese, Latin letters therefore stay in the Chinese part; words without any
    // Chinese still go to the Italian part.
    bool inChinese = false;
    // Lower-casing happens after the labels were taken out, so labels keep their case while the
    // Italian part ends up with only its first letter raised.
    for (const QString& word : t.toLower().split(u' ', Qt::KeepEmptyParts)) {
        if (!containsChinese(word)) {
            italian.append(word);
            continue;
        }
        QString it;
        QString ci;
        // Walks code points, not UTF-16 units, so rare Chinese characters stored as surrogate
        // pairs are tested whole.
        for (const char32_t c : word.toUcs4()) {
            const QString ch = QString::fromUcs4(&c, 1);
            if (inChinese || containsChinese(ch)) {
                ci += ch;
                inChinese = true;
            } else {
                it += ch;
                inChinese = false;
            }
        }
        italian.append(it);
        chinese.append(ci);
    }
    // Repeated spaces, and mixed words lacking an Italian half, leave empty pieces that would
    // otherwise become double spaces in the join.
    italian = nonEmpty(italian);
    chinese = nonEmpty(chinese);
    const QString itPart = capitalisingFirst(italian.join(u' '));
    QString ciPart = chinese.join(QString());
    // With "[sf]" and "房子" this gives "[sf]房子". A phrase holding only labels and Italian still
    // gets a non-empty second part.
    if (!labels.isEmpty()) ciPart = labels.join(u' ') + ciPart;
    return {itPart, ciPart};
}

// Parses an entry by rewriting its varied headings into the text markers [P], [R] and (N), then
// cutting the text at those markers into groups and senses. Each later step relies on the markers,
// so normalising must come first. The order inside a group matters too: key, note and label are
// taken out of the text before the remainder is read as senses. An empty entry gives empty keys
// and properties.
WordShell::oneword WordShell::makeOneWord(const QString& result_index, const QString& result_mainpart) {
    oneword word;
    word.index_srting = result_index;

    // 1. The raw text without CR LF pairs.
    const QString raw = removingAll(result_mainpart, QStringLiteral("\r\n"));
    // Stored before Unicode normalisation, so it keeps the entry's own spelling.
    word.preferred_raw_value = raw;
    // Canonically equivalent spellings are parsed alike.
    const QString main = nfc(raw);

    // 2. The head keys stand before the entry banner.
    const QStringList pieces = splitBy(main, kBanner);
    // Without a banner the single piece is the body, and the head must stay empty or the body
    // would be read as keys.
    QString head = pieces.size() >= 2 ? pieces.first() : QString();
    head = removingEscapedBreaks(removingAll(removingAll(removingAll(head, "\""), kBr), " "));
    const QStringList headKeys =
        main.contains(kBanner) ? splitBy(head, QString::fromUtf8("★★")) : QStringList{};
    const QString body = pieces.last();

    // 3. Group numbers become [P], the reflexive section [P][R], the first sense number of a
    // line (N), and the phrase section (N) with its own heading.
    QString normalised;
    for (const QString& piece : splitBy(body, kBr)) {
        // Skipping empty pieces collapses runs of breaks; each kept line gets exactly one break
        // back, which later steps use to tell lines apart.
        if (piece.isEmpty()) continue;
        QString line = removingEscapedBreaks(piece);
        // Only the first number found is rewritten, at each place the same text occurs in the
        // line: "[II.] casa" becomes "[P] casa".
        if (const auto number = groupNumberPattern().firstMatch(line))
            line = replacingAll(line, *number, "[P]");
        // The [P] makes the section a group of its own, and the [R] that stays inside it marks it
        // for the separate handling in step 7.
        line = replacingAll(line, kReflexiveHeading, "[P][R]");
        line = removingAll(line, kHyphens);
        // "(1) casa (2) villa" becomes "(N) casa (2) villa": a second number on the same line
        // stays plain text and starts no sense.
        if (const auto number = senseNumberPattern().firstMatch(line))
            line = replacingAll(line, *number, "(N)");
        line = replacingAll(line, kPhrasesHeading, QString::fromUtf8("(N)常用短语："));
        normalised += line + kBr;
    }

    // 4. Groups; the first reflexive section goes last.
    QStringList groups = splitBy(normalised, "[P]");
    // The list is changed while being walked, which is sound only because the loop ends right
    // after the move.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!groups[i].contains("[R]")) continue;
        groups.append(groups.takeAt(i));
        break;
    }

    // 5. The alias: a bracketed form of the headword in the first bracket group.
    qsizetype g = -1;
    for (qsizetype i = 0; i < groups.size(); ++i)
        if (!groups[i].contains("[R]") && trimLeadingBreakTag(groups[i]).startsWith(u'[')) {
            g = i;
            break;
        }
    if (g >= 0) {
        const QString group = groups[g];
        QString cand;
        // A single piece means that no break follows the bracket, because the next [P] stood on
        // the same line. The whole group is then the alias.
        if (splitBy(trimLeadingBreakTag(group), kBr).size() == 1) {
            cand = trimLeadingBreakTag(group);
            groups.removeAt(g);
        } else {
            const QString line = firstPiece(group, kBr);
            // A line offering an alternative form is kept whole; otherwise only the first
            // bracketed word of the group is taken.
            if (line.contains("(" + QString::fromUtf8("或")))
                cand = line;
            else
                cand = wordTagPattern().firstMatch(group).value_or(QString());
            if (!cand.isEmpty()) {
                groups.removeAt(g);
                const QString rest = trimLeadingBreakTag(removingAll(group, cand));
                // What remains of the group goes back to its old place, so group order is kept; a
                // remainder of spaces is dropped.
                if (!onlySpaces(rest)) groups.insert(g, rest);
            }
        }
        if (!cand.isEmpty()) word.alias_string = trimOneTrailingSpace(trimOneLeadingSpace(cand));
    }

    // 6. Key lines and property groups.
    QStringList keys;
    QList<oneproperty> propertys;
    for (const QString& group : groups) {
        if (group.isEmpty()) continue;
        QStringList content;
        for (const QString& line : splitBy(trimLeadingBreakTag(group), kBr))
            if (!line.isEmpty() && !onlySpaces(line)) content.append(line);
        if (content.isEmpty()) continue;
        // A group of one line holds keys, not a property. The spaced separators are replaced
        // before the bare one: "casa ★★ villa" becomes "casa, villa", whereas starting with the
        // bare form would leave "casa ,  villa".
        if (content.size() == 1) {
            QString line = content.first();
            line = replacingAll(line, QString::fromUtf8(" ★★ "), ", ");
            line = replacingAll(line, QString::fromUtf8("★★ "), ", ");
            line = replacingAll(line, QString::fromUtf8(" ★★"), ", ");
            line = replacingAll(line, QString::fromUtf8("★★"), ", ");
            line = replacingAll(line, QString::fromUtf8("★"), " ");
            keys.append(line);
            continue;
        }

        // 7. Key, note and the rest of the group.
        std::optional<QString> note;
        QStringList groupKeys = headKeys;
        QString key;
        QString rest;
        if (!group.contains("[R]")) {
            const QString first = content.first();
            const QString pre = firstPiece(group, "(N)");
            // At least two senses, with the second line not one of them: everything between the
            // key line and the first sense is the note. For "casa<br>s.f.<br>(N) 房子<br>(N) 家<br>"
            // the key is "casa", the note "s.f." and the rest starts at the first (N). content[1]
            // exists because one-line groups were handled above.
            if (group.contains("(N)") && splitBy(group, "(N)").size() > 2 && !content[1].contains("(N)")) {
                note = removingAll(trimLeadingBreakTag(lastPiece(pre, first)), kBr);
                rest = lastPiece(group, pre);
            } else {
                const QString t = trimLeadingBreakTag(lastPiece(pre, first));
                const QStringList tLines = nonEmpty(splitBy(t, kBr));
                // With fewer senses, a lone line containing a full stop is taken as a grammatical
                // note; anything else after the key line belongs to the body.
                if (tLines.size() == 1 && tLines.first().contains(u'.')) {
                    note = tLines.first();
                    rest = lastPiece(group, pre);
                } else {
                    rest = lastPiece(group, first);
                }
            }
            key = first;
        } else {
            // Typical section: "lavarsi<br>v.rifl.<br>" followed by senses gives the key
            // "lavarsi", and the second line becomes the note "(v.rifl. 自反动词)".
            const QString t = trimLeadingBreakTag(removingAll(group, "[R]"));
            const QStringList lines = splitBy(t, kBr);
            if (lines.size() < 2) {
                key = t;
            } else {
                key = lines[0];
                rest = lastPiece(t, lines[1].isEmpty() ? lines[0] : lines[1]);
                if (lines[1].contains("rifl"))
                    note = "(" + lines[1] + QString::fromUtf8(" 自反动词)");
                else if (lines[1].contains("avv"))
                    note = "(" + lines[1] + QString::fromUtf8(" 副词)");
            }
            // The word class may also stand on the key line itself. It is cut out, so "lavarsi
            // v.rifl." becomes "lavarsi", and it replaces a note set from the second line.
            if (key.contains("avv.")) {
                key = trimOneTrailingSpace(removingAll(key, "avv."));
                note = QStringLiteral("(avv. 副词)");
            }
            if (key.contains("v.rifl.")) {
                key = trimOneTrailingSpace(removingAll(key, "v.rifl."));
                note = QString::fromUtf8("(v.rifl. 自反动词)");
            }
        }

        // 8. Clean the key.
        rest = trimLeadingBreakTag(rest);
        if (key.contains(u':')) {
            const QStringList parts = nonEmpty(splitBy(key, ":"));
            // Only a clean split in two is accepted: the second half becomes the first line of the
            // body. With any other count the key keeps its colons.
            if (parts.size() == 2) {
                key = parts[0];
                rest = parts[1] + kBr + rest;
            }
        }
        {
            QStringList tags = wordTagPattern().allMatches(key);
            // The wider pattern runs only when no plain label was found, because its greedy match
            // could swallow text between two labels.
            if (tags.isEmpty()) tags = anyTagPattern().allMatches(key);
            QString joined;
            for (const QString& tag : tags) {
                joined += " " + tag;
                key = removingAll(key, tag);
            }
            if (!joined.isEmpty()) note = appendingNote(note, joined);
        }
        if (containsChinese(key)) {
            const QStringList parts = sliceITandCIWithFraseString(key);
            // The slicing capitalises the Italian part for display as a phrase, so the key is
            // lowered again; its Chinese part opens the body.
            key = parts[0].toLower();
            rest = parts[1] + kBr + rest;
        }

        // 9. A usage label at the start of the first body line.
        QString r = trimLeadingBreakTag(rest);
        const QString line = firstPiece(r, kBr);
        QString label;
        // Everything up to the first ".]" is the label: "[s.f.] 房子" gives "[s.f.]" and leaves "
        // 房子" in the body.
        if (line.contains(".]")) {
            label = firstPiece(line, ".]") + ".]";
            r = removingAll(r, label);
        } else if (line.contains(u'[') && line.contains(u']') &&
                   !(line.startsWith(u'[') && line.endsWith(u']')) && !note && !line.contains("(N)")) {
            QStringList tags = wordTagPattern().allMatches(line);
            if (tags.isEmpty()) tags = anyTagPattern().allMatches(line);
            for (const QString& tag : tags) {
                label += " " + tag;
                r = removingAll(r, tag);
            }
        } else if (nonEmpty(splitBy(line, ".")).size() == 2 && !line.contains(QChar(0x3002))) {
            const QString p = firstPiece(line, ".");
            if (p.contains(u'[') || !p.contains(u' ')) {
                label = p + ".";
                r = removingAll(r, label);
            }
        }
        if (!label.isEmpty()) note = appendingNote(note, label);

        // 10. Senses and their example phrases.
        QList<onemean> means;
        // Text before the first marker also counts as a sense, so groups without sense numbers
        // still produce one.
        for (const QString& s : splitBy(r, "(N)")) {
            if (s.isEmpty() || s == kBr) continue;
            QStringList lines = nonEmpty(splitBy(trimLeadingBreakTag(s), kBr));
            if (lines.isEmpty()) continue;
            // Dropping the full-width colon turns the phrase section's heading "常用短语：" into the
            // meaning "常用短语".
            QString mk = removingAll(trimOneLeadingSpace(lines[0]), QString(QChar(0xFF1A)));
            if (mk.contains(u':')) {
                const QStringList parts = splitBy(mk, ":");
                mk = parts.first();
                // The text after the colon becomes the first example line. Index 1 is valid even
                // for a single line, since the list is not empty here.
                lines.insert(1, parts.last());
            }
            const QString semicolon(QChar(0xFF1B));
            // An example may be attached to the meaning after the last semicolon: "房子；casa mia 我家"
            // keeps "房子；" and moves "casa mia 我家" to the examples. An all-Chinese segment is a
            // further meaning and stays.
            if (mk.contains(semicolon) && !mk.endsWith(semicolon)) {
                const QString seg = lastPiece(mk, semicolon);
                bool latin = false;
                for (const char32_t c : removingPunctuationAndSpaces(seg).toUcs4())
                    if (!containsChinese(QString::fromUcs4(&c, 1))) latin = true;
                if (latin) {
                    lines.insert(1, seg);
                    mk = removingAll(mk, seg);
                }
            }
            // A sense that is nothing but a bracketed label is skipped together with its example
            // lines, and adds no key.
            if (mk.startsWith(u'[') && mk.endsWith(u']')) continue;
            groupKeys.append(mk);
            QList<onefrase> frases;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                if (lines[i].isEmpty()) continue;
                const QStringList parts = sliceITandCIWithFraseString(lines[i]);
                // Both halves make a pair; a line in one language is kept with no counterpart, and
                // a line that yields neither is dropped.
                if (!parts[0].isEmpty() && !parts[1].isEmpty())
                    frases.append({parts[0], parts[1]});
                else if (!parts[0].isEmpty() || !parts[1].isEmpty())
                    frases.append({parts[0].isEmpty() ? parts[1] : parts[0], std::nullopt});
            }
            means.append({mk, frases});
        }

        // 11. Finish the group.
        propertys.append({key, note, means});
        // Head keys, when the entry has them, take precedence over the meanings collected from the
        // group.
        keys = headKeys.isEmpty() ? groupKeys : headKeys;
    }

    word.keys = keys;
    word.propertys = propertys;
    return word;
}

} // namespace lumi
