/*
 * The real clock: a steady millisecond tick truncated to 32 bits, sleeps through QThread, and
 * local wall time, one shared instance.
 */
#include "clock.h"

#include <QThread>
#include <chrono>

namespace uoo7 {

std::uint32_t SystemClock::tick() {
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::sleep(std::uint32_t ms) { QThread::msleep(ms); }

QDateTime SystemClock::now() { return QDateTime::currentDateTime(); }

SystemClock& SystemClock::instance() {
    static SystemClock c;
    return c;
}

} // namespace uoo7
