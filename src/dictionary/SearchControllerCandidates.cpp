// SPDX-License-Identifier: GPL-3.0-or-later
// The Italian word-form candidates and the base-form search with related words.
#include "data/dizio/DBManager.h"
#include "dictionary/SearchController.h"
#include "tools/Extensions.h"

namespace lumi {

namespace {

// The enclitic suffixes, in the order in which they are tried.
QStringList encliticSuffixes() {
    const QStringList simple{"mi", "ti", "ci", "vi", "lo", "la", "li", "le", "ne", "gli", "loro", "si"};
    QStringList suffixes = simple;
    // One-syllable imperatives double the pronoun's consonant. With only "mi", "dammi" would leave
    // "dam" and match no vowel rule; "mmi" leaves "da", which rebuilds "dare".
    suffixes << QStringList{"mmi", "tti", "cci", "vvi", "llo", "lla", "lli", "lle", "nne", "lloro", "ssi"};
    // Joins each lead with each simple pronoun, so "glie" + "lo" gives "glielo". Pairs that
    // Italian does not use arise as well.
    for (const char* lead : {"me", "te", "ce", "ve", "gli", "loro", "glie", "le", "se"})
        for (const QString& s : simple)
            suffixes.append(QString::fromLatin1(lead) + s);
    return suffixes;
}

// The text with the first occurrence of piece (searched from the start) deleted.
QString removingFirst(const QString& text, const QString& piece) {
    const qsizetype at = text.indexOf(piece);
    if (at < 0) return text;
    return text.left(at) + text.mid(at + piece.size());
}

} // namespace

// Works by spelling alone, so the result can hold words that do not exist and repeats; the look-up
// keeps only headwords. No text and an empty text both give an empty list.
QStringList SearchController::covertCombinedWordsWithParole(const std::optional<QString>& parole) {
    QStringList result;
    if (!parole) return result;
    const QString l = parole->toLower();
    // The rules are not exclusive and no match ends the loop, because a short suffix may fit the
    // ending but no rule: "darglielo" ends in "lo", yet only "glielo" has the r before it and
    // gives "dare".
    for (const QString& s : encliticSuffixes()) {
        // 1: the infinitive without its final e (farlo)
        if (l.endsWith("r" + s)) result.append(removingFirst(l, "r" + s) + "re");
        // 2: a short imperative of -are or -ire (guardalo, dammi)
        if (l.endsWith("i" + s) || l.endsWith("a" + s)) {
            const QString v = l.contains("i" + s) ? "i" : "a";
            result.append(removingFirst(l, v + s) + v + "re");
        }
        // 3: the second person plural (guardatelo)
        if (l.endsWith("ite" + s) || l.endsWith("ate" + s) || l.endsWith("ete" + s)) {
            // The vowel of the ending names the conjugation: "guardatelo" loses "atelo" and gains
            // "a" + "re", giving "guardare". The first ending found wins.
            for (const auto& [ending, vowel] : {std::pair{"ite", "i"}, {"ate", "a"}, {"ete", "e"}}) {
                const QString member = QString::fromLatin1(ending) + s;
                if (!l.contains(member)) continue;
                result.append(removingFirst(l, member) + QString::fromLatin1(vowel) + "re");
                break;
            }
        }
        // 4: the first person plural (prendiamolo)
        if (l.endsWith("iamo" + s)) {
            const QString stem = removingFirst(l, "iamo" + s);
            // The ending "iamo" is shared by all three conjugations, so each infinitive is
            // offered: "prendiamolo" gives "prendare", "prendire" and "prendere".
            result << stem + "are" << stem + "ire" << stem + "ere";
        }
        // 5: the gerund (prendendolo). Another letter before "ndo" (mondoli) yields nothing.
        if (l.endsWith("ndo" + s)) {
            QString v;
            // There is no break, so the last vowel found wins. "prendendolo" matches "endolo" and
            // becomes "prend" + "e" + "re".
            for (const char* vowel : {"a", "i", "e"})
                if (l.contains(QString::fromLatin1(vowel) + "ndo" + s)) v = QString::fromLatin1(vowel);
            if (!v.isEmpty()) result.append(removingFirst(l, v + "ndo" + s) + v + "re");
        }
    }
    return result;
}

QStringList SearchController::convertPlurWords(const std::optional<QString>& parole) {
    QStringList result;
    if (!parole) return result;
    const QString& given = *parole;
    const QString l = given.toLower();
    // For an empty text the length is -1, which QString::left answers with the whole, still empty,
    // string; no ending below then matches.
    const QString cut = l.left(l.size() - 1);
    // The h only keeps the hard sound before i or e, so it goes with the ending: "banchi" gives
    // "banco".
    if (l.endsWith("chi")) result.append(removingFirst(l, "chi") + "co");
    if (l.endsWith("ghi")) result.append(removingFirst(l, "ghi") + "go");
    if (l.endsWith("che")) {
        const QString stem = removingFirst(l, "che");
        result << stem + "ca" << stem + "co";
    }
    if (l.endsWith("ghe")) result.append(removingFirst(l, "ghe") + "ga");
    // The "io" form serves words whose plural merges two i's: "figli" gives "figlio". The "chi"
    // and "ghi" words pass here too.
    if (l.endsWith("i")) result << cut + "a" << cut + "o" << cut + "e" << cut + "io";
    // One of these forms is the word itself in lower case.
    if (l.endsWith("e")) result << cut + "a" << cut + "o" << cut + "e" << cut + "io";
    // These look at the text as given: an upper-case final letter does not count.
    if (given.endsWith('a')) result.append(cut + "o");
    if (given.endsWith('o')) result.append(cut + "a");
    if (given.endsWith('e')) result.append(cut + "o");
    if (given.endsWith('o')) result.append(cut + "e");
    return result;
}

QStringList SearchController::generateAllRelatedWords(const std::optional<QString>& parole) {
    // Repeats are dropped because every candidate costs a database look-up. "guardatelo" yields
    // "guardare" twice, through "lo" and through "telo", and it is kept once.
    return removingDuplicates(covertCombinedWordsWithParole(parole) + convertPlurWords(parole));
}

void SearchController::doOriginSearchWithRelatedWordsWithParoleIndice(const QString& paroleIndice,
                                                                      const OriginCompletion& completion) {
    DBManager& db = DBManager::shared();
    QList<QStringList> pairs;
    bool interrupted = false;
    // Captures by reference, so it reports the pairs and the flag as they stand when called. Every
    // way out goes through it exactly once.
    auto finish = [&] {
        if (completion) completion(pairs, interrupted);
    };

    const DizioHeadwordCheck self = db.checkIsInDizioLibraryWithParoleIndice(paroleIndice);
    // Tested before found, since a look-up cut short does not prove that the word is missing.
    if (self.interrupted) {
        interrupted = true;
        return finish();
    }
    if (self.found) pairs.append({paroleIndice, self.keys});

    const DizioRows origins = db.getOriginByParoleIndiceWithParoleIndice(paroleIndice);
    // Added before the interruption test, so rows already read still reach the completion.
    pairs += origins.rows;
    if (origins.interrupted) {
        interrupted = true;
        return finish();
    }

    // One query per candidate, verb forms first; an interruption skips the remaining ones.
    for (const QString& candidate : generateAllRelatedWords(paroleIndice)) {
        const DizioHeadwordCheck check = db.checkIsInDizioLibraryWithParoleIndice(candidate);
        if (check.interrupted) {
            interrupted = true;
            return finish();
        }
        if (check.found) pairs.append({candidate, check.keys});
    }
    finish();
}

} // namespace lumi
