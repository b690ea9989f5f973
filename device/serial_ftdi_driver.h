#pragma once
// The cable driver on the workstation's serial ports: every USB serial port made by FTDI (USB vendor id
// 0x0403) is a cable, known by its USB serial number. Alternatively one fixed port (for example the
// pseudo-terminal of a simulated device) stands for the only cable.
//
// Reads never wait for more than the driver already holds, unless timeouts were set (the live channel),
// and then at most the read timeout. Several cables may be open at once (each used by one thread), but
// a cable that is open is not opened a second time.
#include "ftdi_driver.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QSerialPort;

namespace uoo7 {

struct SerialCable {
    QString serial; // USB serial number
    QString port;   // the port's system location, e.g. /dev/ttyUSB0
};

class SerialFtdiDriver final : public FtdiDriver {
public:
    static constexpr std::uint16_t kFtdiVendorId = 0x0403;

    SerialFtdiDriver();
    // One cable only: the port at `portPath`, listed under the serial number "PORT".
    explicit SerialFtdiDriver(QString portPath);
    ~SerialFtdiDriver() override;

    // The cables attached now.
    std::vector<SerialCable> cables() const;
    // Why the last open failed: the port and the system's reason.
    QString openError() const {
        std::lock_guard<std::mutex> g(lock_);
        return openError_;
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
    FtStatus waitForInput(FtHandle h, std::uint32_t ms, const LineWake& wake) override;

private:
    struct Open {
        std::unique_ptr<QSerialPort> port;
        QString location;
        std::uint32_t readTimeout = 0;
        std::uint32_t writeTimeout = 1000;
    };
    // The open cable of a handle; null when the handle is not open.
    Open* openOf(FtHandle h);
    QSerialPort* portOf(FtHandle h);
    // The line has been hung up, its device node is gone, or the system refused an operation.
    static bool lineLost(const Open& o);

    QString fixedPort_;
    mutable std::mutex lock_; // the cable list and the table of open cables
    std::vector<SerialCable> listed_;
    std::map<FtHandle, std::unique_ptr<Open>> open_;
    FtHandle nextHandle_ = 1;
    QString openError_;
};

} // namespace uoo7
