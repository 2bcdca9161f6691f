// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small built-in dictionary database written from SQL at test time.
#include <QString>

#include <sqlite3.h>

namespace lumi::test {

// The tables of "LumivocareDizioSQLite" with a few words chosen to show each query's rules,
// and runs of generated rows past the 200 and 100 limits. Answers whether it was written.
inline bool writeDizioFixture(const QString& path) {
    // Runs as one batch, in order. Inside SQL literals a doubled quote stands for one, so
    // dell''anno is stored as dell'anno. The recursive selects count i upwards from 1: the first
    // adds zeta1 to zeta250, the second xform1 to xform150. In SingleOrigins, fui has two origins,
    // Fui differs from it only in case, and one row has a NULL Coniugato.
    static const char* sql = R"SQL(
create table MainParts (Indice text, Keys text, MainPartString text);
create table SingleOrigins (Coniugato text, Origin text);
-- casale stands before casa, so a prefix match alone would give casa the wrong meaning
insert into MainParts values ('casale', 'farmhouse', 'casale<br>farmhouse');
insert into MainParts values ('casa', 'house', 'casa<br>house, home');
insert into MainParts values ('città', 'city', 'città<br>city, town');
insert into MainParts values ('dell''anno', 'of the year', 'dell''anno<br>of the year');
insert into MainParts values ('andare', 'to go', 'andare<br>to go');
insert into MainParts values ('essere', 'to be', 'essere<br>to be');
insert into MainParts values ('guardare', 'to look', 'guardare<br>to look');
insert into MainParts values ('cantarello', 'little singer', 'cantarello<br>little singer');
insert into MainParts values ('parlare', 'to speak', 'parlare<br>to speak');
insert into MainParts values ('parlata', 'dialect', 'parlata<br>dialect');
with recursive n(i) as (select 1 union all select i + 1 from n where i < 250)
  insert into MainParts select 'zeta' || i, 'zeta ' || i, 'zzfull ' || i from n;
insert into SingleOrigins values ('fui', 'essere');
insert into SingleOrigins values ('fui', 'andare');
insert into SingleOrigins values ('Fui', 'essere');
insert into SingleOrigins values ('andavo', 'andare');
insert into SingleOrigins values ('andavi', 'andare');
insert into SingleOrigins values ('andava', 'andare');
insert into SingleOrigins values ('Andai', 'andare');
insert into SingleOrigins values (NULL, 'andare');
insert into SingleOrigins values ('cantavo', 'cantare');
insert into SingleOrigins values ('volavo', 'volare');
insert into SingleOrigins values ('guardatelo', 'guardare');
with recursive n(i) as (select 1 union all select i + 1 from n where i < 150)
  insert into SingleOrigins select 'xform' || i, 'xbase' || i from n;
)SQL";
    sqlite3* db = nullptr;
    // SQLite expects the file name in UTF-8 and creates the file if it does not exist.
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        // A failed open usually still hands back a handle that must be closed; closing a null one
        // does nothing.
        sqlite3_close(db);
        return false;
    }
    // Execution stops at the first failing statement. With no surrounding transaction, earlier
    // statements stay committed, so a false result can leave a partly filled file. A path that
    // already holds these tables fails at the first create table.
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace lumi::test
