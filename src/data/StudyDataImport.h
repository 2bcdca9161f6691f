// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a download of the word-book store came to, and the pieces of its import that work on
// plain values (they run off the main thread: reading, checking and matching the words).
#include "data/modern/WordKeys.h"
#include "tools/IndexPath.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace lumi {

struct StudyDataImportResult {
    enum class Outcome {
        Ignored,    // the message is not a download (no list, no is_book, no cover id)
        Stopped,    // the list could not be made; nothing was imported
        Selected,   // imported; indexPath is where the list stands on the study page
        NotSelected // imported, but the list is in no group of the study page
    };
    Outcome outcome = Outcome::Ignored;
    std::optional<QString> listId;
    std::optional<IndexPath> indexPath;
};

namespace StudyDataImport {

// The order of a word at position p in the download: the given order unless it is missing, not
// a whole number, -1 or 999; clamped into the 16-bit range of the attribute.
int orderIdForPosition(const QJsonValue& orderId, qsizetype position);

// What the words of a download do to the list: the present words (by their index in the list's
// present words) to revive, each with the position of the download word it matched, and the
// new words' complete records.
struct WordPlan {
    QList<std::pair<qsizetype, qsizetype>> revived; // (present index, download position)
    QList<QJsonObject> added;
};

// The values the plan needs of the main thread, copied there.
struct WordPlanInput {
    QJsonArray words;                         // the download's "words"
    QHash<QString, QList<qsizetype>> present; // text of each present word -> its indexes
    QString listId;
    QString listLanguage;
    QString owner;
    QString timeStamp; // created_at of a word the download gives none
};

// Pure: safe on any thread. Each download word is looked up by its text in one hash; a word
// without text is skipped; the same text twice in one download is added once.
WordPlan planWords(const WordPlanInput& input);

} // namespace StudyDataImport

} // namespace lumi
