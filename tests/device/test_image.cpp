/*
 * Checks the byte layout that BuildDeviceImage produces in both layouts, how ParseDeviceImage
 * turns either layout back into the extended one, and the checksum and key-code helpers.
 * FixedRandom supplies known random bytes (0x11, 0xFE, then zeros) and a VirtualClock fixes the
 * stamp, so every image byte can be predicted. build wraps the two into one call and keeps the
 * image, the CRC and the returned length together.
 */
#include "image.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>

using namespace uoo7;

namespace {
// Returns the queued values in order, then 0 on every call once the queue is empty.
class FixedRandom final : public RandomBytes {
public:
    std::deque<std::uint8_t> values;
    std::uint8_t next() override {
        const std::uint8_t v = values.empty() ? 0 : values.front();
        if (!values.empty())
            values.pop_front();
        return v;
    }
};

// Bytes from 18 on get i*31%253+1, a value from 1 to 253 that is never zero, so a copied region
// cannot match a zero-filled output by chance. Byte 18 gives 558 % 253 + 1 = 53.
ObjectRecord richRecord() {
    ObjectRecord r;
    for (int i = 18; i < ObjectRecord::Size; ++i)
        r.bytes[std::size_t(i)] = std::uint8_t(i * 31 % 253 + 1);
    r.setText(fld::CardName, QStringLiteral("Карта-0042"));
    return r;
}

struct Built {
    // The buffer is sized for the extended layout and zero-initialised, so a short image's unused
    // tail can be checked for zeros.
    std::array<std::uint8_t, kImageExtendedSize> image{};
    std::uint16_t crc = 0;
    int length = 0;
};

Built build(const ObjectRecord& r, int layout, QDateTime at = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 7))) {
    VirtualClock clock(at);
    FixedRandom random;
    random.values = {0x11, 0xFE};
    Built b;
    b.length = BuildDeviceImage(&r, b.image.data(), &b.crc, layout, clock, random);
    return b;
}
} // namespace

// Record bytes 18..425 keep their offsets in the image, and six stamp bytes at 12..17 come from
// the clock, day first and seconds last. Seven groups of six 6-byte entries are packed from record
// offset 834+96p+16k to image offset 426+36p+6k. For p=1, k=2 that moves record byte 962 to image
// byte 474. The random bytes sit at 678–679 and the CRC, low byte first, at 680–681.
TEST(DeviceImage, ExtendedLayoutCarriesTheSettingsAtTheirRecordOffsets) {
    const ObjectRecord r = richRecord();
    const Built b = build(r, 1);
    ASSERT_EQ(b.length, 682);
    EXPECT_TRUE(std::equal(b.image.begin() + 18, b.image.begin() + 426, r.bytes.begin() + 18));
    const std::array<std::uint8_t, 6> stamp = {31, 12, 26, 23, 59, 7};
    EXPECT_TRUE(std::equal(stamp.begin(), stamp.end(), b.image.begin() + 12));
    for (int p = 0; p < 7; ++p)
        for (int k = 0; k < 6; ++k)
            ASSERT_TRUE(std::equal(b.image.begin() + 426 + 36 * p + 6 * k, b.image.begin() + 432 + 36 * p + 6 * k,
                                   r.bytes.begin() + 834 + 96 * p + 16 * k))
                << p << "," << k;
    EXPECT_EQ(b.image[678], 0x11);
    EXPECT_EQ(b.image[679], 0xFE);
    EXPECT_EQ(b.image[680] | b.image[681] << 8, b.crc);
    EXPECT_EQ(Crc16Kermit(b.image.data(), 682), 0) << "the CRC over a finished image is zero";
}

// The short layout is 637 bytes, 45 fewer. Record bytes 18..380 are copied, and record byte 834
// lands at 381 instead of 426, so everything after the dropped region moves up 45 bytes. That puts
// the random bytes at 633–634 instead of 678–679.
TEST(DeviceImage, ShortLayoutDropsTheBackupStationAndMovesTheTailUp) {
    const ObjectRecord r = richRecord();
    const Built b = build(r, 0);
    ASSERT_EQ(b.length, 637);
    EXPECT_TRUE(std::equal(b.image.begin() + 18, b.image.begin() + 381, r.bytes.begin() + 18));
    EXPECT_TRUE(std::equal(b.image.begin() + 381, b.image.begin() + 387, r.bytes.begin() + 834));
    EXPECT_EQ(b.image[633], 0x11);
    EXPECT_EQ(b.image[634], 0xFE);
    EXPECT_EQ(Crc16Kermit(b.image.data(), 637), 0);
    EXPECT_TRUE(std::all_of(b.image.begin() + 637, b.image.end(), [](auto v) { return v == 0; }));
}

// The card name fills the first 11 image bytes. Ten characters plus a zero terminator fit exactly,
// and an empty name gives 11 zeros.
TEST(DeviceImage, CardNameIsCutAndPadded) {
    ObjectRecord r = richRecord();
    r.setText(fld::CardName, QStringLiteral("0123456789"));
    Built b = build(r, 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b.image.data()), 11), QByteArray("0123456789\0", 11));
    r.setText(fld::CardName, QString());
    b = build(r, 1);
    EXPECT_TRUE(std::all_of(b.image.begin(), b.image.begin() + 11, [](auto v) { return v == 0; }));
    // A field without terminator (from a foreign file) gives all 11 bytes.
    std::fill_n(r.bytes.begin() + fld::CardName.offset, 11, std::uint8_t('Z'));
    b = build(r, 1);
    EXPECT_TRUE(std::all_of(b.image.begin(), b.image.begin() + 11, [](auto v) { return v == 'Z'; }));
}

