// SPDX-License-Identifier: GPL-3.0-or-later
#include "StudyRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <map>

namespace lumi::server {

namespace {

// The JSON type an attribute's value must have. Null passes for each kind too, see fits().
enum class Kind { Text, Int16, Bool };

// Describes one kind of record: the body member that holds its array, the attributes it may carry,
// and those that form its key. checkArray() puts the first of keys into key1 and a later one into
// key2, so a third entry would overwrite the second.
struct Entity {
    const char* array;
    std::map<QString, Kind> attributes;
    QStringList keys; // attributes that must hold a non-empty text
    // A further attribute of the record's key (the word's creation time, the note's text),
    // which may be missing.
    const char* keyPart = nullptr;
};

// The table is built once, at the first call, and shared by reference afterwards. A list is known
// by "unico_id" alone, so checkArray() fills only key1 for it.
const Entity& listEntity() {
    static const Entity e{"lists",
                          {{"unico_id", Kind::Text},
                           {"parent_user_email", Kind::Text},
                           {"parent_cover_list_id", Kind::Text},
                           {"list_name", Kind::Text},
                           {"being", Kind::Text},
                           {"likes", Kind::Text},
                           {"preferred_language", Kind::Text},
                           {"created_at", Kind::Text},
                           {"order_id", Kind::Int16},
                           {"is_sharing", Kind::Bool},
                           {"is_book", Kind::Bool},
                           {"is_fresh", Kind::Bool}},
                          {"unico_id"}};
    return e;
}

// A word is keyed by its list, its text and its creation time, so two entries of one word in one
// list stay distinct when their "created_at" differs.
const Entity& wordEntity() {
    static const Entity e{"words",
                          {{"parent_user_email", Kind::Text},
                           {"parent_list_unico_id", Kind::Text},
                           {"word_string", Kind::Text},
                           {"word_key", Kind::Text},
                           {"being", Kind::Text},
                           {"preferred_language", Kind::Text},
                           {"created_at", Kind::Text},
                           {"curve_points", Kind::Text},
                           {"memo", Kind::Int16},
                           {"order_id", Kind::Int16},
                           {"is_fresh", Kind::Bool}},
                          {"parent_list_unico_id", "word_string"},
                          "created_at"};
    return e;
}

// A note is keyed by its word and its content. There is a single entry in keys, so key2 stays
// unset and the content goes to key3.
const Entity& appuntoEntity() {
    static const Entity e{"appuntis",
                          {{"parent_user_email", Kind::Text},
                           {"parent_word", Kind::Text},
                           {"content", Kind::Text},
                           {"likes", Kind::Text},
                           {"is_fresh", Kind::Bool}},
                          {"parent_word"},
                          "content"};
    return e;
}

// Null fits each kind; checkArray() is stricter afterwards for the attributes of the key.
bool fits(const QJsonValue& v, Kind kind) {
    if (v.isNull()) return true;
    switch (kind) {
    case Kind::Text:
        return v.isString();
    case Kind::Bool:
        return v.isBool();
    case Kind::Int16: {
        if (!v.isDouble()) return false;
        const double d = v.toDouble();
        // JSON knows only one number type, so whole numbers are told by their value: 3.0 passes,
        // 3.5 fails because its floor is 3, and 32768 fails the range.
        return std::isfinite(d) && d == std::floor(d) && d >= -32768 && d <= 32767;
    }
    }
    return false;
}

// Completes the message of checkArray() about a wrong type. Each text mentions null because fits()
// accepts it. The texts are UTF-8 bytes, which the caller must decode.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Text:
        return "文字或 null";
    case Kind::Bool:
        return "true、false 或 null";
    case Kind::Int16:
        return "16 位整数或 null";
    }
    return "";
}

