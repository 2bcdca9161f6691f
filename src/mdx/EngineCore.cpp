// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/EngineCore.h"
#include "mdx/MdxLog.h"

#include "mdx/HtmlText.h"
#include "mdx/Parallel.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>

namespace lumi::mdx {

// Answers dictionary lookups as JSON records from a list of open packs that makeObject fills and a
// mutex guards. A lookup first copies that list, so the packs can be replaced while it runs.
// Headword searches gather hits per pack by folded key, merge and rank them, then resolve the
// entries to bodies. The full-text search decodes record blocks in parallel and merges their
// matches in block order, and the fetch resolves the entries whose folded key equals the text. The
// searches are bounded by a count of records, and they and the fetch by the total text of the
// bodies.
struct EngineCore::Hit {
    // Folded by the rules of the hit's own pack; where two packs fold a spelling differently, it
    // counts as two headwords.
    std::string folded;
    // An index into the pack list the search copied, so a hit has meaning only together with that
    // list. In dedupe a lower number is the higher priority.
    int pack;
    size_t entry;
    int rank; // 0 stored exactly as the text, 1 folded equal, 2 otherwise
};

namespace {

// Counts the text of an answer's bodies; false, with one console line, once a body would take
// the answer past kMaxAnswerChars.
bool withinAnswer(qsizetype& answered, const QString& body, const QString& title) {
    // The counter is raised only when the body fits, so a refused body leaves the total as it was.
    // Sizes count UTF-16 units of two bytes, which is why the limit of 32 << 20 units is logged as
    // 64 MiB.
    if (answered + body.size() > EngineCore::kMaxAnswerChars) {
        qCWarning(lcMdx).noquote()
            << title
            << QStringLiteral("the answer reached %1 MiB of text; the records past it are left out")
                   .arg((EngineCore::kMaxAnswerChars * 2) >> 20);
        return false;
    }
    answered += body.size();
    return true;
}

QString localPath(const QString& item) {
    if (item.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return QUrl(item).toLocalFile();
    return item;
}

// One hit per folded headword per pack: the entry stored exactly as the text wins, else the first.
template <typename Positions>
void collectUnique(const MdxFile& mdx, const std::string& fq, const std::string& exact, int pack,
                   Positions&& next, std::vector<EngineCore::Hit>& out, size_t limit);

} // namespace

QJsonArray EngineCore::makeObject(const QJsonObject& engineObject) {
    setPacks({}); // the old packs close before the new ones open
    const QJsonArray paths = engineObject.value(QStringLiteral("filepath")).toArray();
    const QJsonArray options = engineObject.value(QStringLiteral("options")).toArray();
    std::vector<Slot> packs;
    QJsonArray opened;
    for (const QJsonValue& item : paths) {
        if (!item.isString()) continue;
        const QString path = localPath(item.toString());
        const QString name = QFileInfo(path).fileName();
        Slot slot;
        for (const QJsonValue& option : options) {
            const QJsonObject o = option.toObject();
            const QString title = o.value(QStringLiteral("title")).toString();
            // A title is a file name, or a path below the resource folder such as "packs/x.mdx".
            if (!title.isEmpty() && (title == name || path.endsWith(u'/' + title))) {
                // A matching option replaces both defaults of true, and a flag it lacks reads as
                // false. An option that holds just a title therefore turns the pack off, while a
                // pack without an option serves both uses.
                slot.forIndex = o.value(QStringLiteral("for-index")).toBool(false);
                slot.forMainpart = o.value(QStringLiteral("for-mainpart")).toBool(false);
                break;
            }
        }
        if (!slot.forIndex && !slot.forMainpart) continue;
        QString problem;
        slot.pack = Pack::open(path, &problem);
        // A pack that fails is skipped before it reaches either list, so the answer and the slots
        // stay in step and the slots set here hold no null pack.
        if (!slot.pack) {
            qCWarning(lcMdx).noquote() << "pack left out:" << (problem.isEmpty() ? path : problem);
            continue;
        }
        opened.append(QJsonObject{{QStringLiteral("dizio_name"), slot.pack->title()},
                                  {QStringLiteral("filepath"), path}});
        packs.push_back(std::move(slot));
    }
    setPacks(std::move(packs));
    return opened;
}

void EngineCore::setPacks(std::vector<Slot> packs) {
    // Declared outside the locked block, so the replaced packs are released after the mutex is
    // free and closing them does not hold up a thread waiting in packs(). A pack that a running
    // lookup still shares closes when that lookup lets go of it.
    std::vector<Slot> old;
    {
        std::lock_guard lock(mMutex);
        old.swap(mSlots);
        mSlots = std::move(packs);
    }
}

std::vector<EngineCore::Slot> EngineCore::packs() const {
    std::lock_guard lock(mMutex);
    return mSlots;
}

QJsonObject EngineCore::makeRecord(const Pack& pack, const QString& searching, size_t entry,
                                   const QString& body) {
    // This is the headword of the entry that was hit. When that entry is a link, body is the text
    // of its target, so the two can belong to different entries.
    const QString key = pack.mdx().key(entry);
    return QJsonObject{{QStringLiteral("dizio_name"), pack.title()},
                       {QStringLiteral("searching"), searching},
                       {QStringLiteral("result_index"), key},
                       {QStringLiteral("result_mean"), shortMeaning(body, key)},
                       {QStringLiteral("result_mainpart"), body}};
}

namespace {

// Equal folded keys must come side by side, since a key is compared just with the one before it,
// and next must go on returning false at its end, since it is asked again after the loop. In a
// pack that ignores case, the text "Polish" with the entries "polish" and "Polish" takes the first
// with rank 1; the second then replaces its entry and sets rank 0, which leaves one hit.
template <typename Positions>
void collectUnique(const MdxFile& mdx, const std::string& fq, const std::string& exact, int pack,
                   Positions&& next, std::vector<EngineCore::Hit>& out, size_t limit) {
    size_t taken = 0;
    std::string_view last;
    bool haveLast = false;
    size_t i;
    // The limit is tested first, so reaching it draws no further position and the loop below goes
    // on right after the last one used.
    while (taken < limit && next(i)) {
        const std::string_view folded = mdx.foldedKey(i);
        const bool isExact = mdx.keyUtf8(i) == exact;
        // Without haveLast, an empty folded key at the start would equal the initial value of
        // last, and out.back() would then be a hit of an earlier pack or not exist.
        if (haveLast && folded == last) {
            if (isExact && out.back().rank != 0) {
                out.back().entry = i;
                out.back().rank = 0;
            }
            continue;
        }
        last = folded;
        haveLast = true;
        out.push_back({std::string(folded), pack, i, isExact ? 0 : (folded == fq ? 1 : 2)});
        ++taken;
    }
    // Finish the group of the last key taken, so an exact spelling later in it still wins.
    size_t k;
    while (haveLast && next(k) && mdx.foldedKey(k) == last) {
        if (mdx.keyUtf8(k) == exact && out.back().rank != 0) {
            out.back().entry = k;
            out.back().rank = 0;
        }
    }
}

// Keeps the first pack's hit of every folded headword, in priority order of the packs.
void dedupe(std::vector<EngineCore::Hit>& hits, std::set<std::string>& seen) {
    // Puts the lowest pack number first among equal keys, so the loop below keeps the hit of the
    // first pack that has the headword. An exact spelling in a later pack does not displace it,
    // even with a better rank.
    std::stable_sort(hits.begin(), hits.end(), [](const EngineCore::Hit& a, const EngineCore::Hit& b) {
        return a.folded != b.folded ? a.folded < b.folded : a.pack < b.pack;
    });
    std::vector<EngineCore::Hit> kept;
    for (auto& h : hits) {
        if (!kept.empty() && kept.back().folded == h.folded) {
            if (kept.back().pack == h.pack) kept.back().rank = std::min(kept.back().rank, h.rank);
            continue;
        }
        if (seen.count(h.folded)) continue;
        kept.push_back(std::move(h));
    }
    for (const auto& h : kept)
        seen.insert(h.folded);
    hits.swap(kept);
}

} // namespace

std::vector<EngineCore::Hit> EngineCore::prefixHits(const std::vector<Slot>& packs,
                                                    const QString& text) const {
    std::vector<Hit> hits;
    const std::string exact = text.toStdString(); // UTF-8
    for (size_t p = 0; p < packs.size(); ++p) {
        if (!packs[p].forIndex) continue;
        const MdxFile& mdx = packs[p].pack->mdx();
        // Folded anew for each pack, because packs can differ in how they treat case and
        // punctuation. An empty result would be a prefix of every key, so such a pack is passed
        // over.
        const std::string fq = mdx.folding().fold(text);
        if (fq.empty()) continue;
        auto [lo, hi] = mdx.prefixRange(fq);
        size_t at = lo;
        collectUnique(
            mdx, fq, exact, int(p),
            [&](size_t& i) {
                if (at >= hi) return false;
                i = at++;
                return true;
            },
            hits, kMaxRecords);
    }
    std::set<std::string> seen;
    dedupe(hits, seen);
    // For "go" this lists "go" before "goal" and "gone": ranks 0 and 1 lead, and the rest follow
    // by the bytes of their folded keys. The cut comes after this sort, so it takes from the least
    // close matches.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.folded < b.folded;
    });
    if (hits.size() > size_t(kMaxRecords)) hits.resize(kMaxRecords);
    return hits;
}

