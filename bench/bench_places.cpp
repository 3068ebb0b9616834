// How long the file and folder lists take to read a large folder: readdir, the type of each
// entry, the wildcard match and the sort by the user's language.

#include "runtime/files/places.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A folder of n text files and n/10 others, with Japanese and Latin names mixed.
QTemporaryDir *folderOf(int n)
{
    auto *dir = new QTemporaryDir;
    for (int i = 0; i < n; ++i) {
        const QString stem = (i % 2 ? u"メモ%1"_s : u"Note%1"_s).arg(i);
        QFile(dir->filePath(stem + (i % 10 ? u".txt"_s : u".jpg"_s))).open(QIODevice::WriteOnly);
    }
    return dir;
}

void matchingFiles(benchmark::State &state)
{
    const std::unique_ptr<QTemporaryDir> dir(folderOf(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime::matchingFiles(dir->path(), u"*.txt*"_s));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(matchingFiles)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void subfolders(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int i = 0; i < state.range(0); ++i)
        QDir(dir.path()).mkdir((i % 2 ? u"フォルダー%1"_s : u"Folder%1"_s).arg(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime::subfolders(dir.path()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(subfolders)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
