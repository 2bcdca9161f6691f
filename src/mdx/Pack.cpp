// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/Pack.h"
#include "mdx/MdxLog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace lumi::mdx {
namespace {

// Opens a dictionary with its resource volumes and answers two kinds of look-up: the text of an
// entry and the bytes of a resource. Opening fills the volume list in number order, and resources
// are searched in that order. Entries follow text redirects from record to record, resources
// follow UTF-16 redirects from key to key, and both walks stop on a repeat or after kMaxLinkHops
// hops. A RecordReading given by the caller carries its limits across several entry look-ups.
const QString kLink = QStringLiteral("@@@LINK=");

// "@@@LINK=" in UTF-16LE, the redirect of MDD records.
const QByteArray kMddLink = QByteArray("@\0@\0@\0L\0I\0N\0K\0=\0", 16);

// Brings a resource name to the form the volumes are searched by: "./img/a.png" becomes
// ".\img\a.png", loses its leading dot and ends as "\img\a.png"; "img/a.png" gains the backslash
// and ends the same.
QString mddKeyOf(QString name) {
    name.replace(u'/', u'\\');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (!name.startsWith(u'\\')) name.prepend(u'\\');
    return name;
}

// A plain file beside the pack belongs to it when its name starts with the pack's own name
// ("Garzanti.css", "Garzanti/img/a.png" for Garzanti.mdx) and it is of a kind entries use as a
// resource. Other packs share the folder: their files, the packs themselves, pages and scripts
// are never the pack's resources.
bool isOwnResourceFile(const QStringList& parts, const QString& packName) {
    // The list must not be empty; resource() tests that before it calls here.
    const QString& first = parts.first();
    // A folder must bear the pack's whole name, a file the name and a dot, so "Garzanti2.css" does
    // not pass for a pack called Garzanti.
    const bool named = parts.size() > 1 ? first.compare(packName, Qt::CaseInsensitive) == 0
                                        : first.startsWith(packName + u'.', Qt::CaseInsensitive);
    if (!named) return false;
    return Pack::isResourceKind(parts.last());
}

} // namespace

bool Pack::isResourceKind(const QString& fileName) {
    static const QStringList kinds = {
        QStringLiteral("css"), QStringLiteral("png"),  QStringLiteral("jpg"),   QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),   QStringLiteral("ico"),
        QStringLiteral("svg"), QStringLiteral("woff"), QStringLiteral("woff2"), QStringLiteral("ttf"),
        QStringLiteral("otf"), QStringLiteral("eot"),  QStringLiteral("mp3"),   QStringLiteral("wav"),
        QStringLiteral("ogg"), QStringLiteral("oga"),  QStringLiteral("opus"),  QStringLiteral("spx"),
        QStringLiteral("m4a"), QStringLiteral("aac"),  QStringLiteral("flac")};
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Only the last extension counts, so "a.css.txt" is refused, and a name that is nothing but an
    // extension, such as ".css", is refused too.
    return dot > 0 && kinds.contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
}

std::shared_ptr<Pack> Pack::open(const QString& mdxPath, QString* error) {
    auto mdx = MdxFile::open(mdxPath, error);
    if (!mdx) return nullptr;
    if (mdx->isMdd()) {
        if (error)
            *error =
                QStringLiteral("%1: a resource file, not a dictionary").arg(QFileInfo(mdxPath).fileName());
        return nullptr;
    }
    std::shared_ptr<Pack> pack(new Pack);
    pack->mMdx = std::move(mdx);
    const QFileInfo info(mdxPath);
    // completeBaseName drops only the last suffix: "a.b.mdx" looks for "a.b.mdd", then
    // "a.b.1.mdd".
    const QString stem = info.dir().filePath(info.completeBaseName());
    for (int n = 0;; ++n) {
        const QString volume =
            n == 0 ? stem + QStringLiteral(".mdd") : QStringLiteral("%1.%2.mdd").arg(stem).arg(n);
        // The search ends at the first number with no file; a volume that exists but cannot be
        // used is skipped and the count goes on.
        if (!QFileInfo::exists(volume)) break;
        QString problem;
        if (auto file = MdxFile::open(volume, &problem); file && file->isMdd()) {
            pack->mVolumes.push_back(std::move(file));
        } else {
            // The problem text is empty when the file opened well but is no MDD, so its path is
            // logged instead.
            qCWarning(lcMdx).noquote()
                << "resource volume left out:" << (problem.isEmpty() ? volume : problem);
        }
    }
    return pack;
}

QString Pack::linkTarget(const QString& text) {
    if (!text.startsWith(kLink)) return {};
    QString target = text.mid(kLink.size());
    // NULs go before the trim, which does not count them as white space: in "rose\r\n" followed by
    // a NUL, the line break would otherwise stay in the headword.
    target.remove(QChar(0));
    return target.trimmed();
}

