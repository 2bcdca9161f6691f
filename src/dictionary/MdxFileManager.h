// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order of the dictionary packs, per study language, and its storage under "ORDER-DICT".
// The dictionary file page's controller class; the order and its refresh are class-level and
// used without an instance.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumi {

class MdxFileManager {
public:
    static inline const QString kOrderDictKey = QStringLiteral("ORDER-DICT");

    // The packs this program bundles among its resources (made at build time from Debian's
    // open dictionaries). Italian has only its main dictionary: the Italian collocation,
    // synonym and conjugation slots have no bundled pack and are left out of the default.
    static inline const QString kBuiltInItalianPack = QStringLiteral("FreeDict-Italiano-English.mdx");
    static inline const QString kBuiltInFrenchPack = QStringLiteral("FreeDict-Francais-English.mdx");
    static inline const QString kBuiltInEnglishPack = QStringLiteral("WordNet-English.mdx");
    // The folder of the packs bundled with the program: "packs" in the resource folder.
    static QString builtInPacksPath();

    // Language code (and "hidden") → list of entries {"title", "for-index", "for-mainpart", …}.
    static QJsonObject& mOrderDict();

    // Rebuilds the order from the stored text (or the default), drops packs whose files are gone,
    // appends new packs of the dictionary-pack folder to the current language and stores it.
    static void refetchOrderDict();
    // Stores the order as compact JSON text under "ORDER-DICT".
    static void saveOrderDict();
    static QJsonObject defaultOrderDict();

    // A pack title is a bare file name: not empty, no "/", "\\" or NUL, not "." or "..".
    static bool isSafePackTitle(const QString& title);
    // Where a pack of that title lies: among the resources first, then in the dictionary-pack
    // folder; none for an unsafe title or when neither holds a regular file of that name.
    struct PackLocation {
        QString path;
        bool isResource = false;
    };
    static std::optional<PackLocation> locatePackWithTitle(const QString& title);
    // The regular files of the dictionary-pack folder whose name ends in ".mdx", in the order the
    // file system gives them.
    static QStringList packFileNamesInFolder();

    static void resetForTests();
};

} // namespace lumi
