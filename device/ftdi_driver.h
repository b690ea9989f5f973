#pragma once
// The FTDI cable driver's operations, as the programming link and the live channel use them. Every
// operation returns a status word: 0 is success, anything else a failure that callers do not tell
// apart. Backends: the USB-serial ports of the workstation (SerialFtdiDriver) and simulated cables.
#include <QString>

#include <cstdint>

namespace uoo7 {

using FtStatus = std::uint32_t;
inline constexpr FtStatus kFtOk = 0;
inline constexpr FtStatus kFtIoError = 4;
inline constexpr FtStatus kFtDeviceNotFound = 2;
inline constexpr FtStatus kFtInvalidHandle = 1;
inline constexpr FtStatus kFtNotSupported = 17;

using FtHandle = std::uintptr_t; // 0: no device

// The device list: 10 entries of 100 bytes; an entry holds its cable's serial number as
// zero-terminated text in bytes 16..31.
inline constexpr int kFtListEntries = 10;
inline constexpr int kFtListEntrySize = 100;
inline constexpr int kFtSerialOffset = 16;
inline constexpr int kFtSerialSize = 16;

// Ends a driver's wait for input early, from any thread: a command was queued, or the channel stops.
// An event descriptor, so that a wait on the line's descriptor waits on it as well.
class LineWake {
public:
    LineWake();
    ~LineWake();
    LineWake(const LineWake&) = delete;
    LineWake& operator=(const LineWake&) = delete;
    void raise();
    // The waiting thread takes the wake before it looks for work, so that one raised later ends its
    // next wait at once.
    void take();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

class FtdiDriver {
public:
    virtual ~FtdiDriver() = default;
    virtual FtStatus countDevices(std::uint32_t* count) = 0;
    virtual FtStatus listDevices(std::uint8_t* list, std::uint32_t* count) = 0; // room for 10 entries
    virtual FtStatus openBySerial(const char* serial, FtHandle* handle) = 0;
    virtual FtStatus setBaudRate(FtHandle h, std::uint32_t baud) = 0;
    virtual FtStatus setDataCharacteristics(FtHandle h, std::uint8_t bits, std::uint8_t stopBits, std::uint8_t parity) = 0;
    virtual FtStatus setFlowControl(FtHandle h, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) = 0;
    virtual FtStatus setLatencyTimer(FtHandle h, std::uint8_t ms) = 0;
    virtual FtStatus setTimeouts(FtHandle h, std::uint32_t readMs, std::uint32_t writeMs) = 0;
    virtual FtStatus getStatus(FtHandle h, std::uint32_t* rxQueue, std::uint32_t* txQueue, std::uint32_t* events) = 0;
    virtual FtStatus read(FtHandle h, void* buffer, std::uint32_t count, std::uint32_t* got) = 0;
    virtual FtStatus write(FtHandle h, const void* bytes, std::uint32_t count, std::uint32_t* written) = 0;
    virtual FtStatus close(FtHandle h) = 0;
    // Waits until the line has bytes to read or has failed, `wake` is raised, or `ms` pass. A driver
    // that cannot wait on its line answers kFtNotSupported at once; the caller then paces itself.
    virtual FtStatus waitForInput(FtHandle, std::uint32_t /*ms*/, const LineWake&) { return kFtNotSupported; }
};

enum OpenResult { kOpened = 0, kOpenDriverFailure = 1, kOpenNoCable = 2 };

enum class LineSetup { LatencyTimer, Timeouts };

// Opens the cable whose serial number is `serial` (the first listed cable when empty) and sets the line
// up: 115200 baud, 8 data bits, one stop bit, no parity, no flow control, then the latency timer (100
// ms) for the programming link or the timeouts (read 50 ms, write 20 ms) for the live channel. Every
// setting is issued even after a failed one; any failure closes the device again.
int OpenFtdiCable(FtdiDriver& driver, const QString& serial, std::uint8_t* list, FtHandle* handle, LineSetup setup);

// The serial number text of list entry `i`.
QString ftdiListSerial(const std::uint8_t* list, int i);

} // namespace uoo7
