// SPDX-License-Identifier: GPL-3.0-or-later
#include "DictionaryShelf.h"

#include <QRegularExpression>
#include <algorithm>

namespace lumi::server {

namespace {

// Answers lookups and translations for Italian, French and English from dictd databases, with a
// small built-in list standing in where a database gives nothing. Loading turns each Italian and
// French article into a gloss and also fills a reverse map from English, which keeps the
// best-ranked headword for each English word. English learner words are drawn from the Italian
// reverse map, so Italian must be loaded first. English glosses mostly come from WordNet at lookup
// time. Translation between Italian and French passes through English, and all map lookups use
// folded keys.
struct SeedWord {
    const char* lan;
    const char* word;
    const char* meaning;
};

// Used only when a language's database is missing: enough for a word of the day, a small word
// list and a few translations.
const SeedWord kSeedWords[] = {
    {"it", "acqua", "water"},
    {"it", "amico", "friend"},
    {"it", "anno", "year"},
    {"it", "bello", "beautiful, fine"},
    {"it", "bere", "to drink"},
    {"it", "buono", "good"},
    {"it", "casa", "house, home"},
    {"it", "cane", "dog"},
    {"it", "città", "city, town"},
    {"it", "cuore", "heart"},
    {"it", "dormire", "to sleep"},
    {"it", "donna", "woman"},
    {"it", "fare", "to do, to make"},
    {"it", "giorno", "day"},
    {"it", "grande", "big, great"},
    {"it", "libro", "book"},
    {"it", "luna", "moon"},
    {"it", "mangiare", "to eat"},
    {"it", "mare", "sea"},
    {"it", "notte", "night"},
    {"it", "nuovo", "new"},
    {"it", "parlare", "to speak"},
    {"it", "pane", "bread"},
    {"it", "piccolo", "small, little"},
    {"it", "sole", "sun"},
    {"it", "strada", "road, street"},
    {"it", "tempo", "time, weather"},
    {"it", "uomo", "man"},
    {"it", "vedere", "to see"},
    {"it", "vino", "wine"},
    {"fr", "ami", "friend"},
    {"fr", "an", "year"},
    {"fr", "beau", "beautiful"},
    {"fr", "boire", "to drink"},
    {"fr", "chat", "cat"},
    {"fr", "chien", "dog"},
    {"fr", "eau", "water"},
    {"fr", "femme", "woman"},
    {"fr", "jour", "day"},
    {"fr", "livre", "book"},
    {"fr", "maison", "house"},
    {"fr", "manger", "to eat"},
    {"fr", "mer", "sea"},
    {"fr", "nuit", "night"},
    {"fr", "pain", "bread"},
    {"fr", "parler", "to speak"},
    {"fr", "soleil", "sun"},
    {"fr", "ville", "city, town"},
    {"en", "book", "a written work published in printed or electronic form"},
    {"en", "bread", "food made from dough of flour or meal and usually raised with yeast"},
    {"en", "city", "a large and densely populated urban area"},
    {"en", "day", "time for Earth to make a complete rotation on its axis"},
    {"en", "dog", "a domesticated member of the genus Canis"},
    {"en", "friend", "a person you know well and regard with affection and trust"},
    {"en", "house", "a dwelling that serves as living quarters for one or more families"},
    {"en", "moon", "the natural satellite of the Earth"},
    {"en", "night", "the time after sunset and before sunrise while it is dark outside"},
    {"en", "sea", "a division of an ocean or a large body of salt water"},
    {"en", "sun", "the star that is the source of light and heat for the planets"},
    {"en", "water", "binary compound that occurs at room temperature as a clear liquid"},
    {"en", "wine", "fermented juice (of grapes especially)"},
    {"en", "woman", "an adult female person"},
    {"en", "year", "the period of time that it takes for Earth to make a complete revolution"},
};

// Matches one lower-case word of 2 to 16 letters. It is applied to unfolded headwords too, so
// names with a capital, phrases and hyphenated words stay out of the learner lists.
const QRegularExpression& learnerPattern() {
    static const QRegularExpression re(QStringLiteral("^[a-zàáâäçèéêëìíîïñòóôöœùúûüæ]{2,16}$"));
    return re;
}

// Every insert and search in the gloss and reverse maps must go through this, or words that differ
// only in case or outer spaces would miss each other.
std::u16string key(const QString& text) {
    return DictdDatabase::fold(text).toStdU16String();
}

const QRegularExpression& separators() {
    static const QRegularExpression re(QStringLiteral("[,;]"));
    return re;
}

// Removes bracketed notes before a sense is split, so that a comma inside one does not cut it:
// "house (building, dwelling), home" becomes "house , home". A bracket that is never closed stays
// in the text.
QString stripParentheses(QString text) {
    static const QRegularExpression re(QStringLiteral("\\([^)]*\\)|\\[[^\\]]*\\]|<[^>]*>"));
    text.remove(re);
    return text.simplified();
}

} // namespace

// Gives "to go" for "to go (on foot), walk; march". The result is empty when the sense is only a
// note, so callers must check for that.
QString firstAlternative(const QString& sense) {
    QString s = stripParentheses(sense);
    const int cut = s.indexOf(separators());
    if (cut >= 0) s = s.left(cut);
    return s.trimmed();
}

// Takes the first line as the head and the others as senses. From "casa /kaza/ <n>" and "1. house,
// home" come headword "casa", pronunciation "kaza" and the sense "house, home".
Gloss parseFreedictArticle(const QString& article) {
    Gloss g;
    const QStringList lines = article.split('\n');
    if (lines.isEmpty()) return g;
    QString head = lines.first().trimmed();
    const int slash = head.indexOf('/');
    if (slash >= 0) {
        const int end = head.indexOf('/', slash + 1);
        if (end > slash) g.pronunciation = head.mid(slash + 1, end - slash - 1);
        // The head is cut even when the slash has no partner. In that case no pronunciation is
        // set.
        head = head.left(slash);
    }
    const int angle = head.indexOf('<');
    if (angle >= 0) head = head.left(angle);
    g.headword = head.trimmed();
    static const QRegularExpression number(QStringLiteral("^\\d+\\.\\s*"));
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        line.remove(number);
        if (!line.isEmpty() && !line.startsWith(QLatin1String("Note:"))) g.senses << line;
    }
    return g;
}

