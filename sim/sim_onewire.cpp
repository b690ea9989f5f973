/*
 * Serves reads from a scripted queue: script() replaces the queue, and each read takes its next
 * step, or a default Step (no key, 100 ms) once it is empty. A blocking step waits on stopped_
 * until StopAll1WireOperations sets stop_. Open1WirePort clears stop_, so a blocking step after a
 * reopen waits again.
 */
#include "sim_onewire.h"

#include <algorithm>

namespace uoo7::sim {

SimOneWireReader::Step SimOneWireReader::touch(std::array<std::uint8_t, 6> serial, std::uint32_t takesMs) {
    Step s{kOneWireKeyRead, {}, takesMs, false};
    s.rom[0] = 0x01;
    std::copy(serial.begin(), serial.end(), s.rom.begin() + 1);
    // The first byte 0x01 and the last byte 0x5A are fixed, not derived from the serial.
    s.rom[7] = 0x5A;
    return s;
}

void SimOneWireReader::script(std::initializer_list<Step> steps) {
    std::lock_guard<std::mutex> g(lock_);
    steps_.assign(steps.begin(), steps.end());
}

int SimOneWireReader::Open1WirePort(int) {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = false;
    return openResult;
}

int SimOneWireReader::Read1WireBlocking(int, std::uint8_t rom[8]) {
    ++reads_;
    Step s;
    {
        std::unique_lock<std::mutex> lk(lock_);
        if (!steps_.empty()) {
            s = steps_.front();
            steps_.pop_front();
        }
        if (s.blocksUntilStopped) {
            blocking_ = true;
            // If stop_ is already set the wait ends at once; stop_ stays set until the next open,
            // so every blocking step before then returns at once.
            stopped_.wait(lk, [this] { return stop_; });
            blocking_ = false;
            return kOneWireNoKey;
        }
    }
    // The sleep runs outside the lock, so script() and the stop are not held up while the clock
    // runs.
    clock_.sleep(s.takesMs);
    // rom is written only for a key read; other results leave the caller's buffer as it was.
    if (s.result == kOneWireKeyRead)
        std::copy(s.rom.begin(), s.rom.end(), rom);
    return s.result;
}

int SimOneWireReader::StopAll1WireOperations() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    stopped_.notify_all();
    return 0;
}

int SimOneWireReader::Close1WirePort(int) {
    ++closes_;
    return 0;
}

} // namespace uoo7::sim
