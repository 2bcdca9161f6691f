// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/dizio/DBManager.h"

#include "data/DataLog.h"
#include "data/dizio/DizioDatabaseQueue.h"
#include "platform/Bundle.h"

#include <QDebug>
#include <QFileInfo>

#include <atomic>

namespace lumi {

namespace dizio {

namespace {

// Looks up words in a read-only dictionary file over two connections. Searches go through
// queueLookUp, which interrupts the statement running on the serial queue and then waits for its
// own rows; the plain look-ups open mDatabase under mDatabaseMutex and close it before they
// return. Both ways end in dizio::runQuery, which steps a statement and passes its rows to a
// callback. getOriginByParoleIndiceWithParoleIndice uses both: the queue for the base forms, the
// plain connection for their meanings. The hooks, the report flag and the shared instance are
// state of the whole process.
std::atomic_bool gReported{false};

// exchange sets the flag and returns its old value in one step, so of several threads failing
// together just one prints. Opening and querying share the flag: after a failed open, a later
// query error prints nothing.
void reportOnce(const QString& line) {
    if (!gReported.exchange(true)) qCWarning(lcData).noquote() << line;
}

std::mutex gHookMutex;
std::function<void()> gRowHook;
std::function<void()> gProgressHook;

// Takes the global by reference so that it is read under the lock, and returns a copy so that the
// caller runs it after the lock is released. A hook that blocks then holds up nobody at
// gHookMutex.
std::function<void()> hookCopy(const std::function<void()>& hook) {
    std::lock_guard lock(gHookMutex);
    return hook;
}

enum class QueryStatus { Done, Interrupted, Failed };

// Runs one query with its bound texts and hands each row's columns, read by name in the given
// order (NULL and a missing column read as a null text), to onRow. A failure to prepare or step
// prints one console line per process and ends the loop; an interrupt ends it with the rows read
// so far.
QueryStatus runQuery(platform::SqlDatabase* db, const char* sql, const QStringList& binds,
                     const QStringList& columns, const std::function<void(const QStringList&)>& onRow) {
    using platform::SqlStep;
    // A queue block gets a null db when the file could not be opened; the query then ends here
    // without rows.
    if (!db || !db->isOpen()) return QueryStatus::Failed;
    platform::SqlStatement stmt = db->prepare(sql);
    if (!stmt.isValid()) {
        reportOnce(QStringLiteral("LumivocareDizioSQLite: %1").arg(db->errorText()));
        // A newer look-up can interrupt this one before its first step; that must not pass for a
        // query error, because queueLookUp reports the two differently.
        return db->wasInterrupted() ? QueryStatus::Interrupted : QueryStatus::Failed;
    }
    // SQL parameters count from 1: binds[0] goes to ?1.
    for (int i = 0; i < binds.size(); ++i)
        stmt.bindText(i + 1, binds[i]);
    // Names are resolved once, before the first step, so the "select *" queries do not depend on
    // the column order of the table.
    QList<int> index;
    for (const QString& name : columns)
        index.append(stmt.columnIndex(name));
    // Whether to watch is decided once per query, but the handler copies the hook anew at each
    // call, so a hook cleared meanwhile is simply no longer called.
    const bool watched = bool(hookCopy(gProgressHook));
    if (watched)
        db->setProgressHandler(10, [] {
            if (auto hook = hookCopy(gProgressHook)) hook();
            return false;
        });
    QueryStatus status = QueryStatus::Done;
    for (;;) {
        const SqlStep rc = stmt.step();
        if (rc == SqlStep::Row) {
            QStringList row;
            for (int c : index)
                row.append(stmt.text(c)); // NULL stays a null text, so that callers can tell it from ""
            onRow(row);
            if (auto hook = hookCopy(gRowHook)) hook();
            continue;
        }
        if (rc == SqlStep::Interrupted) {
            status = QueryStatus::Interrupted;
        } else if (rc != SqlStep::Done) {
            reportOnce(QStringLiteral("LumivocareDizioSQLite: %1").arg(db->errorText()));
            status = QueryStatus::Failed;
        }
        break;
    }
    stmt.finalize();
    // The queue's connection outlives this statement; a handler left on it would go on being
    // called by later queries.
    if (watched) db->setProgressHandler(0, {});
    return status;
}

} // namespace

bool openReadOnly(platform::SqlDatabase& db, const QString& path) {
    if (db.open(QFileInfo(path).absoluteFilePath(), platform::SqlDatabase::OpenMode::ReadOnly)) return true;
    reportOnce(QStringLiteral("LumivocareDizioSQLite: cannot open %1 (%2)").arg(path, db.errorText()));
    return false;
}

void setRowHook(std::function<void()> hook) {
    std::lock_guard lock(gHookMutex);
    gRowHook = std::move(hook);
}

void setProgressHook(std::function<void()> hook) {
    std::lock_guard lock(gHookMutex);
    gProgressHook = std::move(hook);
}

} // namespace dizio

namespace {

std::mutex gSharedMutex;
// Never destroyed at exit: look-ups on the background pool may still be running then.
DBManager* gShared = nullptr;

const QStringList kIndiceKeys{"Indice", "Keys"};

} // namespace

DBManager& DBManager::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = new DBManager();
    return *gShared;
}

