// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Typed key-value preference store: text, Boolean, integer, double and bytes.
// Values live in a JSON file (written atomically on every change); registered defaults
// live in memory only. A value stored with another type reads as absent. Safe from any thread.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <optional>

namespace lumi::platform {

class UserDefaults {
public:
    enum class Type { Text, Boolean, Integer, Double, Bytes };

    // The program's store: $XDG_CONFIG_HOME/lumivocare/defaults.json.
    static UserDefaults& standard();
    // Tests only: forget the standard store so the next call re-reads (optionally another file).
    static void resetStandardForTests(const QString& filePath = {});
    static QString defaultFilePath();

    explicit UserDefaults(QString filePath);

    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> real(const QString& key) const;
    std::optional<QByteArray> bytes(const QString& key) const;
    bool contains(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setBytes(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Defaults answer when the file holds no value for the key. QVariant types map to
    // QString, bool, qint64/int, double and QByteArray.
    void registerDefaults(const QVariantHash& defaults);

    // Re-reads the file (another process may have changed it).
    void reload();
    QString filePath() const { return mFilePath; }
    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const;

private:
    struct Value {
        Type type;
        QVariant data;
    };
    std::optional<Value> lookup(const QString& key) const;
    void put(const QString& key, Type type, const QVariant& data);
    void load();
    bool save();

    QString mFilePath;
    mutable QMutex mLock;
    QHash<QString, Value> mValues;
    QHash<QString, Value> mDefaults;
    bool mLastWriteOk = true;
};

} // namespace lumi::platform
