// Loading and saving the full database file, each beside the plain file operation it is built on.
#include "bench_data.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace uoo7;

namespace {
struct Files {
    QTemporaryDir dir;
    QString path = dir.filePath(kDatabaseFileName);
    std::unique_ptr<ObjectDatabase> db = std::make_unique<ObjectDatabase>();
    Files() {
        bench::fillFullDatabase(*db);
        SaveDatabase(path, *db);
    }
};
Files& files() {
    static Files f;
    return f;
}

void BM_RawRead(benchmark::State& state) {
    std::vector<char> buf(std::size_t(ObjectDatabase::FileSize));
    const QByteArray p = files().path.toLocal8Bit();
    for (auto _ : state) {
        const int fd = ::open(p.constData(), O_RDONLY);
        std::size_t got = 0;
        while (got < buf.size()) {
            const ssize_t r = ::read(fd, buf.data() + got, buf.size() - got);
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
    const auto* data = reinterpret_cast<const char*>(files().db->data());
    for (auto _ : state) {
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t done = 0;
        const auto total = std::size_t(ObjectDatabase::FileSize);
        while (done < total) {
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