// The old instance is deleted, so a reference taken from shared() before this call must not be
// used after it.
void DBManager::resetShared(const QString& path) {
    std::lock_guard lock(gSharedMutex);
    delete gShared;
    gShared = path.isEmpty() ? new DBManager() : new DBManager(path);
}

DBManager::DBManager()
    : DBManager(platform::Bundle::pathForResource(QStringLiteral("LumivocareDizioSQLite"))) {}

DBManager::DBManager(const QString& databasePath) : mPath(databasePath) {}

DBManager::~DBManager() {
    // The queue's destructor runs the blocks still waiting and joins its thread.
    mDbQueue.reset();
    mDatabase.close();
}

// The queue, and with it its thread, comes into being at the first queue look-up; a manager used
// only for plain look-ups starts none.
DizioDatabaseQueue& DBManager::dbQueue() {
    std::lock_guard lock(mQueueMutex);
    if (!mDbQueue) mDbQueue = std::make_unique<DizioDatabaseQueue>(mPath);
    return *mDbQueue;
}

// The block runs on the queue's thread but fills `result` on this stack, which works because
// inDatabase returns only once the block has run. `interrupted` is set for an interrupt alone; a
// query that failed gives the rows read until then.
DizioRows DBManager::queueLookUp(const char* sql, const QString& bind, const QStringList& columns) {
    DizioRows result;
    DizioDatabaseQueue& queue = dbQueue();
    // A new search never waits for a stale one.
    queue.interrupt();
    if (mInterruptHook) mInterruptHook();
    queue.inDatabase([&](platform::SqlDatabase* db) {
        const auto status = dizio::runQuery(db, sql, {bind}, columns,
                                            [&](const QStringList& row) { result.rows.append(row); });
        result.interrupted = status == dizio::QueryStatus::Interrupted;
    });
    return result;
}

// Prefix search: "cas" becomes the pattern "cas%", which matches "casa" but not "incasso".
DizioRows DBManager::getNormalResultsWithParoleIndice(const QString& paroleIndice) {
    return queueLookUp("select Indice, Keys from MainParts where LOWER(Indice) like LOWER(?1) limit 200",
                       paroleIndice + '%', kIndiceKeys);
}

// Search anywhere in the headword: "cas" becomes "%cas%", which matches "incasso" as well as
// "casa".
DizioRows DBManager::getRootResultsWithParoleIndice(const QString& paroleIndice) {
    return queueLookUp("select Indice, Keys from MainParts where LOWER(Indice) like LOWER(?1) limit 200",
                       '%' + paroleIndice + '%', kIndiceKeys);
}

DizioRows DBManager::getMainPartByIndiceWithParoleIndice(const QString& paroleIndice) {
    return queueLookUp("select * from MainParts where MainPartString like ?1 limit 200",
                       '%' + paroleIndice + '%', {"Indice", "Keys", "MainPartString"});
}

