#include "pty_device.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace uoo7::sim {

PtyDevice::PtyDevice(SimDevice& device) : device_(device) {}

PtyDevice::~PtyDevice() {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

bool PtyDevice::open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return false;
    const char* name = ::ptsname(master_);
    if (!name)
        return false;
    path_ = QString::fromLocal8Bit(name);
    // Keep the terminal open ourselves, so a client closing it does not hang up our side, and make it
    // raw: no echo, no line editing, every byte as it is.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0)
        return false;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyDevice::run(const std::atomic<bool>& stop, int gapMs) {
    using Clock = std::chrono::steady_clock;
    auto nextSend = Clock::now();
    std::uint8_t buf[4096];
    while (!stop.load()) {
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 2);
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                device_.receive(buf, std::size_t(n));
                nextSend = Clock::now(); // an answer to what the host just wrote goes at once
            }
        }
        if (Clock::now() >= nextSend && device_.available() > 0) {
            const std::size_t n = device_.take(buf, sizeof buf);
            std::size_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(master_, buf + done, n - done);
                if (w <= 0)
                    break;
                done += std::size_t(w);
            }
            nextSend = Clock::now() + std::chrono::milliseconds(gapMs);
        }
    }
}

} // namespace uoo7::sim
