// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The attribute names of a Word as its dictionaries carry them (new words, received words,
// downloaded words): the one list that inserts, imports and cover-writes read.
#include <QString>
#include <QStringList>

namespace lumi::WordKeys {

inline const QString being = QStringLiteral("being");
inline const QString created_at = QStringLiteral("created_at");
inline const QString memo = QStringLiteral("memo");
inline const QString order_id = QStringLiteral("order_id");
inline const QString parent_list_unico_id = QStringLiteral("parent_list_unico_id");
inline const QString parent_user_email = QStringLiteral("parent_user_email");
inline const QString preferred_language = QStringLiteral("preferred_language");
inline const QString word_key = QStringLiteral("word_key");
inline const QString word_string = QStringLiteral("word_string");
inline const QString is_fresh = QStringLiteral("is_fresh");
inline const QString curve_points = QStringLiteral("curve_points");

// What an insert takes from a word dictionary, in this order.
inline const QStringList& insertedKeys() {
    static const QStringList keys{
        parent_user_email, parent_list_unico_id, word_string, word_key, being, memo, curve_points,
        order_id,          preferred_language,   created_at,  is_fresh};
    return keys;
}

} // namespace lumi::WordKeys
