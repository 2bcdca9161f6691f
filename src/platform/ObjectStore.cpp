// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ObjectStore.h"
#include "platform/PlatformLog.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace lumi::platform {

namespace {

// Quotes a table or column name, which SQL cannot take as a bound parameter. Inner quotes are
// doubled, so a"b becomes "a""b".
QString quoted(const QString& identifier) {
    QString out = identifier;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Booleans are kept as 0 or 1. SQLite does not hold an INTEGER column to 16 bits, so clamp16
// limits values that are set and columnValue limits values that are read.
const char* columnType(AttributeType type) {
    switch (type) {
    case AttributeType::Text:
        return "TEXT";
    case AttributeType::Boolean:
        return "INTEGER";
    case AttributeType::Integer16:
        return "INTEGER";
    case AttributeType::Double:
        return "REAL";
    }
    return "TEXT";
}

// The value an attribute has when nothing was given. Text always starts absent, whatever the model
// says; the other types fall back to false, 0 or 0.0, so they always hold a value.
QVariant defaultOf(const AttributeDescription& a) {
    switch (a.type) {
    case AttributeType::Text:
        return {};
    case AttributeType::Boolean:
        return a.defaultValue.isValid() ? a.defaultValue.toBool() : false;
    case AttributeType::Integer16:
        return a.defaultValue.isValid() ? a.defaultValue.toInt() : 0;
    case AttributeType::Double:
        return a.defaultValue.isValid() ? a.defaultValue.toDouble() : 0.0;
    }
    return {};
}

// The column default of a migration: a number literal written from the model, never from data.
QString defaultClause(const AttributeDescription& a) {
    // Rows that exist when a column is added read this default, which is the value a new object
    // would start with. Text gets no clause and so reads as NULL, meaning absent.
    const QVariant d = defaultOf(a);
    switch (a.type) {
    case AttributeType::Text:
        return {};
    case AttributeType::Boolean:
        return QStringLiteral(" DEFAULT %1").arg(d.toBool() ? 1 : 0);
    case AttributeType::Integer16:
        return QStringLiteral(" DEFAULT %1").arg(d.toInt());
    case AttributeType::Double:
        // Seventeen significant digits bring back exactly the same double when the literal is
        // parsed.
        return QStringLiteral(" DEFAULT %1").arg(d.toDouble(), 0, 'g', 17);
    }
    return {};
}

bool isText(const QVariant& v) {
    return v.metaType().id() == QMetaType::QString;
}

// Full Unicode case folding (ß and SS fold alike), then NFC.
QString fold(const QString& s) {
    // Composed first, so that a letter with a separate accent folds like its single-character
    // form.
    const QString n = s.normalized(QString::NormalizationForm_C);
    UErrorCode status = U_ZERO_ERROR;
    const auto* src = reinterpret_cast<const UChar*>(n.utf16());
    // A first pass without a buffer only measures, since folding can lengthen a text: "Straße" has
    // 6 units and folds to "strasse" with 7. ICU reports the missing buffer as an overflow, which
    // is therefore not treated as a failure.
    const int32_t need = u_strFoldCase(nullptr, 0, src, int32_t(n.size()), U_FOLD_CASE_DEFAULT, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return n.toCaseFolded();
    QString out(need, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    u_strFoldCase(reinterpret_cast<UChar*>(out.data()), need, src, int32_t(n.size()), U_FOLD_CASE_DEFAULT,
                  &status);
    if (U_FAILURE(status)) return n.toCaseFolded();
    // Folding can leave a sequence that is no longer composed, so the result is normalised again
    // before it is compared.
    return out.normalized(QString::NormalizationForm_C);
}

// Turns a value into a 16-bit number, logging when it has to be clamped. Anything that is not a
// number, NaN included, becomes 0.
int clamp16(const QVariant& v, const QString& what) {
    bool ok = false;
    double d = v.toDouble(&ok);
    if (!ok || std::isnan(d)) return 0;
    // The fraction is cut before the range check, so 32767.9 becomes 32767 without a warning,
    // while 40000 is clamped to 32767 with one.
    d = std::trunc(d);
    if (d > 32767.0 || d < -32768.0) {
        const int clamped = d > 0 ? 32767 : -32768;
        qCWarning(lcPlatform).noquote() << QStringLiteral("%1: %2 is outside the 16-bit range, stored as %3")
                                               .arg(what)
                                               .arg(d, 0, 'f', 0)
                                               .arg(clamped);
        return clamped;
    }
    return int(d);
}

// The value of a column of a row as the object holds it.
QVariant columnValue(const SqlStatement& s, int col, const AttributeDescription& a) {
    // A NULL is read as absent for text and as the model's default for the other types, so an
    // object has the same kinds of value whether it was loaded or newly made.
    const bool isNull = s.isNull(col);
    switch (a.type) {
    case AttributeType::Text:
        return isNull ? QVariant() : QVariant(s.text(col));
    case AttributeType::Boolean:
        return isNull ? defaultOf(a) : QVariant(int(s.integer(col)) != 0);
    case AttributeType::Integer16:
        // The column can hold wider integers than the model allows. A stored 70000 is read as
        // 32767 instead of wrapping to another number.
        return isNull ? defaultOf(a) : QVariant(int(std::clamp<qint64>(s.integer(col), -32768, 32767)));
    case AttributeType::Double:
        return isNull ? defaultOf(a) : QVariant(s.real(col));
    }
    return {};
}

// A UTF-16 unit moved so that units compare in code-point order: UTF-16 order differs from it
// only where surrogates meet U+E000..U+FFFF.
char16_t codePointOrder(char16_t u) {
    // U+E000..U+FFFF moves down to 0xD800..0xF7FF and surrogates move up to 0xF800..0xFFFF, so
    // different units stay different. U+FF5E becomes 0xF75E and the lead surrogate 0xD83D becomes
    // 0xF83D, which puts U+FF5E before U+1F600 as their code points demand.
    return u >= 0xE000 ? char16_t(u - 0x800) : (u >= 0xD800 ? char16_t(u + 0x2000) : u);
}

// Column 0 is the row id and attribute i is column i + 1, which fetch and readRows both count on.
// The order by pk is needed as well: fetch walks the rows alongside its known objects and would
// miss matches in any other order.
QString selectAllSql(const QString& entityName, const QList<AttributeDescription>& attributes) {
    QStringList cols;
    for (const auto& a : attributes)
        cols << quoted(a.name);
    return QStringLiteral("SELECT pk, %1 FROM %2 ORDER BY pk").arg(cols.join(", "), quoted(entityName));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// EntityDescription

EntityDescription::EntityDescription(QString name, QList<AttributeDescription> attributes, Factory factory)
    : mName(std::move(name)), mAttributes(std::move(attributes)), mFactory(std::move(factory)) {
    // Worked out once per entity; every new object starts from this list, in attribute order.
    mDefaults.reserve(mAttributes.size());
    for (const auto& a : mAttributes)
        mDefaults.append(defaultOf(a));
}

// Gives the position used for values, columns and bound parameters alike, or -1 for an unknown
// name. The comparison is case-sensitive.
int EntityDescription::indexOfAttribute(const QString& name) const {
    for (int i = 0; i < mAttributes.size(); ++i)
        if (mAttributes.at(i).name == name) return i;
    return -1;
}

// A factory can supply a subclass of ManagedObject; without one the plain class is used.
std::unique_ptr<ManagedObject> EntityDescription::makeObject() const {
    std::unique_ptr<ManagedObject> o = mFactory ? mFactory(this) : std::make_unique<ManagedObject>(this);
    return o;
}

// The object is not handed to any store: the caller owns it, and no save or fetch of a store
// includes it.
std::unique_ptr<ManagedObject> EntityDescription::makeTransientObject() const {
    return makeObject();
}

// ---------------------------------------------------------------------------------------------
// ManagedObject

ManagedObject::ManagedObject(const EntityDescription* entity)
    : mEntity(entity), mValues(entity->defaultValues()) {}

ManagedObject::~ManagedObject() = default;

// An unknown name and an absent text both give an invalid QVariant, so the result alone does not
// tell them apart.
QVariant ManagedObject::value(const QString& name) const {
    const int i = mEntity->indexOfAttribute(name);
    return i < 0 ? QVariant() : mValues.at(i);
}

// Returns false only for an unknown name. Setting the value already held also returns true, though
// nothing is marked as changed.
bool ManagedObject::setValue(const QString& name, const QVariant& value) {
    const int i = mEntity->indexOfAttribute(name);
    if (i < 0) return false;
    setValueAt(i, value);
    return true;
}

// Brings a value to the attribute's type, as it would be stored. Something that is not a string
// makes a text absent, and an invalid value gives the other types their default.
QVariant ManagedObject::converted(int index, const QVariant& value) const {
    const AttributeDescription& a = mEntity->attributes().at(index);
    QVariant v;
    switch (a.type) {
    case AttributeType::Text:
        // Text is kept in composed form, so "e" followed by U+0301 is stored as the single "é" and
        // matches it in a fetch.
        if (isText(value)) v = value.toString().normalized(QString::NormalizationForm_C);
        break;
    case AttributeType::Boolean:
        v = value.isValid() ? value.toBool() : defaultOf(a).toBool();
        break;
    case AttributeType::Integer16:
        v = value.isValid() ? clamp16(value, mEntity->name() + "." + a.name) : defaultOf(a).toInt();
        break;
    case AttributeType::Double:
        v = value.isValid() ? value.toDouble() : defaultOf(a).toDouble();
        break;
    }
    return v;
}

namespace {
// A stored value and a converted one are the same (an absent value equals only an absent one).
bool sameValue(const QVariant& stored, const QVariant& v) {
    return stored == v && stored.isValid() == v.isValid();
}
} // namespace

// Compares after conversion: for a 16-bit attribute holding 3, a new value of 3.7 is no
// difference, because it would be stored as 3.
bool ManagedObject::differsAt(int index, const QVariant& value) const {
    return !sameValue(mValues.at(index), converted(index, value));
}

void ManagedObject::setValueAt(int index, const QVariant& value) {
    QVariant v = converted(index, value);
    // An unchanged value returns before the store is told, so setting the same value again makes
    // no pending change and no write.
    if (sameValue(mValues.at(index), v)) return;
    mValues[index] = std::move(v);
    if (mStore) mStore->objectDidChange(this);
}

// Keeps an absent text (nullopt) apart from an empty one.
std::optional<QString> ManagedObject::text(int index) const {
    const QVariant& v = mValues.at(index);
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

QJsonObject ManagedObject::toDict() const {
    QJsonObject o;
    const auto& attrs = mEntity->attributes();
    for (int i = 0; i < attrs.size(); ++i) {
        const QVariant& v = mValues.at(i);
        switch (attrs.at(i).type) {
        case AttributeType::Text:
            // An absent text is written as JSON null, so every attribute name is present in the
            // result.
            o.insert(attrs.at(i).name, v.isValid() ? QJsonValue(v.toString()) : QJsonValue());
            break;
        case AttributeType::Boolean:
            o.insert(attrs.at(i).name, v.toBool());
            break;
        case AttributeType::Integer16:
            o.insert(attrs.at(i).name, v.toInt());
            break;
        case AttributeType::Double:
            o.insert(attrs.at(i).name, v.toDouble());
            break;
        }
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// ObjectStore

struct ObjectStore::EntityState {
    // Points at a description owned by mEntities. Each one sits on the heap behind its own
    // pointer, so the address holds while that vector grows, and stateOf can compare addresses.
    const EntityDescription* entity = nullptr;
    // Persisted rows (pending deletes included), ascending by row id as the file hands them out,
    // so that a fetch walks them alongside its rows.
    std::vector<ManagedObject*> rows;
    std::vector<std::unique_ptr<ManagedObject>> owned; // every object handed out; kept alive
    std::vector<ManagedObject*> inserted;              // pending inserts, in order (dropped ones skipped)
    // How many entries of inserted are still to be written. It lets hasChanges answer without a
    // scan, so every move of a pending insert to or from Gone must adjust it.
    qsizetype liveInserts = 0;
    std::vector<ManagedObject*> dirty; // persisted objects edited or deleted, in order
    QSet<ManagedObject*> dirtySet;     // what of dirty is still pending

    // The pending entries of dirty, each once.
    std::vector<ManagedObject*> pendingDirty() const {
        // An undelete takes an object out of dirtySet but leaves its entry in dirty, so a later
        // edit lists it a second time. Delete, undelete, edit gives dirty [o, o] and dirtySet {o};
        // the result holds o once, at its first place.
        std::vector<ManagedObject*> out;
        QSet<ManagedObject*> seen;
        for (ManagedObject* o : dirty)
            if (dirtySet.contains(o) && !seen.contains(o)) {
                seen.insert(o);
                out.push_back(o);
            }
        return out;
    }
    // Prepared once in prepareStatements and reused, so each use has to reset its statement. All
    // four must be finalized before the connection closes.
    SqlStatement selectAll;
    SqlStatement insert;
    SqlStatement update;
    SqlStatement remove;

    // Takes ownership and returns the plain pointer that callers work with. Entries of owned are
    // not removed while the store lives, so such a pointer stays valid even after its row has been
    // deleted.
    ManagedObject* adopt(std::unique_ptr<ManagedObject> o) {
        ManagedObject* raw = o.get();
        owned.push_back(std::move(o));
        return raw;
    }
};

namespace {
// Numbers the stores of this process from 1. primeRows uses the number to turn away rows that were
// read for another store; the counter is atomic because stores may be created on different
// threads.
quint64 nextStoreId() {
    static std::atomic<quint64> last{0};
    return ++last;
}
} // namespace

ObjectStore::ObjectStore(QList<EntityDescription> model, int schemaVersion)
    : mSchemaVersion(schemaVersion), mStoreId(nextStoreId()) {
    for (auto& e : model) {
        mEntities.push_back(std::make_unique<EntityDescription>(std::move(e)));
        auto st = std::make_unique<EntityState>();
        st->entity = mEntities.back().get();
        mStates.push_back(std::move(st));
    }
}

ObjectStore::~ObjectStore() {
    mStates.clear(); // finalizes the statements before the connection closes
    mDb.close();
}

const EntityDescription* ObjectStore::entity(const QString& name) const {
    for (const auto& e : mEntities)
        if (e->name() == name) return e.get();
    return nullptr;
}

ObjectStore::EntityState* ObjectStore::stateOf(const EntityDescription* entity) {
    for (auto& st : mStates)
        if (st->entity == entity) return st.get();
    return nullptr;
}

QString ObjectStore::lastError() const {
    return mDb.isOpen() ? mDb.errorText() : QStringLiteral("the store is not open");
}

// Returns the error text, or nothing on success. open, migrate, prepareStatements and save follow
// the same convention.
std::optional<QString> ObjectStore::exec(const QString& sql) {
    if (!mDb.exec(sql)) return mDb.errorText();
    return std::nullopt;
}

// Opens the file, brings its tables up to the model unless it is read-only, and prepares the
// statements. Any failure closes everything again, so open can be retried on the same store.
std::optional<QString> ObjectStore::open(const QString& path, OpenMode mode) {
    if (mDb.isOpen()) return QStringLiteral("the store is already open");
    const bool readOnly = mode == OpenMode::ReadOnly;
    // The store's one context lives on one thread: its connection needs no lock around each call.
    if (!mDb.open(path, readOnly ? SqlDatabase::OpenMode::ReadOnly : SqlDatabase::OpenMode::Create,
                  SqlDatabase::Threads::One))
        return mDb.errorText();
    mPath = path;
    // Waits up to two seconds for a lock held by another connection before a call fails as busy.
    mDb.setBusyTimeout(2000);
    std::optional<QString> err;
    if (readOnly) {
        // A read-only file cannot be migrated. One that lacks a table or column of the model fails
        // here, when the statements that name it are prepared.
        err = prepareStatements();
    } else {
        // Write-ahead logging lets the separate connection of readRows read while this one is
        // writing.
        err = exec("PRAGMA journal_mode=WAL;");
        // In WAL mode this syncs at checkpoints instead of at every commit. A power cut may cost
        // the latest commits but does not corrupt the file.
        if (!err) err = exec("PRAGMA synchronous=NORMAL;");
        if (!err) err = migrate();
    }
    if (err) {
        // Preparation may have stopped halfway, so the statements of every entity are finalized
        // before the connection closes.
        for (auto& st : mStates)
            for (SqlStatement* s : {&st->selectAll, &st->insert, &st->update, &st->remove})
                s->finalize();
        mDb.close();
        mPath.clear();
        return err;
    }
    return std::nullopt;
}

// Compares the file's tables with the model, collects the statements that close the gap, and runs
// them in one transaction. It only creates tables and adds columns; columns the model does not
// name stay as they are.
std::optional<QString> ObjectStore::migrate() {
    // What the file holds now.
    int fileVersion = 0;
    {
        SqlStatement s = mDb.prepare("PRAGMA user_version");
        if (!s.isValid()) return mDb.errorText();
        if (s.step() == SqlStep::Row) fileVersion = int(s.integer(0));
    }
    QStringList statements;
    for (const auto& entity : mEntities) {
        SqlStatement s = mDb.prepare("SELECT name FROM pragma_table_info(?1)");
        if (!s.isValid()) return mDb.errorText();
        s.bindText(1, entity->name());
        QSet<QString> columns;
        SqlStep rc;
        while ((rc = s.step()) == SqlStep::Row)
            columns.insert(s.text(0));
        if (rc != SqlStep::Done) return lastError();
        if (columns.isEmpty()) {
            // As an INTEGER PRIMARY KEY, pk is SQLite's own row id. It is assigned on insert, and
            // save reads it back through lastInsertRowId.
            QStringList defs{QStringLiteral("pk INTEGER PRIMARY KEY")};
            for (const auto& a : entity->attributes())
                defs << quoted(a.name) + " " + columnType(a.type) + defaultClause(a);
            statements << QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(entity->name()), defs.join(", "));
        } else {
            for (const auto& a : entity->attributes()) {
                if (columns.contains(a.name)) continue;
                statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3%4")
                                  .arg(quoted(entity->name()), quoted(a.name), columnType(a.type),
                                       defaultClause(a));
            }
        }
    }
    // A file that is already current is not locked for writing. A version above mSchemaVersion is
    // left alone, not lowered.
    if (!statements.isEmpty() || fileVersion < mSchemaVersion) {
        // Takes the write lock at once, so a competing writer is met here and not in the middle of
        // the changes.
        SqlTransaction transaction(mDb, SqlTransaction::Kind::Immediate);
        if (!transaction.isActive()) return mDb.errorText();
        if (fileVersion < mSchemaVersion)
            statements << QStringLiteral("PRAGMA user_version = %1").arg(mSchemaVersion);
        for (const QString& sql : statements)
            if (auto e = exec(sql)) return e; // the transaction rolls back
        if (!transaction.commit()) return mDb.errorText();
    }
    return prepareStatements();
}

// The statements every later fetch and save use.
std::optional<QString> ObjectStore::prepareStatements() {
    for (auto& st : mStates) {
        const EntityDescription* entity = st->entity;
        QStringList cols, marks, sets;
        // Numbers the parameters in attribute order, as bindValues fills them. After the loop n is
        // one past the last attribute and serves as the pk parameter: two attributes a and b give
        // SET "a" = ?1, "b" = ?2 WHERE pk = ?3.
        int n = 1;
        for (const auto& a : entity->attributes()) {
            cols << quoted(a.name);
            marks << QStringLiteral("?%1").arg(n);
            sets << QStringLiteral("%1 = ?%2").arg(quoted(a.name)).arg(n);
            ++n;
        }
        const QString table = quoted(entity->name());
        st->selectAll = mDb.prepare(selectAllSql(entity->name(), entity->attributes()));
        if (!st->selectAll.isValid()) return mDb.errorText();
        st->insert = mDb.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(", "), marks.join(", ")));
        if (!st->insert.isValid()) return mDb.errorText();
        st->update =
            mDb.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?%3").arg(table, sets.join(", ")).arg(n));
        if (!st->update.isValid()) return mDb.errorText();
        st->remove = mDb.prepare(QStringLiteral("DELETE FROM %1 WHERE pk = ?1").arg(table));
        if (!st->remove.isValid()) return mDb.errorText();
    }
    return std::nullopt;
}

// The object belongs to the store and appears in fetches at once, but it gets its row id only when
// save writes it. An unknown entity name gives null.
ManagedObject* ObjectStore::insertNewObject(const QString& entityName) {
    const EntityDescription* e = entity(entityName);
    if (!e) return nullptr;
    EntityState* st = stateOf(e);
    ManagedObject* o = st->adopt(e->makeObject());
    o->mStore = this;
    o->mState = ManagedObject::State::Inserted;
    st->inserted.push_back(o);
    ++st->liveInserts;
    ++mChangeCount;
    return o;
}

// Only marks the object; the row goes at the next save. Null and objects of another store are
// ignored.
void ObjectStore::deleteObject(ManagedObject* object) {
    if (!object || object->mStore != this) return;
    EntityState* st = stateOf(object->mEntity);
    switch (object->mState) {
    // Nothing was written yet, so there is no row to delete. The entry stays in inserted, where
    // save and fetch skip it and undeleteObject can still find it.
    case ManagedObject::State::Inserted:
        object->mState = ManagedObject::State::Gone;
        --st->liveInserts;
        ++mChangeCount;
        break;
    // The object also stays in rows until the save. Otherwise a fetch would meet its row, not
    // recognise it and make a second object for it.
    case ManagedObject::State::Persisted:
        object->mState = ManagedObject::State::Deleted;
        if (!st->dirtySet.contains(object)) {
            st->dirtySet.insert(object);
            st->dirty.push_back(object);
        }
        ++mChangeCount;
        break;
    default:
        break;
    }
}

// Takes back a deletion that has not been saved; in any other state the call changes nothing.
void ObjectStore::undeleteObject(ManagedObject* object) {
    if (!object || object->mStore != this) return;
    EntityState* st = stateOf(object->mEntity);
    // Row id 0 marks an insert that was dropped before any save. A Gone object with a row id had
    // its row deleted by a save and cannot come back this way.
    if (object->mState == ManagedObject::State::Gone && object->mRowId == 0) {
        // A dropped insert is pending again while it is still listed (until the next save or
        // rollback): it was never written, and letting it go would lose it.
        if (std::find(st->inserted.begin(), st->inserted.end(), object) == st->inserted.end()) return;
        object->mState = ManagedObject::State::Inserted;
        ++st->liveInserts;
        ++mChangeCount;
        return;
    }
    if (object->mState != ManagedObject::State::Deleted) return;
    object->mState = ManagedObject::State::Persisted;
    ++mChangeCount;
    if (object->mChanged) return; // still pending as an edit
    st->dirtySet.remove(object);  // its entry in dirty is skipped from now on
}

// Called by setValueAt after a value has really changed, to make the object pending for the next
// save.
void ObjectStore::objectDidChange(ManagedObject* object) {
    switch (object->mState) {
    // An insert is pending already, and save binds whatever values it holds by then.
    case ManagedObject::State::Inserted:
        ++mChangeCount;
        break;
    case ManagedObject::State::Persisted: {
        object->mChanged = true;
        EntityState* st = stateOf(object->mEntity);
        // The set keeps an object that is edited many times from being listed again with each
        // edit.
        if (!st->dirtySet.contains(object)) {
            st->dirtySet.insert(object);
            st->dirty.push_back(object);
        }
        ++mChangeCount;
        break;
    }
    case ManagedObject::State::Deleted:
        // Never written while the delete stands (the object is already pending), but an
        // undelete keeps the new values and must write them.
        object->mChanged = true;
        ++mChangeCount;
        break;
    default:
        break; // deleted and saved: never written again
    }
}

// Orders texts by code point, with no locale or case rules. The text sort in fetch builds its byte
// keys to give this same order, so the two have to change together.
int ObjectStore::compareText(const std::optional<QString>& a, const std::optional<QString>& b) {
    // An absent text comes before every text, the empty one included, and two absent ones are
    // equal.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    const QChar* x = a->constData();
    const QChar* y = b->constData();
    const qsizetype n = std::min(a->size(), b->size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = x[i].unicode(), d = y[i].unicode();
        if (c == d) continue;
        return codePointOrder(c) < codePointOrder(d) ? -1 : 1;
    }
    // One text is the beginning of the other, so the shorter comes first: "ab" before "abc".
    return a->size() == b->size() ? 0 : (a->size() < b->size() ? -1 : 1);
}

// Reads every row of the entity and matches it to the object already handed out, so that a row has
// one object only. Pending inserts are added, then the list is filtered and sorted in memory. A
// failure gives an empty list and fills error when it is not null; success leaves error untouched.
QList<ManagedObject*> ObjectStore::fetch(const FetchRequest& request, QString* error) {
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        return QList<ManagedObject*>();
    };
    if (mFetchFailure) return fail(*mFetchFailure);
    if (!mDb.isOpen()) return fail(lastError());
    const EntityDescription* e = entity(request.entityName);
    if (!e) return fail(QStringLiteral("unknown entity %1").arg(request.entityName));
    EntityState* st = stateOf(e);
    const auto& attrs = e->attributes();

    QList<ManagedObject*> found;
    found.reserve(qsizetype(st->rows.size() + st->inserted.size()));
    std::vector<ManagedObject*> rows;
    rows.reserve(st->rows.size());
    // Index of the first known object the walk has not passed yet. Both sides ascend by row id, so
    // one pass matches them without a lookup table.
    size_t known = 0;
    // The object of a row, rows coming in ascending row order: the one handed out before (walked
    // alongside), else a new one with the row's values.
    const auto take = [&](qint64 pk, const auto& readValues) {
        // Known objects whose rows the file did not return keep their place but are not found.
        // With objects 1, 2, 4 known and rows 1, 3, 4 read, the walk finds 1, 3 and 4, creates 3,
        // and leaves rows as 1, 2, 3, 4.
        while (known < st->rows.size() && st->rows[known]->mRowId < pk)
            rows.push_back(st->rows[known++]);
        ManagedObject* o = nullptr;
        if (known < st->rows.size() && st->rows[known]->mRowId == pk) o = st->rows[known++];
        // Values are read only for a row met for the first time. An object already known keeps its
        // values in memory, pending edits included, and its row is not decoded again.
        if (!o) {
            o = st->adopt(e->makeObject());
            o->mStore = this;
            o->mState = ManagedObject::State::Persisted;
            o->mRowId = pk;
            readValues(o->mValues);
            o->mSaved = o->mValues;
        }
        rows.push_back(o);
        // An object with a pending delete is matched to its row but left out of the result.
        if (o->mState == ManagedObject::State::Persisted) found.append(o);
    };
    if (mPrimed && mPrimed->saveCount != mSaveCount) mPrimed.reset(); // the file has changed since
    std::optional<QString> readError;
    auto primed = mPrimed ? std::find_if(mPrimed->tables.begin(), mPrimed->tables.end(),
                                         [e](const StoreRows::Table& t) { return t.entityName == e->name(); })
                          : std::vector<StoreRows::Table>::iterator();
    // mPrimed is tested first, because without it the iterator belongs to no vector and must not
    // be compared.
    if (mPrimed && primed != mPrimed->tables.end()) {
        // Rows read ahead serve one fetch: the table is moved out and erased, and the next fetch
        // of this entity reads the file.
        StoreRows::Table table = std::move(*primed);
        mPrimed->tables.erase(primed);
        for (size_t r = 0; r < table.rowIds.size(); ++r)
            take(table.rowIds[r], [&](QVariantList& values) { values = std::move(table.values[r]); });
    } else {
        // Many rows repeat a text of the row before (the list of a word, its owner, its language,
        // its state): such a text is shared with that row's instead of decoded and stored again.
        std::vector<QString> previous(size_t(attrs.size()));
        SqlStatement& s = st->selectAll;
        s.reset();
        SqlStep rc;
        while ((rc = s.step()) == SqlStep::Row)
            take(s.integer(0), [&](QVariantList& out) {
                QVariantList values;
                values.reserve(attrs.size());
                for (int i = 0; i < attrs.size(); ++i) {
                    const int col = i + 1;
                    const AttributeType type = attrs.at(i).type;
                    if (type == AttributeType::Text) {
                        if (const std::optional<QByteArrayView> text = s.utf8(col)) {
                            const QByteArrayView bytes = *text;
                            QString& last = previous[size_t(i)];
                            // UTF-8 takes one to three bytes for each UTF-16 unit.
                            const bool same =
                                !last.isNull() && bytes.size() >= last.size() &&
                                bytes.size() <= 3 * last.size() &&
                                QAnyStringView::equal(QUtf8StringView(bytes), QStringView(last));
                            if (!same) last = QString::fromUtf8(bytes);
                            values.emplaceBack(last);
                        } else {
                            values.emplaceBack();
                        }
                        continue;
                    }
                    values.append(columnValue(s, col, attrs.at(i)));
                }
                out = std::move(values);
            });
        // Ends the read; a statement left unfinished would keep its read transaction open.
        s.reset();
        if (rc != SqlStep::Done) readError = lastError();
    }
    // The rows not met keep their place, also when the read stopped short.
    while (known < st->rows.size())
        rows.push_back(st->rows[known++]);
    // Stored before the error is reported, because objects made in this pass must be known to the
    // next fetch, or their rows would get a second object.
    st->rows = std::move(rows);
    if (readError) return fail(*readError);
    // Pending inserts have no row id yet and follow the stored rows, in the order they were made.
    for (ManagedObject* o : st->inserted)
        if (o->mState == ManagedObject::State::Inserted) found.append(o);

    if (request.predicateKey) {
        const int pi = e->indexOfAttribute(*request.predicateKey);
        if (pi < 0) return fail(QStringLiteral("unknown attribute %1").arg(*request.predicateKey));
        const AttributeType type = attrs.at(pi).type;
        QList<ManagedObject*> kept;
        if (type == AttributeType::Text) {
            // A value that is not a string leaves the target absent, so the filter then keeps the
            // objects whose text is absent.
            std::optional<QString> target;
            if (isText(request.predicateValue))
                target = request.predicateValue.toString().normalized(QString::NormalizationForm_C);
            if (target && request.caseInsensitive) target = fold(*target);
            for (ManagedObject* o : found) {
                std::optional<QString> v = o->text(pi);
                if (v && request.caseInsensitive) v = fold(*v);
                if (v == target) kept.append(o);
            }
        } else {
            // A throwaway object converts the wanted value exactly as a stored one would be. A
            // search for 40000 in a 16-bit attribute therefore looks for 32767, and an invalid
            // value looks for the default.
            ManagedObject probe(e);
            probe.setValueAt(pi, request.predicateValue);
            const QVariant target = probe.valueAt(pi);
            for (ManagedObject* o : found)
                if (o->valueAt(pi) == target) kept.append(o);
        }
        found = kept;
    }

    if (!request.sortKey.isEmpty()) {
        const int si = e->indexOfAttribute(request.sortKey);
        if (si < 0) return fail(QStringLiteral("unknown attribute %1").arg(request.sortKey));
        const AttributeType type = attrs.at(si).type;
        // Sorts positions instead of objects, so that keys stay where they were built and are
        // found by index.
        std::vector<qsizetype> order(found.size());
        std::iota(order.begin(), order.end(), 0);
        const bool asc = request.ascending;
        if (type == AttributeType::Text) {
            // Each text once turned into bytes whose plain byte order is compareText's order
            // (code points: surrogates moved above U+FFFF's place, big-endian), all in one
            // buffer; its first eight bytes decide most comparisons on their own.
            struct Key {
                quint64 head = 0;
                qsizetype offset = 0;
                qsizetype length = -1; // -1: no text, before every text
            };
            std::vector<Key> keys(size_t(found.size()));
            std::vector<unsigned char> bytes;
            qsizetype total = 0;
            // The stored texts in place (a text value always holds a QString).
            auto textOf = [si](const ManagedObject* o) -> const QString* {
                const QVariant& v = o->mValues.at(si);
                return v.isValid() ? static_cast<const QString*>(v.constData()) : nullptr;
            };
            for (ManagedObject* o : found)
                if (const QString* t = textOf(o)) total += t->size() * 2;
            // Two bytes for each unit of every text, reserved up front so that the buffer does not
            // regrow while it is filled.
            bytes.reserve(size_t(total));
            for (qsizetype i = 0; i < found.size(); ++i) {
                const QString* t = textOf(found.at(i));
                // The key keeps its length of -1, which places an absent text before all others.
                if (!t) continue;
                const QString& text = *t;
                Key& k = keys[size_t(i)];
                // An offset, not a pointer, because it stays right should the buffer ever move.
                k.offset = qsizetype(bytes.size());
                k.length = text.size() * 2;
                for (QChar ch : text) {
                    const char16_t f = codePointOrder(ch.unicode());
                    bytes.push_back(static_cast<unsigned char>(f >> 8));
                    bytes.push_back(static_cast<unsigned char>(f & 0xff));
                }
                // Shorter texts are padded with zero bytes: "A" gives 0x0041000000000000 and "AB"
                // gives 0x0041004200000000, so "A" sorts first on the number alone.
                for (qsizetype b = 0; b < 8; ++b)
                    k.head = (k.head << 8) | (b < k.length ? bytes[size_t(k.offset + b)] : 0u);
            }
            const unsigned char* base = bytes.data();
            auto compare = [base](const Key& x, const Key& y) -> int {
                if (x.length < 0 || y.length < 0) return x.length >= 0 ? 1 : (y.length >= 0 ? -1 : 0);
                if (x.head != y.head) return x.head < y.head ? -1 : 1;
                const qsizetype n = std::min(x.length, y.length);
                // Equal heads mean the first eight bytes agree, so only the rest is compared. When
                // the shorter text fits in the head, the length decides, which also separates
                // padding from real U+0000 units.
                if (n > 8) {
                    const int c = std::memcmp(base + x.offset + 8, base + y.offset + 8, size_t(n - 8));
                    if (c != 0) return c;
                }
                return x.length == y.length ? 0 : (x.length < y.length ? -1 : 1);
            };
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
                const int c = compare(keys[size_t(a)], keys[size_t(b)]);
                // Descending order turns the comparison round instead of reversing the result, so
                // equal keys keep their fetch order in both directions. Absent texts then come
                // last.
                return asc ? c < 0 : c > 0;
            });
        } else {
            std::vector<double> keys;
            keys.reserve(found.size());
            for (ManagedObject* o : found)
                keys.push_back(o->mValues.at(si).toDouble());
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
                return asc ? keys[a] < keys[b] : keys[a] > keys[b];
            });
        }
        QList<ManagedObject*> sorted;
        sorted.reserve(found.size());
        for (qsizetype i : order)
            sorted.append(found.at(i));
        found = sorted;
    }
    return found;
}

