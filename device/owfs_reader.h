#pragma once
// The 1-Wire reader through owfs (its C API, owcapi): the adapter is named by an owfs device string,
// "u" for the USB adapter, "localhost:4304" for an owserver, a serial adapter's device path, or
// "--fake=01" for owfs's own simulated bus with an iButton on it. A read polls the bus, uncached, for a
// key for a short while: any 1-Wire device but the adapter's own identity chip is taken as the key.
#include "onewire.h"
#include "onewire_choice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// What a check of a reader found on its bus.
struct ReaderCheck {
    bool ok = false;
    QStringList adapters; // "bus.0 (DS9490, …)" and the adapters' identity chips ("81.…")
    QStringList keys;     // every other 1-Wire device, by its owfs name ("01.4AEC29CDBAAB")
    QString failure;      // why the reader could not be used, when not ok
};
// Opens owcapi's bus on `device` afresh (an adapter plugged in or an owserver started since counts) and
// lists it, uncached. The bus stays open on that device; an OwfsReader on another one opens its own again.
ReaderCheck checkReader(const QByteArray& device);

class OwfsReader final : public OneWireReader {
public:
    // `device`: the owfs device string; empty takes UOO7_ONEWIRE, or "u".
    explicit OwfsReader(QByteArray device = {});

    // Points the reader at another adapter, between readings: a bus open on the old one is closed, and
    // the next reading opens the new one.
    void setDevice(QByteArray device);
    QByteArray device() const { return device_; }
    // The reader as the settings name it: its device, and its description for the failure reasons.
    void setReader(const ReaderInForce& reader);

    int Enum1WirePorts() override;
    int Open1WirePort(int index) override;
    int Read1WireBlocking(int handle, std::uint8_t rom[8]) override;
    int StopAll1WireOperations() override;
    int Close1WirePort(int handle) override;
    // The cause, then which reader was tried and where to change it (once setReader named it).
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
    QString suffix_;
};

} // namespace uoo7
