// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one SQLite layer every store uses: a connection, its prepared statements with typed bound
// values and typed column reads, a transaction that rolls back unless it is committed, and an
// interrupt that may come from any thread.
//
// Parameters are numbered from 1 (as in "?1"), columns from 0. SQL text is built only from names
// declared in code; every value from outside goes in as a bound parameter.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <functional>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace lumi::platform {

class SqlStatement;

// What one step of a statement gave.
enum class SqlStep { Row, Done, Interrupted, Failed };

class SqlDatabase {
public:
    enum class OpenMode {
        ReadOnly,  // never writes, never creates a missing file
        ReadWrite, // the file must exist
        Create,    // read-write, creating a missing file
    };

    SqlDatabase() = default;
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    // Who uses the connection: any thread, one at a time (sqlite serialises every call), or
    // always the one thread that opened it (no lock around each call; interrupt() still works
    // from any thread).
    enum class Threads { Any, One };

    // Opens the file (closing the connection open before). On failure the connection stays
    // closed and errorText() says why.
    bool open(const QString& path, OpenMode mode, Threads threads = Threads::Any);
    // Closes the connection; statements not yet finalized keep it alive until they are.
    void close();
    bool isOpen() const { return mDb != nullptr; }

    // The text of the last failure on this connection or its statements.
    QString errorText() const { return mError; }
    // Whether that failure was an interrupt (see interrupt()).
    bool wasInterrupted() const { return mInterrupted; }

    // Runs one or more statements that take no parameters.
    bool exec(const char* sql);
    bool exec(const QString& sql) { return exec(sql.toUtf8().constData()); }
    // A statement of the first SQL statement in the text; not valid (see errorText()) when it
    // does not compile or the connection is closed.
    SqlStatement prepare(const char* sql);
    SqlStatement prepare(const QString& sql);

    qint64 lastInsertRowId() const;
    // The rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // How long a statement waits for another connection's lock before it fails as busy.
    void setBusyTimeout(int milliseconds);

    // Makes the statement running on the connection stop at its next step (its step answers
    // Interrupted); without a running statement it has no effect. Safe from any thread, also
    // while the connection is being opened or closed.
    void interrupt();
    // Calls the handler every `steps` virtual machine steps of a running statement; a handler
    // answering true interrupts it. An empty handler removes it.
    void setProgressHandler(int steps, std::function<bool()> handler);

private:
    friend class SqlStatement;
    friend class SqlTransaction;
    bool fail();
    void setError(const QString& error, bool interrupted) {
        mError = error;
        mInterrupted = interrupted;
    }

    sqlite3* mDb = nullptr;
    QString mError;
    bool mInterrupted = false;
    std::mutex mHandleMutex; // guards mDb as interrupt() sees it from other threads
    std::function<bool()> mProgress;
};

// A prepared statement; finalized when it goes away, which must be before its database goes.
class SqlStatement {
public:
    SqlStatement() = default;
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool isValid() const { return mStmt != nullptr; }

    // Bound values stay until reset(). A text binds as text (a null QString as ""), never as NULL;
    // bindNull() binds NULL. Answers false (with the connection's error text) for a bad index.
    bool bindText(int index, const QString& text);
    bool bindUtf8(int index, QByteArrayView utf8);
    bool bindInteger(int index, qint64 value);
    bool bindDouble(int index, double value);
    bool bindBlob(int index, QByteArrayView bytes);
    bool bindNull(int index);

    // Runs the statement to its next row. A failure's text is the connection's errorText().
    SqlStep step();
    // Makes the statement ready to run again from the start, with no values bound.
    void reset();
    void finalize();

    int columnCount() const;
    QString columnName(int column) const;
    // The index of the result column with that name (letter case of A–Z aside), else -1.
    int columnIndex(const QString& name) const;

    // The values of the current row. NULL reads as a null QString, an empty QByteArray, 0 and
    // 0.0; so does a column that does not exist.
    bool isNull(int column) const;
    QString text(int column) const;
    // The UTF-8 bytes of a text in place, valid until the next step or reset; none for NULL.
    std::optional<QByteArrayView> utf8(int column) const;
    QByteArray blob(int column) const; // the bytes of any value (a text's UTF-8)
    qint64 integer(int column) const;
    double real(int column) const;

    bool isNull(const QString& name) const { return isNull(columnIndex(name)); }
    QString text(const QString& name) const { return text(columnIndex(name)); }
    QByteArray blob(const QString& name) const { return blob(columnIndex(name)); }
    qint64 integer(const QString& name) const { return integer(columnIndex(name)); }
    double real(const QString& name) const { return real(columnIndex(name)); }

private:
    friend class SqlDatabase;
    SqlStatement(SqlDatabase* database, sqlite3_stmt* stmt) : mDatabase(database), mStmt(stmt) {}
    bool hasColumn(int column) const;
    bool bound(int rc);

    SqlDatabase* mDatabase = nullptr;
    sqlite3_stmt* mStmt = nullptr;
};

// A transaction begun at construction, rolled back when it goes away without commit().
class SqlTransaction {
public:
    enum class Kind {
        Deferred,  // takes locks as the statements need them
        Immediate, // takes the write lock at once
    };

    explicit SqlTransaction(SqlDatabase& database, Kind kind = Kind::Deferred);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // Whether the transaction began and is not finished yet; when it did not begin, the
    // connection's errorText() says why.
    bool isActive() const { return mActive; }
    // Commits; a commit that fails rolls back, and the connection's errorText() is the commit's.
    bool commit();
    void rollback();

private:
    SqlDatabase& mDatabase;
    bool mActive = false;
};

} // namespace lumi::platform
