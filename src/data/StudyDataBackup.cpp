// SPDX-License-Identifier: GPL-3.0-or-later
// Backups of the study data. Before a cover-write or a logout replaces or clears the store,
// every list, word and note goes into a folder of its own in "单词本备份": "source.txt" with all
// records as one JSON object, read back and checked before anything may be cleared, and one
// readable text file per list. Files are only ever written new, never appended to.
#include "data/DataLog.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "platform/Dispatch.h"
#include "tools/MyFileManager.h"
#include "tools/SupportTools.h"
#include "tools/TimeController.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QStringEncoder>
#include <algorithm>
#include <vector>

namespace lumi {

namespace {

const QString kSourceFileName = QStringLiteral("source.txt");
const QString kTextSuffix = QStringLiteral(".txt");
const QString kEmptyListText = QStringLiteral("这个单词本是空的.\n\n");
const QString kUnnamed = QStringLiteral("未命名");
const QString kSaveFailedToast = QStringLiteral("备份保存失败, 同步中止");
// A file name holds at most this many characters of the list's name (the text inside keeps it
// whole), and at most this many bytes, which leaves room for " (NNNNN).txt" within the 255
// bytes a file name may have.
constexpr qsizetype kMaxNameChars = 100;
constexpr qsizetype kMaxNameBytes = 200;

QString backupRoot() {
    return QDir::cleanPath(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile());
}

// A lone surrogate has no UTF-8 form: it becomes U+FFFD, so that every text can be written.
QString withoutLoneSurrogates(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            break;
    }
    if (i >= n) return text;
    QString out = text;
    for (; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

qsizetype utf8Length(char32_t u) {
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// One plain, visible path component from a list name: separators, NUL and control characters
// become "_", a lone surrogate U+FFFD, surrounding blanks go, a leading dot becomes "_" (no
// hidden files), a name of dots only (".", "..") or nothing becomes "未命名", and a long name is
// cut at a character boundary. Linear in the name's length.
QString safeComponent(const std::optional<QString>& name) {
    const QString source = name.value_or(QString()).trimmed();
    QString out;
    out.reserve(std::min<qsizetype>(source.size(), 2 * kMaxNameChars));
    qsizetype chars = 0, bytes = 0;
    bool leading = true, onlyDots = true;
    for (qsizetype i = 0; i < source.size() && chars < kMaxNameChars; ++i) {
        const QChar c = source.at(i);
        char32_t u = c.unicode();
        const bool pair = c.isHighSurrogate() && i + 1 < source.size() && source.at(i + 1).isLowSurrogate();
        if (pair)
            u = QChar::surrogateToUcs4(c, source.at(i + 1));
        else if (c.isSurrogate())
            u = QChar::ReplacementCharacter;
        else if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f)
            u = '_';
        if (u != '.') onlyDots = false;
        if (leading && u == '.') u = '_';
        leading = false;
        if (bytes + utf8Length(u) > kMaxNameBytes) break;
        bytes += utf8Length(u);
        ++chars;
        if (pair) {
            out += c;
            out += source.at(++i);
        } else {
            out += QChar(char16_t(u));
        }
    }
    out = out.trimmed();
    if (out.isEmpty() || onlyDots) out = kUnnamed;
    return out;
}

// "name.txt", or "name (2).txt", "name (3).txt", … when the name is taken in this backup. The
// next number is kept for each name, so that many lists of one name cost no more than distinct
// ones.
struct FileNames {
    QSet<QString> taken;
    QHash<QString, int> next;
    QString claim(const QString& base) {
        QString candidate = base + kTextSuffix;
        int& n = next[base];
        if (n == 0) n = 2;
        while (taken.contains(candidate))
            candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n++).arg(kTextSuffix);
        taken.insert(candidate);
        return candidate;
    }
};

// Claims a new folder for this backup: the minute's name, else with its seconds, else with a
// counter. mkdir fails on an existing folder, so two backups never share one.
std::optional<QString> makeBackupFolder() {
    if (!MyFileManager::tryMakeFolderWithUrl(QUrl::fromLocalFile(backupRoot()))) return std::nullopt;
    QDir root(backupRoot());
    const QString minute = StudyDataController::makeCurrentTimeStampString();
    const QString second = QStringLiteral("%1:%2").arg(minute).arg(
        TimeController::makeCurrentDate().toLocalTime().time().second());
    if (root.mkdir(minute)) return minute;
    if (root.mkdir(second)) return second;
    for (int n = 2; n < 1000; ++n) {
        const QString name = QStringLiteral("%1 (%2)").arg(second).arg(n);
        if (root.mkdir(name)) return name;
    }
    qCWarning(lcData).noquote() << "no new backup folder could be made in" << root.path();
    return std::nullopt;
}

// The file holds exactly the bytes written.
bool sourceReadsBack(const QString& path, const QByteArray& written) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.readAll() == written;
}

// A text as a JSON string: quotes, backslashes, control characters and unpaired surrogates
// escaped, everything else as it is.
void appendJsonString(QString& out, const QString& text) {
    out += QLatin1Char('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u < 0x20 || (c.isSurrogate() &&
                                !(c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) &&
                                !(c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))) {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}

// One record as the compact JSON of its toDict(), written directly.
void appendRecordJson(QString& out, const platform::ManagedObject* o) {
    const auto& attrs = o->entity().attributes();
    out += QLatin1Char('{');
    for (int i = 0; i < int(attrs.size()); ++i) {
        if (i > 0) out += QLatin1Char(',');
        appendJsonString(out, attrs.at(i).name);
        out += QLatin1Char(':');
        const QVariant& v = o->valueAt(i);
        switch (attrs.at(i).type) {
        case platform::AttributeType::Text:
            if (v.isValid())
                appendJsonString(out, v.toString());
            else
                out += QLatin1String("null");
            break;
        case platform::AttributeType::Boolean:
            out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
            break;
        case platform::AttributeType::Integer16:
            out += QString::number(v.toInt());
            break;
        case platform::AttributeType::Double:
            out += QString::number(v.toDouble(), 'g', 17);
            break;
        }
    }
    out += QLatin1Char('}');
}

template <typename T> void appendRecordsJson(QString& out, const char* key, const QList<T*>& records) {
    out += QLatin1Char('"') + QLatin1String(key) + QLatin1String("\":[");
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        appendRecordJson(out, records.at(i));
    }
    out += QLatin1Char(']');
}

