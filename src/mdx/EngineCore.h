// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dictionary engine's work, done synchronously on the calling thread: opening the packs of an
// engine object and answering searches and fetches with result records. `Engine` runs it on its
// worker thread; the mdxpack tool calls it directly.
#include "mdx/Pack.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumi::mdx {

class EngineCore {
public:
    static constexpr int kMaxRecords = 200;
    // Text of the bodies in one answer; the records past it are left out.
    static constexpr qsizetype kMaxAnswerChars = qsizetype(32) << 20;

    struct Slot {
        std::shared_ptr<Pack> pack;
        bool forIndex = true;
        bool forMainpart = true;
    };

    // "mdxMakeObject": closes the open packs, then opens those of "filepath" in order (file URL
    // texts or plain paths), taking "for-index" and "for-mainpart" from the "options" entry whose
    // "title" is the file's name or the end of its path, such as "packs/x.mdx" (both true without
    // one). A pack that cannot be opened is left out with one console line. Answers [{"dizio_name",
    // "filepath"}] for the packs opened.
    QJsonArray makeObject(const QJsonObject& engineObject);
    void setPacks(std::vector<Slot> packs);
    std::vector<Slot> packs() const;

    // "mdxSearchNormal": headwords beginning with the text, the exact headword first.
    QJsonArray searchNormal(const QString& text) const;
    // "mdxSearchRoot": headwords containing the text, those beginning with it first.
    QJsonArray searchRoot(const QString& text) const;
    // "mdxSearchAll": entries whose text contains the text, in pack and record order, on every
    // core. None when cancelled() turned true meanwhile.
    std::optional<QJsonArray> searchAll(const QString& text,
                                        const std::function<bool()>& cancelled = {}) const;
    // "mdxFetchMainpart" / "mdxFetchWordShell": every entry whose folded headword is the text's.
    QJsonArray fetchMainpart(const QString& text) const;

    // A resource's bytes by its name, from the pack titled dizioName, or from the first pack that
    // has it when dizioName is empty. Safe from any thread.
    std::optional<QByteArray> resource(const QString& name, const QString& dizioName = QString()) const;

    // One result record with every field set.
    static QJsonObject makeRecord(const Pack& pack, const QString& searching, size_t entry,
                                  const QString& body);

    struct Hit;

private:
    std::vector<Hit> prefixHits(const std::vector<Slot>& packs, const QString& text) const;
    QJsonArray records(const std::vector<Slot>& packs, const QString& text,
                       const std::vector<Hit>& hits) const;

    mutable std::mutex mMutex;
    std::vector<Slot> mSlots;
};

} // namespace lumi::mdx
