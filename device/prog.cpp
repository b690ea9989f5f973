/*
 * Drives the device over an FTDI cable by exchanging command words: a word is sent, the driver is
 * polled in steps of a few milliseconds, and the reply word decides the next step.
 * FTDI_Controller::program sends data_ in checksummed frames, one for each "NEXT", and finishes
 * with an end frame. FTDI_ReadCtrl::Run asks for the firmware version, then collects the device's
 * frames into data_. OpenCable must come before Start, and each loop here tests running(), so a
 * stop makes it return kRunStopped.
 */
#include "prog.h"

#include "image.h"

#include <cstring>

namespace uoo7 {
namespace {
// A start byte, a length of 0 and a fixed byte: the same three bytes the reading loop accepts as
// the device's end.
const std::uint8_t kEndFrame[] = {kFrameStart, 0x00, 0xC6};
constexpr int kWritePassesPerWord = 51;
// Polls of 10 ms with nothing sent before programming counts as a device error (about 4 s);
// reading allows 200 (about 2 s).
constexpr int kProgrammingSilencePolls = 400;
constexpr int kReadingSilencePolls = 200;
constexpr int kVersionTries = 4;
} // namespace

FTDI_Controller::FTDI_Controller(FtdiDriver& driver, Clock& clock)
    : driver_(driver), clock_(clock), version_(QStringLiteral("Н/Д")) {}

FTDI_Controller::~FTDI_Controller() { CloseCable(); }

void FTDI_Controller::CloseCable() {
    if (handle_ != 0)
        driver_.close(handle_);
    handle_ = 0;
}

int FTDI_Controller::OpenCable(const std::uint8_t* data, int length) {
    const int r = OpenFtdiCable(driver_, cableSerial_, deviceList_, &handle_, LineSetup::LatencyTimer);
    // The data is kept only when the cable opened and the length is above 0 and below kBufferSize;
    // otherwise data_ and dataLength_ keep their earlier values.
    if (r == kOpened && data && length > 0 && length < kBufferSize) {
        std::memcpy(data_, data, std::size_t(length));
        dataLength_ = length;
    }
    return r;
}

int FTDI_Controller::Start() {
    if (handle_ == 0)
        return kRunDriverFailure;
    // A stop asked for before Start is not lost: running_ is set, then cleared again before Run.
    running_.store(true);
    if (stopRequested_.load())
        running_.store(false);
    return Run();
}

int FTDI_Controller::Run() {
    std::memcpy(transmit_, data_, std::size_t(dataLength_));
    return program();
}

bool FTDI_Controller::readReply() {
    // Cleared first, so a shorter reply, or none, leaves zero bytes after it. Bytes are read only
    // when at least one waits and it leaves room for a trailing zero, but replyCount_ keeps the
    // driver's count either way.
    std::memset(reply_, 0, kReplySize);
    std::uint32_t rx = 0, tx = 0, events = 0;
    if (driver_.getStatus(handle_, &rx, &tx, &events) != kFtOk)
        return false;
    replyCount_ = rx;
    if (rx >= 1 && rx < kReplySize) {
        std::uint32_t got = 0;
        if (driver_.read(handle_, reply_, rx, &got) != kFtOk)
            return false;
    }
    return true;
}

bool FTDI_Controller::replyIs(const char* word) const {
    // Compares only up to the first zero byte, so the whole word must match: "READYNEXT" is not
    // "READY".
    return std::strncmp(reinterpret_cast<const char*>(reply_), word, kReplySize) == 0;
}

bool FTDI_Controller::send(const void* bytes, int count, bool whole) {
    std::uint32_t written = 0;
    if (driver_.write(handle_, bytes, std::uint32_t(count), &written) != kFtOk)
        return false;
    return !whole || written == std::uint32_t(count);
}

int FTDI_Controller::untilReady(const char* word, int length, std::uint32_t waitMs) {
    while (running()) {
        if (!send(word, length, false))
            return kRunDriverFailure;
        clock_.sleep(waitMs);
        if (!readReply())
            return kRunDriverFailure;
        if (replyIs("ERROR"))
            return kRunDeviceError;
        if (replyIs("READY"))
            return kRunDone;
    }
    return kRunStopped;
}

int FTDI_Controller::program() {
    if (const int r = enterProgrammingMode(); r != kRunDone)
        return r;

    // Ask for writing; "WRITE" goes again every 51 polls while the device says nothing.
    bool frameMarked = false;
    bool ready = false;
    // pass counts 10 ms polls: "WRITE" goes out only when it is 0, and it wraps after 51, so about
    // every 510 ms.
    for (int pass = 0; running() && !ready;) {
        if (pass == 0 && !send("WRITE", 5, true))
            return kRunDriverFailure;
        clock_.sleep(10);
        if (++pass >= kWritePassesPerWord)
            pass = 0;
        if (!readReply())
            return kRunDriverFailure;
        if (replyIs("ERROR"))
            return kRunDeviceError;
        // "READYNEXT" also ends the wait, but it marks the first frame to go at once, without
        // waiting for a "NEXT".
        if (replyIs("READY"))
            ready = true;
        else if (replyIs("READYNEXT"))
            ready = frameMarked = true;
    }
    if (!running())
        return kRunStopped;

    // One frame of at most 32 bytes per "NEXT"; the first goes at once after "READYNEXT".
    const int length = dataLength_;
    std::uint8_t frame[kFrameMaxData + 3];
    int frameSize = 0;
    auto prepare = [&](int offset) {
        if (offset < length) {
            // For example, with kFrameMaxData of 32, 70 bytes go as frames of 32, 32 and 6 data
            // bytes. The next "NEXT" after that gets kEndFrame.
            const int n = std::min(kFrameMaxData, length - offset);
            frame[0] = kFrameStart;
            frame[1] = std::uint8_t(n);
            std::memcpy(frame + 2, transmit_ + offset, std::size_t(n));
            frame[n + 2] = BlockChecksum(frame, n + 2);
            frameSize = n + 3;
        } else {
            std::memcpy(frame, kEndFrame, sizeof kEndFrame);
            frameSize = sizeof kEndFrame;
        }
    };
    // The first frame is ready before any "NEXT". After "READY", the first "NEXT" prepares offset
    // 0 again; after "READYNEXT", it goes as it is.
    prepare(0);
    int offset = 0;
    int silence = 0;
    while (running()) {
        if (frameMarked) {
            if (!send(frame, frameSize, true))
                return kRunDriverFailure;
            // Moves by a full frame even after the shorter last one; any offset at or past length
            // prepares the end frame.
            offset += kFrameMaxData;
            frameMarked = false;
            silence = 0;
        } else {
            if (!readReply())
                return kRunDriverFailure;
            if (replyIs("NEXT")) {
                prepare(offset);
                frameMarked = true;
            } else if (replyIs("OK")) {
                return kRunDone;
            } else if (replyIs("ERROR")) {
                return kRunDeviceError;
            }
        }
        // Only a poll that sent nothing sleeps and counts as silence; after a frame goes out, the
        // reply is read at once.
        if (!frameMarked) {
            clock_.sleep(10);
            if (++silence > kProgrammingSilencePolls)
                return kRunDeviceError;
        }
    }
    return kRunStopped;
}

int FTDI_ReadCtrl::Run() {
    // Reset so that a query that never gets an answer reports "Н/Д" and not the previous read's
    // version. The reading goes on either way.
    version_ = QStringLiteral("Н/Д");
    if (const int r = enterProgrammingMode(); r != kRunDone)
        return r;

    // The firmware version: a frame of three data bytes and nothing else.
    for (int tries = 0; tries < kVersionTries && running(); ++tries) {
        if (!send("DEVICE", 6, false))
            return kRunDriverFailure;
        clock_.sleep(500);
        if (!readReply())
            return kRunDriverFailure;
        // Exactly six bytes: start byte, length 3, three version bytes, and a checksum over the
        // first five. Bytes 2, 1, 7 give "2.1.7".
        if (replyCount_ == 6 && reply_[0] == kFrameStart && reply_[1] == 3 && reply_[5] == BlockChecksum(reply_, 5)) {
            version_ = QStringLiteral("%1.%2.%3").arg(reply_[2]).arg(reply_[3]).arg(reply_[4]);
            break;
        }
    }

    if (const int r = untilReady("READ", 4, 500); r != kRunDone)
        return r;

    bool nextMarked = true;
    bool done = false;
    bool failed = false;
    int received = 0;
    int silence = 0;
    while (running() && !done && !failed) {
        if (nextMarked) {
            if (!send("NEXT", 4, true))
                return kRunDriverFailure;
            nextMarked = false;
            silence = 0;
        } else {
            if (!readReply())
                return kRunDriverFailure;
            // A reply that starts with another byte, or that announces more than
            // kFrameMaxDataFromDevice bytes, is ignored and counts as silence.
            if (reply_[0] == kFrameStart) {
                const int n = reply_[1];
                if (n == 0 && reply_[2] == 0xC6 && replyCount_ == 3) {
                    done = true;
                } else if (n <= kFrameMaxDataFromDevice) {
                    if (reply_[2 + n] != BlockChecksum(reply_, n + 2)) {
                        failed = true;
                    } else if (received + n > kBufferSize) {
                        failed = true;
                    } else {
                        std::memcpy(data_ + received, reply_ + 2, std::size_t(n));
                        received += n;
                        nextMarked = true;
                    }
                }
            }
        }
        if (!nextMarked && !done && !failed) {
            clock_.sleep(10);
            if (++silence > kReadingSilencePolls)
                failed = true;
        }
    }
    if (!running())
        return kRunStopped;
    if (failed) {
        send("ERROR", 5, false);
        return kRunDeviceError;
    }
    send("OK", 2, false);
    // Only a completed read replaces dataLength_; after a failure or a stop, it keeps its earlier
    // value.
    dataLength_ = received;
    return kRunDone;
}

QString openFailureText(int openResult) {
    switch (openResult) {
    case kOpenNoCable:
        return QStringLiteral("Кабель FTDI не найден.");
    case kOpenDriverFailure:
        return QStringLiteral("Драйвер FTDI не отвечает.\nПроверьте наличие драйвера и перезапустите программу.");
    default:
        return {};
    }
}

QString runFailureText(int runResult, bool programming) {
    switch (runResult) {
    case kRunDriverFailure:
        return QStringLiteral("Ошибка при обращении к устройству FTDI.");
    case kRunDeviceError:
        return programming ? QStringLiteral("УОО вернул ошибку при программировании")
                           : QStringLiteral("УОО вернул ошибку при считывании");
    // kRunDone, kRunStopped and any other result give an empty text.
    default:
        return {};
    }
}

QString acceptReadImage(const std::uint8_t* data, int length, std::uint8_t* image682, int* layout) {
    // The CRC over all the bytes, the device's check value included, must come to 0. Only then is
    // the image parsed into the extended layout and its layout reported.
    if (Crc16Kermit(data, length) != 0)
        return QStringLiteral("Получены неверные данные от УОО (CRC).");
    if (!ParseDeviceImage(data, length, image682, layout))
        return QStringLiteral("Получены неверные данные от УОО.");
    return {};
}

QString unknownLayoutText() {
    return QStringLiteral("Неизвестная версия УО в записи. Выберите версию УО и сохраните запись.");
}

} // namespace uoo7
