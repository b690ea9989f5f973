#include "onewire.h"

#include <cstring>

namespace uoo7 {

bool KeyConfirmer::feed(int result, const std::uint8_t rom[8], std::uint32_t tick) {
    if (result == kOneWireNoKey)
        return true;
    if (result != kOneWireKeyRead)
        return false;
    if (count_ == 0) {
        std::memcpy(candidate_, rom, 8);
        count_ = 1;
    } else if (std::memcmp(rom + 1, candidate_ + 1, 6) != 0) {
        count_ = 0; // another key: the next read makes it the candidate
    } else if (tick - lastIncrease_ > 300) {
        lastIncrease_ = tick;
        ++count_;
    }
    return true;
}

} // namespace uoo7
