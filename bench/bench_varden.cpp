// A radio table read through the live channel, from Start to the table in the window's hands,
// including the setup handshake. On the virtual clock against a simulated device that answers at once,
// "virtual_ms" is the time the exchange takes on the wire clock beside "minimum_ms", what the
// protocol's fixed waits add up to: 200 ms after the handshake, and one 50 ms read timeout that ends
// the handshake's text answer. Over a pseudo-terminal the same read runs on the real clock with the
// channel on its own thread: the benchmark's real time per read.
#include "serial_ftdi_driver.h"
#include "sim_ftdi_driver.h"
#include "terminal_device.h"
#include "varden.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace uoo7;

namespace {
constexpr std::uint32_t kCode = 32032;

bool tableArrived(FTDI_VardenCtrl& ch) {
    t_ftdi_data reply;
    QString text;
    for (int r = ch.Poll(reply, text); r != kPollNothing; r = ch.Poll(reply, text))
        if (r == 0x11)
            return true;
    return false;
}

void BM_RadioTableReadVirtual(benchmark::State& state) {
    std::uint64_t virtualMs = 0;
    for (auto _ : state) {
        VirtualClock clock;
        sim::SimDevice device(clock);
        device.setImage(bench::imageWithCode(kCode));
        sim::SimFtdiDriver driver(clock);
        driver.attach(QStringLiteral("FT1"), &device);
        FTDI_VardenCtrl ch(driver, clock, FTDI_VardenCtrl::Threading::Stepped);
        ch.setSetupMode(true);
        ch.Start();
        ch.ReadRadioTable(kCode);
        int turns = 0;
        while (!tableArrived(ch) && ++turns < 1000)
            ch.step();
        if (turns >= 1000)
            state.SkipWithError("no table");
        virtualMs = clock.tick();
    }
    state.counters["virtual_ms"] = double(virtualMs);
    state.counters["minimum_ms"] = 250;
}
BENCHMARK(BM_RadioTableReadVirtual)->Unit(benchmark::kMicrosecond);

void BM_RadioTableReadPty(benchmark::State& state) {
    bench::TerminalDevice t;
    t.device.setImage(bench::imageWithCode(kCode));
    if (!t.open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    SerialFtdiDriver driver(t.pty.path());
    for (auto _ : state) {
        FTDI_VardenCtrl ch(driver, SystemClock::instance());
        ch.setSetupMode(true);
        ch.Start();
        ch.ReadRadioTable(kCode);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool arrived = false;
        while (!(arrived = tableArrived(ch)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ch.Stop();
        if (!arrived)
            state.SkipWithError("no table within 20 s");
    }
    state.counters["minimum_ms"] = 250;
}
BENCHMARK(BM_RadioTableReadPty)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
} // namespace
