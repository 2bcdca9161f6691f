// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small object store over one SQLite file, in the shape the study data is written against:
// entities declared in code, one context on the main thread whose fetches hand back the same
// object for the same row, pending inserts, edits and deletes that fetches already see, and a
// save that writes every pending change in one transaction.
//
// Attribute types: nullable text, Boolean, signed 16-bit integer and double. Booleans, integers
// and doubles always hold a value (their declared default until set). Texts are kept in Unicode
// normal form C, so that canonically equivalent texts compare equal and sort alike. A 16-bit
// value outside its range is clamped to the nearest end (with a console line), never wrapped.
//
// The file carries its schema version in PRAGMA user_version. Opening a file of an older version
// adds the missing tables and columns (with their defaults) in one transaction; nothing is ever
// dropped or renamed. The journal is in WAL mode.
#include "platform/SqlDatabase.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumi::platform {

class ObjectStore;
class ManagedObject;

enum class AttributeType { Text, Boolean, Integer16, Double };

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::Text;
    // The value of a new object and of a column added by a migration. Ignored for texts, whose
    // default is always absent. Invalid: false, 0 or 0.0.
    QVariant defaultValue;
};

class EntityDescription {
public:
    // Makes the object of the entity's class; the store calls it for every object it hands out.
    using Factory = std::function<std::unique_ptr<ManagedObject>(const EntityDescription*)>;

    EntityDescription(QString name, QList<AttributeDescription> attributes, Factory factory = {});

    const QString& name() const { return mName; }
    const QList<AttributeDescription>& attributes() const { return mAttributes; }
    int indexOfAttribute(const QString& name) const;
    // The defaults of a new object, one per attribute in declaration order.
    QVariantList defaultValues() const { return mDefaults; }

    // An object of this entity that belongs to no context: readable and writable, never saved.
    std::unique_ptr<ManagedObject> makeTransientObject() const;

private:
    friend class ObjectStore;
    std::unique_ptr<ManagedObject> makeObject() const;

    QString mName;
    QList<AttributeDescription> mAttributes;
    Factory mFactory;
    QVariantList mDefaults; // made once, shared by every new object until it is written
};

class ManagedObject {
public:
    explicit ManagedObject(const EntityDescription* entity);
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *mEntity; }
    // The store the object belongs to; none for a transient object.
    ObjectStore* context() const { return mStore; }

    // The value by attribute name: QString for text (invalid when absent), bool, int, double.
    // An unknown name answers an invalid value.
    QVariant value(const QString& name) const;
    QVariant valueAt(int index) const { return mValues.at(index); }
    // Writes the value, converted to the attribute's type; for a text, anything that is not a
    // text (an invalid or null value included) makes it absent. Marks the object changed when
    // the value differs. Unknown names are ignored (and answer false).
    bool setValue(const QString& name, const QVariant& value);
    void setValueAt(int index, const QVariant& value);
    // True when setValueAt(index, value) would change the object (nothing is written).
    bool differsAt(int index, const QVariant& value) const;

    std::optional<QString> text(int index) const;
    void setText(int index, const std::optional<QString>& value) {
        setValueAt(index, value ? QVariant(*value) : QVariant());
    }
    bool boolean(int index) const { return mValues.at(index).toBool(); }
    qint16 integer16(int index) const { return qint16(mValues.at(index).toInt()); }
    double real(int index) const { return mValues.at(index).toDouble(); }

    // Every attribute by name; absent texts as JSON null. attributes() gives the declaration order.
    QJsonObject toDict() const;
    // Every value in declaration order (invalid for absent texts).
    const QVariantList& values() const { return mValues; }

    bool isInserted() const { return mState == State::Inserted; }
    bool isUpdated() const { return mChanged && mState == State::Persisted; }
    bool isDeleted() const { return mState == State::Deleted || mState == State::Gone; }
    bool hasChanges() const { return isInserted() || isUpdated() || mState == State::Deleted; }

private:
    friend class ObjectStore;
    enum class State { Transient, Inserted, Persisted, Deleted, Gone };
    // The value as setValueAt stores it.
    QVariant converted(int index, const QVariant& value) const;

    const EntityDescription* mEntity;
    ObjectStore* mStore = nullptr;
    State mState = State::Transient;
    qint64 mRowId = 0;
    bool mChanged = false;
    QVariantList mValues;
    QVariantList mSaved; // the values of the row as last read or written
};

// A fetch of one entity: one sort key, optionally one equality test.
struct FetchRequest {
    QString entityName;
    QString sortKey;
    bool ascending = true;
    // Equality of one attribute with a value; for texts, an absent value matches only absent.
    std::optional<QString> predicateKey;
    QVariant predicateValue;
    // Texts compare ignoring case (Unicode case folding) and canonical differences.
    bool caseInsensitive = false;
};

