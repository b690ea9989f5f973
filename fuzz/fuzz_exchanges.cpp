// Bytes from a device, fed through a driver, into the read procedure's frame handling and into the
// live channel's receive, reply parsing and Poll. Nothing may run past a buffer, hang or crash.
#include "prog.h"
#include "varden.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// A driver whose device answers every word with the next piece of the input.
class FeedDriver final : public uoo7::FtdiDriver {
public:
    FeedDriver(const std::uint8_t* data, std::size_t size, bool programmingWords)
        : data_(data), size_(size), words_(programmingWords) {}
    uoo7::FtStatus countDevices(std::uint32_t* c) override { return *c = 1, 0; }
    uoo7::FtStatus listDevices(std::uint8_t* list, std::uint32_t* c) override {
        std::memset(list, 0, 100);
        std::memcpy(list + 16, "FUZZ", 4);
        return *c = 1, 0;
    }
    uoo7::FtStatus openBySerial(const char*, uoo7::FtHandle* h) override { return *h = 1, 0; }
    uoo7::FtStatus setBaudRate(uoo7::FtHandle, std::uint32_t) override { return 0; }
    uoo7::FtStatus setDataCharacteristics(uoo7::FtHandle, std::uint8_t, std::uint8_t, std::uint8_t) override { return 0; }
    uoo7::FtStatus setFlowControl(uoo7::FtHandle, std::uint16_t, std::uint8_t, std::uint8_t) override { return 0; }
    uoo7::FtStatus setLatencyTimer(uoo7::FtHandle, std::uint8_t) override { return 0; }
    uoo7::FtStatus setTimeouts(uoo7::FtHandle, std::uint32_t, std::uint32_t) override { return 0; }
    uoo7::FtStatus getStatus(uoo7::FtHandle, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* ev) override {
        *tx = *ev = 0;
        *rx = std::uint32_t(pending_.size());
        return 0;
    }
    uoo7::FtStatus read(uoo7::FtHandle, void* b, std::uint32_t n, std::uint32_t* got) override {
        *got = std::min<std::uint32_t>(n, std::uint32_t(pending_.size()));
        std::memcpy(b, pending_.data(), *got);
        pending_.erase(pending_.begin(), pending_.begin() + *got);
        return 0;
    }
    uoo7::FtStatus write(uoo7::FtHandle, const void* b, std::uint32_t n, std::uint32_t* w) override {
        *w = n;
        // The programming words are answered READY first, so the fuzz bytes reach the frame handling.
        if (words_ && n >= 4 && (std::memcmp(b, "PROG", 4) == 0 || (std::memcmp(b, "READ", 4) == 0 && n == 4))) {
            static const char ready[] = "READY";
            pending_.assign(ready, ready + 5);
            return 0;
        }
        // Each write is answered with the next piece: its length is the piece's first byte.
        if (at_ < size_) {
            const std::size_t piece = std::min<std::size_t>(1 + data_[at_] % 64, size_ - at_ - 1);
            pending_.assign(data_ + at_ + 1, data_ + at_ + 1 + piece);
            at_ += piece + 1;
        }
        return 0;
    }
    uoo7::FtStatus close(uoo7::FtHandle) override { return 0; }
    bool exhausted() const { return at_ >= size_ && pending_.empty(); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool words_;
    std::size_t at_ = 0;
    std::vector<std::uint8_t> pending_;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    {
        uoo7::VirtualClock clock;
        FeedDriver driver(data + 1, size - 1, true);
        uoo7::FTDI_ReadCtrl read(driver, clock);
        clock.afterSleep = [&](std::uint64_t ms) {
            if (ms > 600000) // a silent device ends the read by its own count long before this
                read.Stop();
        };
        if (read.OpenCable() == uoo7::kOpened)
            (void)read.Start();
    }
    {
        uoo7::VirtualClock clock;
        FeedDriver driver(data + 1, size - 1, false);
        uoo7::FTDI_VardenCtrl ch(driver, clock, uoo7::FTDI_VardenCtrl::Threading::Stepped);
        // A device that never says READY keeps the handshake going until the window closes: close it.
        clock.afterSleep = [&](std::uint64_t ms) {
            if (ms > 100000)
                ch.Stop();
        };
        ch.setSetupMode(data[0] & 1);
        ch.Start();
        ch.RequestState();
        ch.ReadRadioTable(0x7D20);
        uoo7::t_ftdi_data reply;
        QString text;
        for (int turn = 0; turn < 200 && !driver.exhausted(); ++turn) {
            ch.step();
            clock.advance(50);
            while (ch.Poll(reply, text) != uoo7::kPollNothing) {
            }
            if (ch.PendingCount() == 0)
                ch.RequestState();
        }
    }
    return 0;
}
