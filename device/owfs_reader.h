#pragma once
// The 1-Wire reader through owfs (its C API, owcapi): the adapter is named by an owfs device string,
// "u" for the USB adapter, "localhost:4304" for an owserver, a serial adapter's device path, or
// "--fake=01" for owfs's own simulated bus with an iButton on it. A read polls the bus, uncached, for a
// key for a short while: any 1-Wire device but the adapter's own identity chip is taken as the key.
#include "onewire.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>

namespace uoo7 {

// What a listing of the bus's root says.
struct BusListing {
    enum Kind { Key, NoKey, Lost } kind = Lost;
    QByteArray entry; // the key's directory ("33.67C6697351FF"), for Key
};
// Reads a listing of "/uncached/": the first device entry whose family is not the adapter's own
// (0x81) is the key. A listing without the bus entry means the reader is gone: owcapi answers a dead
// owserver or a pulled adapter with an empty listing, not an error.
BusListing parseBusListing(const QByteArray& listing);

class OwfsReader final : public OneWireReader {
public:
    // `device`: the owfs device string; empty takes UOO7_ONEWIRE, or "u".
    explicit OwfsReader(QByteArray device = {});

    int Enum1WirePorts() override;
    int Open1WirePort(int index) override;
    int Read1WireBlocking(int handle, std::uint8_t rom[8]) override;
    int StopAll1WireOperations() override;
    int Close1WirePort(int handle) override;
    QString failureReason() const override;

    static constexpr int kPolls = 10;     // a read waits this many polls for a key
    static constexpr int kPollMs = 100;

private:
    bool ensureInit();
    void setReason(const QString& reason);
    QByteArray device_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> keyWasThere_{false};
    // One attempt at opening the bus for each reader: a second one (Open after Enum) against an
    // owserver that cannot be reached would only make the operator wait twice.
    int initState_ = 0; // 0 not tried, 1 open, -1 failed
    mutable std::mutex reasonLock_;
    QString reason_;
};

} // namespace uoo7
