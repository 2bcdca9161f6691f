// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the built-in Italian dictionary database.
//
//   lumi_dizio_build --index freedict-ita-eng.index --dict freedict-ita-eng.dict.dz
//                    --dic it_IT.dic --aff it_IT.aff --unmunch /usr/bin/unmunch --out LumivocareDizioSQLite
//
// MainParts holds one row per FreeDict headword: its senses as the short meaning (Keys) and the
// whole entry, lines joined by "<br>", as its main part. SingleOrigins holds, for every headword
// that is also a root of the Hunspell dictionary, each form that unmunch derives from that root.
// The database is written next to the output and renamed into place when complete.
#include "platform/SqlDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <zlib.h>

#include <cstdio>
#include <optional>

namespace {

QTextStream err(stderr);

[[noreturn]] void fail(const QString& message) {
    err << "lumi_dizio_build: " << message << Qt::endl;
    std::exit(1);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail("cannot read " + path);
    return f.readAll();
}

// dictzip files are gzip streams with an extra header field, which zlib reads as it is.
QByteArray gunzip(const QByteArray& data) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail("zlib");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[1 << 16];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) fail("damaged dictionary data");
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return out;
}

// dictd writes offsets and lengths in its own base-64 digits.
std::optional<qint64> dictNumber(const QString& digits) {
    static const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    qint64 n = 0;
    for (QChar c : digits) {
        const qsizetype v = alphabet.indexOf(c);
        if (v < 0) return std::nullopt;
        n = n * 64 + v;
    }
    return n;
}

struct Entry {
    QString header; // the word as the entry writes it, before its pronunciation
    QStringList lines;
};

struct Headword {
    QString indice;
    QList<Entry> entries;
};

QList<Headword> readFreeDict(const QString& indexPath, const QString& dictPath) {
    const QByteArray text = gunzip(readFile(dictPath));
    QList<Headword> words;
    QHash<QString, qsizetype> at;
    const QStringList indexLines = QString::fromUtf8(readFile(indexPath)).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : indexLines) {
        const QStringList fields = line.split('\t');
        if (fields.size() != 3 || fields[0].startsWith("00database") || fields[0].startsWith("00-database"))
            continue;
        const auto offset = dictNumber(fields[1]);
        const auto length = dictNumber(fields[2]);
        if (!offset || !length || *offset + *length > text.size()) fail("bad index line: " + line);
        const QStringList entryLines =
            QString::fromUtf8(text.mid(*offset, *length)).split('\n', Qt::SkipEmptyParts);
        if (entryLines.isEmpty()) continue;
        Entry entry;
        entry.header = entryLines.first().section(" /", 0, 0).trimmed();
        entry.lines = entryLines;
        const QString indice = fields[0].trimmed();
        if (indice.isEmpty()) continue;
        if (!at.contains(indice)) {
            at.insert(indice, words.size());
            words.append({indice, {}});
        }
        words[at.value(indice)].entries.append(entry);
    }
    // Entries of longer names indexed under one of their words (Città for "Città del Vaticano")
    // give way to the headword's own entries when it has some.
    for (Headword& w : words) {
        QList<Entry> own;
        for (const Entry& e : w.entries)
            if (e.header == w.indice) own.append(e);
        if (!own.isEmpty()) w.entries = own;
    }
    return words;
}

QString shortMeaning(const Entry& entry) {
    static const QRegularExpression number("^\\d+\\.\\s*");
    QStringList senses;
    for (qsizetype i = 1; i < entry.lines.size(); ++i) {
        const QString sense = QString(entry.lines[i]).remove(number).trimmed();
        if (!sense.isEmpty()) senses.append(sense);
    }
    return senses.join("; ");
}

QString mainPart(const Headword& w) {
    QStringList parts;
    for (const Entry& e : w.entries)
        parts.append(e.lines.join("<br>"));
    return parts.join("<br>");
}

// The simple enclitic pronouns and their combinations (memi ... sesi).
QStringList encliticSuffixes() {
    const QStringList simple{"mi", "ti", "ci", "vi", "lo", "la", "li", "le", "ne", "gli", "loro", "si"};
    QStringList suffixes = simple;
    for (const char* lead : {"me", "te", "ce", "ve", "gli", "loro", "glie", "le", "se"})
        for (const QString& s : simple)
            suffixes.append(QString::fromLatin1(lead) + s);
    return suffixes;
}

