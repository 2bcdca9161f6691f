// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dictionary pack: one MDX file with its MDD resource volumes (name.mdd, name.1.mdd, …) next to it.
#include "mdx/MdxFile.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lumi::mdx {

class Pack {
public:
    // Redirect hops followed before a chain is given up.
    static constexpr int kMaxLinkHops = 8;
    // Entries of one headword resolved in a look-up, and hops followed in one look-up in all.
    static constexpr int kMaxEntriesPerHeadword = 64;
    static constexpr int kMaxLookupHops = 256;
    // The largest record shown as an entry; real entries take a few KiB.
    static constexpr uint64_t kMaxRecordBytes = 16ull << 20;

    // Opens the MDX file and every MDD volume found next to it; a volume that cannot be read is
    // left out with a console line. Null with *error when the MDX file itself cannot be read.
    static std::shared_ptr<Pack> open(const QString& mdxPath, QString* error);

    // Whether a file of this name is of a kind entries use as a resource (style sheets, pictures,
    // fonts, sounds), by its extension.
    static bool isResourceKind(const QString& fileName);

    const MdxFile& mdx() const { return *mMdx; }
    const std::vector<std::shared_ptr<MdxFile>>& volumes() const { return mVolumes; }
    QString title() const { return mMdx->title(); }
    QString path() const { return mMdx->path(); }

    struct Resolved {
        size_t entry; // sorted position of the record finally shown
        QString body;
    };
    // The body of the entry at sorted position i with "@@@LINK=" redirects followed (at most
    // kMaxLinkHops hops, never twice through the same record). None for a cycle, a chain that is
    // too long, a missing target, a record larger than kMaxRecordBytes or one that cannot be read. A look-up
    // that resolves several entries passes one reading to all of them: it holds the blocks read and bounds
    // the bytes inflated and the hops taken (kMaxLookupHops).
    std::optional<Resolved> resolve(size_t i, QString* error = nullptr,
                                    RecordReading* reading = nullptr) const;
    // The target headword of a redirect record, empty when the text is no redirect.
    static QString linkTarget(const QString& text);

    // The bytes of a resource by its name ("img/a.png", "\img\a.png", "./a.css"): a plain file in
    // the pack's folder wins when it is one of the pack's own (named after the pack, of a resource
    // kind), then the MDD volumes in order, MDD redirects followed.
    std::optional<QByteArray> resource(const QString& name) const;

private:
    Pack() = default;
    std::shared_ptr<MdxFile> mMdx;
    std::vector<std::shared_ptr<MdxFile>> mVolumes;
};

} // namespace lumi::mdx
