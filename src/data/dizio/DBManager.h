// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Read access to the built-in Italian dictionary "LumivocareDizioSQLite" among the resources.
// The program never writes it: both connections are opened read-only and never create the file.
#include "platform/SqlDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace lumi {

namespace dizio {

// Opens the database file read-only, never creating it; one console line per process when it
// cannot be opened.
bool openReadOnly(platform::SqlDatabase& db, const QString& path);

// Tests only: the row hook is called after every row that a look-up reads, the progress hook
// every few steps of the virtual machine while a statement runs; they hold a statement in the
// middle of its work.
void setRowHook(std::function<void()> hook);
void setProgressHook(std::function<void()> hook);

} // namespace dizio

class DizioDatabaseQueue;

// Rows of a queue look-up. `interrupted` is set when a newer look-up cut this one short: the
// rows are then only those read before the interrupt and must not be shown as a full answer.
struct DizioRows {
    QList<QStringList> rows;
    bool interrupted = false;
};

// Whether a text is a headword. An interrupted check has `found` false and `interrupted` true:
// it says nothing about the text.
struct DizioHeadwordCheck {
    bool found = false;
    QString keys;
    bool interrupted = false;
};

class DBManager {
public:
    static DBManager& shared();
    // Tests only: replaces the shared instance with one on the given file (the resource file
    // when the path is empty).
    static void resetShared(const QString& path = {});

    // A manager on the resource file, or on another file (tests).
    DBManager();
    explicit DBManager(const QString& databasePath);
    ~DBManager();

    QString databasePath() const { return mPath; }

    // Look-ups on the serial queue. Each first interrupts the statement still running there.
    DizioRows getNormalResultsWithParoleIndice(const QString& paroleIndice); // [Indice, Keys], ≤ 200
    DizioRows getRootResultsWithParoleIndice(const QString& paroleIndice);   // [Indice, Keys], ≤ 200
    DizioRows
    getMainPartByIndiceWithParoleIndice(const QString& paroleIndice); // [Indice, Keys, MainPartString]
    // [base form, short meaning] for an inflected form; base forms in first-seen order.
    DizioRows getOriginByParoleIndiceWithParoleIndice(const QString& paroleIndice);
    DizioHeadwordCheck checkIsInDizioLibraryWithParoleIndice(const QString& paroleIndice);

    // The plain connection: opened before and closed after each look-up, one look-up at a time.
    bool openDatabase();
    QStringList GetConiugatiWithParoleIndice(const QString& paroleIndice);
    // The short meaning of the headword equal to the text (letter case of A–Z aside), else of the
    // first headword that begins with it, else "".
    QString getOneMeanByIndiceWithParoleIndice(const QString& paroleIndice);
    QList<QStringList> getAllMeanByIndice();

    // Tests only: called on the caller's thread right after a queue look-up has interrupted the
    // statement running before it.
    void setInterruptHook(std::function<void()> hook) { mInterruptHook = std::move(hook); }

private:
    DizioDatabaseQueue& dbQueue();
    DizioRows queueLookUp(const char* sql, const QString& bind, const QStringList& columns);
    QString oneMeanLocked(const QString& paroleIndice);

    QString mPath;
    std::mutex mQueueMutex; // guards the creation of mDbQueue
    std::unique_ptr<DizioDatabaseQueue> mDbQueue;
    std::recursive_mutex mDatabaseMutex; // serialises the plain look-ups
    platform::SqlDatabase mDatabase;
    std::function<void()> mInterruptHook;
};

} // namespace lumi
