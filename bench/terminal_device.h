#pragma once
// The simulated device on a pseudo-terminal, served on a thread of its own, on the real clock: what a
// benchmark's program opens as its cable port.
#include "clock.h"
#include "image.h"
#include "pty_device.h"
#include "sim_device.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace uoo7::bench {

// The image of an object whose device code is `code` (bytes 18..21, low byte first), otherwise zero:
// what the simulated device answers the live channel's table commands for.
inline QByteArray imageWithCode(std::uint32_t code) {
    QByteArray image(kImageExtendedSize, 0);
    for (int i = 0; i < 4; ++i)
        image[18 + i] = char(code >> (8 * i));
    return image;
}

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
