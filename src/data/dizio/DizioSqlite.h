// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers over the sqlite3 C API for the built-in dictionary database.
#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

namespace lumi::dizio {

// Opens the file read-only without creating it; nullptr (and one console line per process)
// when it cannot be opened.
sqlite3* openReadOnly(const QString& path);

enum class QueryStatus { Done, Interrupted, Failed };

// Runs one query with its bound texts and hands each row's columns, read by name in the given
// order (a missing value reads as ""), to onRow. A failure to prepare or step prints one console
// line per process and ends the loop; an interrupt ends it with the rows read so far.
QueryStatus runQuery(sqlite3* db, const char* sql, const QStringList& binds, const QStringList& columns,
                     const std::function<void(const QStringList&)>& onRow);

// Tests only: the row hook is called after every row that runQuery reads, the progress hook
// every few steps of the virtual machine while a statement runs; they hold a statement in the
// middle of its work.
void setRowHook(std::function<void()> hook);
void setProgressHook(std::function<void()> hook);

} // namespace lumi::dizio
