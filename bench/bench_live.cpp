// The live channel and the two live windows against the simulated device on a pseudo-terminal, on the
// real clock: what the operator waits for and what an open window costs while the device is quiet.
//
// BM_ControlWindowQuiet / BM_RadioWindowQuiet: a window shown (offscreen) over a device that says
// nothing unasked, after a second to settle; "cpu_percent" is the program's CPU time (the simulated
// device's thread left out) over the 10 s measured, "ticks_per_20s" the same in clock ticks (1/100 s)
// over 20 s, "states" the states the control window took meanwhile.
//
// BM_StateRoundTripPty: from a state request queued to its reply in the window's hands, the setup
// handshake done; "wire_ms" is the time the request's and the reply's bytes take at 115,200 baud.
#include "control_form.h"
#include "radio_form.h"
#include "serial_ftdi_driver.h"
#include "silent_prompt.h"
#include "terminal_device.h"
#include "workspace.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>

using namespace uoo7;

namespace {
constexpr std::int32_t kCode = 32032;

using bench::SilentPrompt;

// Runs the event loop for `ms` and returns how long it really ran.
double runEvents(int ms) {
    const auto start = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A quiet simulated device (no modem log, no key waiting, as SimDevice is made) that knows the
// object's code, on a pseudo-terminal.
struct TerminalDevice : bench::TerminalDevice {
    bool open() {
        device.setImage(bench::imageWithCode(kCode));
        return bench::TerminalDevice::open();
    }
};

constexpr int kSettleMs = 1000, kMeasureMs = 10000;

template <typename Window> void quietWindow(benchmark::State& state, TerminalDevice& t, Window& window) {
    window.show();
    runEvents(kSettleMs);
    double used = 0, ran = 1;
    int states = t.device.commandsSeen(0x0C);
    for (auto _ : state) {
        const double before = t.programCpuMs();
        ran = runEvents(kMeasureMs);
        used = t.programCpuMs() - before;
    }
    states = t.device.commandsSeen(0x0C) - states;
    window.hide();
    state.counters["cpu_percent"] = used / ran * 100;
    state.counters["ticks_per_20s"] = used / 10 * 20000 / ran;
    state.counters["states"] = states;
}

void BM_ControlWindowQuiet(benchmark::State& state) {
    TerminalDevice t;
    if (!t.open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    SerialFtdiDriver driver(t.pty.path());
    TForm4 window(SystemClock::instance(), driver);
    quietWindow(state, t, window);
}
BENCHMARK(BM_ControlWindowQuiet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RadioWindowQuiet(benchmark::State& state) {
    TerminalDevice t;
    QTemporaryDir dir;
    if (!t.open() || !dir.isValid()) {
        state.SkipWithError("no pseudo-terminal or folder");
        return;
    }
    Workspace ws;
    ws.databasePath = dir.filePath(kDatabaseFileName);
    ObjectRecord& r = ws.db.slot(0);
    r.setDeviceCode(kCode);
    r.setChangedAt(46000);
    r.bytes[fld::RadioSupport.offset] = 1;
    ws.currentSlot = 0;
    SilentPrompt prompt;
    SerialFtdiDriver driver(t.pty.path());
    TRadioForm window(ws, prompt, SystemClock::instance(), driver);
    quietWindow(state, t, window);
    if (t.device.commandsSeen(0x11) == 0)
        state.SkipWithError("the table was never read");
}
BENCHMARK(BM_RadioWindowQuiet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_StateRoundTripPty(benchmark::State& state) {
    TerminalDevice t;
    if (!t.open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // The channel's activity, as the window's drain gets it, here on the channel's own thread (made
    // before the channel, so that they outlive its thread).
    std::mutex m;
    std::condition_variable cv;
    bool news = false;
    SerialFtdiDriver driver(t.pty.path());
    FTDI_VardenCtrl channel(driver, SystemClock::instance());
    channel.setSetupMode(true);
    QObject::connect(
        &channel, &FTDI_VardenCtrl::activity, &channel,
        [&] {
            std::lock_guard<std::mutex> g(m);
            news = true;
            cv.notify_one();
        },
        Qt::DirectConnection);
    const auto stateArrived = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(m);
                if (!cv.wait_until(lk, until, [&] { return news; }))
                    return false;
                news = false;
            }
            channel.activityTaken();
            t_ftdi_data reply;
            QString text;
            for (int r = channel.Poll(reply, text); r != kPollNothing; r = channel.Poll(reply, text))
                if (r == 0x0C)
                    return true;
        }
    };
    channel.Start();
    channel.RequestState(); // the handshake first
    if (!stateArrived()) {
        state.SkipWithError("no state");
        return;
    }
    for (auto _ : state) {
        channel.RequestState();
        if (!stateArrived()) {
            state.SkipWithError("no state");
            return;
        }
    }
    channel.Stop();
    // The request's 3 bytes and the reply's 12, each 8 data bits with a start and a stop bit.
    state.counters["wire_ms"] = (3 + 12) * 10 / 115.2;
}
BENCHMARK(BM_StateRoundTripPty)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
} // namespace
