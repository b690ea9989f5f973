// A programming exchange against a simulated device that answers at once, on a virtual clock. The
// wall time is the utility's own cost; "virtual_ms" is the time the exchange takes on the wire clock,
// beside "minimum_ms", what the protocol's fixed waits alone add up to: 200 ms after "PROG_V7", one
// 10 ms poll for the answer to "WRITE", and one 10 ms poll after each frame (the data frames and the
// end-of-data frame) before the device's next answer is read.
#include "image.h"
#include "prog.h"
#include "sim_ftdi_driver.h"

#include <benchmark/benchmark.h>

using namespace uoo7;

namespace {
void programOnce(benchmark::State& state, int length) {
    QByteArray image(length, '\x42');
    std::uint64_t virtualMs = 0;
    for (auto _ : state) {
        VirtualClock clock;
        sim::SimDevice device(clock);
        sim::SimFtdiDriver driver(clock);
        driver.attach(QStringLiteral("FT1"), &device);
        FTDI_Controller c(driver, clock);
        c.OpenCable(reinterpret_cast<const std::uint8_t*>(image.constData()), length);
        if (c.Start() != kRunDone)
            state.SkipWithError("programming failed");
        virtualMs = clock.tick();
    }
    const int frames = (length + 31) / 32 + 1;
    state.counters["virtual_ms"] = double(virtualMs);
    state.counters["minimum_ms"] = double(200 + 10 + frames * 10);
}
void BM_Program682(benchmark::State& state) { programOnce(state, kImageExtendedSize); }
void BM_Program637(benchmark::State& state) { programOnce(state, kImageShortSize); }
BENCHMARK(BM_Program682)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program637)->Unit(benchmark::kMicrosecond);
} // namespace