// Checks one array of the body and appends its records to out. It stops at the first fault with a
// message and false; out may then already hold earlier records, so the caller must drop it.
bool checkArray(const QJsonObject& body, const Entity& entity, const std::string& owner,
                std::vector<StoredRecord>& out, QString* message) {
    // A missing member reads as undefined, which is no array. All three arrays must therefore be
    // present, though each may be empty.
    const QJsonValue value = body.value(entity.array);
    if (!value.isArray()) {
        *message = QStringLiteral("上传失败：\"%1\" 必须是数组").arg(entity.array);
        return false;
    }
    const QJsonArray array = value.toArray();
    out.reserve(size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Names the record in messages by its position counted from zero, such as "words[0]".
        const QString where = QStringLiteral("%1[%2]").arg(entity.array).arg(i);
        if (!array[i].isObject()) {
            *message = QStringLiteral("上传失败：%1 不是对象").arg(where);
            return false;
        }
        QJsonObject record = array[i].toObject();
        // Only attributes that are present are checked here. One that is left out is no fault
        // unless the key needs it.
        for (auto it = record.begin(); it != record.end(); ++it) {
            auto attr = entity.attributes.find(it.key());
            if (attr == entity.attributes.end()) {
                *message = QStringLiteral("上传失败：%1 含有未知字段 \"%2\"").arg(where, it.key());
                return false;
            }
            if (!fits(it.value(), attr->second)) {
                *message = QStringLiteral("上传失败：%1 的 \"%2\" 应为%3")
                               .arg(where, it.key(), QString::fromUtf8(kindName(attr->second)));
                return false;
            }
        }
        StoredRecord stored;
        for (int k = 0; k < entity.keys.size(); ++k) {
            const QJsonValue keyValue = record.value(entity.keys[k]);
            // The type check above lets null through, so key attributes are tested again: missing,
            // null and empty text are all refused.
            if (!keyValue.isString() || keyValue.toString().isEmpty()) {
                *message = QStringLiteral("上传失败：%1 缺少 \"%2\"").arg(where, entity.keys[k]);
                return false;
            }
            (k == 0 ? stored.key1 : stored.key2) = keyValue.toString().toStdString();
        }
        if (entity.keyPart) {
            const QJsonValue part = record.value(QLatin1String(entity.keyPart));
            // The "=" keeps an empty text apart from none at all: "created_at" of "" gives the key
            // part "=", while a missing or null one leaves key3 untouched.
            if (part.isString()) stored.key3 = "=" + part.toString().toStdString();
        }
        // Whoever the record names, it belongs to the account of the session.
        record.insert("parent_user_email", QString::fromStdString(owner));
        // insert() replaces a value or adds it, so both attributes are in the stored record even
        // when the client left them out.
        record.insert("is_fresh", false);
        // Must come after both inserts, since this text is what is stored.
        stored.json = QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
        out.push_back(std::move(stored));
    }
    return true;
}

} // namespace

// Works in three steps: parse the body, refuse unknown top-level members, then check the arrays
// one by one. The upload is handed out only when all of them passed.
std::optional<StudyUpload> StudyRecords::parseUpload(const QByteArray& body, const std::string& owner,
                                                     QString* message) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *message = QStringLiteral("上传失败：数据不是有效的 JSON（%1，位置 %2）")
                       .arg(error.errorString())
                       .arg(error.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *message = QStringLiteral("上传失败：数据必须是 JSON 对象");
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    // A misspelt member, such as "word", is reported by its own name here rather than as a missing
    // "words" array later.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != "lists" && it.key() != "words" && it.key() != "appuntis") {
            *message = QStringLiteral("上传失败：未知字段 \"%1\"").arg(it.key());
            return std::nullopt;
        }
    }
    StudyUpload upload;
    // The checks stop at the first array that fails, so the message is about that one. Records
    // gathered until then go away with the local upload.
    if (!checkArray(object, listEntity(), owner, upload.lists, message) ||
        !checkArray(object, wordEntity(), owner, upload.words, message) ||
        !checkArray(object, appuntoEntity(), owner, upload.appuntis, message))
        return std::nullopt;
    return upload;
}

} // namespace lumi::server