std::optional<Pack::Resolved> Pack::resolve(size_t i, QString* error, RecordReading* reading) const {
    RecordReading own;
    // Without a shared reading the budget and the hop count cover this one chain only.
    if (!reading) reading = &own;
    // The records of this chain, at most one a hop.
    std::array<uint64_t, kMaxLinkHops + 1> visited;
    size_t seen = 0;
    size_t current = i;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        const uint64_t id = mMdx->entry(current).recordId;
        // Records are compared, not headwords. For A to B to A, the third round finds the id of A
        // again and gives up.
        if (std::find(visited.begin(), visited.begin() + seen, id) != visited.begin() + seen) {
            if (error) *error = QStringLiteral("a cycle of redirects at \"%1\"").arg(mMdx->key(i));
            return std::nullopt;
        }
        visited[seen++] = id;
        size_t block;
        uint64_t start, end;
        mMdx->recordSpan(current, block, start, end);
        // The size comes from the index alone, so an oversized record is refused before its text
        // is decoded.
        if (end - start > kMaxRecordBytes) {
            if (error)
                *error =
                    QStringLiteral("the record of \"%1\" takes %2 MiB, more than we show; it is left out")
                        .arg(mMdx->key(current))
                        .arg((end - start) >> 20);
            return std::nullopt;
        }
        QString text;
        if (!mMdx->recordText(current, text, error, reading)) return std::nullopt;
        const QString target = linkTarget(text);
        // The position returned is that of the last record reached, which differs from i after a
        // redirect.
        if (target.isEmpty()) return Resolved{current, text};
        // The count lives in the reading, so it adds up over all the entries that share it; the
        // 257th redirect is the first one refused.
        if (++reading->hops > kMaxLookupHops) {
            if (error)
                *error = QStringLiteral("the look-up followed %1 redirects; \"%2\" is left out")
                             .arg(kMaxLookupHops)
                             .arg(mMdx->key(i));
            return std::nullopt;
        }
        const auto [first, last] = mMdx->equalRange(mMdx->folding().fold(target));
        if (first == last) {
            if (error)
                *error =
                    QStringLiteral("\"%1\" redirects to a missing \"%2\"").arg(mMdx->key(current), target);
            return std::nullopt;
        }
        // Prefer the target written exactly as the redirect names it.
        size_t next = first;
        // Folding can give several headwords one key; if none matches the redirect byte for byte,
        // the first of the range stands.
        const QByteArray exact = target.toUtf8();
        for (size_t k = first; k < last; ++k) {
            const std::string_view key = mMdx->keyUtf8(k);
            if (key == std::string_view(exact.constData(), size_t(exact.size()))) {
                next = k;
                break;
            }
        }
        current = next;
    }
    // Reached when nine records in a row, the starting one and eight hops, were all redirects.
    if (error)
        *error = QStringLiteral("more than %1 redirects from \"%2\"").arg(kMaxLinkHops).arg(mMdx->key(i));
    return std::nullopt;
}

std::optional<QByteArray> Pack::resource(const QString& name) const {
    if (name.isEmpty()) return std::nullopt;
    // A plain file of the pack's own beside it: only names that stay inside its folder.
    {
        QString relative = name;
        relative.replace(u'\\', u'/');
        while (relative.startsWith(u'/'))
            relative.remove(0, 1);
        const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
        const QFileInfo pack(mMdx->path());
        // The test for an empty list must stay ahead of isOwnResourceFile, which reads the first
        // part.
        const bool safe = !parts.isEmpty() && !parts.contains(QStringLiteral("..")) &&
                          !relative.contains(QChar(0)) && isOwnResourceFile(parts, pack.completeBaseName());
        if (safe) {
            const QDir folder = pack.absoluteDir();
            const QFileInfo candidate(folder.filePath(parts.join(u'/')));
            const QString root = folder.canonicalPath();
            const QString resolved = candidate.canonicalFilePath();
            // Both paths have their links resolved, so a link leading out of the folder fails the
            // prefix test. The added slash keeps "/dict2/a.css" from matching the root "/dict".
            if (candidate.isFile() && !resolved.isEmpty() && resolved.startsWith(root + u'/') &&
                resolved != QFileInfo(mMdx->path()).canonicalFilePath()) {
                QFile f(resolved);
                // A file that cannot be opened is no failure yet: the volumes are asked next.
                if (f.open(QIODevice::ReadOnly)) return f.readAll();
            }
        }
    }
    QString key = mddKeyOf(name);
    std::unordered_set<std::string> visited;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        bool redirected = false;
        const std::string folded = KeyFolding(false, false, true).fold(key);
        // A key seen before means the redirects run in a circle, and the name has no resource.
        if (!visited.insert(folded).second) return std::nullopt;
        for (const auto& volume : mVolumes) {
            const auto [first, last] = volume->equalRange(folded);
            if (first == last) continue;
            QByteArray bytes;
            // A bad block in the first volume that has the key ends the look-up; later volumes are
            // not tried.
            if (!volume->recordBytes(first, bytes)) return std::nullopt;
            if (bytes.startsWith(kMddLink)) {
                // The marker takes 16 bytes, eight UTF-16 units. The rest is halved into units, so
                // a stray odd byte at the end is dropped.
                const QString target = QString::fromUtf16(
                    reinterpret_cast<const char16_t*>(bytes.constData() + 16), (bytes.size() - 16) / 2);
                QString cleaned = target;
                cleaned.remove(QChar(0));
                key = mddKeyOf(cleaned.trimmed());
                redirected = true;
                // A redirect starts again at the first volume, since its target may lie in another
                // one than the redirect itself.
                break;
            }
            return bytes;
        }
        if (!redirected) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace lumi::mdx
