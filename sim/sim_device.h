#pragma once
// A simulated УОО V7 in its programming mode: it answers "PROG_V7" with "READY", takes an image frame by
// frame after "WRITE", gives its version after "DEVICE" and its stored image after "READ". After the
// setup handshake "NJFOI_JQCXD_O3" it also answers the live command packets (0x51 ...) as a running
// device does: state, outputs, device code, its radio table and the pairing of radio devices, on behalf
// of the device code of the image last programmed into it. It keeps a transcript of every byte each way
// and counters tests read, and it can misbehave on request.
//
// Its answers go into an output queue and become readable one at a time: the next answer shows only
// after the host has taken the previous one, as a device that paces its replies would behave.
#include "clock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace uoo7::sim {

enum class Phase {
    EnterProgramming, // "PROG_V7"
    Write,            // "WRITE"
    Transfer,         // image frames coming in
    Version,          // "DEVICE"
    Read,             // "READ"
    ReadTransfer,     // image frames going out
};

struct Faults {
    std::set<Phase> silent;       // no answer at all in these phases
    std::set<Phase> error;        // "ERROR" instead of the answer
    bool readyNext = false;       // answer "WRITE" with "READYNEXT" and take the first frame unasked
    int badChecksumFrame = -1;    // reading: this frame (0-based) goes out with a wrong checksum
    int serveBytes = -1;          // reading: serve this many bytes instead of the stored image
    int mergedNextAfterFrame = -1; // programming: after this frame, "NEXT" twice in one reply, then one alone
    enum class VersionFrame { Good, TooShort, TooLong, BadChecksum } version = VersionFrame::Good;

    // The live mode.
    int handshakeErrors = 0;          // answer this many handshakes with "ERROR"
    int handshakeSilences = 0;        // ... then leave this many unanswered
    std::set<int> silentCommands;     // command codes never answered
    std::set<int> badChecksumCommands; // replies to these go out with a wrong checksum
    std::set<int> badHeaderCommands;  // ... with a wrong first byte
    std::set<int> splitCommands;      // the next reply to these comes in two pieces, the second 60 ms late
    std::set<int> lateCommands;       // replies to these come whole, 30 ms after the command
    std::set<int> doubledCommands;    // ... with a second reply (a device code) in the same piece
    bool badTableCrc = false;         // the radio table goes out with a wrong CRC
    int pairingDelayMs = 3000;        // a pairing completes this long after its request
    QByteArray pairingReplyBody;      // when set, a pairing's reply carries these bytes (cell, code, type,
                                      // partition) instead, and the device's table stays as it was
    std::uint32_t codeEveryMs = 0;    // a device code waits to be read this often (0: never)
};

class SimDevice {
public:
    explicit SimDevice(Clock& clock);

    // The host side.
    void receive(const std::uint8_t* bytes, std::size_t count);
    std::size_t available();
    std::size_t take(std::uint8_t* buffer, std::size_t count);

    Faults faults;

    // The image a successful programming left (and that a read serves).
    const QByteArray& image() const { return image_; }
    void setImage(const QByteArray& image) { image_ = image; }
    void setVersion(int major, int minor, int build);

    struct Event {
        bool fromHost;
        QByteArray bytes;
    };
    const std::vector<Event>& transcript() const { return transcript_; }
    QByteArray hostBytes() const;   // everything the host wrote, in order
    std::vector<QByteArray> hostWrites() const;

    // The live mode's state.
    std::uint32_t deviceCode() const;   // from the image last programmed (0 before)
    QByteArray radioTable() const { return radioTable_; }
    void setRadioTable(const QByteArray& t) { radioTable_ = t; }
    std::uint8_t outputs() const { return outputs_; }
    void setOutputs(std::uint8_t v) { outputs_ = v; }
    // The code the next paired radio device gets; an existing one makes the pairing fail as a duplicate.
    std::uint32_t nextRadioCode = 0x00A1B2C1;
    // The device sends a modem log line now and then while this is on (0xD2), and reports that a code
    // waits (status bit 7) and gives it (0x03).
    bool modemLog = false;
    std::uint32_t waitingCode = 0;
    // Sends a device code by itself (0x13), as when a key is touched to the reader.
    void sendDeviceCode(std::uint32_t code);
    int commandsSeen(int code) const;
    int handshakes = 0;

    int programmings = 0;       // images taken whole
    int framesReceived = 0;
    int progCommands = 0;       // "PROG_V7" seen

private:
    void answer(const QByteArray& bytes, std::uint32_t afterMs = 0);
    void handleWord(const QByteArray& word);
    void handleFrame(const QByteArray& frame);
    void sendNextReadFrame();
    bool faulty(Phase p);
    void handleCommand(const QByteArray& packet);
    void reply(int forCommand, std::uint8_t code, const QByteArray& body);
    void duePairing();
    void modemLine(bool fromModem, const QByteArray& text);

    Clock& clock_;
    QByteArray input_;
    struct Pending {
        QByteArray bytes;
        std::uint32_t due; // not readable before this tick
    };
    std::deque<Pending> pending_;
    QByteArray out_; // the answer the host can read now
    enum class State { Idle, Ready, Receiving, Serving } state_ = State::Idle;
    QByteArray received_;
    QByteArray serving_;
    int servedOffset_ = 0;
    int servedFrames_ = 0;
    QByteArray image_;
    std::uint8_t version_[3] = {20, 25, 1};
    std::vector<Event> transcript_;

    bool live_ = false;
    QByteArray radioTable_ = QByteArray(96, 0);
    std::uint8_t outputs_ = 0;
    std::map<int, int> commands_;
    struct Pairing {
        bool active = false;
        int slot = 0, type = 0, partition = 0;
        std::uint32_t due = 0;
    } pairing_;
    std::uint32_t nextModemLine_ = 0;
    std::uint32_t nextCode_ = 0;
};

} // namespace uoo7::sim
