// SPDX-License-Identifier: GPL-3.0-or-later
// The backup written before a cover-write, on a real store and real folders: one list whose name
// has 300,000 characters, and 20,000 lists of one name (each needs a numbered file name).
#include "BenchHome.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace lumi;

namespace {

void clearStore() {
    auto& store = CoreDataManager::shared();
    auto& context = store.managedObjectContext();
    for (auto* l : store.fetchAllLists())
        context.deleteObject(l);
    for (auto* w : store.fetchAllWords())
        context.deleteObject(w);
    if (const auto error = context.save())
        qFatal("the bench store could not be saved: %s", qPrintable(*error));
}

void addLists(const QString& name, int count) {
    auto& context = CoreDataManager::shared().managedObjectContext();
    for (int i = 0; i < count; ++i) {
        auto* list = static_cast<List*>(context.insertNewObject("List"));
        list->setUnico_id(QStringLiteral("2026.2.1.90000-%1").arg(i, 12, 10, QLatin1Char('0')));
        list->setList_name(name);
        list->setBeing(QStringLiteral("NewAdd"));
        auto* w = static_cast<Word*>(context.insertNewObject("Word"));
        w->setWord_string(QStringLiteral("parola%1").arg(i));
        w->setParent_list_unico_id(list->unico_id());
        w->setBeing(QStringLiteral("NewAdd"));
    }
    if (const auto error = context.save())
        qFatal("the bench store could not be saved: %s", qPrintable(*error));
}

void removeBackups() {
    QDir(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile()).removeRecursively();
}

// Arg 0: one list of a 300,000-character name; 1: 20,000 lists named "Uno".
void BM_Backup(benchmark::State& state) {
    clearStore();
    const bool many = state.range(0) == 1;
    if (many)
        addLists(QStringLiteral("Uno"), 20000);
    else
        addLists(QString(300000, QChar(0x6587)), 1);
    removeBackups();
    // Each backup claims a folder of its own; the earlier ones stay (deleting 20,000 files just
    // before the next backup would measure the file system's reuse of their inodes instead).
    for (auto _ : state) {
        if (!StudyDataController::shared().tryMoveDataBeforeCoverWriteWithShouldClear(false))
            state.SkipWithError("the backup failed");
    }
    removeBackups();
    state.SetLabel(many ? "20,000 lists of one name" : "one 300,000-character name");
}
BENCHMARK(BM_Backup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    bench::BenchHome home;
    QApplication app(argc, argv);
    Settings::setMPreferredLanguage(QStringLiteral("it"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
