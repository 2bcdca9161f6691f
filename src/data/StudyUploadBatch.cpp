// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/StudyUploadBatch.h"

#include "data/DataLog.h"
#include "data/StudyUploadRules.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>

namespace lumi {

namespace {

// A note is left out when one with the same word and the same text is in the request already.
QString noteKey(const Appunto* note) {
    // Fills one upload request by walking words, then lists, then notes, with a Collector keeping
    // the running byte count across all three. A fresh record gets its owner, is turned into JSON,
    // is checked against the server's rules and the budget, and then joins the request. The first
    // record that does not fit sets overflow, which ends its own loop and the ones after it.
    // Records that are sent or waiting keep their fresh mark here; only those left out for good
    // lose it.
    auto part = [](const std::optional<QString>& t) {
        // The sign keeps an absent text ("-") apart from an empty one ("+").
        return t ? QStringLiteral("+") + *t : QStringLiteral("-");
    };
    const QString word = part(note->parent_word());
    // The length prefix fixes where the word ends. Word "a+b" with text "c" gives "4:+a+b+c", and
    // word "a" with text "b+c" gives "2:+a+b+c"; without the prefix the two would be equal.
    return QString::number(word.size()) + QLatin1Char(':') + word + part(note->content());
}

// Refers to the batch being built, so it must not outlive it. The byte count starts at the
// envelope's size because the JSON around the records counts towards the budget too.
struct Collector {
    StudyUploadBatch& batch;
    qsizetype budget;
    qsizetype bytes = StudyUploadRules::kEnvelopeBytes;

    // Whether the record may go: false (and it is no longer marked for upload) when the server
    // would refuse it or it is larger than any request may be.
    template <typename T>
    bool acceptable(T* o, StudyUploadRules::Kind kind, const QJsonObject& record, qsizetype size) {
        if (const auto why = StudyUploadRules::refusalOf(kind, record)) {
            qCWarning(lcData).noquote() << "a record the server refuses is left out of the upload:" << *why;
            batch.refused << StudyUploadRules::nameOf(kind, record);
            o->setIs_fresh(false);
            return false;
        }
        // Measured against an empty request, not the current one: a record that fails here could
        // not go in a later request of the same budget either, so waiting would not help.
        if (StudyUploadRules::kEnvelopeBytes + size > budget) {
            qCWarning(lcData).noquote()
                << "a record of" << size << "bytes is larger than a request may be; left out";
            batch.tooLarge << StudyUploadRules::nameOf(kind, record);
            o->setIs_fresh(false);
            return false;
        }
        return true;
    }
    bool fits(qsizetype size) const { return bytes + size <= budget; }
};

} // namespace

QByteArray StudyUploadBatch::body() const {
    return QJsonDocument(QJsonObject{{"lists", lists}, {"words", words}, {"appuntis", notes}})
        .toJson(QJsonDocument::Compact);
}

StudyUploadBatch StudyUploadBatch::collect(const QList<List*>& lists, const QList<Word*>& words,
                                           const QList<Appunto*>& notes, const QString& owner,
                                           qsizetype budget) {
    using Kind = StudyUploadRules::Kind;
    StudyUploadBatch batch;
    Collector c{batch, budget};
    // Once the request is full the rest waits, unread, for the next one.
    for (Word* w : words) {
        if (batch.overflow) break;
        if (!w->is_fresh()) continue;
        // The owner is set before toDict so that the record carries it.
        w->setParent_user_email(owner);
        const QJsonObject record = w->toDict();
        const qsizetype size = StudyUploadRules::sizeInRequest(record);
        // This check comes before the one for space, so a record left out for good never sets
        // overflow.
        if (!c.acceptable(w, Kind::Word, record, size)) continue;
        if (batch.words.size() > kWordsBeforeOverflow || !c.fits(size)) {
            batch.overflow = true;
            continue;
        }
        c.bytes += size;
        batch.words.append(record);
        batch.sent.append({w, record});
    }
    for (List* l : lists) {
        if (batch.overflow) break;
        if (!l->is_fresh()) continue;
        l->setParent_user_email(owner);
        const QJsonObject record = l->toDict();
        const qsizetype size = StudyUploadRules::sizeInRequest(record);
        if (!c.acceptable(l, Kind::List, record, size)) continue;
        if (!c.fits(size)) {
            batch.overflow = true;
            continue;
        }
        c.bytes += size;
        batch.lists.append(record);
        batch.sent.append({l, record});
    }
    QSet<QString> noteKeys;
    for (Appunto* a : notes) {
        if (batch.overflow) break;
        if (!a->is_fresh()) continue;
        a->setParent_user_email(owner);
        const QJsonObject record = a->toDict();
        const qsizetype size = StudyUploadRules::sizeInRequest(record);
        if (!c.acceptable(a, Kind::Appunto, record, size)) continue;
        const QString key = noteKey(a);
        // A copy adds no bytes, so it is looked for before the space check and counts as sent even
        // when the request has no room left.
        if (noteKeys.contains(key)) {
            batch.sent.append({a, record});
            continue;
        }
        if (!c.fits(size)) {
            batch.overflow = true;
            continue;
        }
        // The key is kept only for a note that really goes into the request, since later copies
        // are marked as sent on the strength of it.
        noteKeys.insert(key);
        c.bytes += size;
        batch.notes.append(record);
        batch.sent.append({a, record});
    }
    return batch;
}

} // namespace lumi