QJsonArray EngineCore::records(const std::vector<Slot>& packs, const QString& text,
                               const std::vector<Hit>& hits) const {
    QJsonArray out;
    // One reading for the whole answer: its blocks stay held and its inflation is bounded.
    RecordReading reading;
    qsizetype answered = 0;
    // h.pack indexes packs, so this must be the list the hits were made from. An entry that does
    // not resolve is left out without a substitute, and the answer can be shorter than the hit
    // list.
    for (const Hit& h : hits) {
        if (out.size() >= kMaxRecords) break;
        const Pack& pack = *packs[size_t(h.pack)].pack;
        QString problem;
        auto resolved = pack.resolve(h.entry, &problem, &reading);
        if (!resolved) {
            qCWarning(lcMdx).noquote() << pack.title() << problem;
            // An exhausted reading ends the answer with the records it has; another failure costs
            // just the one hit.
            if (reading.exhausted()) break;
            continue;
        }
        if (!withinAnswer(answered, resolved->body, pack.title())) break;
        out.append(makeRecord(pack, text, h.entry, resolved->body));
    }
    return out;
}

QJsonArray EngineCore::searchNormal(const QString& text) const {
    // Blank text is turned away, but other text goes on untrimmed, so a leading blank still counts
    // when spellings are compared for rank 0.
    if (text.trimmed().isEmpty()) return {};
    const auto packs = this->packs();
    return records(packs, text, prefixHits(packs, text));
}

