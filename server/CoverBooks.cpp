// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoverBooks.h"

namespace lumi::server {

// Builds the store's word books and lists once, at construction, from the learner words of the
// dictionary shelf. Each list is thinned evenly to its size limit, then paired word by word with a
// short meaning or an Italian translation. Words without one are dropped, so a list can end up
// shorter than its limit, and a list left with no words is not offered. Later calls only read the
// result.
QStringList spread(const QStringList& words, int n) {
    if (words.size() <= n) return words;
    QStringList out;
    // Since the list is longer than n, the indexes never repeat: 1000 words and n = 300 give 0, 3,
    // 6, 10 and so on. The product is taken in 64 bits so that it cannot overflow.
    for (int i = 0; i < n; ++i)
        out << words[int(qint64(i) * words.size() / n)];
    return out;
}

namespace {

// Keeps words by their ending, with at least two letters before it: "dormire" passes for "ire",
// while "fare" has 4 letters and fails 4 > 4 for "are".
QStringList verbs(const QStringList& words, const QStringList& endings) {
    QStringList out;
    for (const QString& w : words)
        for (const QString& e : endings)
            if (w.size() > e.size() + 1 && w.endsWith(e)) {
                out << w;
                // A word that matches several endings must be added only once.
                break;
            }
    return out;
}

} // namespace

CoverBooks::CoverBooks(const DictionaryShelf& shelf) {
    auto make = [&](QString id, QString lan, QString name, QString description, bool isBook,
                    const QStringList& words, bool meaningInItalian = false) {
        CoverItem item{std::move(id), std::move(lan), std::move(name), std::move(description), isBook, {}};
        for (const QString& w : words) {
            std::optional<QString> meaning;
            if (meaningInItalian) {
                if (auto it = shelf.translateWord(w, "en", "it"))
                    meaning = QStringLiteral("意大利语：") + *it;
            } else {
                // The language is read from item because lan has been moved from by now.
                meaning = shelf.shortMeaning(item.lan, w);
            }
            if (meaning) item.words.push_back({w, *meaning});
        }
        if (!item.words.empty()) mItems.push_back(std::move(item));
    };
    const QStringList& it = shelf.learnerWords("it");
    const QStringList& fr = shelf.learnerWords("fr");
    const QStringList& en = shelf.learnerWords("en");
    make("1001", "it", QStringLiteral("意大利语基础词汇"),
         QStringLiteral("从 %1 中选出的常用单词，按字母排列，附英文释义。").arg(shelf.sourceName("it")), true,
         spread(it, kBookSize));
    make("1002", "it", QStringLiteral("意大利语常用动词"),
         QStringLiteral("以 -are、-ere、-ire 结尾的动词原形，适合每天背几个。"), false,
         spread(verbs(it, {"are", "ere", "ire"}), kListSize));
    make("2001", "fr", QStringLiteral("法语基础词汇"),
         QStringLiteral("从 %1 中选出的常用单词，附英文释义。").arg(shelf.sourceName("fr")), true,
         spread(fr, kBookSize));
    make("2002", "fr", QStringLiteral("法语常用动词"), QStringLiteral("以 -er、-ir、-re 结尾的动词原形。"),
         false, spread(verbs(fr, {"er", "ir", "re"}), kListSize));
    make("3001", "en", QStringLiteral("英语基础词汇"),
         QStringLiteral("常用英语单词，附 %1 的英文释义。").arg(shelf.sourceName("en")), true,
         spread(en, kBookSize));
    make("3002", "en", QStringLiteral("英语-意大利语对照词表"),
         QStringLiteral("常用英语单词和对应的意大利语单词，学两门语言的好帮手。"), false,
         spread(en, kListSize), true);
}

// Answers null for an unknown id and for a list dropped as empty. The pointer stays valid as long
// as this object, whose items do not change after construction.
const CoverItem* CoverBooks::find(const QString& id) const {
    for (const auto& item : mItems)
        if (item.id == id) return &item;
    return nullptr;
}

} // namespace lumi::server