// Finds base forms by the exact inflected form, and by its prefix only when that gave none. With a
// row Coniugato "vado", Origin "andare", the text "vado" gives one row: "andare" and its meaning.
DizioRows DBManager::getOriginByParoleIndiceWithParoleIndice(const QString& paroleIndice) {
    QStringList origins;
    auto collect = [&origins](const DizioRows& found) {
        for (const QStringList& row : found.rows)
            if (!origins.contains(row.value(0))) origins.append(row.value(0));
    };
    DizioRows exact = queueLookUp("select * from SingleOrigins where LOWER(Coniugato) = LOWER(?1)",
                                  paroleIndice, {"Origin"});
    collect(exact);
    bool interrupted = exact.interrupted;
    // An interrupted exact search does not prove that there is no match. Going on would also make
    // queueLookUp interrupt the newer look-up that cut this one short.
    if (origins.isEmpty() && !interrupted) {
        DizioRows prefix =
            queueLookUp("select * from SingleOrigins where LOWER(Coniugato) like LOWER(?1) limit 100",
                        paroleIndice + '%', {"Origin"});
        collect(prefix);
        interrupted = prefix.interrupted;
    }
    DizioRows result;
    result.interrupted = interrupted;
    if (origins.isEmpty()) return result;
    // Held over the whole loop so that no other plain look-up comes between the meanings. The call
    // inside locks the same mutex again, which is why it is recursive.
    std::lock_guard lock(mDatabaseMutex);
    for (const QString& origin : origins)
        result.rows.append({origin, getOneMeanByIndiceWithParoleIndice(origin)});
    return result;
}

DizioHeadwordCheck DBManager::checkIsInDizioLibraryWithParoleIndice(const QString& paroleIndice) {
    const DizioRows found = queueLookUp("select Keys from MainParts where LOWER(Indice) = LOWER(?1) limit 1",
                                        paroleIndice, {"Keys"});
    DizioHeadwordCheck check;
    check.interrupted = found.interrupted;
    if (!found.rows.isEmpty()) {
        check.found = true;
        check.keys = found.rows.first().value(0);
        check.interrupted = false; // the row was read: the answer is complete
    }
    return check;
}

bool DBManager::openDatabase() {
    std::lock_guard lock(mDatabaseMutex);
    if (mDatabase.isOpen()) return true;
    // A missing file is answered without a message, so it does not use up the one console line of
    // reportOnce.
    if (!QFileInfo(mPath).isFile()) return false;
    return dizio::openReadOnly(mDatabase, mPath);
}

namespace {

// Closes the plain connection at the end of a plain look-up.
struct CloseAfter {
    platform::SqlDatabase& db;
    ~CloseAfter() { db.close(); }
};

} // namespace

QStringList DBManager::GetConiugatiWithParoleIndice(const QString& paroleIndice) {
    std::lock_guard lock(mDatabaseMutex);
    QStringList forms;
    if (!openDatabase()) return forms;
    // Declared after the lock and therefore destroyed before it: the connection is closed while
    // the mutex is still held.
    CloseAfter close{mDatabase};
    dizio::runQuery(&mDatabase, "select * from SingleOrigins where LOWER(Origin) = LOWER(?1)", {paroleIndice},
                    {"Coniugato"}, [&](const QStringList& row) {
                        if (!row.value(0).isNull()) forms.append(row.value(0).toLower());
                    });
    return forms;
}

QString DBManager::getOneMeanByIndiceWithParoleIndice(const QString& paroleIndice) {
    std::lock_guard lock(mDatabaseMutex);
    if (!openDatabase()) return QString("");
    CloseAfter close{mDatabase};
    QString mean;
    bool found = false;
    // row[1] is Keys, after the order of kIndiceKeys. `found` is kept apart from `mean` because an
    // entry may exist with NULL Keys; it then counts as the answer, returned as "", and the prefix
    // query is not run.
    auto take = [&](const QStringList& row) {
        mean = row.value(1);
        found = true;
    };
    // The base form's own entry first; another word that merely begins with it only without one.
    dizio::runQuery(&mDatabase, "select Indice, Keys from MainParts where LOWER(Indice) = LOWER(?1) limit 1",
                    {paroleIndice}, kIndiceKeys, take);
    if (!found)
        dizio::runQuery(&mDatabase, "select Indice, Keys from MainParts where Indice like ?1 limit 1",
                        {paroleIndice + '%'}, kIndiceKeys, take);
    return found ? (mean.isNull() ? QString("") : mean) : QString("");
}

QList<QStringList> DBManager::getAllMeanByIndice() {
    std::lock_guard lock(mDatabaseMutex);
    QList<QStringList> rows;
    if (!openDatabase()) return rows;
    CloseAfter close{mDatabase};
    dizio::runQuery(&mDatabase, "select Indice, Keys from MainParts", {}, kIndiceKeys,
                    [&](const QStringList& row) { rows.append(row); });
    return rows;
}

} // namespace lumi