QJsonArray EngineCore::searchRoot(const QString& text) const {
    if (text.trimmed().isEmpty()) return {};
    const auto packs = this->packs();
    std::vector<Hit> hits = prefixHits(packs, text);
    // Fewer hits than kMaxRecords means that no pack reached its limit and nothing was cut. The
    // prefix headwords are then complete, which is what lets the scan below pass over them.
    if (hits.size() < size_t(kMaxRecords)) {
        std::set<std::string> seen;
        for (const Hit& h : hits)
            seen.insert(h.folded);
        std::vector<Hit> inner;
        const std::string exact = text.toStdString(); // UTF-8
        for (size_t p = 0; p < packs.size(); ++p) {
            if (!packs[p].forIndex) continue;
            const MdxFile& mdx = packs[p].pack->mdx();
            const std::string fq = mdx.folding().fold(text);
            if (fq.empty()) continue;
            std::vector<size_t> found;
            std::string_view last;
            size_t unique = 0;
            mdx.forEachContaining(fq, [&](size_t i) {
                const std::string_view folded = mdx.foldedKey(i);
                if (folded.substr(0, fq.size()) == fq) return true; // a prefix hit, already listed
                // Further entries of a headword already counted are kept as well, so collectUnique
                // can choose among its spellings.
                if (!found.empty() && folded == last) {
                    found.push_back(i);
                    return true;
                }
                // Tested only when a new headword appears: the scan ends at headword 201, and the
                // entries that directly follow headword 200 with the same key are still taken.
                if (unique >= size_t(kMaxRecords)) return false;
                last = folded;
                ++unique;
                found.push_back(i);
                return true;
            });
            size_t at = 0;
            collectUnique(
                mdx, fq, exact, int(p),
                [&](size_t& i) {
                    if (at >= found.size()) return false;
                    i = found[at++];
                    return true;
                },
                inner, kMaxRecords);
        }
        // What is left comes out in folded key order and is appended behind the prefix hits in
        // that order; rank plays no part here.
        dedupe(inner, seen);
        for (auto& h : inner) {
            if (hits.size() >= size_t(kMaxRecords)) break;
            hits.push_back(std::move(h));
        }
    }
    return records(packs, text, hits);
}

