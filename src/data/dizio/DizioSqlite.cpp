// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/dizio/DizioSqlite.h"
#include "data/DataLog.h"

#include <QDebug>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace lumi::dizio {

namespace {

// Opens a dictionary file through the sqlite3 C API and runs queries on it. A caller gets a handle
// from openReadOnly, passes it to runQuery as often as needed, and closes it itself. runQuery
// binds the texts, finds the wanted columns by name and hands over rows until the statement ends,
// fails or is interrupted. The report flag and the two hooks are shared by the whole process.
std::atomic_bool gReported{false};

void reportOnce(const QString& line) {
    if (!gReported.exchange(true)) qCWarning(lcData).noquote() << line;
}

std::mutex gHookMutex;
std::function<void()> gRowHook;
std::function<void()> gProgressHook;

std::function<void()> hookCopy(const std::function<void()>& hook) {
    std::lock_guard lock(gHookMutex);
    return hook;
}

// Runs inside sqlite3_step. SQLite would abort the statement on a nonzero return, so 0 lets it go
// on.
int onProgress(void*) {
    if (auto hook = hookCopy(gProgressHook)) hook();
    return 0;
}

} // namespace

sqlite3* openReadOnly(const QString& path) {
    sqlite3* db = nullptr;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        reportOnce(QStringLiteral("LumivocareDizioSQLite: cannot open %1 (%2)")
                       .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))));
        // SQLite usually hands out a handle even when opening fails, and it must be closed; it is
        // null only when no memory could be had for it.
        if (db) sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

QueryStatus runQuery(sqlite3* db, const char* sql, const QStringList& binds, const QStringList& columns,
                     const std::function<void(const QStringList&)>& onRow) {
    if (!db) return QueryStatus::Failed;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        // The code is read before sqlite3_finalize, a further call on the connection that could
        // change it.
        const int code = sqlite3_errcode(db);
        reportOnce(QStringLiteral("LumivocareDizioSQLite: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        sqlite3_finalize(stmt);
        return code == SQLITE_INTERRUPT ? QueryStatus::Interrupted : QueryStatus::Failed;
    }
    for (int i = 0; i < binds.size(); ++i) {
        const QByteArray value = binds[i].toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes; `value` is gone after this pass of the
        // loop, before the first step.
        sqlite3_bind_text(stmt, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    QList<int> index;
    for (const QString& name : columns) {
        // -1 marks a column that the result does not have and must never reach
        // sqlite3_column_text. Of several columns with the same name the first one counts.
        int found = -1;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            if (name.compare(QString::fromUtf8(sqlite3_column_name(stmt, c)), Qt::CaseInsensitive) == 0) {
                found = c;
                break;
            }
        index.append(found);
    }
    const bool watched = bool(hookCopy(gProgressHook));
    if (watched) sqlite3_progress_handler(db, 10, onProgress, nullptr);
    QueryStatus status = QueryStatus::Done;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            QStringList row;
            for (int c : index) {
                // sqlite3_column_text comes before sqlite3_column_bytes, so that the length is
                // that of the UTF-8 text. The pointer holds only until the next step; fromUtf8
                // copies the text in time.
                const auto* text =
                    c < 0 ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // A NULL value reads as a null text, so that callers can tell it from "".

                row.append(text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, c)) : QString());
            }
            onRow(row);
            if (auto hook = hookCopy(gRowHook)) hook();
            continue;
        }
        if (rc == SQLITE_INTERRUPT) {
            status = QueryStatus::Interrupted;
        } else if (rc != SQLITE_DONE) {
            reportOnce(
                QStringLiteral("LumivocareDizioSQLite: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
            status = QueryStatus::Failed;
        }
        break;
    }
    sqlite3_finalize(stmt);
    // The handler belongs to the connection, not to the statement, and would otherwise stay active
    // for the caller's later queries.
    if (watched) sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return status;
}

void setRowHook(std::function<void()> hook) {
    std::lock_guard lock(gHookMutex);
    gRowHook = std::move(hook);
}

} // namespace lumi::dizio

namespace lumi::dizio {

void setProgressHook(std::function<void()> hook) {
    std::lock_guard lock(gHookMutex);
    gProgressHook = std::move(hook);
}

} // namespace lumi::dizio