// Layout 2 is unknown and builds nothing. A null record or a null image buffer also returns 0.
TEST(DeviceImage, UnknownLayoutOrMissingArgumentBuildsNothing) {
    const ObjectRecord r = richRecord();
    EXPECT_EQ(build(r, 2).length, 0);
    VirtualClock clock;
    FixedRandom random;
    std::array<std::uint8_t, 682> image{};
    EXPECT_EQ(BuildDeviceImage(nullptr, image.data(), nullptr, 1, clock, random), 0);
    EXPECT_EQ(BuildDeviceImage(&r, nullptr, nullptr, 1, clock, random), 0);
    EXPECT_EQ(BuildDeviceImage(&r, image.data(), nullptr, 1, clock, random), 682) << "the CRC place is optional";
}

// Images built one second apart differ in byte 17, the stamp's seconds, and so in their CRC.
TEST(DeviceImage, ImagesASecondApartDiffer) {
    const ObjectRecord r = richRecord();
    const Built a = build(r, 1, QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0)));
    const Built b = build(r, 1, QDateTime(QDate(2026, 5, 1), QTime(10, 0, 1)));
    EXPECT_NE(a.image[17], b.image[17]);
    EXPECT_NE(a.crc, b.crc);
}

// 5000 draws never produce 255.
TEST(DeviceImage, SeededRandomBytesStayBelow255) {
    SeededRandomBytes random(12345);
    for (int i = 0; i < 5000; ++i)
        ASSERT_LE(random.next(), 254);
}

// An extended image parses back unchanged. A short one is spread out: its first 381 bytes are
// copied, 381..425 become zeros, and the rest moves down 45 bytes. This is checked over an output
// prefilled with 0xAA, so the zeros come from the parser.
TEST(DeviceImage, ParsingTurnsBothLayoutsIntoTheExtendedOne) {
    const ObjectRecord r = richRecord();
    const Built ext = build(r, 1);
    std::array<std::uint8_t, 682> out{};
    int layout = -1;
    ASSERT_TRUE(ParseDeviceImage(ext.image.data(), 682, out.data(), &layout));
    EXPECT_EQ(layout, 1);
    EXPECT_EQ(out, ext.image);

    const Built shortImage = build(r, 0);
    out.fill(0xAA);
    ASSERT_TRUE(ParseDeviceImage(shortImage.image.data(), 637, out.data(), &layout));
    EXPECT_EQ(layout, 0);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 381, shortImage.image.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 381, out.begin() + 426, [](auto v) { return v == 0; })) << "no backup station";
    EXPECT_TRUE(std::equal(out.begin() + 426, out.end(), shortImage.image.begin() + 381));

    // Only lengths 637 and 682 are accepted. On any other length the parser returns false and
    // leaves both the output and the layout untouched.
    for (int bad : {0, 636, 638, 681, 683}) {
        out.fill(0x55);
        layout = 9;
        EXPECT_FALSE(ParseDeviceImage(ext.image.data(), bad, out.data(), &layout)) << bad;
        EXPECT_EQ(out[0], 0x55);
        EXPECT_EQ(layout, 9);
    }
}

// The CRC of "123456789" is 0x2189, and the CRC of no bytes is 0. BlockChecksum makes the bytes
// plus the checksum sum to zero mod 256, as checked for 0x0A + 0xFF; the zero byte adds nothing.
// HexBytesText writes two uppercase hex digits and a space per byte.
TEST(Checks, PublishedCheckValues) {
    const auto* digits = reinterpret_cast<const std::uint8_t*>("123456789");
    EXPECT_EQ(Crc16Kermit(digits, 9), 0x2189);
    EXPECT_EQ(Crc16Kermit(digits, 0), 0);
    const std::uint8_t colon = ':';
    EXPECT_EQ(BlockChecksum(&colon, 1), 0xC6);
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
    EXPECT_EQ(std::uint8_t(0x0A + 0xFF + BlockChecksum(bytes, 3)), 0);
    EXPECT_EQ(HexBytesText(bytes, 3), QStringLiteral("00 0A FF "));
    EXPECT_EQ(HexBytesText(bytes, 0), QString());
}

TEST(Checks, PackKeyCodeTakesSevenBitGroupsOfTheSerial) {
    // The step-by-step form with a carry between bytes, as the reader software describes it.
    auto stepwise = [](const std::uint8_t s[6], std::uint8_t g[6]) {
        unsigned carry = 0;
        for (int i = 0; i < 6; ++i) {
            g[i] = std::uint8_t((((s[i] << i) & 0xFF) | carry) & 0x7F);
            // The carry keeps the high bits of s[i] that did not fit into the current 7-bit group,
            // ready for the next one.
            carry = unsigned(s[i]) >> (7 - i);
        }
    };
    const std::array<std::array<std::uint8_t, 6>, 4> serials = {
        {{0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x81, 0x42, 0x24, 0x18, 0xA5, 0x5A},
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}};
    // For each serial, PackKeyCode must match the stepwise form, and every group must stay at or
    // below 0x7F.
    for (const auto& s : serials) {
        std::uint8_t a[6], b[6];
        PackKeyCode(s.data(), a);
        stepwise(s.data(), b);
        EXPECT_TRUE(std::equal(a, a + 6, b));
        for (std::uint8_t g : a)
            EXPECT_LE(g, 0x7F);
    }
    // For 0x81: g[0] = 0x81 & 0x7F = 0x01, and the carry 0x81 >> 7 = 1 becomes g[1], because s[1]
    // is 0.
    const std::uint8_t s[6] = {0x81, 0, 0, 0, 0, 0};
    std::uint8_t g[6];
    PackKeyCode(s, g);
    EXPECT_EQ(g[0], 0x01);
    EXPECT_EQ(g[1], 0x01);
}
