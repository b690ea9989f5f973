#pragma once
// The 1-Wire reader through owfs (its C API, owcapi): the adapter is named by an owfs device string,
// "u" for the USB adapter, "localhost:4304" for an owserver, a serial adapter's device path, or
// "--fake=01" for owfs's own simulated bus with an iButton on it. A read polls the bus, uncached, for a
// family-01 device (an iButton's serial number) for a short while.
#include "onewire.h"

#include <QByteArray>

#include <atomic>

namespace uoo7 {

class OwfsReader final : public OneWireReader {
public:
    // `device`: the owfs device string; empty takes UOO7_ONEWIRE, or "u".
    explicit OwfsReader(QByteArray device = {});

    int Enum1WirePorts() override;
    int Open1WirePort(int index) override;
    int Read1WireBlocking(int handle, std::uint8_t rom[8]) override;
    int StopAll1WireOperations() override;
    int Close1WirePort(int handle) override;

    static constexpr int kPolls = 10;     // a read waits this many polls for a key
    static constexpr int kPollMs = 100;

private:
    bool ensureInit();
    QByteArray device_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> keyWasThere_{false};
};

} // namespace uoo7
