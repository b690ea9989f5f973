#pragma once
// Simulated FTDI cables, each attached to a simulated device, on the same clock as the exchange. A
// call can be made to fail, and a cable can be pulled out after a number of writes. Like the real
// driver it holds several open cables and refuses to open one that is open.
#include "ftdi_driver.h"
#include "sim_device.h"

#include <QString>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace uoo7::sim {

class SimFtdiDriver final : public FtdiDriver {
public:
    enum class Op { Count, List, Open, Baud, Data, Flow, Latency, Timeouts, Status, Read, Write, Close, N };

    explicit SimFtdiDriver(Clock& clock) : clock_(clock) {}
    // Its last users (workers that closed their cable) are done before it goes: taking the lock once
    // more orders their last acts before the table is freed.
    ~SimFtdiDriver() override { std::lock_guard<std::mutex> g(lock_); }

    void attach(const QString& serial, SimDevice* device) {
        std::lock_guard<std::mutex> g(lock_);
        cables_.push_back({serial, device, false});
    }
    void unplug(const QString& serial);

    std::optional<Op> failing;  // this call answers with an error
    int unplugAfterWrites = -1; // the open cable disappears after this many writes
    int calls(Op op) const { return calls_[std::size_t(op)]; }
    std::uint8_t lastLatency = 0;
    std::uint32_t lastBaud = 0;
    std::array<std::uint8_t, 3> lastDataCharacteristics{};
    bool isOpen() const {
        std::lock_guard<std::mutex> g(lock_);
        for (const Cable& c : cables_)
            if (c.open)
                return true;
        return false;
    }

    FtStatus countDevices(std::uint32_t* count) override;
    FtStatus listDevices(std::uint8_t* list, std::uint32_t* count) override;
    FtStatus openBySerial(const char* serial, FtHandle* handle) override;
    FtStatus setBaudRate(FtHandle h, std::uint32_t baud) override;
    FtStatus setDataCharacteristics(FtHandle h, std::uint8_t bits, std::uint8_t stopBits, std::uint8_t parity) override;
    FtStatus setFlowControl(FtHandle h, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) override;
    FtStatus setLatencyTimer(FtHandle h, std::uint8_t ms) override;
    FtStatus setTimeouts(FtHandle h, std::uint32_t readMs, std::uint32_t writeMs) override;
    FtStatus getStatus(FtHandle h, std::uint32_t* rxQueue, std::uint32_t* txQueue, std::uint32_t* events) override;
    FtStatus read(FtHandle h, void* buffer, std::uint32_t count, std::uint32_t* got) override;
    FtStatus write(FtHandle h, const void* bytes, std::uint32_t count, std::uint32_t* written) override;
    FtStatus close(FtHandle h) override;

private:
    struct Cable {
        QString serial;
        SimDevice* device;
        bool unplugged;
        bool open = false;
    };
    bool call(Op op); // counts the call; false when it is to fail
    SimDevice* deviceOf(FtHandle h);

    Clock& clock_;
    // Like the real driver, used by several threads (a worker, a live channel): the cable table is
    // guarded; each open cable's device is used by its one user.
    mutable std::mutex lock_;
    std::vector<Cable> cables_;
    int writes_ = 0;
    std::uint32_t readTimeout_ = 0;
    std::array<std::atomic<int>, std::size_t(Op::N)> calls_{};
};

} // namespace uoo7::sim
