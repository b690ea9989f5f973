// A received device image of any bytes: parsed into the extended layout or refused, never more; any
// image compared with any record gives one line per difference, and none for the record's own image.
#include "image.h"
#include "image_compare.h"
#include "prog.h"

#include <algorithm>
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

    // The same bytes as a device's image and as a record (whatever its layout byte holds).
    std::uint8_t read[uoo7::kImageExtendedSize] = {};
    std::memcpy(read, data, std::min<std::size_t>(size, sizeof read));
    uoo7::ObjectRecord rec;
    std::memcpy(rec.bytes.data(), data, std::min<std::size_t>(size, rec.bytes.size()));
    const uoo7::ImageComparison c = uoo7::compareWithRecord(read, size % 2 == 0 ? 1 : 0, rec);
    for (const uoo7::ImageDifference& d : c.differences)
        if (d.label.isEmpty() || d.offset < 0 || d.offset >= uoo7::kImageExtendedSize)
            __builtin_trap();
    if (rec.layout() <= 1) { // a record's own image never differs from it
        uoo7::VirtualClock clock;
        uoo7::SeededRandomBytes bytes{std::uint32_t(size)};
        std::uint8_t built[uoo7::kImageExtendedSize];
        const int n = uoo7::BuildDeviceImage(&rec, built, nullptr, rec.layout(), clock, bytes);
        std::uint8_t parsed[uoo7::kImageExtendedSize];
        int l = -1;
        if (!uoo7::ParseDeviceImage(built, n, parsed, &l) || !uoo7::compareWithRecord(parsed, l, rec).equal())
            __builtin_trap();
    }
    return 0;
}
