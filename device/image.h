#pragma once
// The configuration image the object device takes when programmed and gives back when read, and the
// checks every exchange with the device uses.
//
// Extended layout (682 bytes, devices "20.25 и выше"): card name 0..10, record byte 11, time stamp
// 12..17 (day, month, year - 2000, hour, minute, second), the record's settings 18..425 at unchanged
// offsets, key table 426..677, two random bytes, CRC-16/KERMIT low byte first. The short layout (637
// bytes, "до 20.24") lacks the 45 bytes of backup-station settings 381..425; what follows them sits 45
// bytes earlier.
#include "clock.h"
#include "object_record.h"

#include <QString>
#include <cstdint>
#include <random>

namespace uoo7 {

inline constexpr int kImageExtendedSize = 682;
inline constexpr int kImageShortSize = 637;
inline constexpr int kImageExtendedKeys = 426;
inline constexpr int kImageShortKeys = 381;
inline constexpr int kImageKeyTableSize = 7 * 6 * 6;

// Two pseudo-random bytes go into every image, so that programming the same record twice gives a new
// identifier.
class RandomBytes {
public:
    virtual ~RandomBytes() = default;
    virtual std::uint8_t next() = 0; // uniform in 0..254
};

class SeededRandomBytes final : public RandomBytes {
public:
    explicit SeededRandomBytes(std::uint32_t seed) : engine_(seed) {}
    std::uint8_t next() override { return std::uint8_t(dist_(engine_)); }

private:
    std::minstd_rand engine_;
    std::uniform_int_distribution<int> dist_{0, 254};
};

// Builds the image of `rec` for layout 1 (682 bytes) or 0 (637 bytes) into `image` (room for 682).
// Returns the length, or 0 when the layout is neither or an argument is missing. `crc`, when given,
// receives the CRC stored in the image.
int BuildDeviceImage(const ObjectRecord* rec, std::uint8_t* image, std::uint16_t* crc, int layout, Clock& clock,
                     RandomBytes& random);

// Turns a received image of 682 or 637 bytes into the extended layout; any other count fails and
// leaves the outputs untouched.
bool ParseDeviceImage(const std::uint8_t* bytes, int count, std::uint8_t* image682, int* layout);

std::uint16_t Crc16Kermit(const std::uint8_t* bytes, int count);
std::uint8_t BlockChecksum(const std::uint8_t* bytes, int count);
QString HexBytesText(const std::uint8_t* bytes, int count);

// A Touch Memory key's code: the six 7-bit groups of the 48-bit serial number (ROM bytes 1..6, least
// significant first), group 0 first; bits 42..47 are dropped.
void PackKeyCode(const std::uint8_t serial[6], std::uint8_t code[6]);

} // namespace uoo7
