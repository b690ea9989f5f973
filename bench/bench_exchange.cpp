// Programming and reading back against a simulated device.
//
// On a virtual clock against a device that answers at once, the wall time is the utility's own cost;
// "virtual_ms" is the time the exchange takes on the wire clock, beside "minimum_ms", what the
// protocol's fixed waits alone add up to. Programming: 200 ms after "PROG_V7", one 10 ms poll for the
// answer to "WRITE", and one 10 ms poll after each frame (the data frames and the end-of-data frame)
// before the device's next answer is read. Reading back waits 200 ms after "PROG_V7", 500 ms after
// "DEVICE" and after "READ", and polls every 10 ms for each frame: its "virtual_ms" is its minimum.
//
// Over a pseudo-terminal the same exchanges run on the real clock against the simulated device on the
// terminal's far end: the real time of one exchange beside "minimum_ms" (the fixed waits, as above),
// and "ratio", the one over the other.
#include "image.h"
#include "prog.h"
#include "serial_ftdi_driver.h"
#include "sim_ftdi_driver.h"
#include "terminal_device.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace uoo7;

namespace {
QByteArray testImage(int length) {
    QByteArray image(length, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(255 - i % 200);
    return image;
}

// What the protocol's fixed waits add up to: the exchange on a virtual clock against a device that
// answers at once.
template <typename Exchange> std::uint32_t virtualMs(const QByteArray& image) {
    VirtualClock clock;
    sim::SimDevice device(clock);
    device.setImage(image);
    sim::SimFtdiDriver driver(clock);
    driver.attach(QStringLiteral("FT1"), &device);
    Exchange c(driver, clock);
    c.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), int(image.size()));
    return c.Start() == kRunDone ? clock.tick() : 0;
}

std::uint32_t programMinimum(int length) { return std::uint32_t(200 + 10 + ((length + 31) / 32 + 1) * 10); }

// The exchange on the virtual clock, again and again: the utility's own cost per exchange.
template <typename Exchange> void onVirtualClock(benchmark::State& state, int length) {
    const QByteArray image = testImage(length);
    std::uint32_t ms = 0;
    for (auto _ : state)
        ms = virtualMs<Exchange>(image);
    if (ms == 0)
        state.SkipWithError("the exchange failed");
    state.counters["virtual_ms"] = double(ms);
}
void BM_Program682(benchmark::State& state) {
    onVirtualClock<FTDI_Controller>(state, kImageExtendedSize);
    state.counters["minimum_ms"] = double(programMinimum(kImageExtendedSize));
}
void BM_Program637(benchmark::State& state) {
    onVirtualClock<FTDI_Controller>(state, kImageShortSize);
    state.counters["minimum_ms"] = double(programMinimum(kImageShortSize));
}
BENCHMARK(BM_Program682)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program637)->Unit(benchmark::kMicrosecond);

void BM_ReadBack682(benchmark::State& state) { onVirtualClock<FTDI_ReadCtrl>(state, kImageExtendedSize); }
BENCHMARK(BM_ReadBack682)->Unit(benchmark::kMicrosecond);

template <typename Exchange> void overTerminal(benchmark::State& state, int length, std::uint32_t minimum) {
    const QByteArray image = testImage(length);
    bench::TerminalDevice t;
    if (!t.open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    t.device.setImage(image);
    SerialFtdiDriver driver(t.pty.path());
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Exchange c(driver, SystemClock::instance());
        if (c.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), length) != kOpened ||
            c.Start() != kRunDone) {
            state.SkipWithError("the exchange failed");
            return;
        }
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["minimum_ms"] = double(minimum);
    state.counters["ratio"] = totalMs / double(state.iterations()) / double(minimum);
}
void BM_Program682Pty(benchmark::State& state) {
    overTerminal<FTDI_Controller>(state, kImageExtendedSize, programMinimum(kImageExtendedSize));
}
void BM_Program637Pty(benchmark::State& state) {
    overTerminal<FTDI_Controller>(state, kImageShortSize, programMinimum(kImageShortSize));
}
void BM_ReadBack682Pty(benchmark::State& state) {
    overTerminal<FTDI_ReadCtrl>(state, kImageExtendedSize, virtualMs<FTDI_ReadCtrl>(testImage(kImageExtendedSize)));
}
BENCHMARK(BM_Program682Pty)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Program637Pty)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadBack682Pty)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace
