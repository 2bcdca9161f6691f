// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserDefaults.h"
#include "platform/PlatformLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <memory>

namespace lumi::platform {

namespace {
// Keeps typed values in mValues, mirrors them to a JSON file and answers reads from memory. Each
// setter goes through put, which changes the map and rewrites the whole file through save; each
// typed getter goes through lookup, which falls back to the registered defaults in mDefaults. The
// public operations take mLock, while load and save expect it to be held already, since a QMutex
// cannot be locked twice by one thread. Only the constructor loads without it, before the object
// can be shared.
const char* typeName(UserDefaults::Type t) {
    switch (t) {
    case UserDefaults::Type::Text:
        return "text";
    case UserDefaults::Type::Boolean:
        return "bool";
    case UserDefaults::Type::Integer:
        return "integer";
    case UserDefaults::Type::Double:
        return "double";
    case UserDefaults::Type::Bytes:
        return "bytes";
    }
    return "text";
}

// Inverse of typeName: both spell the names found in the file, so they must change together. An
// unknown or differently cased name gives nullopt, and load then skips that entry.
std::optional<UserDefaults::Type> typeFromName(const QString& n) {
    if (n == "text") return UserDefaults::Type::Text;
    if (n == "bool") return UserDefaults::Type::Boolean;
    if (n == "integer") return UserDefaults::Type::Integer;
    if (n == "double") return UserDefaults::Type::Double;
    if (n == "bytes") return UserDefaults::Type::Bytes;
    return std::nullopt;
}

// Guards both the store pointer and the path override; the values inside the store have their own
// mLock.
QMutex gStandardLock;
std::unique_ptr<UserDefaults> gStandard;
QString gStandardPathOverride;
} // namespace

QString UserDefaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/lumivocare/defaults.json";
}

// Created on the first call, from the override path if one was set. The lock covers creation only,
// so the returned reference is used after it is released.
UserDefaults& UserDefaults::standard() {
    QMutexLocker l(&gStandardLock);
    if (!gStandard)
        gStandard = std::make_unique<UserDefaults>(gStandardPathOverride.isEmpty() ? defaultFilePath()
                                                                                   : gStandardPathOverride);
    return *gStandard;
}

// Destroys the current store, so references obtained from standard() before this call must not be
// used afterwards. An empty path selects the default file again.
void UserDefaults::resetStandardForTests(const QString& filePath) {
    QMutexLocker l(&gStandardLock);
    gStandard.reset();
    gStandardPathOverride = filePath;
}

UserDefaults::UserDefaults(QString filePath) : mFilePath(std::move(filePath)) {
    load();
}

void UserDefaults::load() {
    // Cleared before any early return: a missing or unreadable file leaves no stored values, and
    // reads then answer from the defaults alone.
    mValues.clear();
    QFile f(mFilePath);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform).noquote() << "cannot read" << mFilePath << f.errorString();
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcPlatform).noquote() << "unreadable file" << mFilePath << err.errorString();
        return;
    }
    // A missing or wrongly typed "values" member becomes an empty object, so the loop simply has
    // nothing to do.
    const QJsonObject values = doc.object().value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const auto type = typeFromName(o.value("type").toString());
        if (!type) continue;
        const QJsonValue v = o.value("value");
        QVariant data;
        switch (*type) {
        case Type::Text:
            // This continue leaves the switch and goes on with the next key, so one mismatched
            // entry does not stop the others from loading.
            if (!v.isString()) continue;
            data = v.toString();
            break;
        case Type::Boolean:
            if (!v.isBool()) continue;
            data = v.toBool();
            break;
        case Type::Integer:
            if (!v.isString() && !v.isDouble()) continue;
            // Text is the form save writes; a JSON number is accepted too but loses any fraction,
            // so 2.9 loads as 2. Text that is not a number loads as 0.
            data = v.isString() ? v.toString().toLongLong() : static_cast<qint64>(v.toDouble());
            break;
        case Type::Double:
            if (!v.isDouble()) continue;
            data = v.toDouble();
            break;
        case Type::Bytes:
            if (!v.isString()) continue;
            data = QByteArray::fromBase64(v.toString().toLatin1());
            break;
        }
        mValues.insert(it.key(), Value{*type, data});
    }
}

