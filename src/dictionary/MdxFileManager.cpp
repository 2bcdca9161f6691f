// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/MdxFileManager.h"

#include "platform/UserDefaults.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace lumi {

namespace {

QJsonObject entry(const QString& title, bool forIndex, bool forMainpart) {
    return QJsonObject{{"title", title}, {"for-index", forIndex}, {"for-mainpart", forMainpart}};
}

// Every value an array of objects: the only stored shape that is taken.
bool hasOrderShape(const QJsonObject& dict) {
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (!it.value().isArray()) return false;
        for (const QJsonValue& item : it.value().toArray())
            if (!item.isObject()) return false;
    }
    return true;
}

bool isRegularFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

QJsonObject& MdxFileManager::mOrderDict() {
    static QJsonObject dict;
    return dict;
}

QJsonObject MdxFileManager::defaultOrderDict() {
    return QJsonObject{
        {"it", QJsonArray{entry(kBuiltInItalianPack, true, true)}},
        {"fr", QJsonArray{entry(kBuiltInFrenchPack, true, true)}},
        {"en", QJsonArray{entry(kBuiltInEnglishPack, true, true)}},
    };
}

QString MdxFileManager::builtInPacksPath() {
    return MyFileManager::resourcePath() + QStringLiteral("/packs");
}

bool MdxFileManager::isSafePackTitle(const QString& title) {
    return MyFileManager::isSafeFileName(title) && !title.contains(QLatin1Char('\\'));
}

std::optional<MdxFileManager::PackLocation> MdxFileManager::locatePackWithTitle(const QString& title) {
    if (!isSafePackTitle(title)) return std::nullopt;
    const QString inResources = builtInPacksPath() + QLatin1Char('/') + title;
    if (isRegularFile(inResources)) return PackLocation{inResources, true};
    const QString inFolder = MyFileManager::appMdxFilesFolderUrl().toLocalFile() + QLatin1Char('/') + title;
    if (isRegularFile(inFolder)) return PackLocation{inFolder, false};
    return std::nullopt;
}

QStringList MdxFileManager::packFileNamesInFolder() {
    QStringList names;
    const QDir folder(MyFileManager::appMdxFilesFolderUrl().toLocalFile());
    if (!folder.exists()) return names;
    for (const QFileInfo& info :
         folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!info.isFile()) continue; // also leaves out links to folders
        const QString name = info.fileName();
        if (name.endsWith(QLatin1String(".mdx")) && isSafePackTitle(name)) names.append(name);
    }
    return names;
}

void MdxFileManager::saveOrderDict() {
    const auto text = SupportTools::encodeJsonFrom(mOrderDict());
    if (!text) return;
    platform::UserDefaults::standard().setString(kOrderDictKey, *text);
}

void MdxFileManager::refetchOrderDict() {
    QJsonObject dict = defaultOrderDict();
    if (const auto stored = platform::UserDefaults::standard().string(kOrderDictKey)) {
        const auto decoded = SupportTools::decodeJsonToDictionaryWithJsonString(*stored);
        if (decoded && hasOrderShape(*decoded)) dict = *decoded;
    }
    if (!dict.value("hidden").isArray() || dict.value("hidden").toArray().isEmpty())
        dict.insert("hidden", QJsonArray{});

    QSet<QString> known;
    for (const QString& key : dict.keys()) {
        QJsonArray kept;
        for (const QJsonValue& item : dict.value(key).toArray()) {
            const QJsonValue title = item.toObject().value("title");
            if (!title.isString()) continue;
            known.insert(title.toString());
            // An unsafe title never becomes a path; it is dropped like a missing file.
            if (locatePackWithTitle(title.toString())) kept.append(item);
        }
        dict.insert(key, kept);
    }

    const QString language = Settings::mPreferredLanguage();
    QJsonArray current = dict.value(language).toArray();
    for (const QString& name : packFileNamesInFolder()) {
        if (known.contains(name)) continue;
        known.insert(name);
        current.append(entry(name, false, true));
    }
    dict.insert(language, current);

    mOrderDict() = dict;
    saveOrderDict();
}

void MdxFileManager::resetForTests() {
    mOrderDict() = QJsonObject{};
}

} // namespace lumi
