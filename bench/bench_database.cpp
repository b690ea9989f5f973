// Loading and saving the full database file, each beside the plain file operation it is built on.
#include "backups.h"
#include "bench_data.h"
#include "object_transfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace uoo7;

namespace {
// One temporary folder holding the full database saved under its usual file name, which all the
// benchmarks below read or overwrite.
struct Files {
    QTemporaryDir dir;
    // `dir` is declared before `path`, so the folder exists when its path is built.
    QString path = dir.filePath(kDatabaseFileName);
    std::unique_ptr<ObjectDatabase> db = std::make_unique<ObjectDatabase>();
    Files() {
        bench::fillFullDatabase(*db);
        SaveDatabase(path, *db);
    }
};
Files& files() {
    // Built on the first call and kept until the program exits, when the temporary folder goes
    // with it.
    static Files f;
    return f;
}

void BM_RawRead(benchmark::State& state) {
    // The buffer takes exactly one database file; the loop stops once it is full.
    std::vector<char> buf(std::size_t(ObjectDatabase::FileSize));
    const QByteArray p = files().path.toLocal8Bit();
    for (auto _ : state) {
        const int fd = ::open(p.constData(), O_RDONLY);
        std::size_t got = 0;
        while (got < buf.size()) {
            const ssize_t r = ::read(fd, buf.data() + got, buf.size() - got);
            // Zero at the end of the file and a negative value on error both end the read; a
            // shorter file just leaves `got` smaller.
            if (r <= 0)
                break;
            got += std::size_t(r);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * ObjectDatabase::FileSize);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

void BM_LoadDatabase(benchmark::State& state) {
    ObjectDatabase db;
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDatabase(files().path, db));
    state.SetBytesProcessed(state.iterations() * ObjectDatabase::FileSize);
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

void BM_RawWriteFsync(benchmark::State& state) {
    const QByteArray p = files().dir.filePath(QStringLiteral("raw.bin")).toLocal8Bit();
    // The raw bytes of the database, written as they are, are the plain counterpart of
    // SaveDatabase.
    const auto* data = reinterpret_cast<const char*>(files().db->data());
    for (auto _ : state) {
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t done = 0;
        const auto total = std::size_t(ObjectDatabase::FileSize);
        while (done < total) {
            // The first write asks for total − 1538 bytes and the second for the remaining 1538,
            // so each pass takes two write calls.
            const ssize_t w = ::write(fd, data + done, std::min<std::size_t>(total - done, total - 1538));
            if (w <= 0)
                break;
            done += std::size_t(w);
        }
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * ObjectDatabase::FileSize);
}
BENCHMARK(BM_RawWriteFsync)->Unit(benchmark::kMillisecond);

void BM_SaveDatabase(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveDatabase(files().path, *files().db));
    state.SetBytesProcessed(state.iterations() * ObjectDatabase::FileSize);
}
BENCHMARK(BM_SaveDatabase)->Unit(benchmark::kMillisecond);
} // namespace

namespace {
// A save that keeps the pair it replaces as a backup first, in turns with a plain save so that the
// machine's drifting speed weighs on both alike: the backup's link must not show in the save's time.
// Its compression, off the save's way, is timed apart.
void BM_SaveKeepingBackupOverPlain(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const QString& path = files().path;
    const ObjectDatabase& db = *files().db;
    double plain = 0, kept = 0, settle = 0;
    // Advanced by one second before each backup, so each kept backup gets its own time.
    QDateTime at(QDate(2026, 12, 13), QTime(9, 0));
    for (auto _ : state) {
        auto t0 = Clock::now();
        SaveDatabase(path, db);
        auto t1 = Clock::now();
        const KeptBackup k = keepBackup(path, at = at.addSecs(1));
        SaveDatabase(path, db);
        auto t2 = Clock::now();
        // Compression runs after t2, so it falls outside the timed save with backup.
        settleBackup(path, k.folder, at);
        auto t3 = Clock::now();
        plain += std::chrono::duration<double, std::milli>(t1 - t0).count();
        kept += std::chrono::duration<double, std::milli>(t2 - t1).count();
        settle += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = plain / n;
    state.counters["with_backup_ms"] = kept / n;
    // Both totals cover the same number of iterations, so their ratio equals the ratio of the
    // means.
    state.counters["ratio"] = kept / plain;
    state.counters["compress_ms"] = settle / n;
    // Removes the backups left by the iterations.
    QDir(backupFolderOf(path)).removeRecursively();
}
BENCHMARK(BM_SaveKeepingBackupOverPlain)->Unit(benchmark::kMillisecond)->Iterations(30);

// An export of the full database to JSON and its import into an empty one.
void BM_ExportImportJson(benchmark::State& state) {
    RadioStore radio;
    // Each pass plans against the same empty database, so every iteration plans the same import.
    const ObjectDatabase empty;
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 0));
    for (auto _ : state) {
        const QByteArray json = exportJson(*files().db, radio, {}, now);
        const ImportPlan plan = planImport(empty, radio, readTransferFile(json, TransferFormat::Json), OnConflict::Skip,
                                           true, now, QStringLiteral("upd.example.ru"));
        benchmark::DoNotOptimize(plan.outcomes.data());
        // Rewritten on each pass with the size of that pass's export.
        state.counters["json_MB"] = double(json.size()) / 1e6;
    }
}
BENCHMARK(BM_ExportImportJson)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
