// SPDX-License-Identifier: GPL-3.0-or-later
// mdxpack: reads and writes MDX/MDD packs.
//
//   mdxpack dump FILE                      every entry in record order, one JSON object a line:
//                                          {"key": …, "body": …} (MDD: "body" is base64)
//   mdxpack lookup FILE WORD...            the main-part records of each WORD as the engine answers
//                                          them, one JSON array a line
//   mdxpack write [options] INPUT OUTPUT   INPUT: JSON lines {"key": …, "body": …} (MDD: base64 body)
//   mdxpack dict [options] INDEX DICT OUTPUT   a dictd database (NAME.index, NAME.dict[.dz])
//
// Options of write and dict: --version 1.2|2.0, --compression none|lzo|zlib, --encrypted N,
// --encoding UTF-8|UTF-16|GBK|GB2312|Big5, --mdd, --block-size N, --title T, --description D,
// --stylesheet-file F, --key-case-sensitive, --no-strip-key, --unsorted.
#include "DictdSource.h"
#include "MdxWriter.h"

#include "mdx/EngineCore.h"
#include "mdx/MdxFile.h"
#include "mdx/Pack.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

using namespace lumi::mdx;

namespace {

// Dumps, queries and builds MDX/MDD packs from the command line. Reading commands open a pack and
// print compact JSON, one line a result. Both building commands share one path: options are parsed
// first, then entries are collected from JSON lines or a dictd database, and a single writer call
// at the end of main produces the pack. Failures go to stderr, so stdout carries only results. The
// exit status is 2 for a bad command line, 1 when reading or writing fails, and 0 otherwise.
int usage() {
    std::fputs("usage: mdxpack dump FILE | lookup FILE WORD... | write [options] INPUT OUTPUT | "
               "dict [options] INDEX DICT OUTPUT\n",
               stderr);
    return 2;
}

// The byte count is passed on, so the UTF-8 bytes reach stdout as they are, with no conversion to
// the local encoding.
void printLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

// Output is streamed: a record that fails to read ends the dump with status 1, but the lines
// before it have already been printed.
int dump(const QString& path) {
    QString error;
    auto file = MdxFile::open(path, &error);
    if (!file) {
        std::fprintf(stderr, "mdxpack: %s\n", qPrintable(error));
        return 1;
    }
    for (size_t r = 0; r < file->size(); ++r) {
        // r counts in record order while i is the index that the key and record calls take, so
        // each call below must use i.
        const size_t i = file->atRecordRank(r);
        QString body;
        if (file->isMdd()) {
            QByteArray bytes;
            if (!file->recordBytes(i, bytes, &error)) {
                std::fprintf(stderr, "mdxpack: %s\n", qPrintable(error));
                return 1;
            }
            // Base64 is pure ASCII, so Latin-1 converts it without loss.
            body = QString::fromLatin1(bytes.toBase64());
        } else if (!file->recordText(i, body, &error)) {
            std::fprintf(stderr, "mdxpack: %s\n", qPrintable(error));
            return 1;
        }
        // {"key": …, "body": …} in this order.
        auto quoted = [](const QString& s) {
            // Qt escapes the string as the only element of an array, and cutting the first and
            // last byte removes the brackets: ["a"] becomes "a" with its quotes kept.
            QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
            return a.mid(1, a.size() - 2);
        };
        // The object is put together by hand because QJsonObject sorts its names and would print
        // body before key.
        printLine("{\"key\":" + quoted(file->key(i)) + ",\"body\":" + quoted(body) + "}");
    }
    return 0;
}

// Each word gives one line of output, in the order of the arguments, so a caller can match answers
// to words by position.
int lookup(const QString& path, const QStringList& words) {
    QString error;
    auto pack = Pack::open(path, &error);
    if (!pack) {
        std::fprintf(stderr, "mdxpack: %s\n", qPrintable(error));
        return 1;
    }
    EngineCore core;
    core.setPacks({{pack, true, true}});
    for (const QString& word : words)
        printLine(QJsonDocument(core.fetchMainpart(word)).toJson(QJsonDocument::Compact));
    return 0;
}

// Fills o from the parsed command line. On false, error holds the message and o may be half
// filled, so the caller must drop it.
bool parseWriteOptions(const QCommandLineParser& p, MdxWriterOptions& o, QString& error) {
    o.version = p.value("version");
    const QString c = p.value("compression").toLower();
    if (c == "none")
        o.compression = Compression::None;
    else if (c == "lzo")
        o.compression = Compression::Lzo;
    else if (c == "zlib")
        o.compression = Compression::Zlib;
    else {
        error = "unknown compression " + c;
        return false;
    }
    o.encrypted = p.value("encrypted").toInt();
    o.encoding = p.value("encoding");
    o.mdd = p.isSet("mdd");
    // Text that is not a number converts to 0, and this raises 0 and negative sizes to 1.
    o.blockSize = std::max(1, p.value("block-size").toInt());
    o.title = p.value("title");
    o.description = p.value("description");
    if (p.isSet("stylesheet-file")) {
        QFile f(p.value("stylesheet-file"));
        if (!f.open(QIODevice::ReadOnly)) {
            error = "cannot read " + f.fileName();
            return false;
        }
        o.styleSheet = QString::fromUtf8(f.readAll());
    }
    // These switches only move away from the defaults in MdxWriterOptions, "No" for case
    // sensitivity and "Yes" for key stripping. Without them the defaults stay.
    if (p.isSet("key-case-sensitive")) o.keyCaseSensitive = "Yes";
    if (p.isSet("no-strip-key")) o.stripKey = "No";
    o.sortKeys = !p.isSet("unsorted");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) return usage();
    // Taking the command out leaves the program name at index 0, which QCommandLineParser skips,
    // and the operands from index 1. For "mdxpack dump a.mdx" two arguments remain, hence the size
    // test of 2 below.
    const QString command = args.takeAt(1);
    if (command == "dump" && args.size() == 2) return dump(args[1]);
    if (command == "lookup" && args.size() >= 3) return lookup(args[1], args.mid(2));
    // A dump or lookup with the wrong number of operands also ends here.
    if (command != "write" && command != "dict") return usage();

