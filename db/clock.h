#pragma once
// Time as the program sees it: a 32-bit millisecond tick for timeouts, sleeps, and the local date and
// time that is stamped into records and images. Tests use VirtualClock, where a sleep takes no time.
#include <QDateTime>
#include <atomic>
#include <cstdint>
#include <functional>

namespace uoo7 {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t tick() = 0;
    virtual void sleep(std::uint32_t ms) = 0;
    virtual QDateTime now() = 0;
};

// The real clock: steady tick, real sleeps, the workstation's local time.
class SystemClock final : public Clock {
public:
    std::uint32_t tick() override;
    void sleep(std::uint32_t ms) override;
    QDateTime now() override;
    static SystemClock& instance();
};

// Virtual time: sleep advances the tick at once; now() is a fixed start plus the time slept.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(10, 30, 0)))
        : start_(std::move(start)) {}
    std::uint32_t tick() override { return std::uint32_t(elapsed_.load()); }
    void sleep(std::uint32_t ms) override {
        elapsed_ += ms;
        if (afterSleep)
            afterSleep(elapsed_.load());
    }
    QDateTime now() override { return start_.addMSecs(qint64(elapsed_.load())); }
    void advance(std::uint64_t ms) { elapsed_ += ms; }
    void setNow(const QDateTime& t) {
        start_ = t;
        elapsed_ = 0;
    }

    // Runs after every sleep with the virtual milliseconds elapsed: where a test acts "later", for
    // example pressing stop while an exchange runs on the same thread.
    std::function<void(std::uint64_t)> afterSleep;

private:
    QDateTime start_;
    std::atomic<std::uint64_t> elapsed_{0};
};

} // namespace uoo7
