// The main window over a full database: construction and first paint (beside an empty database),
// showing and storing a record, and a search that finds nothing.
#include "bench_data.h"
#include "journal.h"
#include "main_form.h"
#include "object_grid_model.h"
#include "silent_prompt.h"
#include "sim_ftdi_driver.h"
#include "ui_main_form.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <ctime>
#include <benchmark/benchmark.h>

using namespace uoo7;

namespace {
using bench::SilentPrompt;

struct Setup {
    QTemporaryDir dir;
    QString full = dir.filePath(QStringLiteral("full.V7"));
    QString empty = dir.filePath(QStringLiteral("empty.V7"));
    SilentPrompt prompt;
    VirtualClock clock;
    sim::SimFtdiDriver cables{clock};
    Setup() {
        auto db = std::make_unique<ObjectDatabase>();
        bench::fillFullDatabase(*db);
        SaveDatabase(full, *db);
        SaveDatabase(empty, ObjectDatabase());
    }
};
Setup& setup() {
    static Setup s;
    return s;
}

void openAndPaint(const QString& path) {
    Workspace ws;
    ws.databasePath = path;
    TForm1 form(ws, setup().prompt, setup().clock, setup().cables);
    form.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(form.grab()); // paints every visible row of the grid
}
void constructAndPaint(benchmark::State& state, const QString& path) {
    for (auto _ : state)
        openAndPaint(path);
}
void BM_WindowEmptyDatabase(benchmark::State& state) { constructAndPaint(state, setup().empty); }
void BM_WindowFullDatabase(benchmark::State& state) { constructAndPaint(state, setup().full); }
BENCHMARK(BM_WindowEmptyDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFullDatabase)->Unit(benchmark::kMillisecond);

// The two above in turns, so that a machine whose speed drifts (a shared virtual machine) weighs on
// both alike: "full_over_empty" is the full database's CPU time over the empty one's.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
void BM_WindowFullOverEmpty(benchmark::State& state) {
    double spent[2] = {0, 0};
    for (auto _ : state)
        for (int full : {0, 1}) {
            const double before = threadCpuMs();
            openAndPaint(full ? setup().full : setup().empty);
            spent[full] += threadCpuMs() - before;
        }
    state.counters["full_over_empty"] = spent[1] / spent[0];
}
BENCHMARK(BM_WindowFullOverEmpty)->Unit(benchmark::kMillisecond)->Iterations(40);

struct OpenWindow {
    Workspace ws;
    std::unique_ptr<TForm1> form;
    OpenWindow() {
        ws.databasePath = setup().full;
        form = std::make_unique<TForm1>(ws, setup().prompt, setup().clock, setup().cables);
    }
};

void BM_ShowRecord(benchmark::State& state) {
    OpenWindow w;
    for (auto _ : state) {
        w.ws.currentSlot = (w.ws.currentSlot + 1) % ObjectDatabase::SlotCount;
        w.form->ShowRecord();
    }
}
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMicrosecond);

void BM_StoreRecord(benchmark::State& state) {
    OpenWindow w;
    for (auto _ : state)
        w.form->StoreRecord();
}
BENCHMARK(BM_StoreRecord)->Unit(benchmark::kMicrosecond);

// Every keystroke in the search field searches all four passes when nothing matches. The lower-cased
// grid texts are kept from one search to the next ("warm"); "cold" is the first search after a load,
// which builds them all.
void searchNothing(benchmark::State& state, bool cold) {
    OpenWindow w;
    w.form->form()->SearchEdit->setText(QStringLiteral("нет такого объекта"));
    w.ws.searchPosition = 4500;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            w.form->gridModel()->refreshAll();
            state.ResumeTiming();
        }
        w.form->SpeedButton3Click();
    }
}
void BM_SearchNothingWarm(benchmark::State& state) { searchNothing(state, false); }
void BM_SearchNothingCold(benchmark::State& state) { searchNothing(state, true); }
BENCHMARK(BM_SearchNothingWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNothingCold)->Unit(benchmark::kMillisecond);

// «Только требующие программирования» on and off over the full database: every row's need worked out
// from its dates and keys, and the rows that need nothing hidden (about half of the full database's).
void BM_FilterNeedingProgramming(benchmark::State& state) {
    OpenWindow w;
    w.form->show();
    QAction* only = w.form->findChild<QAction*>(QStringLiteral("needsProgrammingAction"));
    for (auto _ : state) {
        only->setChecked(true);
        only->setChecked(false);
    }
}
BENCHMARK(BM_FilterNeedingProgramming)->Unit(benchmark::kMillisecond);

// The journal read at the window's start when it has reached its 10 MB: its key and output changes per
// row.
void BM_ReadFullJournal(benchmark::State& state) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("ProgInfo_12.V7"));
    VirtualClock clock;
    QByteArray all; // written at once: each append of its own would wait for the disk
    for (int i = 0; all.size() < kJournalRotateBytes; ++i) {
        JournalEntry e = journalEntry(clock, i % 3 == 0 ? op::Keys : i % 3 == 1 ? op::Program : op::Read);
        e.row = i % 9000 + 1;
        e.deviceCode = 32000 + i % 9000;
        e.cardName = QStringLiteral("К-%1").arg(i);
        e.cable = QStringLiteral("FT1AB2C3");
        e.message = QStringLiteral("Программирование произведено успешно, ID 82F7");
        all += QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact) + '\n';
        clock.advance(1000);
    }
    QFile f(journalPath(db));
    if (!f.open(QIODevice::WriteOnly) || f.write(all) != all.size())
        state.SkipWithError("the journal could not be written");
    std::size_t lines = 0;
    f.close();
    for (auto _ : state) {
        const auto entries = readJournal(db);
        lines = entries.size();
        benchmark::DoNotOptimize(changesByRow(entries));
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_ReadFullJournal)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