// Collects what readRows needs to work apart from this store. The store id and save count travel
// with the request so that primeRows can tell whether the rows still fit; unknown entity names are
// left out.
StoreRows::Request ObjectStore::rowsRequest(const QStringList& entityNames) const {
    StoreRows::Request request;
    request.path = mPath;
    request.storeId = mStoreId;
    request.saveCount = mSaveCount;
    for (const QString& name : entityNames)
        if (const EntityDescription* e = entity(name)) request.entities.append({e->name(), e->attributes()});
    return request;
}

// Reads whole tables over a read-only connection of its own and touches no member of a store, so
// it does not disturb the connection that fetch and save use. A failure or cancellation returns
// nothing, not part of the rows.
std::optional<StoreRows> ObjectStore::readRows(const StoreRows::Request& request,
                                               const std::atomic<bool>* cancelled, QString* error) {
    const auto fail = [error](const QString& text) -> std::optional<StoreRows> {
        if (error) *error = text;
        return std::nullopt;
    };
    SqlDatabase db;
    if (!db.open(request.path, SqlDatabase::OpenMode::ReadOnly)) return fail(db.errorText());
    db.setBusyTimeout(2000);
    StoreRows rows;
    rows.storeId = request.storeId;
    // The count from when the request was made, not from now. A save in between therefore makes
    // primeRows refuse these rows, even if they already include its changes.
    rows.saveCount = request.saveCount;
    {
        // One read transaction: every table as of the same moment.
        SqlTransaction transaction(db, SqlTransaction::Kind::Deferred);
        if (!transaction.isActive()) return fail(db.errorText());
        for (const auto& [name, attributes] : request.entities) {
            SqlStatement s = db.prepare(selectAllSql(name, attributes));
            if (!s.isValid()) return fail(db.errorText());
            StoreRows::Table table;
            table.entityName = name;
            SqlStep rc;
            while ((rc = s.step()) == SqlStep::Row) {
                // Looks at the flag at rows 0, 1024, 2048 and so on, which keeps a long read
                // cancellable without an atomic load for each row.
                if (cancelled && (table.rowIds.size() & 1023) == 0 && cancelled->load())
                    return fail(QStringLiteral("cancelled"));
                table.rowIds.push_back(s.integer(0));
                QVariantList values;
                values.reserve(attributes.size());
                for (int i = 0; i < attributes.size(); ++i)
                    values.append(columnValue(s, i + 1, attributes.at(i)));
                table.values.push_back(std::move(values));
            }
            if (rc != SqlStep::Done) return fail(db.errorText());
            rows.tables.push_back(std::move(table));
        }
    }
    return rows;
}

