// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's dictionaries: Debian's dictd databases of FreeDict Italian-English and
// French-English and of WordNet (English), read in place. Each language falls back to a small
// built-in word list when its database is missing, so every page keeps working.
#include "DictdDatabase.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace lumi::server {

struct Gloss {
    QString headword;
    QString pronunciation; // may be empty
    QStringList senses;    // English translations (it, fr) or English definitions (en)
};

class DictionaryShelf {
public:
    static constexpr const char* kDefaultDir = "/usr/share/dictd";
    static const QStringList& languages(); // "it", "fr", "en"

    explicit DictionaryShelf(const QString& dictDir);

    // True when the language is served by the small built-in list instead of a database.
    bool usesFallback(const QString& lan) const;
    QString sourceName(const QString& lan) const;

    // The article of a headword of the language, or none.
    std::optional<Gloss> lookup(const QString& lan, const QString& word) const;
    // Words suited to a learner, in a fixed order (plain lower-case single words that have a
    // meaning).
    const QStringList& learnerWords(const QString& lan) const;
    // A short meaning line for a word of the language (English for it and fr, a definition
    // for en), or none.
    std::optional<QString> shortMeaning(const QString& lan, const QString& word) const;

    // Word-by-word translation of one word between it, fr and en; none when unknown.
    std::optional<QString> translateWord(const QString& word, const QString& source,
                                         const QString& target) const;

private:
    struct Language {
        std::unique_ptr<DictdDatabase> db;
        std::unordered_map<std::u16string, Gloss> glosses;                       // folded headword -> article
        std::unordered_map<std::u16string, std::pair<int, QString>> fromEnglish; // english -> word
        QStringList learner;
        bool fallback = false;
    };

    void loadBilingual(Language& lang, const QString& dir, const QString& name, const char* code);
    void loadEnglish(const QString& dir);
    void addFallback(Language& lang, const char* code);
    std::optional<Gloss> glossOf(const Language& lang, const QString& word) const;
    std::optional<QString> toEnglish(const QString& lan, const QString& word) const;
    std::optional<QString> fromEnglish(const QString& lan, const QString& english) const;
    const Language* language(const QString& lan) const;

    Language mIt, mFr, mEn;
};

// Parses a FreeDict article ("casa /kˈaza/\n1. house\n2. home").
Gloss parseFreedictArticle(const QString& article);
// Parses a WordNet article into its first definitions.
Gloss parseWordnetArticle(const QString& article);
// The first plain translation of a sense line ("to abandon, to leave" -> "to abandon").
QString firstAlternative(const QString& sense);

} // namespace lumi::server
