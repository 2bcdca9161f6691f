// SPDX-License-Identifier: GPL-3.0-or-later
#include "DictdSource.h"

#include <QFile>
#include <QRegularExpression>

#include <zlib.h>

namespace lumi::mdx {
namespace {

// Turns a dictd index and its article data into pack entries. read() loads both files, inflates
// the data when its name ends in .dz or .gz, then walks the index line by line: decodeNumber()
// gives the slice of the article, lettersOnly() helps choose between the index key and the
// spelling in the article, and toHtml() builds the body. Unreadable files stop the run before
// anything is appended, while an unusable index line is merely skipped.
bool inflateGzip(const QByteArray& in, QByteArray& out) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    out.resize(in.size() * 4 + 4096);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // total_out doubles as the write position. The output pointer is worked out again on each
        // pass because growing the array may move it. 1000 input bytes start with room for 8096.
        if (zs.total_out >= uLong(out.size())) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
        rc = inflate(&zs, Z_NO_FLUSH);
        // Input that ends too early also lands here: inflate can make no progress and returns
        // Z_BUF_ERROR.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return false;
        }
    }
    out.resize(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return true;
}

// The most significant digit comes first: "Bk" is 1 * 64 + 36 = 100. A character outside the
// alphabet gives -1, and an empty string gives 0.
int64_t decodeNumber(QStringView s) {
    static const QString digits =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    int64_t v = 0;
    for (QChar c : s) {
        const qsizetype d = digits.indexOf(c);
        if (d < 0) return -1;
        v = v * 64 + d;
    }
    return v;
}

QString lettersOnly(const QString& s) {
    QString out;
    for (QChar c : s.toLower())
        if (c.isLetterOrNumber()) out += c;
    return out;
}

} // namespace

QString DictdSource::toHtml(const QString& headword, const QString& article) {
    QString text = article.trimmed();
    const qsizetype nl = text.indexOf(u'\n');
    QString firstLine = nl < 0 ? text : text.left(nl);
    QString rest = nl < 0 ? QString() : text.mid(nl + 1);
    QString html = QStringLiteral("<div class=\"dictd\"><b>%1</b>").arg(headword.toHtmlEscaped());
    QString extra;
    // With headword "casa", the first line "casa /ˈkaza/" leaves "/ˈkaza/" for the pron span. A
    // first line that starts otherwise stays in the body, so none of its text is lost.
    if (firstLine.trimmed().startsWith(headword))
        extra = firstLine.trimmed().mid(headword.size()).trimmed();
    else
        rest = text;
    if (!extra.isEmpty())
        html += QStringLiteral(" <span class=\"pron\">%1</span>").arg(extra.toHtmlEscaped());
    // Escaping comes before linking, so the anchors added below stay markup and the captured
    // targets are already escaped.
    QString body = rest.toHtmlEscaped();
    static const QRegularExpression ref(QStringLiteral("\\{([^{}]+)\\}"));
    QString linked;
    qsizetype at = 0;
    for (auto it = ref.globalMatch(body); it.hasNext();) {
        const auto m = it.next();
        linked += body.mid(at, m.capturedStart() - at);
        const QString shown = m.captured(1);
        // A reference may run over a line end. Its target gets single spaces here, so the later
        // newline replacement puts no tag inside the href.
        const QString target = shown.simplified();
        linked += QStringLiteral("<a href=\"entry://%1\">%2</a>").arg(target, shown);
        at = m.capturedEnd();
    }
    linked += body.mid(at);
    linked.replace(u'\n', QLatin1String("<br>"));
    if (!linked.trimmed().isEmpty())
        html += QStringLiteral("<div style=\"white-space:pre-wrap\">%1</div>").arg(linked);
    html += QStringLiteral("</div>");
    return html;
}

bool DictdSource::read(const QString& indexPath, const QString& dictPath, QList<MdxWriterEntry>& out,
                       QString* error) {
    QFile indexFile(indexPath), dictFile(dictPath);
    if (!indexFile.open(QIODevice::ReadOnly) || !dictFile.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1 or %2").arg(indexPath, dictPath);
        return false;
    }
    QByteArray dict = dictFile.readAll();
    if (dictPath.endsWith(QLatin1String(".dz")) || dictPath.endsWith(QLatin1String(".gz"))) {
        QByteArray plain;
        if (!inflateGzip(dict, plain)) {
            if (error) *error = QStringLiteral("%1 is not a readable gzip file").arg(dictPath);
            return false;
        }
        dict = std::move(plain);
    }
    static const QRegularExpression pron(QStringLiteral("^(.*?)\\s+/[^/]*/\\s*$"));
    const QList<QByteArray> lines = indexFile.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        const QStringList parts = line.split(u'\t');
        if (parts.size() < 3) continue;
        const QString key = parts[0];
        if (key.startsWith(QLatin1String("00database")) || key.startsWith(QLatin1String("00-database")))
            continue;
        const int64_t off = decodeNumber(parts[1]), len = decodeNumber(parts[2]);
        // Comparing the length with what is left after the offset avoids a sum that could
        // overflow. Empty articles are dropped too.
        if (off < 0 || len <= 0 || off > dict.size() || len > dict.size() - off) continue;
        const QString article = QString::fromUtf8(dict.constData() + off, qsizetype(len));
        // The index holds a folded headword; the article's first line has it as written.
        QString headword = key.trimmed();
        QString first = article.trimmed().section(u'\n', 0, 0).trimmed();
        if (auto m = pron.match(first); m.hasMatch()) first = m.captured(1).trimmed();
        // The article's spelling wins only if it differs from the key in case, spaces or
        // punctuation alone: "Ice-cream" replaces "icecream", but a longer name filed under one of
        // its words does not.
        if (!first.isEmpty() && first.size() < 200 && lettersOnly(first) == lettersOnly(headword))
            headword = first;
        if (headword.isEmpty()) continue;
        out.append({headword, toHtml(headword, article), {}});
    }
    return true;
}

} // namespace lumi::mdx