// Every row of some entities as plain values (no objects), read away from the store's thread
// through a connection of its own, in one read transaction: one state of the file.
struct StoreRows {
    struct Table {
        QString entityName;
        std::vector<qint64> rowIds;
        std::vector<QVariantList> values; // one list per row, in attribute order
    };
    // What a reader needs, copied from the store on its thread: the file, the entities' names and
    // attributes, and which store asked and at which of its saves.
    struct Request {
        QString path;
        QList<QPair<QString, QList<AttributeDescription>>> entities;
        quint64 storeId = 0;
        quint64 saveCount = 0;
    };
    std::vector<Table> tables;
    quint64 storeId = 0;
    quint64 saveCount = 0;
};

class ObjectStore {
public:
    ObjectStore(QList<EntityDescription> model, int schemaVersion);
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    enum class OpenMode {
        CreateOrMigrate, // creates a missing file and brings its schema up to the model's version
        ReadOnly,        // an existing file as it is: never created, migrated or written
    };
    // Opens the file. Answers the error text on failure (the store then stays closed); a
    // read-only file that lacks a table or column of the model fails to open.
    std::optional<QString> open(const QString& path, OpenMode mode = OpenMode::CreateOrMigrate);
    bool isOpen() const { return mDb.isOpen(); }
    QString path() const { return mPath; }
    int schemaVersion() const { return mSchemaVersion; }

    const EntityDescription* entity(const QString& name) const;

    // A new object of the entity with its defaults, pending until the next save. None for an
    // unknown entity.
    ManagedObject* insertNewObject(const QString& entityName);
    // Marks the object for deletion (a pending insert is simply dropped). Idempotent; the object
    // stays readable and is never written again. Objects of another store are ignored.
    void deleteObject(ManagedObject* object);
    // Takes back a pending delete (the object keeps its current values, and values written
    // while it was deleted go out with the next save); a dropped pending insert is pending again.
    // Nothing else changes.
    void undeleteObject(ManagedObject* object);

    // The objects of the entity, pending inserts included and pending deletes left out, sorted by
    // the values in memory (stable: rows in file order, then pending inserts in order). On failure
    // the error text goes to *error and the answer is empty.
    QList<ManagedObject*> fetch(const FetchRequest& request, QString* error = nullptr);

    bool hasChanges() const;
    // Writes every pending change in one transaction. On failure the transaction is rolled back,
    // the changes stay pending and the error text is the answer.
    std::optional<QString> save();
    // Forgets every pending change: inserted objects become deleted, edited and deleted ones take
    // back their saved values.
    void rollback();
    // Grows by one with every change made to the context (write, insert, delete, rollback).
    quint64 changeCount() const { return mChangeCount; }
    // Grows by one with every save that wrote to the file.
    quint64 saveCount() const { return mSaveCount; }

    // ---- rows read on another thread ----
    // The request for the entities' rows (unknown names are left out).
    StoreRows::Request rowsRequest(const QStringList& entityNames) const;
    // Reads the rows on any thread, through a read-only connection of its own. Stops early (none)
    // when `cancelled` turns true; none with the error text on a failure.
    static std::optional<StoreRows> readRows(const StoreRows::Request& request,
                                             const std::atomic<bool>* cancelled = nullptr,
                                             QString* error = nullptr);
    // The next fetch of each entity of the rows takes them instead of reading the file, as long
    // as nothing has been saved since they were asked for (else they are dropped and the fetch
    // reads the file). The fetch sees exactly what it would have read; objects it already handed
    // out keep their values in memory. What no fetch took is dropped by clearPrimedRows().
    void primeRows(StoreRows rows);
    void clearPrimedRows() { mPrimed.reset(); }

    // Seams for tests: while set, fetches (or saves) fail with that text.
    void setFetchFailureForTests(std::optional<QString> error) { mFetchFailure = std::move(error); }
    void setSaveFailureForTests(std::optional<QString> error) { mSaveFailure = std::move(error); }

    // Texts compared by Unicode code points; an absent text comes before every text.
    static int compareText(const std::optional<QString>& a, const std::optional<QString>& b);

private:
    friend class ManagedObject;
    struct EntityState;

    void objectDidChange(ManagedObject* object);
    EntityState* stateOf(const EntityDescription* entity);
    std::optional<QString> migrate();
    std::optional<QString> prepareStatements();
    std::optional<QString> exec(const QString& sql);
    QString lastError() const;

    std::vector<std::unique_ptr<EntityDescription>> mEntities;
    std::vector<std::unique_ptr<EntityState>> mStates;
    int mSchemaVersion;
    QString mPath;
    SqlDatabase mDb;
    quint64 mChangeCount = 0;
    quint64 mSaveCount = 0;
    const quint64 mStoreId; // one per store made in the process
    std::optional<StoreRows> mPrimed;
    std::optional<QString> mFetchFailure;
    std::optional<QString> mSaveFailure;
};

} // namespace lumi::platform
