// A received device image of any bytes: parsed into the extended layout or refused, never more.
#include "image.h"
#include "prog.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t image[uoo7::kImageExtendedSize];
    std::memset(image, 0xEE, sizeof image);
    int layout = -1;
    const bool ok = uoo7::ParseDeviceImage(data, int(size), image, &layout);
    if (ok != (size == uoo7::kImageExtendedSize || size == uoo7::kImageShortSize))
        __builtin_trap();
    if (ok && layout != (size == uoo7::kImageExtendedSize ? 1 : 0))
        __builtin_trap();
    (void)uoo7::acceptReadImage(data, int(size), image, &layout);
    return 0;
}
