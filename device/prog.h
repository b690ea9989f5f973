#pragma once
// The two exchanges with an object device in its programming mode (programming jumper fitted):
// FTDI_Controller writes a configuration image into it, FTDI_ReadCtrl reads it back. Both talk a
// text-and-frame handshake over the FTDI cable and end in one result code. Every wait goes through the
// clock, so a simulated device on a virtual clock runs them in no real time.
#include "clock.h"
#include "ftdi_driver.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace uoo7 {

enum RunResult { kRunDone = 0, kRunDriverFailure = 1, kRunStopped = 2, kRunDeviceError = 3 };

// Frames on the wire: ":" (0x3A), N, N data bytes, BlockChecksum of everything before it.
inline constexpr std::uint8_t kFrameStart = 0x3A;
inline constexpr int kFrameMaxData = 32;        // frames the utility sends
inline constexpr int kFrameMaxDataFromDevice = 35; // frames the device may send

class FTDI_Controller {
public:
    static constexpr int kBufferSize = 4096;
    static constexpr int kReplySize = 100;

    FTDI_Controller(FtdiDriver& driver, Clock& clock);
    virtual ~FTDI_Controller();
    FTDI_Controller(const FTDI_Controller&) = delete;
    FTDI_Controller& operator=(const FTDI_Controller&) = delete;

    void SetCableSerial(const QString& serial) { cableSerial_ = serial; }
    // Opens and sets up the cable; `data` (programming: the image) is kept when 0 < length < 4096.
    int OpenCable(const std::uint8_t* data = nullptr, int length = 0);
    // Runs the exchange; 1 when no device is open.
    int Start();
    // Asks the running exchange to stop at its next step; safe from any thread. A stop that comes
    // before Start (the operator was quicker than the worker thread) holds too.
    void Stop() {
        stopRequested_.store(true);
        running_.store(false);
    }
    // Closes the cable now rather than at destruction, on the thread that used it.
    void CloseCable();

    // After a read: the received bytes, and the firmware version ("Н/Д" when unknown).
    const std::uint8_t* data() const { return data_; }
    int dataLength() const { return dataLength_; }
    const QString& version() const { return version_; }
    bool isOpen() const { return handle_ != 0; }

protected:
    virtual int Run();

    // Reads what waits (1..99 bytes) into the reply area; false on a driver failure.
    bool readReply();
    bool replyIs(const char* word) const;
    // Writes bytes; with `whole`, a short write counts as a failure. False on failure.
    bool send(const void* bytes, int count, bool whole);
    // Sends `word` and reads the answer after `waitMs` until the device says "READY": kRunDone then,
    // otherwise the result to return ("ERROR": 3, stopped: 2, driver failure: 1).
    int untilReady(const char* word, int length, std::uint32_t waitMs);
    int enterProgrammingMode() { return untilReady(kProgV7, sizeof kProgV7, 200); }
    static constexpr char kProgV7[] = "PROG_V7"; // sent with its terminating zero: 8 bytes
    bool running() const { return running_.load(); }

    FtdiDriver& driver_;
    Clock& clock_;
    std::uint8_t deviceList_[kFtListEntries * kFtListEntrySize]{};
    FtHandle handle_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::uint8_t transmit_[kBufferSize]{};
    std::uint8_t reply_[kBufferSize]{};
    std::uint8_t data_[kBufferSize]{};
    int dataLength_ = 0;
    std::uint32_t replyCount_ = 0;
    QString version_;
    QString cableSerial_;

private:
    int program();
};

class FTDI_ReadCtrl final : public FTDI_Controller {
public:
    using FTDI_Controller::FTDI_Controller;

protected:
    int Run() override;
};

// What the operator is told about an open or run result; empty where nothing is said.
QString openFailureText(int openResult);
QString runFailureText(int runResult, bool programming);
// Tests the bytes a read delivered and turns them into the extended layout: an empty text on success,
// otherwise the reason for the operator (CRC over all bytes not 0; a length of neither layout).
QString acceptReadImage(const std::uint8_t* data, int length, std::uint8_t* image682, int* layout);

// A record whose version is neither of the two layouts gives no image.
QString unknownLayoutText();

} // namespace uoo7