// Writes the complete mValues map, never the defaults. The caller holds mLock; on failure the map
// keeps its new content.
bool UserDefaults::save() {
    QJsonObject values;
    for (auto it = mValues.begin(); it != mValues.end(); ++it) {
        QJsonObject o;
        o.insert("type", typeName(it->type));
        switch (it->type) {
        case Type::Text:
            o.insert("value", it->data.toString());
            break;
        case Type::Boolean:
            o.insert("value", it->data.toBool());
            break;
        // Integers are written as text so that 64-bit values survive the JSON number type.
        case Type::Integer:
            o.insert("value", QString::number(it->data.toLongLong()));
            break;
        case Type::Double:
            o.insert("value", it->data.toDouble());
            break;
        case Type::Bytes:
            o.insert("value", QString::fromLatin1(it->data.toByteArray().toBase64()));
            break;
        }
        values.insert(it.key(), o);
    }
    QJsonObject root;
    root.insert("format", 1);
    root.insert("values", values);
    // QSaveFile does not create missing folders, so the first write would fail without this.
    QDir().mkpath(QFileInfo(mFilePath).absolutePath());
    // The data goes to a temporary file that replaces the old one on commit, so a failed write
    // leaves the previous file in place.
    QSaveFile f(mFilePath);
    if (!f.open(QIODevice::WriteOnly)) {
        qCWarning(lcPlatform).noquote() << "cannot write" << mFilePath << f.errorString();
        return false;
    }
    f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // An error during write also makes commit fail, which is why the result of write is not
    // tested.
    if (!f.commit()) {
        qCWarning(lcPlatform).noquote() << "cannot write" << mFilePath << f.errorString();
        return false;
    }
    return true;
}

// Returns a copy, so callers can read it after the lock is gone. A stored value hides the default
// even when its type differs: with text "5" stored and integer 5 registered, integer() gives
// nullopt, not 5.
std::optional<UserDefaults::Value> UserDefaults::lookup(const QString& key) const {
    QMutexLocker l(&mLock);
    auto it = mValues.constFind(key);
    if (it != mValues.constEnd()) return *it;
    auto d = mDefaults.constFind(key);
    if (d != mDefaults.constEnd()) return *d;
    return std::nullopt;
}

// Saving under the lock keeps file writes in the same order as the changes in memory. A value
// whose write failed stays readable and is written again by the next successful save.
void UserDefaults::put(const QString& key, Type type, const QVariant& data) {
    QMutexLocker l(&mLock);
    mValues.insert(key, Value{type, data});
    mLastWriteOk = save();
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    auto v = lookup(key);
    if (!v || v->type != Type::Text) return std::nullopt;
    return v->data.toString();
}
std::optional<bool> UserDefaults::boolean(const QString& key) const {
    auto v = lookup(key);
    if (!v || v->type != Type::Boolean) return std::nullopt;
    return v->data.toBool();
}
std::optional<qint64> UserDefaults::integer(const QString& key) const {
    auto v = lookup(key);
    if (!v || v->type != Type::Integer) return std::nullopt;
    return v->data.toLongLong();
}
std::optional<double> UserDefaults::real(const QString& key) const {
    auto v = lookup(key);
    if (!v || v->type != Type::Double) return std::nullopt;
    return v->data.toDouble();
}
std::optional<QByteArray> UserDefaults::bytes(const QString& key) const {
    auto v = lookup(key);
    if (!v || v->type != Type::Bytes) return std::nullopt;
    return v->data.toByteArray();
}
bool UserDefaults::contains(const QString& key) const {
    return lookup(key).has_value();
}

void UserDefaults::setString(const QString& key, const QString& value) {
    put(key, Type::Text, value);
}
void UserDefaults::setBool(const QString& key, bool value) {
    put(key, Type::Boolean, value);
}
void UserDefaults::setInteger(const QString& key, qint64 value) {
    put(key, Type::Integer, value);
}
void UserDefaults::setDouble(const QString& key, double value) {
    put(key, Type::Double, value);
}
void UserDefaults::setBytes(const QString& key, const QByteArray& value) {
    put(key, Type::Bytes, value);
}

void UserDefaults::remove(const QString& key) {
    QMutexLocker l(&mLock);
    // An absent key causes no write and leaves mLastWriteOk alone. After a removal, a registered
    // default for the key becomes visible again.
    if (mValues.remove(key) > 0) mLastWriteOk = save();
}

// Merges into the defaults already registered, replacing equal keys, and writes nothing to disk. A
// value of an unsupported type is logged and skipped, leaving any earlier default for that key.
void UserDefaults::registerDefaults(const QVariantHash& defaults) {
    QMutexLocker l(&mLock);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const QVariant& v = it.value();
        switch (v.typeId()) {
        case QMetaType::QString:
            mDefaults.insert(it.key(), Value{Type::Text, v});
            break;
        case QMetaType::Bool:
            mDefaults.insert(it.key(), Value{Type::Boolean, v});
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            // The three integer types are widened to qint64, so integer() reads them all alike.
            mDefaults.insert(it.key(), Value{Type::Integer, v.toLongLong()});
            break;
        case QMetaType::Double:
            mDefaults.insert(it.key(), Value{Type::Double, v});
            break;
        case QMetaType::QByteArray:
            mDefaults.insert(it.key(), Value{Type::Bytes, v});
            break;
        default:
            qCWarning(lcPlatform).noquote() << "default of unsupported type for" << it.key();
        }
    }
}

// Replaces the stored values only; registered defaults and the last write result stay as they are.
void UserDefaults::reload() {
    QMutexLocker l(&mLock);
    load();
}

bool UserDefaults::lastWriteSucceeded() const {
    QMutexLocker l(&mLock);
    return mLastWriteOk;
}

} // namespace lumi::platform