std::optional<QJsonArray> EngineCore::searchAll(const QString& text,
                                                const std::function<bool()>& cancelled) const {
    // Composing to NFC makes an "e" followed by a combining accent search as the single accented
    // letter.
    const QString needle = text.trimmed().normalized(QString::NormalizationForm_C);
    if (needle.isEmpty()) return QJsonArray();
    const auto packs = this->packs();
    QJsonArray out;
    // Shared by all packs, so a folded headword gets at most one record, from the first match in
    // pack and record order.
    std::set<std::string> seen;
    std::atomic<bool> stop{false};
    qsizetype answered = 0;
    bool full = false;
    for (size_t p = 0; p < packs.size() && out.size() < kMaxRecords && !full; ++p) {
        if (!packs[p].forIndex) continue;
        const Pack& pack = *packs[p].pack;
        const MdxFile& mdx = pack.mdx();
        const size_t blocks = mdx.recordBlockCount();
        struct Match {
            size_t entry;
            QString body;
        };
        // Workers finish blocks in no fixed order; the matches of a block wait here until the
        // blocks before it are merged.
        std::vector<std::vector<Match>> found(blocks);
        std::vector<char> done(blocks, 0);
        std::mutex progress;
        size_t merged = 0; // blocks [0, merged) are in out
        std::atomic<size_t> limit{blocks};
        MemoryBudget budget(kParallelInflateBudget);
        // Must be called with progress held, since it changes merged, out, seen and answered. With
        // blocks 0 and 2 done it takes over block 0 and stops at 1; the worker that finishes block
        // 1 then merges both 1 and 2.
        auto mergeReady = [&] {
            while (merged < blocks && done[merged] && out.size() < kMaxRecords) {
                for (Match& m : found[merged]) {
                    if (out.size() >= kMaxRecords) break;
                    const std::string folded(mdx.foldedKey(m.entry));
                    if (!seen.insert(folded).second) continue;
                    if (!withinAnswer(answered, m.body, pack.title())) {
                        full = true;
                        break;
                    }
                    out.append(makeRecord(pack, text, m.entry, m.body));
                }
                found[merged].clear();
                ++merged;
                if (full) break;
            }
            // Lowering limit makes workers return at once for blocks not yet begun; blocks already
            // being decoded run to their end.
            if (out.size() >= kMaxRecords || full) limit = merged;
        };
        parallelFor(blocks, [&](size_t b) {
            if (stop || b >= limit) return;
            // Workers call this themselves, so cancelled has to bear calls from several threads at
            // once. One true answer sets stop for all of them.
            if (cancelled && cancelled()) {
                stop = true;
                return;
            }
            std::vector<Match> matches;
            // Declared before plain and so destroyed after it: the share lasts as long as the
            // block's text is held.
            const MemoryBudget::Share share(budget, mdx.recordBlockSize(b));
            QByteArray plain;
            // A block that fails to decode yields no matches but is still marked done below.
            // Otherwise the merge would stop at it and the matches of later blocks would be lost.
            if (mdx.decodeRecordBlock(b, plain).isEmpty()) {
                const auto [r0, r1] = mdx.recordRanksOfBlock(b);
                QString stripped;
                uint64_t lastId = UINT64_MAX;
                bool lastMatched = false;
                QString lastBody;
                for (size_t r = r0; r < r1; ++r) {
                    const size_t i = mdx.atRecordRank(r);
                    const uint64_t id = mdx.entry(i).recordId;
                    // Consecutive entries of one record reuse the result of the first, so its text
                    // is converted, stripped and searched once however many headwords it has.
                    if (id != lastId) {
                        size_t blk;
                        uint64_t start, end;
                        mdx.recordSpan(i, blk, start, end);
                        // Clamps the span to the decoded bytes. In a block of 1000 bytes, 900 to
                        // 1200 becomes 900 to 1000, and 1100 to 1200 becomes an empty span, so end
                        // - start cannot wrap around.
                        end = std::min<uint64_t>(end, uint64_t(plain.size()));
                        start = std::min(start, end);
                        // Set before the size check, so the other headwords of an oversized record
                        // are passed over too.
                        lastId = id;
                        lastMatched = false;
                        lastBody.clear();
                        if (end - start > Pack::kMaxRecordBytes) continue; // never shown, see Pack::resolve
                        QString body = mdx.finishText(plain.constData() + start, qsizetype(end - start));
                        // Link records are not searched, so a match is listed under headwords of
                        // the record that holds the text.
                        if (Pack::linkTarget(body).isEmpty()) {
                            stripTags(body, stripped);
                            lastMatched = stripped.contains(needle, Qt::CaseInsensitive);
                        }
                        // QString shares its data, so the headwords of one record hold a single
                        // copy of the body between them.
                        lastBody = lastMatched ? std::move(body) : QString();
                    }
                    if (lastMatched) matches.push_back({i, lastBody});
                }
            }
            std::lock_guard lock(progress);
            found[b] = std::move(matches);
            done[b] = 1;
            mergeReady();
        });
        // Asked again after the blocks of a pack, so a cancel that no worker noticed still
        // discards the answer.
        if (stop || (cancelled && cancelled())) return std::nullopt;
    }
    return out;
}

