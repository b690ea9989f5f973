/*
 * Plays a device on the host's cable. receive() logs and buffers host bytes and cuts them into
 * live command packets (only after a live handshake), 0x3A-framed blocks and plain words, which go
 * to handleCommand, handleFrame and handleWord. Answers are queued with a due tick by answer() and
 * reply(); available() and take() move them, due ones only, onto out_ one queued answer at a time,
 * after duePairing() has added any reports the device makes on its own. The faults members choose
 * silences, errors and malformed replies per phase or command, and the transcript keeps both
 * directions for hostBytes and hostWrites.
 */
#include "sim_device.h"

#include "image.h"

#include <algorithm>
#include <cstring>

namespace uoo7::sim {
namespace {
// A block is 0x3A, a length byte, the data, then BlockChecksum over everything before it; a 3-byte
// version gives a 6-byte frame. badChecksum adds one to the checksum.
QByteArray frameOf(const QByteArray& data, bool badChecksum = false) {
    QByteArray f;
    f.append(char(0x3A));
    f.append(char(data.size()));
    f.append(data);
    std::uint8_t cs = BlockChecksum(reinterpret_cast<const std::uint8_t*>(f.constData()), int(f.size()));
    if (badChecksum)
        cs = std::uint8_t(cs + 1);
    f.append(char(cs));
    return f;
}

const QByteArray kHandshake("NJFOI_JQCXD_O3\0", 15);
// The explicit lengths make the trailing zero byte part of the word it belongs to; receive tries
// the words in this order.
const QByteArray kWords[] = {QByteArray("PROG_V7\0", 8), "WRITE", "DEVICE", "READ", "NEXT", "OK", "ERROR", kHandshake};

// The payload length of a live command, from the bytes seen so far; -1 while it cannot be told yet.
int commandPayload(const QByteArray& in) {
    // A packet is 0x51, the command, the payload and a checksum, so it is payload + 3 bytes long.
    // For 0x10 the length byte at index 6 follows a 4-byte code: a byte of 98 there gives 4 + 1 +
    // 98 = 103 payload bytes and a 106-byte packet.
    if (in.size() < 2)
        return -1;
    switch (std::uint8_t(in.at(1))) {
    case 0x0D:
    case 0xD1:
        return 1;
    case 0x10:
        return in.size() < 7 ? -1 : 4 + 1 + std::uint8_t(in.at(6));
    case 0x11:
        return 4;
    case 0x12:
        return 8;
    default:
        return 0;
    }
}

// Little-endian: the bytes 01 02 03 04 read as 0x04030201.
std::uint32_t le32(const char* p) {
    return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8 |
           std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}
QByteArray le32Bytes(std::uint32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}
} // namespace

SimDevice::SimDevice(Clock& clock) : clock_(clock) {}

void SimDevice::setVersion(int major, int minor, int build) {
    version_[0] = std::uint8_t(major);
    version_[1] = std::uint8_t(minor);
    version_[2] = std::uint8_t(build);
}

// A silent phase wins over an error one; an error phase also queues ERROR.
bool SimDevice::faulty(Phase p) {
    if (faults.silent.count(p))
        return true;
    if (faults.error.count(p)) {
        answer("ERROR");
        return true;
    }
    return false;
}

// The due tick lets an answer wait; reply() uses this for late and split packets.
void SimDevice::answer(const QByteArray& bytes, std::uint32_t afterMs) {
    pending_.push_back({bytes, clock_.tick() + afterMs});
}

std::size_t SimDevice::available() {
    duePairing();
    // The signed difference keeps the comparison right when the tick wraps. out_ is refilled only
    // when empty, so queued answers leave in order and never run together within one take.
    if (out_.isEmpty() && !pending_.empty() && std::int32_t(clock_.tick() - pending_.front().due) >= 0) {
        out_ = pending_.front().bytes;
        pending_.pop_front();
    }
    return std::size_t(out_.size());
}

std::size_t SimDevice::take(std::uint8_t* buffer, std::size_t count) {
    available();
    const std::size_t n = std::min(count, std::size_t(out_.size()));
    if (n == 0)
        return 0;
    std::memcpy(buffer, out_.constData(), n);
    // Only the bytes handed out are logged, so an answer taken in parts shows as several events.
    transcript_.push_back({false, out_.left(qsizetype(n))});
    out_.remove(0, qsizetype(n));
    return n;
}

QByteArray SimDevice::hostBytes() const {
    QByteArray all;
    for (const Event& e : transcript_)
        if (e.fromHost)
            all += e.bytes;
    return all;
}

std::vector<QByteArray> SimDevice::hostWrites() const {
    std::vector<QByteArray> w;
    for (const Event& e : transcript_)
        if (e.fromHost)
            w.push_back(e.bytes);
    return w;
}

void SimDevice::receive(const std::uint8_t* bytes, std::size_t count) {
    const QByteArray in(reinterpret_cast<const char*>(bytes), qsizetype(count));
    // The whole write is logged before parsing, so the transcript holds it even when it is only
    // partly handled.
    transcript_.push_back({true, in});
    input_ += in;
    while (!input_.isEmpty()) {
        // Before a live handshake, or after PROG_V7, a 0x51 byte is not a packet start and ends up
        // matched as a word or dropped as noise.
        if (live_ && input_.at(0) == char(0x51)) {
            const int payload = commandPayload(input_);
            if (payload < 0 || input_.size() < payload + 3)
                return; // the rest of the packet is still on its way
            handleCommand(input_.left(payload + 3));
            input_.remove(0, payload + 3);
            continue;
        }
        if (input_.at(0) == char(0x3A)) {
            if (input_.size() < 2 || input_.size() < 3 + std::uint8_t(input_.at(1)))
                return; // the rest of the frame is still on its way
            const int len = 3 + std::uint8_t(input_.at(1));
            handleFrame(input_.left(len));
            input_.remove(0, len);
            continue;
        }
        // partial means what is buffered is the start of some word, so the rest may still arrive;
        // anything else loses its first byte and parsing retries.
        bool partial = false;
        bool matched = false;
        for (const QByteArray& w : kWords) {
            if (input_.startsWith(w)) {
                input_.remove(0, w.size());
                handleWord(w);
                matched = true;
                break;
            }
            if (w.startsWith(input_))
                partial = true;
        }
        if (matched)
            continue;
        if (partial)
            return;
        input_.remove(0, 1); // noise
    }
}

void SimDevice::handleWord(const QByteArray& word) {
    if (word == kHandshake) {
        ++handshakes;
        // Error faults are used up before silence faults, one per handshake; only a handshake left
        // unfaulted turns live mode on.
        if (faults.handshakeErrors > 0) {
            --faults.handshakeErrors;
            answer("ERROR");
        } else if (faults.handshakeSilences > 0) {
            --faults.handshakeSilences;
        } else {
            live_ = true;
            answer("READY");
        }
    } else if (word.startsWith("PROG_V7")) {
        ++progCommands;
        live_ = false; // programming mode: no more live reports until the next live handshake
        if (!faulty(Phase::EnterProgramming)) {
            answer("READY");
            state_ = State::Ready;
        }
    } else if (word == "WRITE") {
        // WRITE, DEVICE and READ are ignored until a PROG_V7 has left the state other than Idle.
        if (state_ == State::Idle || faulty(Phase::Write))
            return;
        received_.clear();
        state_ = State::Receiving;
        // READYNEXT goes as one answer; READY and NEXT as two queued answers, which PtyDevice
        // sends apart.
        if (faults.readyNext) {
            answer("READYNEXT");
        } else {
            answer("READY");
            answer("NEXT");
        }
    } else if (word == "DEVICE") {
        if (state_ == State::Idle || faulty(Phase::Version))
            return;
        QByteArray v(reinterpret_cast<const char*>(version_), 3);
        QByteArray f = frameOf(v, faults.version == Faults::VersionFrame::BadChecksum);
        if (faults.version == Faults::VersionFrame::TooShort)
            f.chop(1);
        if (faults.version == Faults::VersionFrame::TooLong)
            f.append(char(0));
        answer(f);
    } else if (word == "READ") {
        if (state_ == State::Idle || faulty(Phase::Read))
            return;
        // A serveBytes of zero or more serves that many filler bytes instead of the stored image.
        serving_ = faults.serveBytes >= 0 ? QByteArray(faults.serveBytes, char(0x5A)) : image_;
        servedOffset_ = 0;
        servedFrames_ = 0;
        state_ = State::Serving;
        answer("READY");
    } else if (word == "NEXT") {
        if (state_ == State::Serving && !faulty(Phase::ReadTransfer))
            sendNextReadFrame();
    } else if (word == "OK" || word == "ERROR") {
        state_ = State::Idle;
    }
}

// Serves 32 bytes per NEXT: a 70-byte image goes as frames of 32, 32 and 6, then the fixed empty
// frame. faults.badChecksumFrame counts frames from zero.
void SimDevice::sendNextReadFrame() {
    if (servedOffset_ >= serving_.size()) {
        answer(QByteArray("\x3A\x00\xC6", 3));
        return;
    }
    const int n = std::min<int>(32, int(serving_.size()) - servedOffset_);
    answer(frameOf(serving_.mid(servedOffset_, n), servedFrames_ == faults.badChecksumFrame));
    servedOffset_ += n;
    ++servedFrames_;
}

// Frames count only while a WRITE transfer is receiving; a bad checksum aborts the transfer with
// ERROR and back to Idle.
void SimDevice::handleFrame(const QByteArray& frame) {
    if (state_ != State::Receiving)
        return;
    if (faulty(Phase::Transfer))
        return;
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame.constData());
    const int n = b[1];
    // The checksum sits after the n data bytes and covers the marker, the length and the data.
    if (b[n + 2] != BlockChecksum(b, n + 2)) {
        answer("ERROR");
        state_ = State::Idle;
        return;
    }
    // The empty frame commits what was received as the new image.
    if (n == 0) {
        image_ = received_;
        ++programmings;
        state_ = State::Idle;
        answer("OK");
        return;
    }
    received_.append(frame.mid(2, n));
    // framesReceived is not reset per transfer; when it reaches mergedNextAfterFrame an extra
    // NEXTNEXT goes before the usual NEXT.
    if (framesReceived++ == faults.mergedNextAfterFrame)
        answer("NEXTNEXT");
    answer("NEXT");
}

} // namespace uoo7::sim

