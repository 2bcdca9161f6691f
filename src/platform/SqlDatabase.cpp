// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SqlDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace lumi::platform {

namespace {

// Wraps the SQLite C API in a connection, move-only prepared statements and a scoped transaction.
// A caller opens the connection, prepares a statement, binds values, steps until Done and resets
// to run it again. Failures come back as false, an invalid statement or a step result, while their
// text and interrupt flag are kept on the connection, which statements reach through a back
// pointer. A later success of a statement does not clear that text, so read it only after a
// reported failure.
int flagsOf(SqlDatabase::OpenMode mode) {
    switch (mode) {
    case SqlDatabase::OpenMode::ReadOnly:
        return SQLITE_OPEN_READONLY;
    case SqlDatabase::OpenMode::ReadWrite:
        return SQLITE_OPEN_READWRITE;
    case SqlDatabase::OpenMode::Create:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    return SQLITE_OPEN_READONLY;
}

// sqlite3_bind_text and sqlite3_bind_blob bind NULL for a null pointer: an empty value must
// still point somewhere.
const char* nonNull(const char* p) {
    return p ? p : "";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SqlDatabase

SqlDatabase::~SqlDatabase() {
    close();
}

bool SqlDatabase::open(const QString& path, OpenMode mode, Threads threads) {
    close();
    sqlite3* db = nullptr;
    const int flags = flagsOf(mode) | (threads == Threads::One ? SQLITE_OPEN_NOMUTEX : 0);
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails, and the message lives in
        // it, so it is read before the handle is closed. Without a handle the text comes from the
        // result code alone.
        mError = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        mInterrupted = false;
        sqlite3_close_v2(db);
        return false;
    }
    // Only publishing the handle is locked, not the opening itself: interrupt() sees either null
    // or a fully opened connection.
    std::lock_guard lock(mHandleMutex);
    mDb = db;
    mError.clear();
    mInterrupted = false;
    return true;
}

void SqlDatabase::close() {
    sqlite3* db = nullptr;
    {
        // An interrupt() already running holds this lock until it is done with the handle; one
        // that comes later finds null. Closing can then go on outside the lock.
        std::lock_guard lock(mHandleMutex);
        db = std::exchange(mDb, nullptr);
    }
    if (db) sqlite3_close_v2(db);
    mProgress = {};
}

bool SqlDatabase::fail() {
    // SQLite keeps only the error of the most recent call on the connection, so this has to run
    // before any other call on it.
    mError = mDb ? QString::fromUtf8(sqlite3_errmsg(mDb)) : QStringLiteral("the database is not open");
    mInterrupted = mDb && sqlite3_errcode(mDb) == SQLITE_INTERRUPT;
    return false;
}

bool SqlDatabase::exec(const char* sql) {
    if (!mDb) return fail();
    char* message = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        fail();
        // The message from sqlite3_exec replaces the one fail() read, but fail() is still needed
        // for the interrupt flag. SQLite allocated the message, so it is released with
        // sqlite3_free, which accepts null.
        if (message) mError = QString::fromUtf8(message);
        sqlite3_free(message);
        return false;
    }
    return true;
}

SqlStatement SqlDatabase::prepare(const char* sql) {
    if (!mDb) {
        fail();
        return {};
    }
    sqlite3_stmt* stmt = nullptr;
    // No tail pointer is passed, so text after the first statement is ignored without an error:
    // "SELECT 1; SELECT 2" runs only the first.
    if (sqlite3_prepare_v2(mDb, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        fail();
        sqlite3_finalize(stmt);
        return {};
    }
    if (!stmt) { // only white space or a comment
        // SQLite reported success here, so fail() would have no error text to fetch.
        setError(QStringLiteral("no statement in the SQL text"), false);
        return {};
    }
    return SqlStatement(this, stmt);
}

SqlStatement SqlDatabase::prepare(const QString& sql) {
    return prepare(sql.toUtf8().constData());
}

qint64 SqlDatabase::lastInsertRowId() const {
    return mDb ? sqlite3_last_insert_rowid(mDb) : 0;
}

int SqlDatabase::changes() const {
    return mDb ? sqlite3_changes(mDb) : 0;
}

void SqlDatabase::setBusyTimeout(int milliseconds) {
    if (mDb) sqlite3_busy_timeout(mDb, milliseconds);
}

void SqlDatabase::interrupt() {
    std::lock_guard lock(mHandleMutex);
    if (mDb) sqlite3_interrupt(mDb);
}

void SqlDatabase::setProgressHandler(int steps, std::function<bool()> handler) {
    if (!mDb) return;
    mProgress = std::move(handler);
    if (!mProgress) {
        sqlite3_progress_handler(mDb, 0, nullptr, nullptr);
        return;
    }
    // SQLite takes a plain function pointer, so the lambda captures nothing and gets this object
    // back through the context argument. The address stays valid because a connection can be
    // neither copied nor moved.
    sqlite3_progress_handler(
        mDb, steps, [](void* self) { return static_cast<SqlDatabase*>(self)->mProgress() ? 1 : 0; }, this);
}

// ---------------------------------------------------------------------------------------------
// SqlStatement

SqlStatement::~SqlStatement() {
    finalize();
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : mDatabase(std::exchange(other.mDatabase, nullptr)), mStmt(std::exchange(other.mStmt, nullptr)) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    if (this != &other) {
        // Releases the statement held so far, which would otherwise leak. The self-assignment
        // check keeps this from destroying the very statement being moved.
        finalize();
        mDatabase = std::exchange(other.mDatabase, nullptr);
        mStmt = std::exchange(other.mStmt, nullptr);
    }
    return *this;
}

void SqlStatement::finalize() {
    if (mStmt) sqlite3_finalize(mStmt);
    mStmt = nullptr;
}

bool SqlStatement::bound(int rc) {
    if (rc == SQLITE_OK) return true;
    if (mDatabase) mDatabase->fail();
    return false;
}

bool SqlStatement::bindText(int index, const QString& text) {
    return bindUtf8(index, text.toUtf8());
}

bool SqlStatement::bindUtf8(int index, QByteArrayView utf8) {
    if (!mStmt) return false;
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning; bindText() depends on it,
    // since its UTF-8 array is a temporary.
    return bound(sqlite3_bind_text64(mStmt, index, nonNull(utf8.data()), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool SqlStatement::bindInteger(int index, qint64 value) {
    return mStmt && bound(sqlite3_bind_int64(mStmt, index, value));
}

bool SqlStatement::bindDouble(int index, double value) {
    return mStmt && bound(sqlite3_bind_double(mStmt, index, value));
}

bool SqlStatement::bindBlob(int index, QByteArrayView bytes) {
    if (!mStmt) return false;
    return bound(sqlite3_bind_blob64(mStmt, index, nonNull(bytes.data()), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT));
}

bool SqlStatement::bindNull(int index) {
    return mStmt && bound(sqlite3_bind_null(mStmt, index));
}

SqlStep SqlStatement::step() {
    if (!mStmt) return SqlStep::Failed;
    const int rc = sqlite3_step(mStmt);
    if (rc == SQLITE_ROW) return SqlStep::Row;
    if (rc == SQLITE_DONE) return SqlStep::Done;
    mDatabase->fail();
    // Running out of the busy timeout also ends as Failed; only an interrupt gets its own result.
    return rc == SQLITE_INTERRUPT ? SqlStep::Interrupted : SqlStep::Failed;
}

void SqlStatement::reset() {
    if (!mStmt) return;
    // The return code only repeats the failure of the last step, which step() has already
    // recorded. Bindings survive sqlite3_reset, hence the separate call to clear them.
    sqlite3_reset(mStmt);
    sqlite3_clear_bindings(mStmt);
}

int SqlStatement::columnCount() const {
    return mStmt ? sqlite3_column_count(mStmt) : 0;
}

QString SqlStatement::columnName(int column) const {
    return hasColumn(column) ? QString::fromUtf8(sqlite3_column_name(mStmt, column)) : QString();
}

int SqlStatement::columnIndex(const QString& name) const {
    const QByteArray wanted = name.toUtf8();
    // The leftmost match wins: with columns id, name, ID, asking for "ID" gives 0. The -1 for no
    // match is refused by hasColumn(), so the readers by name then give their NULL values.
    for (int c = 0; c < columnCount(); ++c)
        if (sqlite3_stricmp(sqlite3_column_name(mStmt, c), wanted.constData()) == 0) return c;
    return -1;
}

bool SqlStatement::hasColumn(int column) const {
    return mStmt && column >= 0 && column < sqlite3_column_count(mStmt);
}

bool SqlStatement::isNull(int column) const {
    return !hasColumn(column) || sqlite3_column_type(mStmt, column) == SQLITE_NULL;
}

QString SqlStatement::text(int column) const {
    if (isNull(column)) return {};
    // The text call comes before the byte count because it may convert the value: an integer 42
    // becomes "42", and the count is then 2.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(mStmt, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(mStmt, column));
}

std::optional<QByteArrayView> SqlStatement::utf8(int column) const {
    // An empty text gives an empty view, which stays distinct from the nullopt for NULL.
    if (!hasColumn(column) || sqlite3_column_type(mStmt, column) == SQLITE_NULL) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(mStmt, column));
    return QByteArrayView(p, sqlite3_column_bytes(mStmt, column));
}

QByteArray SqlStatement::blob(int column) const {
    if (isNull(column)) return {};
    const auto* p = static_cast<const char*>(sqlite3_column_blob(mStmt, column));
    return QByteArray(p, sqlite3_column_bytes(mStmt, column));
}

qint64 SqlStatement::integer(int column) const {
    return hasColumn(column) ? sqlite3_column_int64(mStmt, column) : 0;
}

double SqlStatement::real(int column) const {
    return hasColumn(column) ? sqlite3_column_double(mStmt, column) : 0.0;
}

// ---------------------------------------------------------------------------------------------
// SqlTransaction

SqlTransaction::SqlTransaction(SqlDatabase& database, Kind kind) : mDatabase(database) {
    // BEGIN fails inside an open transaction, so a nested object stays inactive and its destructor
    // leaves the outer transaction alone.
    mActive = mDatabase.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqlTransaction::~SqlTransaction() {
    rollback();
}

bool SqlTransaction::commit() {
    if (!mActive) return false;
    if (mDatabase.exec("COMMIT")) {
        mActive = false;
        return true;
    }
    const QString error = mDatabase.errorText();
    const bool interrupted = mDatabase.wasInterrupted();
    // A failed COMMIT, such as a busy one, can leave the transaction open. mActive is still true
    // here, so the rollback really runs.
    rollback();
    mDatabase.setError(error, interrupted);
    return false;
}

void SqlTransaction::rollback() {
    if (!mActive) return;
    mActive = false;
    const QString error = mDatabase.errorText();
    const bool interrupted = mDatabase.wasInterrupted();
    // SQLite may have rolled back by itself after a serious error, and this ROLLBACK then fails;
    // restoring the saved error hides that second failure.
    mDatabase.exec("ROLLBACK");
    mDatabase.setError(error, interrupted); // the failure that led here stays the one to report
}

} // namespace lumi::platform