    QCommandLineParser p;
    p.addOptions({{"version", "1.2 or 2.0", "v", "2.0"},
                  {"compression", "none, lzo or zlib", "c", "zlib"},
                  {"encrypted", "Encrypted value", "n", "0"},
                  {"encoding", "text encoding", "e", "UTF-8"},
                  {"mdd", "write an MDD resource file"},
                  {"block-size", "plain bytes a block", "n", "65536"},
                  {"title", "Title", "t"},
                  {"description", "Description", "d"},
                  {"stylesheet-file", "StyleSheet value from a file", "f"},
                  {"key-case-sensitive", "KeyCaseSensitive=Yes"},
                  {"no-strip-key", "StripKey=No"},
                  {"unsorted", "keep the input order"}});
    // An unknown option or a missing value makes process() print a message and end the program, so
    // the code below sees only options that were declared.
    p.process(args);
    MdxWriterOptions options;
    QString error;
    if (!parseWriteOptions(p, options, error)) {
        std::fprintf(stderr, "mdxpack: %s\n", qPrintable(error));
        return 2;
    }
    const QStringList pos = p.positionalArguments();
    QList<MdxWriterEntry> entries;
    QString output;
    if (command == "write") {
        if (pos.size() != 2) return usage();
        QFile in(pos[0]);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "mdxpack: cannot read %s\n", qPrintable(pos[0]));
            return 1;
        }
        for (const QByteArray& line : in.readAll().split('\n')) {
            // The newline at the end of the input yields an empty last piece, which must not
            // become an entry.
            if (line.trimmed().isEmpty()) continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Only one of text and data is filled below, depending on the kind of pack.
            MdxWriterEntry e{o.value("key").toString(), {}, {}};
            if (options.mdd)
                e.data = QByteArray::fromBase64(o.value("body").toString().toLatin1());
            else
                e.text = o.value("body").toString();
            entries.append(e);
        }
        output = pos[1];
    } else {
        if (pos.size() != 3) return usage();
        if (!DictdSource::read(pos[0], pos[1], entries, &error)) {
            std::fprintf(stderr, "mdxpack: %s\n", qPrintable(error));
            return 1;
        }
        output = pos[2];
    }
    if (!MdxWriter::writeFile(output, entries, options, &error)) {
        std::fprintf(stderr, "mdxpack: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
