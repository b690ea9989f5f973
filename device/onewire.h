#pragma once
// The 1-Wire key reader's operations, as the key reading dialog uses them. Every call returns a signed
// number: ports found; a handle (0 or more) or a failure (negative); for a read, 0 = a ROM code was
// delivered, 3 = no key was there (polling goes on), anything else = the reader failed.
#include <QString>

#include <cstdint>

namespace uoo7 {

inline constexpr int kOneWireKeyRead = 0;
inline constexpr int kOneWireNoKey = 3;

class OneWireReader {
public:
    virtual ~OneWireReader() = default;
    virtual int Enum1WirePorts() = 0;
    virtual int Open1WirePort(int index) = 0;
    // Blocks until a key is touched or the reader stops waiting; `rom` gets the 8 bytes: family code,
    // six serial bytes least significant first, check byte.
    virtual int Read1WireBlocking(int handle, std::uint8_t rom[8]) = 0;
    // Makes blocked reads return promptly (with 3).
    virtual int StopAll1WireOperations() = 0;
    virtual int Close1WirePort(int handle) = 0;
    // Why the last call failed, in the operator's words, where the reader knows more than "it failed".
    virtual QString failureReason() const { return {}; }
};

// The confirmation of a key: the same serial number read four times, each count past the second more
// than 300 ms after the previous one; a different key starts again.
class KeyConfirmer {
public:
    static constexpr int kNeeded = 4;
    // Takes one read result at `tick` (ms). Returns false on a reader failure.
    bool feed(int result, const std::uint8_t rom[8], std::uint32_t tick);
    int count() const { return count_; }
    bool done() const { return count_ == kNeeded; }
    const std::uint8_t* candidate() const { return candidate_; }

private:
    std::uint8_t candidate_[8] = {};
    int count_ = 0;
    std::uint32_t lastIncrease_ = 0;
};

} // namespace uoo7
