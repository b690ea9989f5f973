#pragma once
// The live command channel to a running object device: a worker thread that owns the FTDI cable while
// the control window or the radio devices window is open, puts the device into its setup mode with a
// text handshake, and exchanges short command and reply packets with it, one command in flight at a
// time. The windows queue commands through the builders and take decoded replies, each with its log
// line, through Poll.
//
// While the device is quiet the channel costs nothing: its thread waits on the line, and is woken by
// bytes, a queued command, a resend falling due or a stop. The window is told by `activity` when there
// is something to take, so its drain need not run in between.
//
// Command packet: 0x51, code, payload, BlockChecksum. Reply packet: 0xAE, code, body, BlockChecksum.
#include "clock.h"
#include "ftdi_driver.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace uoo7 {

// One command, reply or log record of the channel; copied by value, zero-filled when empty.
struct t_ftdi_data {
    std::uint8_t cmd = 0;
    std::uint8_t data[4096] = {};
    std::int32_t len = 0;
    std::uint8_t retries = 0;
    std::uint32_t timeout = 0;
};

inline constexpr std::uint8_t kCmdHeader = 0x51;
inline constexpr std::uint8_t kReplyHeader = 0xAE;
inline constexpr std::uint8_t kTxRecord = 0xFA;
inline constexpr std::uint8_t kRxRecord = 0xFB;
inline constexpr int kPollNothing = 0xFE;
inline constexpr int kPollFault = 0xFF;
inline constexpr std::int32_t kLinkTimeout = 54;
inline const char kSetupHandshake[] = "NJFOI_JQCXD_O3"; // sent with its zero: 15 bytes

// The total length of a reply packet as its code (byte 1) calls for it, from the bytes seen so far.
int replyPacketLength(const std::uint8_t* bytes, int count);
// The device's error text for an error code (0xFF reply).
QString deviceErrorText(std::uint8_t code);
// The name of a radio device type (a radio table entry's byte 4); a type the device may know but this
// program has no name for shows as "Тип N".
QString radioTypeName(int type);
// A zone's resistance as the control window writes it: ">60 КОм" from 60000 up, else the value in ohms.
QString zoneValueText(std::uint16_t value);

class FTDI_VardenCtrl : public QThread {
    Q_OBJECT
public:
    // Own: the channel runs on its own thread, as in the program. Stepped: no thread; whoever owns the
    // channel calls step() (tests on a virtual clock).
    enum class Threading { Own, Stepped };

    FTDI_VardenCtrl(FtdiDriver& driver, Clock& clock, Threading threading = Threading::Own);
    ~FTDI_VardenCtrl() override;

    void SetCableSerial(const QString& serial);
    void Start();
    void Stop();
    bool IsRunning() const { return running_.load(); }
    void Reset();
    void RequireHandshake();
    int PendingCount() const;
    bool IsPairing() const { return pairing_.load(); }
    std::uint8_t GetOutputMask() const { return outputMask_.load(); }
    void setSetupMode(bool on) { setupMode_.store(on); }
    bool setupMode() const { return setupMode_.load(); }
    // The cable is open (the channel holds it).
    bool holdsCable() const { return holding_.load(); }
    std::int32_t linkState() const { return linkState_.load(); }
    // Nothing to take and nothing awaited: no reply or record queued, no fault to report, no command
    // queued or in flight. A window's drain may rest until `activity`.
    bool IsQuiet() const;
    // The window has answered `activity`: the next news emits it again.
    void activityTaken() { activityPending_.store(false); }

    // Builders: the device code is the current record's, as stored (4 bytes, low byte first).
    void RequestDeviceCode();
    void RequestState();
    void SetOutput(int bit, bool on);
    void SelectSim(int n) { SetOutput(7, n != 0); }
    void WriteRadioTable(std::uint32_t deviceCode, const std::uint8_t* table, int n);
    void ReadRadioTable(std::uint32_t deviceCode);
    void StartPairing(std::uint32_t deviceCode, int slot, int type, int partition);
    void CancelPairing(std::uint32_t deviceCode);

    // Takes one reply or record: its code, kPollNothing, or kPollFault (connection fault, device error,
    // bad table). The element and the text are written except for kPollNothing and a connection fault
    // (the text only then).
    int Poll(t_ftdi_data& reply, QString& text);

    // One turn of the thread body: open the cable, or one pass of the exchange, or close it once
    // stopped.
    void step();

    // The packet a command element becomes.
    static int buildPacket(const t_ftdi_data& e, std::uint8_t* out);

    // The longest an idle pass waits while nothing is awaited. Bytes, a hang-up, a queued command and a
    // stop all end the wait at once; this bounds it should the system miss one.
    static constexpr std::uint32_t kIdleWaitMs = 1000;

signals:
    // There is something for the window: a reply or record queued, a fault, a command queued, a reset.
    // Emitted from the channel's thread or the caller's, once until activityTaken().
    void activity();

protected:
    void run() override;

private:
    void enqueue(t_ftdi_data e);
    void queueReply(const t_ftdi_data& e);
    void pass();
    bool handshake();
    // Receives one packet; the driver status, the byte count in `count`.
    FtStatus receive(std::uint8_t* buffer, int capacity, int* count);
    bool parse(const std::uint8_t* bytes, int count, t_ftdi_data& out);
    void writeRecord(std::uint8_t code, const std::uint8_t* bytes, int count);
    void closeCable();
    void lineFailed(FtStatus status);
    void setLinkState(std::int32_t state);
    void notifyActivity();
    // An idle pass: waits for the line, a command, the awaited reply's time running out, or a stop.
    void idle();

    FtdiDriver& driver_;
    Clock& clock_;
    const Threading threading_;

    std::uint8_t deviceList_[kFtListEntries * kFtListEntrySize]{};
    FtHandle handle_ = 0;
    std::atomic<bool> running_{false};
    t_ftdi_data current_;
    t_ftdi_data immediate_;
    std::atomic<bool> setupMode_{false};
    std::atomic<std::int32_t> ready_{0};
    std::uint8_t handshakeReply_[4096]{};
    std::atomic<bool> pairing_{false};
    std::deque<t_ftdi_data> outQueue_;
    std::deque<t_ftdi_data> replyQueue_;
    std::atomic<std::int32_t> linkState_{0};
    mutable std::mutex lock_;
    std::atomic<std::uint32_t> sentAt_{0};
    std::uint64_t generation_ = 0; // counts resets, under the lock
    QString serial_;
    std::atomic<std::uint8_t> outputMask_{0};
    std::atomic<bool> holding_{false};

    // While stopped the thread sleeps here until Start or destruction.
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::atomic<bool> quit_{false};
    LineWake lineWake_;
    std::atomic<bool> activityPending_{false};
    std::uint8_t rx_[4096]{};
};

} // namespace uoo7
