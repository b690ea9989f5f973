/*
 * Builds the image a device is programmed with from a record, converts a received image to the
 * extended layout, and supplies the CRC, checksum, hex text and key-code packing the exchanges
 * use. BuildDeviceImage copies the record's leading bytes, then overwrites card name, stamp, key
 * table and random bytes, and computes the CRC last over everything before it.
 */
#include "image.h"

#include <algorithm>
#include <cstring>

namespace uoo7 {

int BuildDeviceImage(const ObjectRecord* rec, std::uint8_t* image, std::uint16_t* crc, int layout, Clock& clock,
                     RandomBytes& random) {
    if (!rec || !image || (layout != 0 && layout != 1))
        return 0;
    const int n = layout == 1 ? kImageExtendedSize : kImageShortSize;
    const int keys = layout == 1 ? kImageExtendedKeys : kImageShortKeys;

    // The record's first n bytes give the settings at their unchanged offsets; the steps below
    // overwrite the parts whose image form differs.
    std::memcpy(image, rec->bytes.data(), std::size_t(n));

    // Card name: the text up to its terminator, at most 11 bytes, zero-padded.
    const std::uint8_t* card = rec->bytes.data() + fld::CardName.offset;
    const int cardLen = int(std::find(card, card + fld::CardName.width, 0) - card);
    std::memset(image, 0, std::size_t(fld::CardName.width));
    std::memcpy(image, card, std::size_t(cardLen));

    const QDateTime now = clock.now();
    image[12] = std::uint8_t(now.date().day());
    image[13] = std::uint8_t(now.date().month());
    // Adding 48 equals subtracting 2000 modulo 256: 2024 + 48 = 2072, and 2072 & 0xFF = 24.
    image[14] = std::uint8_t((now.date().year() + 48) & 0xFF);
    image[15] = std::uint8_t(now.time().hour());
    image[16] = std::uint8_t(now.time().minute());
    image[17] = std::uint8_t(now.time().second());

    // Key table: only the six code bytes of each key slot (state, subscriber and date stay behind).
    std::memset(image + keys, 0, kImageKeyTableSize);
    // A record partition is 96 bytes of six 16-byte slots with the code at slot byte 2; an image
    // partition is 36 bytes of six codes. Partition 1, slot 2: record Keys+2+96+32 = Keys+130 goes
    // to image keys+48.
    for (int p = 0; p < 7; ++p)
        for (int r = 0; r < 6; ++r)
            std::memcpy(image + keys + 36 * p + 6 * r, rec->bytes.data() + fld::Keys.offset + 2 + 96 * p + 16 * r, 6);

    // The random bytes follow the 252-byte key table: bytes 678 and 679 in the extended layout,
    // leaving 680..681 for the CRC.
    image[keys + kImageKeyTableSize] = random.next();
    image[keys + kImageKeyTableSize + 1] = random.next();

    // The CRC covers everything but its own two bytes and is stored low byte first.
    const std::uint16_t c = Crc16Kermit(image, n - 2);
    image[n - 2] = std::uint8_t(c & 0xFF);
    image[n - 1] = std::uint8_t(c >> 8);
    if (crc)
        *crc = c;
    return n;
}

bool ParseDeviceImage(const std::uint8_t* bytes, int count, std::uint8_t* image682, int* layout) {
    if (!bytes || !image682 || (count != kImageExtendedSize && count != kImageShortSize))
        return false;
    if (count == kImageExtendedSize) {
        std::memcpy(image682, bytes, kImageExtendedSize);
        if (layout)
            *layout = 1;
        return true;
    }
    // The short layout has no backup-station settings: they stay empty, the tail moves up.
    std::memset(image682, 0, kImageExtendedSize);
    // The short image's first 381 bytes line up with the extended layout; its remaining 256 bytes
    // (key table, random bytes, CRC) move to 426, filling 426..681.
    std::memcpy(image682, bytes, kImageShortKeys);
    std::memcpy(image682 + kImageExtendedKeys, bytes + kImageShortKeys, kImageKeyTableSize + 4);
    if (layout)
        *layout = 0;
    return true;
}

std::uint16_t Crc16Kermit(const std::uint8_t* bytes, int count) {
    std::uint16_t crc = 0;
    for (int i = 0; i < count; ++i) {
        std::uint8_t b = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Bit-serial, least significant bit first, starting from 0.
            crc = ((crc ^ b) & 1) ? std::uint16_t((crc >> 1) ^ 0x8408) : std::uint16_t(crc >> 1);
            b >>= 1;
        }
    }
    return crc;
}

std::uint8_t BlockChecksum(const std::uint8_t* bytes, int count) {
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = std::uint8_t(sum + bytes[i]);
    // The negated sum, so the bytes plus the checksum add up to 0 modulo 256: bytes 0x10 and 0x20
    // give 0xD0.
    return std::uint8_t(0 - sum);
}

QString HexBytesText(const std::uint8_t* bytes, int count) {
    static const char digits[] = "0123456789ABCDEF";
    QString s;
    s.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        s += QLatin1Char(digits[bytes[i] >> 4]);
        s += QLatin1Char(digits[bytes[i] & 0xF]);
        // Every byte, the last included, is followed by a space: {0x0A, 0xFF} gives "0A FF ".
        s += QLatin1Char(' ');
    }
    return s;
}

void PackKeyCode(const std::uint8_t serial[6], std::uint8_t code[6]) {
    std::uint64_t s = 0;
    // serial[0] becomes the lowest byte of s.
    for (int i = 5; i >= 0; --i)
        s = (s << 8) | serial[i];
    for (int k = 0; k < 6; ++k)
        code[k] = std::uint8_t((s >> (7 * k)) & 0x7F);
}

} // namespace uoo7
