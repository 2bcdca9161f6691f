// SPDX-License-Identifier: GPL-3.0-or-later
// The object store on a real file with the study store's word entity: one save of 50,000 new
// words, a fetch of all of them (cold: objects made from rows; warm: objects already known),
// and 2,000 saves of one edited object each. For scale, raw sqlite3 reads the same rows of the
// cold fetch into strings and sorts them by word (the floor an object store can reach).
#include "platform/ObjectStore.h"

#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace lumi::platform;

namespace {

// The one entity that all benchmarks here share. Its attribute names are used again as plain
// strings in fill(), as the sort key in allWords(), and by the raw reads, which look for a column
// called "word_string" in the table "Word". A rename has to reach all of those places.
QList<EntityDescription> wordModel() {
    using T = AttributeType;
    return {EntityDescription("Word", {{"being", T::Text, {}},
                                       {"created_at", T::Text, {}},
                                       {"memo", T::Integer16, {}},
                                       {"order_id", T::Integer16, {}},
                                       {"parent_list_unico_id", T::Text, {}},
                                       {"parent_user_email", T::Text, {}},
                                       {"preferred_language", T::Text, {}},
                                       {"word_key", T::Text, {}},
                                       {"word_string", T::Text, {}},
                                       {"is_fresh", T::Boolean, {}},
                                       {"curve_points", T::Text, {}}})};
}

// Only inserts and sets values; the caller saves. The insert benchmark relies on this to check the
// result of save() itself.
void fill(ObjectStore& store, int n) {
    for (int i = 0; i < n; ++i) {
        ManagedObject* o = store.insertNewObject("Word");
        o->setValue("being", "NewAdd");
        o->setValue("created_at", "2024-3-5 9:30");
        // Cycles through 0 to 5.
        o->setValue("memo", i % 6);
        o->setValue("order_id", 999);
        o->setValue("parent_list_unico_id", "2024.3.5.93015-1A2B3C4D5E6F");
        o->setValue("parent_user_email", "unknown_user");
        o->setValue("preferred_language", "it");
        o->setValue("word_key", QStringLiteral("significato %1").arg(i));
        // Scrambles the insertion order so that sorting by word has work to do. 7919 is prime and
        // divides neither 50,000 nor 2,000, so the n words are all different: with n = 50,000, i =
        // 1 gives parola7919 and i = 7 gives 55,433 % 50,000, parola5433. The largest product here
        // is about 396 million; an int overflows once n passes roughly 271,000.
        o->setValue("word_string", QStringLiteral("parola%1").arg((i * 7919) % n));
        o->setValue("is_fresh", true);
    }
}

// A file at path holding n saved words.
void writeWords(const QString& path, int n) {
    // The store is local, so it is destroyed on return, before a caller opens the same path
    // through another store or through sqlite3.
    ObjectStore store(wordModel(), 1);
    store.open(path);
    fill(store, n);
    store.save();
}

// The sort key makes ordering part of each timed fetch, which is why the raw reads below also sort
// by word before their iteration ends.
FetchRequest allWords() {
    FetchRequest r;
    r.entityName = "Word";
    r.sortKey = "word_string";
    return r;
}

void BM_insertAndSave50000Words(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Made anew in each iteration, so every save goes into a new file and never on top of rows
        // from the iteration before.
        QTemporaryDir dir;
        auto store = std::make_unique<ObjectStore>(wordModel(), 1);
        store->open(dir.filePath("bench.sqlite"));
        state.ResumeTiming();
        fill(*store, 50000);
        // save() answers something that tests true on failure, so this branch is the error case.
        if (store->save()) state.SkipWithError("save failed");
        state.PauseTiming();
        // Destroying the store and its 50,000 objects is done while the clock is stopped. Holding
        // it in a unique_ptr is what lets it end here and not at the end of the scope.
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_insertAndSave50000Words)->Unit(benchmark::kMillisecond);

void BM_fetchAll50000Words(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    writeWords(path, 50000);
    // The argument is named "warm" in the registration: 0 means a new store for each fetch, 1
    // means one store for the whole run.
    const bool cold = state.range(0) == 0;
    auto store = std::make_unique<ObjectStore>(wordModel(), 1);
    store->open(path);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // A new store knows no objects, so the fetch has to make them from rows. The
            // assignment also destroys the previous store with its objects, and both happen while
            // the clock is stopped.
            store = std::make_unique<ObjectStore>(wordModel(), 1);
            store->open(path);
            state.ResumeTiming();
        }
        const auto words = store->fetch(allWords());
        if (words.size() != 50000) state.SkipWithError("wrong count");
        // Keeps the compiler from treating the result as unused.
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(BM_fetchAll50000Words)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

// Every column of every row read as text (what a cold fetch makes its objects from), the word
// kept with its row, then the rows in word order.
void BM_rawSqliteRead50000Words(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    writeWords(path, 50000);
    struct Row {
        std::string word;
        sqlite3_int64 pk = 0;
    };
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // Opening, preparing and closing are inside the timed loop here, whereas the cold fetch
        // opens its store with the clock stopped.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            state.SkipWithError("open failed");
            break;
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM \"Word\" ORDER BY pk", -1, &st, nullptr);
        std::vector<Row> rows;
        // -1 means not looked up yet. The names are compared on the first row only, so the search
        // costs nothing on the other 49,999.
        int wordColumn = -1;
        size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(st);
            if (wordColumn < 0)
                for (int c = 0; c < n; ++c)
                    if (std::string(sqlite3_column_name(st, c)) == "word_string") wordColumn = c;
            Row r;
            // Column 0 is taken as the primary key, so the loop over the text columns starts at 1.
            r.pk = sqlite3_column_int64(st, 0);
            for (int c = 1; c < n; ++c) {
                // SQLite converts the integer columns to text here. The call has to come before
                // sqlite3_column_bytes, which then gives the length of that text.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                bytes += size_t(sqlite3_column_bytes(st, c));
                // The pointer is null for an SQL NULL and is valid only until the next step, so
                // the word is copied into the row; a NULL leaves it empty.
                if (c == wordColumn && t) r.word = t;
            }
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        // Stable, so equal words would stay in pk order, the order in which the query delivers
        // them.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.word < b.word; });
        // The step loop ends on an error just as it does after the last row, so the count is what
        // tells a complete read from a short one.
        if (rows.size() != 50000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(rows.data());
        // The total is used for nothing else; keeping it alive keeps the length reads in the
        // measurement.
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_rawSqliteRead50000Words)->Unit(benchmark::kMillisecond);

// The same, keeping every column of every row as a string, as an object store keeps its values.
void BM_rawSqliteKeepEveryColumn50000Words(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    writeWords(path, 50000);
    struct Row {
        std::vector<std::string> columns;
        sqlite3_int64 pk = 0;
    };
    for (auto _ : state) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            state.SkipWithError("open failed");
            break;
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM \"Word\" ORDER BY pk", -1, &st, nullptr);
        std::vector<Row> rows;
        // 0 can stand for "not found yet" because column 0 is the key and not the word.
        size_t wordColumn = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(st);
            if (wordColumn == 0)
                for (int c = 0; c < n; ++c)
                    if (std::string(sqlite3_column_name(st, c)) == "word_string") wordColumn = size_t(c);
            Row r;
            r.pk = sqlite3_column_int64(st, 0);
            r.columns.reserve(size_t(n));
            // Starts at 0, unlike the read above, so that an index into columns equals the SQLite
            // column number; the sort below uses wordColumn on that footing. The key is therefore
            // held twice, as a number and as text.
            for (int c = 0; c < n; ++c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                // A NULL becomes an empty string, since a std::string cannot be built from a null
                // pointer.
                r.columns.emplace_back(t ? t : "");
            }
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        std::stable_sort(rows.begin(), rows.end(), [wordColumn](const Row& a, const Row& b) {
            return a.columns[wordColumn] < b.columns[wordColumn];
        });
        if (rows.size() != 50000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_rawSqliteKeepEveryColumn50000Words)->Unit(benchmark::kMillisecond);

void BM_2000OneObjectSaves(benchmark::State& state) {
    QTemporaryDir dir;
    ObjectStore store(wordModel(), 1);
    store.open(dir.filePath("bench.sqlite"));
    fill(store, 2000);
    store.save();
    // Fetched once before the timing, so the loop measures edits and saves of objects in hand. The
    // pointers are used while the store that made them is still alive.
    const auto words = store.fetch(allWords());
    int round = 0;
    for (auto _ : state) {
        // Gives each pass a new memo value: 1 for all words in the first, 2 in the second, 0 in
        // the sixth. With a constant, later passes would set what is already there and the saves
        // might have nothing to write.
        ++round;
        for (ManagedObject* w : words) {
            w->setValue("memo", round % 6);
            if (store.save()) state.SkipWithError("save failed");
        }
    }
}
// The time reported is for a whole pass; divide it by 2,000 for a single save.
BENCHMARK(BM_2000OneObjectSaves)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