namespace uoo7::sim {

// The code is bytes 18 to 21 of the image, little-endian; an image shorter than 22 bytes gives 0.
std::uint32_t SimDevice::deviceCode() const { return image_.size() >= 22 ? le32(image_.constData() + 18) : 0; }

int SimDevice::commandsSeen(int code) const {
    const auto it = commands_.find(code);
    return it == commands_.end() ? 0 : it->second;
}

// A reply is 0xAE, the code, the body and BlockChecksum over them; the faults keyed by the command
// being answered then spoil it.
void SimDevice::reply(int forCommand, std::uint8_t code, const QByteArray& body) {
    QByteArray p;
    p.append(char(0xAE));
    p.append(char(code));
    p.append(body);
    std::uint8_t cs = BlockChecksum(reinterpret_cast<const std::uint8_t*>(p.constData()), int(p.size()));
    if (faults.badChecksumCommands.count(forCommand))
        cs = std::uint8_t(cs ^ 0x5A);
    p.append(char(cs));
    if (faults.badHeaderCommands.count(forCommand))
        p[0] = char(0xAF);
    // A doubled reply carries a second, complete 0x13 packet in the same answer.
    if (faults.doubledCommands.count(forCommand)) {
        QByteArray code("\xAE\x13\x01\x02\x03\x04", 6);
        code.append(char(BlockChecksum(reinterpret_cast<const std::uint8_t*>(code.constData()), 6)));
        answer(p + code);
    } else if (faults.splitCommands.erase(forCommand)) {
        // Late enough that the host's receive ends between the pieces.
        answer(p.left(2));
        answer(p.mid(2), 60);
    } else {
        answer(p, faults.lateCommands.count(forCommand) ? 30 : 0);
    }
}

void SimDevice::handleCommand(const QByteArray& packet) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(packet.constData());
    const int n = int(packet.size());
    const int cmd = b[1];
    // Every packet is counted, bad ones too, before its checksum is checked.
    ++commands_[cmd];
    if (b[n - 1] != BlockChecksum(b, n - 1)) {
        reply(cmd, 0xFF, QByteArray(1, 0)); // header, checksum or length wrong
        return;
    }
    if (faults.silentCommands.count(cmd))
        return;
    const QByteArray payload = packet.mid(2, n - 3);
    // Commands 0x10, 0x11 and 0x12 act only when the first four payload bytes are this device's
    // code, otherwise they are answered 0xE1.
    const bool ownCode = payload.size() >= 4 && le32(payload.constData()) == deviceCode();
    switch (cmd) {
    case 0x03:
        // The waiting key code is handed out once; a second 0x03 gets 0 until a new key is
        // touched.
        reply(cmd, 0x03, le32Bytes(waitingCode));
        waitingCode = 0;
        break;
    case 0x0C: {
        // Supplies that drift a little with time, as a real one does.
        const std::uint32_t t = clock_.tick() / 1000;
        // At t = 61 s the battery reads 12600 + 5 × 10 = 12650 and the mains 13800 − 1 × 10 =
        // 13790; 61 % 60 = 1 is under 55, so the battery bit is set.
        const std::uint16_t battery = std::uint16_t(12600 + t % 7 * 10), mains = std::uint16_t(13800 - t % 5 * 10);
        QByteArray body(9, 0);
        body[0] = char(outputs_);
        // Mains present; the battery drops out for 5 s of every minute.
        const bool battery_present = t % 60 < 55;
        // Bit 0x80 says a key code is waiting for 0x03.
        body[1] = char(0x01 | (battery_present ? 0x02 : 0) | (waitingCode != 0 ? 0x80 : 0));
        body[5] = char(battery & 0xFF);
        body[6] = char(battery >> 8);
        body[7] = char(mains & 0xFF);
        body[8] = char(mains >> 8);
        reply(cmd, 0x0C, body);
        break;
    }
    case 0x0D:
        outputs_ = b[2];
        reply(cmd, 0x0D, {});
        break;
    case 0xD1:
        modemLog = b[2] == 1;
        reply(cmd, 0xD1, {});
        // The first modem lines come a second after the log is turned on.
        nextModemLine_ = clock_.tick() + 1000;
        break;
    case 0x10: {
        if (!ownCode) {
            reply(cmd, 0xE1, {});
            break;
        }
        // The length byte counts the table and its 2 CRC bytes; only a 96-byte table whose
        // CRC-16/Kermit matches, low byte first, is kept.
        const int length = b[6] - 2;
        const QByteArray table = payload.mid(5, length);
        const QByteArray crc = payload.mid(5 + length, 2);
        const std::uint16_t want = Crc16Kermit(reinterpret_cast<const std::uint8_t*>(table.constData()), int(table.size()));
        if (length != 96 || crc.size() != 2 || std::uint8_t(crc[0]) != (want & 0xFF) || std::uint8_t(crc[1]) != (want >> 8)) {
            reply(cmd, 0xFF, QByteArray(1, 2)); // a parameter it does not take
            break;
        }
        radioTable_ = table;
        reply(cmd, 0x10, {});
        break;
    }
    case 0x11: {
        if (!ownCode) {
            reply(cmd, 0xE1, {});
            break;
        }
        QByteArray body;
        body.append(char(98));
        body.append(radioTable_);
        std::uint16_t crc = Crc16Kermit(reinterpret_cast<const std::uint8_t*>(radioTable_.constData()), 96);
        if (faults.badTableCrc)
            crc ^= 0x1234;
        body.append(char(crc & 0xFF));
        body.append(char(crc >> 8));
        reply(cmd, 0x11, body);
        break;
    }
    case 0x12: {
        if (!ownCode) {
            reply(cmd, 0xE1, {});
            break;
        }
        // A cancel is answered only when a pairing runs, with a zero code; without one nothing is
        // sent.
        if (b[6] == 0) { // cancel: a running pairing ends as interrupted
            if (pairing_.active) {
                pairing_.active = false;
                QByteArray body;
                body.append(char(pairing_.slot));
                body.append(QByteArray(4, 0));
                body.append(char(pairing_.type));
                body.append(char(pairing_.partition));
                reply(0x12, 0x12, body);
            }
            break;
        }
        // Slot, type and partition come from bytes 7 to 9; nothing is answered now, duePairing
        // replies once pairingDelayMs has passed.
        pairing_ = {true, b[7], b[8], b[9], clock_.tick() + std::uint32_t(faults.pairingDelayMs)};
        break;
    }
    default:
        reply(cmd, 0xFF, QByteArray(1, 1)); // no such command
    }
}

