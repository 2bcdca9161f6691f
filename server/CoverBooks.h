// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word lists and word books of the store page, made once from the dictionaries.
#include "DictionaryShelf.h"

#include <QString>
#include <vector>

namespace lumi::server {

struct CoverWord {
    QString word;
    QString meaning;
};

struct CoverItem {
    QString id; // the store's id, sent as the list's "parent_cover_list_id"
    QString lan;
    QString name;
    QString description;
    bool isBook = false;
    std::vector<CoverWord> words;
};

class CoverBooks {
public:
    static constexpr int kBookSize = 300;
    static constexpr int kListSize = 40;

    explicit CoverBooks(const DictionaryShelf& shelf);
    const std::vector<CoverItem>& items() const { return mItems; }
    const CoverItem* find(const QString& id) const;

private:
    std::vector<CoverItem> mItems;
};

// Up to n elements spread evenly over the list, in order.
QStringList spread(const QStringList& words, int n);

} // namespace lumi::server
