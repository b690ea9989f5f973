#pragma once
// The simulated device on a pseudo-terminal, served on a thread of its own, on the real clock: what a
// benchmark's program opens as its cable port.
#include "clock.h"
#include "pty_device.h"
#include "sim_device.h"

#include <atomic>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace uoo7::bench {

struct TerminalDevice {
    sim::SimDevice device{SystemClock::instance()};
    sim::PtyDevice pty{device};
    std::atomic<bool> stop{false};
    std::thread peer;

    // False when no pseudo-terminal can be had.
    bool open() {
        if (!pty.open())
            return false;
        peer = std::thread([this] { pty.run(stop); });
        return true;
    }
    // The CPU time of the whole program without the device's thread, in milliseconds.
    double programCpuMs() {
        clockid_t peerClock{};
        pthread_getcpuclockid(peer.native_handle(), &peerClock);
        return cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuMs(peerClock);
    }
    ~TerminalDevice() {
        stop = true;
        if (peer.joinable())
            peer.join();
    }

private:
    static double cpuMs(clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
};

} // namespace uoo7::bench