// Keeps rows read ahead for the next fetches. Rows of another store or from before a later save
// are dropped, along with any kept earlier, and fetch then reads the file.
void ObjectStore::primeRows(StoreRows rows) {
    if (rows.storeId != mStoreId || rows.saveCount != mSaveCount) {
        mPrimed.reset();
        return;
    }
    mPrimed = std::move(rows);
}

bool ObjectStore::hasChanges() const {
    // Asks dirtySet and not dirty, which may still list objects whose deletion was taken back.
    for (const auto& st : mStates)
        if (st->liveInserts > 0 || !st->dirtySet.isEmpty()) return true;
    return false;
}

namespace {
// Binds attribute i to parameter i + 1, the numbering prepareStatements gave both the insert and
// the update. Stops with false at the first value that cannot be bound.
bool bindValues(SqlStatement& s, const ManagedObject* o) {
    const auto& attrs = o->entity().attributes();
    for (int i = 0; i < attrs.size(); ++i) {
        const QVariant& v = o->valueAt(i);
        bool ok = true;
        switch (attrs.at(i).type) {
        case AttributeType::Text:
            ok = v.isValid() ? s.bindText(i + 1, v.toString()) : s.bindNull(i + 1);
            break;
        case AttributeType::Boolean:
            ok = s.bindInteger(i + 1, v.toBool() ? 1 : 0);
            break;
        case AttributeType::Integer16:
            ok = s.bindInteger(i + 1, v.toInt());
            break;
        case AttributeType::Double:
            ok = s.bindDouble(i + 1, v.toDouble());
            break;
        }
        if (!ok) return false;
    }
    return true;
}
} // namespace