QJsonArray EngineCore::fetchMainpart(const QString& text) const {
    QJsonArray out;
    if (text.isEmpty()) return out;
    const auto packs = this->packs();
    qsizetype answered = 0;
    bool full = false;
    for (size_t p = 0; p < packs.size() && !full; ++p) {
        if (!packs[p].forMainpart) continue;
        const Pack& pack = *packs[p].pack;
        const MdxFile& mdx = pack.mdx();
        const std::string fq = mdx.folding().fold(text);
        auto [lo, hi] = mdx.equalRange(fq);
        if (hi - lo > size_t(Pack::kMaxEntriesPerHeadword)) {
            qCWarning(lcMdx).noquote() << pack.title()
                                       << QStringLiteral("\"%1\" has %2 entries; only the first %3 are read")
                                              .arg(text)
                                              .arg(hi - lo)
                                              .arg(Pack::kMaxEntriesPerHeadword);
            // The cut also bounds the two arrays below, which have the same size: an entry adds at
            // most one id to each, so no id is refused for lack of room.
            hi = lo + size_t(Pack::kMaxEntriesPerHeadword);
        }
        // At most kMaxEntriesPerHeadword records each: a short list is searched faster than a set.
        struct Seen {
            // The first count ids are set; the rest of the array is uninitialised and is not read.
            std::array<uint64_t, Pack::kMaxEntriesPerHeadword> ids;
            size_t count = 0;
        } origins, shown;
        auto firstTime = [](Seen& seen, uint64_t id) {
            const auto end = seen.ids.begin() + seen.count;
            if (std::find(seen.ids.begin(), end, id) != end || seen.count == seen.ids.size()) return false;
            seen.ids[seen.count++] = id;
            return true;
        };
        // A new reading for each pack, so one that runs out ends its own pack and the next starts
        // afresh.
        RecordReading reading;
        for (size_t i = lo; i < hi && !full; ++i) {
            // Entries of one record resolve alike: the first stands for all.
            if (!firstTime(origins, mdx.entry(i).recordId)) continue;
            QString problem;
            auto resolved = pack.resolve(i, &problem, &reading);
            if (!resolved) {
                qCWarning(lcMdx).noquote() << pack.title() << problem;
                if (reading.exhausted()) break;
                continue;
            }
            // Different records can still lead to one text. If "Polish" links to "polish" and both
            // fall in the range, both resolve to the same record and the second is dropped.
            if (!firstTime(shown, mdx.entry(resolved->entry).recordId)) continue;
            if (!withinAnswer(answered, resolved->body, pack.title())) {
                full = true;
                break;
            }
            // Passes i and not resolved->entry, so result_index shows the headword found for the
            // text and not the target of its link.
            out.append(makeRecord(pack, text, i, resolved->body));
        }
    }
    return out;
}

std::optional<QByteArray> EngineCore::resource(const QString& name, const QString& dizioName) const {
    // The copy returned by packs() lives until the loop ends, which keeps the packs open without
    // the lock. A name missing from one pack is tried in the next, also among packs that share the
    // title.
    for (const Slot& slot : packs()) {
        if (!dizioName.isEmpty() && slot.pack->title() != dizioName) continue;
        if (auto bytes = slot.pack->resource(name)) return bytes;
    }
    return std::nullopt;
}

} // namespace lumi::mdx
