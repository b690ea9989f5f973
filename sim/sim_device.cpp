#include "sim_device.h"

#include "image.h"

#include <algorithm>
#include <cstring>

namespace uoo7::sim {
namespace {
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

const QByteArray kWords[] = {QByteArray("PROG_V7\0", 8), "WRITE", "DEVICE", "READ", "NEXT", "OK", "ERROR"};
} // namespace

SimDevice::SimDevice(Clock& clock) : clock_(clock) {}

void SimDevice::setVersion(int major, int minor, int build) {
    version_[0] = std::uint8_t(major);
    version_[1] = std::uint8_t(minor);
    version_[2] = std::uint8_t(build);
}

bool SimDevice::faulty(Phase p) {
    if (faults.silent.count(p))
        return true;
    if (faults.error.count(p)) {
        answer("ERROR");
        return true;
    }
    return false;
}

void SimDevice::answer(const QByteArray& bytes) { pending_.push_back(bytes); }

std::size_t SimDevice::available() {
    if (out_.isEmpty() && !pending_.empty()) {
        out_ = pending_.front();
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
    transcript_.push_back({true, in});
    input_ += in;
    while (!input_.isEmpty()) {
        if (input_.at(0) == char(0x3A)) {
            if (input_.size() < 2 || input_.size() < 3 + std::uint8_t(input_.at(1)))
                return; // the rest of the frame is still on its way
            const int len = 3 + std::uint8_t(input_.at(1));
            handleFrame(input_.left(len));
            input_.remove(0, len);
            continue;
        }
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
    if (word.startsWith("PROG_V7")) {
        ++progCommands;
        if (!faulty(Phase::EnterProgramming)) {
            answer("READY");
            state_ = State::Ready;
        }
    } else if (word == "WRITE") {
        if (state_ == State::Idle || faulty(Phase::Write))
            return;
        received_.clear();
        state_ = State::Receiving;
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

void SimDevice::handleFrame(const QByteArray& frame) {
    if (state_ != State::Receiving)
        return;
    if (faulty(Phase::Transfer))
        return;
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame.constData());
    const int n = b[1];
    if (b[n + 2] != BlockChecksum(b, n + 2)) {
        answer("ERROR");
        state_ = State::Idle;
        return;
    }
    if (n == 0) {
        image_ = received_;
        ++programmings;
        state_ = State::Idle;
        answer("OK");
        return;
    }
    received_.append(frame.mid(2, n));
    if (framesReceived++ == faults.mergedNextAfterFrame)
        answer("NEXTNEXT");
    answer("NEXT");
}

} // namespace uoo7::sim