// Writes all pending changes in one transaction and updates the objects only after the commit. A
// failed save therefore leaves every change pending in memory, and it can be tried again.
std::optional<QString> ObjectStore::save() {
    // With nothing pending this succeeds even on a store that is not open.
    if (!hasChanges()) return std::nullopt;
    if (!mDb.isOpen()) return lastError();
    SqlTransaction transaction(mDb, SqlTransaction::Kind::Immediate);
    if (!transaction.isActive()) return mDb.errorText();

    // Every early return rolls the transaction back.
    std::vector<std::pair<ManagedObject*, qint64>> newRows;
    for (auto& st : mStates) {
        for (ManagedObject* o : st->inserted) {
            if (o->mState != ManagedObject::State::Inserted) continue;
            SqlStatement& s = st->insert;
            s.reset();
            const bool written = bindValues(s, o) && s.step() == SqlStep::Done;
            s.reset();
            if (!written) return mDb.errorText();
            // Read straight after its insert, since the next insert on this connection replaces
            // it.
            newRows.emplace_back(o, mDb.lastInsertRowId());
        }
        for (ManagedObject* o : st->pendingDirty()) {
            SqlStatement* s = nullptr;
            // Tested before mChanged: an object that was edited and then deleted needs only its
            // row removed.
            if (o->mState == ManagedObject::State::Deleted) {
                s = &st->remove;
                s->reset();
                s->bindInteger(1, o->mRowId);
            } else if (o->mChanged) {
                s = &st->update;
                s->reset();
                if (!bindValues(*s, o)) return mDb.errorText();
                // The pk parameter comes right after the last attribute, as in the update's WHERE
                // clause.
                s->bindInteger(int(o->entity().attributes().size()) + 1, o->mRowId);
            } else {
                continue;
            }
            const bool written = s->step() == SqlStep::Done;
            s->reset();
            if (!written) return mDb.errorText();
        }
    }
    // Stands after all the writes and before the commit, so a failure set here rolls back a
    // complete set of written rows.
    if (mSaveFailure) return *mSaveFailure;
    if (!transaction.commit()) return mDb.errorText();
    // From here on, rows read ahead under the old count are out of date, both those already primed
    // and those still being read.
    ++mSaveCount;

    // Written: the pending state becomes the saved state.
    for (auto& [o, row] : newRows) {
        o->mRowId = row;
        o->mState = ManagedObject::State::Persisted;
        o->mChanged = false;
        o->mSaved = o->mValues;
        // newRows mixes all entities, so the state is looked up for each object. From now on a
        // fetch matches the new row to this object.
        stateOf(o->mEntity)->rows.push_back(o);
    }
    for (auto& st : mStates) {
        // Dropped inserts leave the list too, so undeleteObject can no longer bring them back.
        st->inserted.clear();
        st->liveInserts = 0;
        // A new row id is above every row's, but nothing is lost when one is not.
        auto byRowId = [](const ManagedObject* a, const ManagedObject* b) { return a->mRowId < b->mRowId; };
        // The walk in fetch needs ascending row ids. Checking first spares the sort in the usual
        // case, where new ids were appended in order.
        if (!std::is_sorted(st->rows.begin(), st->rows.end(), byRowId))
            std::sort(st->rows.begin(), st->rows.end(), byRowId);
        bool removed = false;
        for (ManagedObject* o : st->pendingDirty()) {
            if (o->mState == ManagedObject::State::Deleted) {
                // The object itself stays alive in owned. As Gone it ignores later edits, and it
                // leaves rows just below.
                o->mState = ManagedObject::State::Gone;
                removed = true;
            } else {
                o->mChanged = false;
                o->mSaved = o->mValues;
            }
        }
        if (removed)
            std::erase_if(st->rows,
                          [](const ManagedObject* o) { return o->mState == ManagedObject::State::Gone; });
        st->dirty.clear();
        st->dirtySet.clear();
    }
    return std::nullopt;
}

// Returns every object to its last saved state without touching the file. New objects become Gone,
// while edited and deleted ones are Persisted again.
void ObjectStore::rollback() {
    bool changed = false;
    for (auto& st : mStates) {
        for (ManagedObject* o : st->inserted) {
            if (o->mState != ManagedObject::State::Inserted) continue;
            o->mState = ManagedObject::State::Gone;
            changed = true;
        }
        // With the list empty, undeleteObject cannot revive an insert that was rolled back.
        st->inserted.clear();
        st->liveInserts = 0;
        for (ManagedObject* o : st->pendingDirty()) {
            o->mState = ManagedObject::State::Persisted;
            // mSaved holds the values as last loaded or written, so edits are undone without
            // reading the row again.
            o->mValues = o->mSaved;
            o->mChanged = false;
            changed = true;
        }
        st->dirty.clear();
        st->dirtySet.clear();
    }
    // Raised once for the whole rollback, and not at all when nothing was pending.
    if (changed) ++mChangeCount;
}

} // namespace lumi::platform