// Texts keyed with absence apart: a missing text matches only a missing text.
template <typename T> struct ByText {
    QHash<QString, QList<T>> present;
    QList<T> missing;
    void add(const std::optional<QString>& key, T value) { (key ? present[*key] : missing).append(value); }
    QList<T> at(const std::optional<QString>& key) const { return key ? present.value(*key) : missing; }
};

QString listText(const List* list, const QList<Word*>& words, const ByText<std::optional<QString>>& notes) {
    QString text = list->list_name().value_or(QString()) + QStringLiteral("   ") +
                   list->created_at().value_or(QString()) + QStringLiteral("\n") + QString(28, QChar('-')) +
                   QStringLiteral("\n");
    if (words.isEmpty()) return text + kEmptyListText;
    text += QStringLiteral("\n");
    for (const Word* w : words) {
        text += w->word_string().value_or(QString()) + QStringLiteral("\n");
        text += w->word_key().value_or(QString()) + QStringLiteral("\n");
        for (const auto& content : notes.at(w->word_string()))
            text += content.value_or(QString()) + QStringLiteral("\n");
        text += QStringLiteral("\n");
    }
    return text;
}

} // namespace

std::optional<QString> StudyDataController::writeBackupText(const QString& folderName,
                                                            const QString& fileName, const QString& text) {
    if (!MyFileManager::isSafeFileName(folderName) || !MyFileManager::isSafeFileName(fileName)) {
        qCWarning(lcData).noquote() << "refused the backup name" << folderName << fileName;
        return std::nullopt;
    }
    if (!MyFileManager::tryMakeFolderWithUrl(QUrl::fromLocalFile(backupRoot()))) return std::nullopt;
    const QString folder = backupRoot() + "/" + folderName;
    QDir().mkpath(folder); // a failure shows in the write below
    const QString path = folder + "/" + fileName;
    if (QFileInfo::exists(path)) {
        qCWarning(lcData).noquote() << "the backup file" << path << "exists already; it was left as it is";
        return std::nullopt;
    }
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray data = encoder.encode(text);
    if (encoder.hasError()) {
        qCWarning(lcData).noquote() << "the backup text for" << fileName
                                    << "is not valid Unicode; not written";
        return std::nullopt;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(lcData).noquote() << "cannot write the backup file" << path << ":" << file.errorString();
        return std::nullopt;
    }
    return path;
}

namespace {

// One readable list text, new in the backup's folder. Unlike source.txt it is not synced to the
// disk file by file: a backup of thousands of lists would wait seconds for the disk, and
// source.txt, which holds everything, is.
bool writeListText(const QString& folder, const QString& fileName, const QString& text) {
    if (!MyFileManager::isSafeFileName(fileName)) return false;
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray data = encoder.encode(text);
    if (encoder.hasError()) return false;
    QFile file(folder + "/" + fileName);
    // NewOnly: an existing file is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(data) != data.size() ||
        !file.flush()) {
        qCWarning(lcData).noquote() << "cannot write the backup file" << file.fileName() << ":"
                                    << file.errorString();
        return false;
    }
    return true;
}

} // namespace

