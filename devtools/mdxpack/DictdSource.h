// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a dictd database (NAME.index and NAME.dict or NAME.dict.dz, as Debian's dict-* packages
// install them) into pack entries with HTML bodies.
#include "MdxWriter.h"

namespace lumi::mdx {

class DictdSource {
public:
    // Every article except the 00-database-* ones, in index order; false with *error.
    static bool read(const QString& indexPath, const QString& dictPath, QList<MdxWriterEntry>& out,
                     QString* error);
    // An article's plain text as HTML: the headword line in bold, the rest with its line breaks,
    // {cross references} as entry:// links.
    static QString toHtml(const QString& headword, const QString& article);
};

} // namespace lumi::mdx
