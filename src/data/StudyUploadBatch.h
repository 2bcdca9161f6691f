// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One upload request of the sync: the records changed since the last upload (is_fresh), words
// first, then lists and notes, as many as fit in the request: at most 2001 words, and no more
// bytes than the budget. Records the server would refuse, and records larger than a whole
// request, are left out for good (no longer marked for upload) and named, so that one bad
// record never blocks the others.
#include "data/modern/Appunto.h"
#include "data/modern/List.h"
#include "data/modern/Word.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QStringList>

namespace lumi {

struct StudyUploadBatch {
    // A request takes words while it holds 2000 or fewer: at most 2001 words a request.
    static constexpr qsizetype kWordsBeforeOverflow = 2000;

    QJsonArray lists, words, notes;
    // Every record the request sends, with the values sent (a note left out as a copy of one
    // sent counts as sent: the server has its text).
    QList<QPair<platform::ManagedObject*, QJsonObject>> sent;
    // Records still wait for a later request.
    bool overflow = false;
    // Names of the records left out: refused by the server's rules, or larger than a request.
    QStringList refused;
    QStringList tooLarge;

    bool isEmpty() const { return lists.isEmpty() && words.isEmpty() && notes.isEmpty(); }
    // The request's JSON body.
    QByteArray body() const;

    // Collects from the model's arrays (main thread); gives each collected record the owner.
    static StudyUploadBatch collect(const QList<List*>& lists, const QList<Word*>& words,
                                    const QList<Appunto*>& notes, const QString& owner, qsizetype budget);
};

} // namespace lumi