// A backup as plain values: made from the model on the main thread (the objects stay there),
// written anywhere.
struct StudyDataController::BackupTexts {
    QString source;                                 // source.txt
    std::vector<std::pair<QString, QString>> files; // each list's file name and text
};

std::shared_ptr<const StudyDataController::BackupTexts> StudyDataController::backupTextsOfModel() const {
    auto texts = std::make_shared<BackupTexts>();
    // {"appuntis":[…],"lists":[…],"words":[…]}: every record as its toDict() in compact JSON.
    QString& json = texts->source;
    json.reserve((allWords.size() + allLists.size() + allAppuntis.size()) * 400);
    json += QLatin1Char('{');
    appendRecordsJson(json, "appuntis", allAppuntis);
    json += QLatin1Char(',');
    appendRecordsJson(json, "lists", allLists);
    json += QLatin1Char(',');
    appendRecordsJson(json, "words", allWords);
    json += QLatin1Char('}');

    // The readable texts: every list, its words in allWords order, each with the notes on its text.
    ByText<Word*> wordsByList;
    for (Word* w : allWords)
        wordsByList.add(w->parent_list_unico_id(), w);
    ByText<std::optional<QString>> notesByWord;
    for (const Appunto* a : allAppuntis)
        notesByWord.add(a->parent_word(), a->content());
    FileNames names;
    names.taken.insert(kSourceFileName);
    texts->files.reserve(size_t(allLists.size()));
    for (const List* l : allLists) {
        const QString name = names.claim(safeComponent(l->list_name()));
        texts->files.emplace_back(
            name, withoutLoneSurrogates(listText(l, wordsByList.at(l->unico_id()), notesByWord)));
    }
    return texts;
}

std::optional<QString> StudyDataController::writeBackupTexts(const BackupTexts& texts) {
    const auto folder = makeBackupFolder();
    const auto source = folder ? writeBackupText(*folder, kSourceFileName, texts.source) : std::nullopt;
    if (!source || !sourceReadsBack(*source, texts.source.toUtf8())) {
        qCWarning(lcData).noquote() << "the backup's source.txt is not safely on disk; nothing is cleared";
        return kSaveFailedToast;
    }
    const QString folderPath = backupRoot() + "/" + *folder;
    for (const auto& [name, text] : texts.files) {
        // source.txt holds everything; a list text that cannot be written is only a line here.
        if (!writeListText(folderPath, name, text))
            qCWarning(lcData).noquote() << "the backup has no text file for the list" << name;
    }
    qCInfo(lcData).noquote() << "study data backed up in" << folderPath;
    return std::nullopt;
}

bool StudyDataController::writeBackupOfModel() {
    if (const auto failure = writeBackupTexts(*backupTextsOfModel())) {
        emit editFinished(StudyDataOutcome::failed(StudyDataNotice::toast(*failure)));
        return false;
    }
    return true;
}

void StudyDataController::writeBackupOfModelInBackground(std::function<void(bool)> done) {
    auto texts = backupTextsOfModel();
    platform::dispatchGlobal([texts, done = std::move(done)]() mutable {
        const auto failure = writeBackupTexts(*texts);
        platform::dispatchMain([failure, done = std::move(done)] {
            if (failure)
                emit shared().editFinished(StudyDataOutcome::failed(StudyDataNotice::toast(*failure)));
            done(!failure);
        });
    });
}

bool StudyDataController::tryMoveDataBeforeCoverWriteWithShouldClear(bool shouldClear) {
    // What the store holds now is what is backed up, and exactly that is cleared.
    refetchStudyRecords();
    if (!writeBackupOfModel()) return false;
    if (!shouldClear) return true;
    platform::ObjectStore& context = CoreDataManager::shared().managedObjectContext();
    QList<platform::ManagedObject*> deleted;
    auto drop = [&](platform::ManagedObject* o) {
        if (o->isDeleted()) return;
        context.deleteObject(o);
        deleted.append(o);
    };
    for (List* l : allLists)
        drop(l);
    for (Word* w : allWords)
        drop(w);
    for (Appunto* a : allAppuntis)
        drop(a);
    if (const auto error = context.save()) {
        qCWarning(lcData).noquote() << "clearing after the backup failed:" << *error
                                    << "; nothing was cleared";
        for (auto* o : deleted)
            context.undeleteObject(o);
        return false;
    }
    commit(RefetchAll, "the cleared study data");
    return true;
}

qsizetype StudyDataController::countUnsyncedRecords() const {
    CoreDataManager& store = CoreDataManager::shared();
    qsizetype n = 0;
    for (const List* l : store.fetchAllLists())
        n += l->is_fresh();
    for (const Word* w : store.fetchAllWords())
        n += w->is_fresh();
    for (const Appunto* a : store.fetchAllAppuntis())
        n += a->is_fresh();
    return n;
}

} // namespace lumi