// (form, root) pairs of every Hunspell root that is a headword.
QList<QPair<QString, QString>> readForms(const QString& dicPath, const QString& affPath,
                                         const QString& unmunch, const QSet<QString>& headwords) {
    static const QString sentinel = "lumivocaresentinelzz";
    QStringList dicLines = QString::fromUtf8(readFile(dicPath)).split('\n');
    if (!dicLines.isEmpty()) dicLines.removeFirst(); // the count
    QStringList roots;
    QStringList picked;
    for (const QString& raw : dicLines) {
        const QString line = raw.section(QRegularExpression("[\\t ]"), 0, 0).trimmed();
        if (line.isEmpty() || line.startsWith('/')) continue;
        const QString root = line.section('/', 0, 0);
        if (!headwords.contains(root)) continue;
        roots.append(root);
        picked << line << sentinel;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) fail("no temporary folder");
    const QString small = dir.filePath("picked.dic");
    {
        QFile f(small);
        if (!f.open(QIODevice::WriteOnly)) fail("cannot write " + small);
        f.write(QString::number(picked.size()).toUtf8() + "\n" + picked.join('\n').toUtf8() + "\n");
    }
    QProcess run;
    run.setStandardErrorFile(QProcess::nullDevice());
    run.start(unmunch, {small, affPath});
    if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit)
        fail("unmunch did not finish: " + unmunch);
    const QStringList out = QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    // The forms of each root, in unmunch's order.
    QList<QStringList> groups(roots.size());
    qsizetype group = 0;
    for (const QString& form : out) {
        if (form == sentinel) {
            ++group;
            continue;
        }
        if (group < roots.size()) groups[group].append(form);
    }
    if (group != roots.size()) fail("unmunch gave an unexpected output");

    // A form that is another form of the same root with enclitic pronouns attached (andarmelo,
    // parlagli) is left out: the look-up strips those pronouns itself, and keeping them would
    // make the table many times larger.
    const QStringList enclitics = encliticSuffixes();
    QList<QPair<QString, QString>> pairs;
    QSet<QString> seen;
    for (qsizetype g = 0; g < roots.size(); ++g) {
        const QString& root = roots[g];
        const QSet<QString> own(groups[g].begin(), groups[g].end());
        const bool rootLower = root == root.toLower();
        for (const QString& form : groups[g]) {
            if (form == root) continue;
            // Elided articles and prepositions in front (l'impedisco), capitalised copies, and
            // compounds far longer than the root (centoventisette from cento) are not forms of it.
            if (form.contains(u'\'') || form.contains(QChar(0x2019))) continue;
            if (rootLower && form != form.toLower()) continue;
            if (form.size() > root.size() + 6) continue;
            bool combined = false;
            for (const QString& suffix : enclitics)
                if (form.size() > suffix.size() && form.endsWith(suffix) &&
                    own.contains(form.left(form.size() - suffix.size()))) {
                    combined = true;
                    break;
                }
            if (combined) continue;
            const QString key = form + '\t' + root;
            if (seen.contains(key)) continue;
            seen.insert(key);
            pairs.append({form, root});
        }
    }
    return pairs;
}

using lumi::platform::SqlDatabase;
using lumi::platform::SqlStatement;
using lumi::platform::SqlStep;
using lumi::platform::SqlTransaction;

void exec(SqlDatabase& db, const char* sql) {
    if (!db.exec(sql)) fail(db.errorText());
}

SqlStatement prepare(SqlDatabase& db, const char* sql) {
    SqlStatement stmt = db.prepare(sql);
    if (!stmt.isValid()) fail(db.errorText());
    return stmt;
}

void insertRow(SqlDatabase& db, SqlStatement& stmt, const QStringList& values) {
    for (qsizetype i = 0; i < values.size(); ++i)
        stmt.bindText(int(i) + 1, values[i]);
    if (stmt.step() != SqlStep::Done) fail(db.errorText());
    stmt.reset();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QHash<QString, QString> args;
    const QStringList all = app.arguments();
    for (qsizetype i = 1; i + 1 < all.size(); i += 2)
        args.insert(all[i], all[i + 1]);
    for (const char* name : {"--index", "--dict", "--dic", "--aff", "--unmunch", "--out"})
        if (!args.contains(name)) fail(QStringLiteral("missing %1").arg(name));

    const QList<Headword> words = readFreeDict(args["--index"], args["--dict"]);
    QSet<QString> headwords;
    for (const Headword& w : words)
        headwords.insert(w.indice);
    const auto forms = readForms(args["--dic"], args["--aff"], args["--unmunch"], headwords);

    const QString out = args["--out"];
    const QString partial = out + ".partial";
    QFile::remove(partial);
    SqlDatabase db;
    if (!db.open(partial, SqlDatabase::OpenMode::Create))
        fail("cannot write " + partial + ": " + db.errorText());
    exec(db, "pragma journal_mode = off; pragma synchronous = off;");
    exec(db, "create table MainParts (Indice text, Keys text, MainPartString text);"
             "create table SingleOrigins (Coniugato text, Origin text);");
    {
        SqlTransaction transaction(db);
        if (!transaction.isActive()) fail(db.errorText());
        SqlStatement entry = prepare(db, "insert into MainParts values (?1, ?2, ?3)");
        for (const Headword& w : words)
            insertRow(db, entry, {w.indice, shortMeaning(w.entries.first()), mainPart(w)});
        SqlStatement form = prepare(db, "insert into SingleOrigins values (?1, ?2)");
        for (const auto& [coniugato, origin] : forms)
            insertRow(db, form, {coniugato, origin});
        entry.finalize();
        form.finalize();
        if (!transaction.commit()) fail(db.errorText());
    }
    // The look-ups compare through LOWER(); these indexes serve the equality tests.
    exec(db, "create index MainPartsLowerIndice on MainParts (LOWER(Indice));"
             "create index SingleOriginsLowerConiugato on SingleOrigins (LOWER(Coniugato));"
             "create index SingleOriginsLowerOrigin on SingleOrigins (LOWER(Origin));");
    db.close();
    QFile::remove(out);
    if (!QFile::rename(partial, out)) fail("cannot move the database to " + out);
    QTextStream(stdout) << "LumivocareDizioSQLite: " << words.size() << " headwords, " << forms.size()
                        << " forms" << Qt::endl;
    return 0;
}
