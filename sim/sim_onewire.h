#pragma once
// A simulated 1-Wire reader: its reads follow a script of results (a key touched, nothing there, a
// failure), each taking its time on the clock; past the script every read finds nothing. A read can
// also block until the reader is told to stop, as a real read does while nobody touches a key.
#include "clock.h"
#include "onewire.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace uoo7::sim {

class SimOneWireReader final : public OneWireReader {
public:
    struct Step {
        int result = kOneWireNoKey;
        std::array<std::uint8_t, 8> rom{};
        std::uint32_t takesMs = 100;
        bool blocksUntilStopped = false;
    };

    explicit SimOneWireReader(Clock& clock) : clock_(clock) {}

    // A key with these six serial bytes (ROM bytes 1..6).
    static Step touch(std::array<std::uint8_t, 6> serial, std::uint32_t takesMs = 100);
    static Step nothing(std::uint32_t takesMs = 100) { return {kOneWireNoKey, {}, takesMs, false}; }
    static Step failure(int result = 7) { return {result, {}, 10, false}; }
    static Step blockUntilStopped() { return {kOneWireNoKey, {}, 0, true}; }

    void script(std::initializer_list<Step> steps);
    int ports = 1;      // Enum1WirePorts answers this
    int openResult = 0; // Open1WirePort answers this
    int reads() const { return reads_.load(); }
    int closes() const { return closes_.load(); }
    // A read is blocked waiting for the stop.
    bool blocking() const { return blocking_.load(); }

    int Enum1WirePorts() override { return ports; }
    int Open1WirePort(int) override;
    int Read1WireBlocking(int handle, std::uint8_t rom[8]) override;
    int StopAll1WireOperations() override;
    int Close1WirePort(int) override;

private:
    Clock& clock_;
    std::mutex lock_;
    std::condition_variable stopped_;
    std::deque<Step> steps_;
    bool stop_ = false;
    std::atomic<int> reads_{0}, closes_{0};
    std::atomic<bool> blocking_{false};
};

} // namespace uoo7::sim