// A report sent unasked, as command 0x13.
void SimDevice::sendDeviceCode(std::uint32_t code) { reply(0x13, 0x13, le32Bytes(code)); }

void SimDevice::modemLine(bool fromModem, const QByteArray& text) {
    QByteArray line;
    // Direction byte 0 for what came from the modem, 1 for what went to it, then length, text and
    // a zero.
    line.append(char(fromModem ? 0 : 1));
    line.append(char(text.size()));
    line.append(text);
    line.append(char(0));
    reply(0xD2, 0xD2, line);
}

// Runs on each available() call, so reports made unasked appear only as the host polls.
void SimDevice::duePairing() {
    // Now and then a key is touched to the device's reader: its code waits to be read.
    if (live_ && faults.codeEveryMs != 0 && std::int32_t(clock_.tick() - nextCode_) >= 0) {
        // The first pass only schedules the next key; a code still waiting is not replaced.
        if (nextCode_ != 0 && waitingCode == 0)
            waitingCode = 0x00C0FFEE + clock_.tick() % 0x1000;
        nextCode_ = clock_.tick() + faults.codeEveryMs;
    }
    // While its modem log is on, the device reports the modem's exchange every second.
    if (live_ && modemLog && std::int32_t(clock_.tick() - nextModemLine_) >= 0) {
        nextModemLine_ = clock_.tick() + 1000;
        modemLine(false, "AT+CSQ\r");
        modemLine(true, " +CSQ: 17,0\r\n");
    }
    if (!pairing_.active || std::int32_t(clock_.tick() - pairing_.due) < 0)
        return;
    pairing_.active = false;
    if (!faults.pairingReplyBody.isEmpty()) {
        reply(0x12, 0x12, faults.pairingReplyBody);
        return;
    }
    // Each pairing takes the next nextRadioCode; a code already among the table's 16 six-byte
    // entries is refused with 0xFF 3.
    const std::uint32_t code = nextRadioCode++;
    for (int i = 0; i < 16; ++i)
        if (le32(radioTable_.constData() + 6 * i) == code) {
            reply(0x12, 0xFF, QByteArray(1, 3)); // that device is in the table already
            return;
        }
    QByteArray body;
    body.append(char(pairing_.slot));
    body.append(le32Bytes(code));
    body.append(char(pairing_.type));
    body.append(char(pairing_.partition));
    // A slot outside 0 to 15 is reported as paired but not stored.
    if (pairing_.slot >= 0 && pairing_.slot < 16)
        radioTable_.replace(pairing_.slot * 6, 6, body.mid(1, 6)); // the device keeps what it paired
    reply(0x12, 0x12, body);
}

} // namespace uoo7::sim