// The body is joined into one line and split at its sense numbers, each with an optional part of
// speech: "n 1: a pet; a friend 2: a tool" yields "a pet" and "a tool". Text after the first
// semicolon, where usage examples stand, is dropped, and at most three senses are kept.
Gloss parseWordnetArticle(const QString& article) {
    Gloss g;
    const int nl = article.indexOf('\n');
    g.headword = article.left(nl).trimmed();
    const QString body = article.mid(nl + 1).simplified();
    static const QRegularExpression marker(QStringLiteral("(?:^|\\s)(?:(?:n|v|adj|adv)\\s+)?\\d+:\\s"));
    const QStringList parts = body.split(marker, Qt::SkipEmptyParts);
    // The closing bracket is optional, so a list left open takes the rest of its part with it.
    static const QRegularExpression syn(QStringLiteral("\\[(?:syn|ant|also)[^\\]]*\\]?"));
    for (QString p : parts) {
        p.remove(syn);
        const int semi = p.indexOf(';');
        if (semi >= 0) p = p.left(semi);
        static const QRegularExpression braces(QStringLiteral("[{}]"));
        p.remove(braces);
        p = p.simplified();
        if (!p.isEmpty()) g.senses << p;
        if (g.senses.size() >= 3) break;
    }
    return g;
}

const QStringList& DictionaryShelf::languages() {
    static const QStringList list{"it", "fr", "en"};
    return list;
}

// The order matters: loadEnglish reads the Italian reverse map and its fallback flag.
DictionaryShelf::DictionaryShelf(const QString& dictDir) {
    loadBilingual(mIt, dictDir, "freedict-ita-eng", "it");
    loadBilingual(mFr, dictDir, "freedict-fra-eng", "fr");
    loadEnglish(dictDir);
}

// Replaces the maps and the learner list with the seed words of one language and leaves the
// database pointer alone. The learner words keep the order of the table.
void DictionaryShelf::addFallback(Language& lang, const char* code) {
    lang.fallback = true;
    lang.glosses.clear();
    lang.fromEnglish.clear();
    lang.learner.clear();
    for (const auto& s : kSeedWords) {
        if (qstrcmp(s.lan, code) != 0) continue;
        Gloss g;
        g.headword = QString::fromUtf8(s.word);
        g.senses << QString::fromUtf8(s.meaning);
        lang.learner << g.headword;
        if (qstrcmp(code, "en") != 0) {
            // The position of an alternative is its rank: "house, home" stores "house" with 0 and
            // "home" with 1. English itself gets no reverse map.
            const QStringList alts = g.senses.first().split(',');
            for (int a = 0; a < alts.size(); ++a) {
                QString alt = alts[a].trimmed();
                // Verbs are stored without "to ", the same form that fromEnglish searches for.
                if (alt.startsWith("to ")) alt = alt.mid(3);
                lang.fromEnglish.emplace(key(alt), std::make_pair(a, g.headword));
            }
        }
        lang.glosses.emplace(key(g.headword), std::move(g));
    }
}

