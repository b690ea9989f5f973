#pragma once
// A simulated device behind a pseudo-terminal: a program that opens the terminal's path as a serial
// port talks to it as to a device on a cable.
#include "sim_device.h"

#include <QString>

#include <atomic>

namespace uoo7::sim {

class PtyDevice {
public:
    explicit PtyDevice(SimDevice& device);
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Opens the pseudo-terminal; false (with errno set) on failure.
    bool open();
    // The path a client opens, e.g. /dev/pts/3.
    const QString& path() const { return path_; }
    // Moves bytes between the terminal and the device until `stop` is set. An answer that follows another
    // without the host having written in between goes out `gapMs` later, so the two arrive apart.
    void run(const std::atomic<bool>& stop, int gapMs = 15);

private:
    SimDevice& device_;
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

} // namespace uoo7::sim