// Reads every article once and fills three things from it: the glosses, the ranked reverse map
// from English and the learner words. Lookups in these languages later use the maps alone and do
// not return to the file.
void DictionaryShelf::loadBilingual(Language& lang, const QString& dir, const QString& name,
                                    const char* code) {
    lang.db = DictdDatabase::open(dir, name);
    if (!lang.db) {
        addFallback(lang, code);
        return;
    }
    // Articles are read in file order, so each compressed chunk is inflated once.
    std::vector<const DictdDatabase::Entry*> byOffset;
    for (const auto& entry : lang.db->entries())
        byOffset.push_back(&entry);
    // Headwords that share an article have equal offsets. A stable sort keeps them in index order,
    // which decides who wins a tie in rank below.
    std::stable_sort(byOffset.begin(), byOffset.end(), [](auto a, auto b) { return a->offset < b->offset; });
    for (const auto* e : byOffset) {
        const auto& entry = *e;
        auto text = lang.db->article(entry);
        if (!text) continue;
        Gloss g = parseFreedictArticle(*text);
        if (g.senses.isEmpty()) continue;
        // The index spelling replaces the one parsed from the article, so that the gloss agrees
        // with its key.
        g.headword = entry.headword;
        auto [it, inserted] = lang.glosses.try_emplace(key(entry.headword), g);
        // A repeated headword adds its senses to the first gloss. try_emplace was given a copy, so
        // g is still whole here and in the loop below.
        if (!inserted) it->second.senses << g.senses;
        for (int s = 0; s < g.senses.size(); ++s) {
            const QStringList alts = stripParentheses(g.senses[s]).split(separators());
            for (int a = 0; a < alts.size(); ++a) {
                QString alt = alts[a].trimmed();
                if (alt.startsWith("to ")) alt = alt.mid(3);
                if (alt.isEmpty()) continue;
                // Earlier senses and earlier alternatives rank lower, and lower is better: the
                // third alternative of the second sense gets 1 * 10 + 2 = 12, the first of the
                // first sense 0.
                const int rank = s * 10 + a;
                auto [r, fresh] = lang.fromEnglish.try_emplace(key(alt), rank, entry.headword);
                // The strict comparison lets the earlier article keep the word when ranks are
                // equal.
                if (!fresh && rank < r->second.first) r->second = {rank, entry.headword};
            }
        }
        // Only the first entry of a key can become a learner word, so the list has no duplicates.
        if (inserted && learnerPattern().match(entry.headword).hasMatch()) lang.learner << entry.headword;
    }
    // Plain code-unit order would place accented letters after z.
    std::sort(lang.learner.begin(), lang.learner.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    // A database that opened but gave no usable sense counts as missing.
    if (lang.glosses.empty()) addFallback(lang, code);
}

// Must run after the Italian load. In the normal case no English glosses are stored and glossOf
// asks WordNet for each word.
void DictionaryShelf::loadEnglish(const QString& dir) {
    mEn.db = DictdDatabase::open(dir, "wn");
    if (!mEn.db || mIt.fallback) {
        const bool haveDb = bool(mEn.db);
        auto db = std::move(mEn.db);
        addFallback(mEn, "en");
        // addFallback has set the flag, and it must be lowered again when WordNet is open, or
        // glossOf would not consult it. The seed glosses remain and are found first.
        if (haveDb) mEn.db = std::move(db), mEn.fallback = false;
        return;
    }
    // Learner words of English: the plain English words that the Italian dictionary uses,
    // which WordNet also knows; common vocabulary rather than WordNet's rare terms.
    QStringList words;
    for (const auto& [english, ranked] : mIt.fromEnglish) {
        const QString w = QString::fromStdU16String(english);
        // The cheap tests come first, so WordNet is searched only for single words of three
        // letters or more.
        if (w.size() >= 3 && learnerPattern().match(w).hasMatch() && !mEn.db->find(w).empty()) words << w;
    }
    words.sort();
    mEn.learner = words;
    if (mEn.learner.isEmpty()) {
        auto db = std::move(mEn.db);
        addFallback(mEn, "en");
        mEn.db = std::move(db);
    }
}

const DictionaryShelf::Language* DictionaryShelf::language(const QString& lan) const {
    if (lan == "it") return &mIt;
    if (lan == "fr") return &mFr;
    if (lan == "en") return &mEn;
    return nullptr;
}

// An unknown language code also answers true.
bool DictionaryShelf::usesFallback(const QString& lan) const {
    const Language* l = language(lan);
    return !l || l->fallback;
}

QString DictionaryShelf::sourceName(const QString& lan) const {
    if (usesFallback(lan)) return QStringLiteral("内置小词表");
    if (lan == "it") return QStringLiteral("FreeDict 意大利语-英语词典");
    if (lan == "fr") return QStringLiteral("FreeDict 法语-英语词典");
    return QStringLiteral("WordNet 英语词典");
}

// Looks in the loaded glosses first. For English it then parses WordNet articles in file order and
// returns the first that yields a sense. Nothing is cached, so a repeated lookup reads the article
// again.
std::optional<Gloss> DictionaryShelf::glossOf(const Language& lang, const QString& word) const {
    auto it = lang.glosses.find(key(word));
    if (it != lang.glosses.end()) return it->second;
    if (&lang == &mEn && mEn.db && !mEn.fallback) {
        for (const auto* entry : mEn.db->find(word)) {
            if (auto text = mEn.db->article(*entry)) {
                Gloss g = parseWordnetArticle(*text);
                if (!g.senses.isEmpty()) return g;
            }
        }
    }
    return std::nullopt;
}

std::optional<Gloss> DictionaryShelf::lookup(const QString& lan, const QString& word) const {
    const Language* l = language(lan);
    if (!l || word.trimmed().isEmpty()) return std::nullopt;
    return glossOf(*l, word);
}

const QStringList& DictionaryShelf::learnerWords(const QString& lan) const {
    // The result is a reference, so an unknown language needs an empty list that outlives the
    // call.
    static const QStringList none;
    const Language* l = language(lan);
    return l ? l->learner : none;
}

// Joins up to three senses and limits the text to 140 characters: a longer one keeps 139 and gains
// the ellipsis.
std::optional<QString> DictionaryShelf::shortMeaning(const QString& lan, const QString& word) const {
    auto g = lookup(lan, word);
    if (!g) return std::nullopt;
    QString text = g->senses.mid(0, 3).join(QStringLiteral("; "));
    if (text.size() > 140) text = text.left(139) + QStringLiteral("…");
    return text;
}

// Tries the word as given, then guessed singular or base forms, and returns the first alternative
// found. The given form goes first so that a headword such as "mare" is not mistaken for a plural.
std::optional<QString> DictionaryShelf::toEnglish(const QString& lan, const QString& word) const {
    const Language* l = language(lan);
    if (!l) return std::nullopt;
    QStringList forms{word};
    const QString w = DictdDatabase::fold(word);
    if (lan == "it") {
        // The h only keeps the hard sound in the plural and goes with the ending: "laghi" gives
        // "lago", and "amiche" gives "amica" below.
        if (w.endsWith("chi") || w.endsWith("ghi")) forms << w.chopped(2) + "o";
        if (w.endsWith("che") || w.endsWith("ghe")) forms << w.chopped(2) + "a";
        // Both singulars are possible: "notti" tries "notto", then "notte", which matches.
        if (w.endsWith('i')) forms << w.chopped(1) + "o" << w.chopped(1) + "e";
        if (w.endsWith('e')) forms << w.chopped(1) + "a";
    } else if (lan == "fr") {
        if (w.endsWith('s') || w.endsWith('x')) forms << w.chopped(1);
    }
    for (const QString& form : forms) {
        if (auto g = glossOf(*l, form)) {
            for (const QString& sense : g->senses) {
                QString first = firstAlternative(sense);
                // A sense made only of bracketed notes gives an empty text, and the next sense is
                // tried.
                if (!first.isEmpty()) return first;
            }
        }
    }
    return std::nullopt;
}

// Searches the reverse map for the word and then for shorter forms. "cities" finds "city" through
// the first rule, while "houses" tries "hous" in vain before "house". English as the target has no
// such map and gives none.
std::optional<QString> DictionaryShelf::fromEnglish(const QString& lan, const QString& english) const {
    const Language* l = language(lan);
    if (!l || l == &mEn) return std::nullopt;
    QString w = DictdDatabase::fold(english);
    if (w.startsWith("to ")) w = w.mid(3);
    QStringList forms{w};
    if (w.endsWith("ies")) forms << w.chopped(3) + "y";
    if (w.endsWith("es")) forms << w.chopped(2);
    if (w.endsWith('s')) forms << w.chopped(1);
    for (const QString& form : forms) {
        auto it = l->fromEnglish.find(key(form));
        if (it != l->fromEnglish.end()) return it->second.second;
    }
    return std::nullopt;
}

std::optional<QString> DictionaryShelf::translateWord(const QString& word, const QString& source,
                                                      const QString& target) const {
    if (!language(source) || !language(target)) return std::nullopt;
    // The word comes back unchanged, whether or not the dictionary knows it.
    if (source == target) return word;
    if (target == "en") return toEnglish(source, word);
    if (source == "en") return fromEnglish(target, word);
    // Between Italian and French the way goes through English.
    auto english = toEnglish(source, word);
    if (!english) return std::nullopt;
    // With the seed words, "bere" becomes "to drink", fromEnglish drops the "to ", and "drink"
    // leads to "boire". Only the first English alternative is tried, so the result is none if that
    // one has no entry in the target.
    return fromEnglish(target, *english);
}

} // namespace lumi::server
