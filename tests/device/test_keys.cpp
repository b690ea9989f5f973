// Touch Memory keys: the key code and its text, the confirmation of a touched key, the subscriber list,
// the monitoring station's key text, and the owfs reader against owfs's own simulated bus.
#include "image.h"
#include "key_slots.h"
#include "onewire.h"
#include "owfs_reader.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <array>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace uoo7;

namespace {
std::array<std::uint8_t, 8> rom(std::array<std::uint8_t, 6> serial, std::uint8_t family = 0x01, std::uint8_t crc = 0) {
    std::array<std::uint8_t, 8> r{};
    r[0] = family;
    std::copy(serial.begin(), serial.end(), r.begin() + 1);
    r[7] = crc;
    return r;
}

// Dallas/Maxim CRC-8 of the first seven ROM bytes; a valid ROM code ends in it.
std::uint8_t crc8(const std::uint8_t* b, int n) {
    std::uint8_t crc = 0;
    for (int i = 0; i < n; ++i) {
        std::uint8_t v = b[i];
        for (int k = 0; k < 8; ++k) {
            const bool mix = (crc ^ v) & 1;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            v >>= 1;
        }
    }
    return crc;
}
// A loopback port nobody listens on (bound and let go), or -1.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    return ok ? ntohs(a.sin_port) : -1;
}

bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
} // namespace

TEST(KeyCode, GroupsAndText) {
    const struct {
        std::array<std::uint8_t, 6> serial;
        std::array<std::uint8_t, 6> groups;
        const char* text;
    } cases[] = {
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x01, 0x04, 0x0C, 0x20, 0x50, 0x40}, "40 50 20 0c 04 01 "},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, "7f 7f 7f 7f 7f 7f "},
    };
    for (const auto& c : cases) {
        std::uint8_t g[6];
        PackKeyCode(c.serial.data(), g);
        EXPECT_TRUE(std::equal(g, g + 6, c.groups.begin()));
        EXPECT_EQ(keyCodeText(g), QString::fromLatin1(c.text));
    }
    // Bits 42..47 are dropped: serials that differ only there give the same code.
    const std::uint8_t a[6] = {1, 2, 3, 4, 5, 0x06}, b[6] = {1, 2, 3, 4, 5, 0xFE};
    std::uint8_t ga[6], gb[6];
    PackKeyCode(a, ga);
    PackKeyCode(b, gb);
    EXPECT_TRUE(std::equal(ga, ga + 6, gb));
}

TEST(KeyConfirmation, FourMatchingReadsTheLastTwoEachMoreThan300msLater) {
    const auto k1 = rom({1, 2, 3, 4, 5, 6});
    const auto k1otherFamily = rom({1, 2, 3, 4, 5, 6}, 0x33, 0x99);
    const auto k2 = rom({9, 9, 9, 9, 9, 9});
    struct Read {
        int result;
        const std::array<std::uint8_t, 8>* key;
        std::uint32_t tick;
        int count;
    };
    const std::uint32_t t = 1000000; // a tick count as the system gives it
    const std::vector<std::pair<const char*, std::vector<Read>>> cases = {
        {"four reads, the last more than 600 ms after the second",
         {{0, &k1, t, 1}, {0, &k1, t + 100, 2}, {0, &k1, t + 401, 3}, {0, &k1, t + 702, 4}}},
        {"within 300 ms of the last increase nothing changes",
         {{0, &k1, t, 1}, {0, &k1, t + 10, 2}, {0, &k1, t + 300, 2}, {0, &k1, t + 310, 2}, {0, &k1, t + 311, 3}}},
        {"no key in between keeps the count",
         {{0, &k1, t, 1}, {3, nullptr, t + 50, 1}, {0, &k1, t + 100, 2}, {3, nullptr, t + 900, 2}}},
        {"another key drops to 0 and the next read makes it the candidate",
         {{0, &k1, t, 1}, {0, &k1, t + 10, 2}, {0, &k2, t + 400, 0}, {0, &k2, t + 800, 1}, {0, &k1, t + 900, 0}}},
        {"family code and check byte are not compared",
         {{0, &k1, t, 1}, {0, &k1otherFamily, t + 10, 2}}},
    };
    for (const auto& [what, reads] : cases) {
        KeyConfirmer c;
        for (const Read& r : reads) {
            EXPECT_TRUE(c.feed(r.result, r.key ? r.key->data() : nullptr, r.tick)) << what;
            EXPECT_EQ(c.count(), r.count) << what << " at +" << r.tick - t;
        }
    }
    KeyConfirmer failing;
    EXPECT_FALSE(failing.feed(7, nullptr, t));
}

TEST(Subscribers, TheListLeavesOutEverySetSlotsSubscriber) {
    std::uint8_t keys[96] = {};
    EXPECT_EQ(subscriberList(keys).size(), 32);
    EXPECT_EQ(subscriberList(keys).first(), QStringLiteral("Абонент 1 (Ответсвенный)"));
    EXPECT_EQ(subscriberList(keys).at(1), QStringLiteral("Абонент 2 (Дов. лицо)"));
    EXPECT_EQ(subscriberList(keys).at(2), QStringLiteral("Абонент 3"));
    const std::uint8_t code[6] = {};
    const int subscribers[] = {1, 2, 5, 7, 32, 20};
    for (int i = 0; i < 6; ++i)
        setKeySlot(keys + 16 * i, subscribers[i], code, 46000);
    const QStringList left = subscriberList(keys);
    ASSERT_EQ(left.size(), 26);
    EXPECT_EQ(left.first(), QStringLiteral("Абонент 3"));
    EXPECT_EQ(left.last(), QStringLiteral("Абонент 31"));
    keys[16 * 2] = 0; // slot 3 freed: its subscriber 5 is offered again
    EXPECT_TRUE(subscriberList(keys).contains(QStringLiteral("Абонент 5")));
    // The number is scanned back from each form of the item.
    EXPECT_EQ(subscriberNumber(QStringLiteral("Абонент 1 (Ответсвенный)")), 1);
    EXPECT_EQ(subscriberNumber(QStringLiteral("Абонент 2 (Дов. лицо)")), 2);
    EXPECT_EQ(subscriberNumber(QStringLiteral("Абонент 17")), 17);
    EXPECT_EQ(subscriberGridText(1), QStringLiteral("Абонент 1 (Ответственный)"));
}

TEST(StationKeyText, TwelveHexDigitsMostSignificantGroupFirst) {
    std::uint8_t code[6] = {};
    ASSERT_TRUE(parseStationKeyText(QStringLiteral("0A1B2C3D4E5F"), code));
    const std::uint8_t groups[6] = {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
    EXPECT_TRUE(std::equal(code, code + 6, groups));
    EXPECT_EQ(keyCodeText(code), QStringLiteral("0a 1b 2c 3d 4e 5f "));
    ASSERT_TRUE(parseStationKeyText(QStringLiteral("ff80aabbccdd"), code));
    EXPECT_EQ(code[5], 0xFF) << "a group above 7F is kept as typed";
    EXPECT_EQ(code[4], 0x80);
    for (const char* bad : {"0A1B2C3D4E5", "0A1B2C3D4E5F0", "0A1B 2C3D4E5", "0A1B2C3D4E5G", "+A1B2C3D4E5F", "0x1B2C3D4E5F"}) {
        std::uint8_t untouched[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(parseStationKeyText(QString::fromLatin1(bad), untouched)) << bad;
        EXPECT_EQ(untouched[0], 1) << bad;
    }
}

TEST(OwfsReader, BusListings) {
    const struct {
        const char* listing;
        BusListing::Kind kind;
        const char* entry;
    } cases[] = {
        {"01.67C6697351FF/,bus.0/,settings/,system/", BusListing::Key, "01.67C6697351FF"},
        {"33.67C6697351FF/,bus.0/,settings/", BusListing::Key, "33.67C6697351FF"}, // DS1961S
        {"81.67C6697351FF/,33.4AEC29CDBAAB/,bus.0/", BusListing::Key, "33.4AEC29CDBAAB"},
        {"81.67C6697351FF/,bus.0/,settings/", BusListing::NoKey, ""}, // only the adapter's own chip
        {"bus.0/,settings/,system/,statistics/", BusListing::NoKey, ""},
        {"", BusListing::Lost, ""}, // what owcapi says once owserver is gone
        {"33.67C6697351FF/,settings/", BusListing::Lost, ""},
    };
    for (const auto& c : cases) {
        const BusListing l = parseBusListing(QByteArray(c.listing));
        EXPECT_EQ(l.kind, c.kind) << c.listing;
        EXPECT_EQ(l.entry, QByteArray(c.entry)) << c.listing;
    }
}

TEST(OwfsReader, ReadsAKeyOfAnyFamilyButTheAdapters) {
    OwfsReader reader("--fake=81,33");
    ASSERT_EQ(reader.Enum1WirePorts(), 1);
    const int h = reader.Open1WirePort(0);
    std::uint8_t r[8] = {};
    ASSERT_EQ(reader.Read1WireBlocking(h, r), kOneWireKeyRead);
    EXPECT_EQ(r[0], 0x33);
    EXPECT_EQ(r[7], crc8(r, 7));
}

TEST(OwfsReader, AnOwserverThatCannotBeReachedFailsAtOnceWithTheReason) {
    const int port = freePort();
    ASSERT_GT(port, 0);
    OwfsReader reader(QByteArray("127.0.0.1:") + QByteArray::number(port));
    EXPECT_EQ(reader.Enum1WirePorts(), 0);
    EXPECT_LT(reader.Open1WirePort(0), 0);
    EXPECT_TRUE(reader.failureReason().contains(QStringLiteral("owserver"))) << reader.failureReason().toStdString();
}

// A real owserver on its own fake bus: a key is read through it, and once it dies the next read is a
// reader failure, not "no key" for ever.
TEST(OwfsReader, AnOwserverThatDiesIsAReaderFailure) {
    const QString owserver = QStandardPaths::findExecutable(QStringLiteral("owserver"));
    if (owserver.isEmpty())
        GTEST_SKIP() << "owserver is not installed";
    const int port = freePort();
    ASSERT_GT(port, 0);
    QProcess server;
    server.start(owserver, {QStringLiteral("--foreground"), QStringLiteral("--fake=33"), QStringLiteral("-p"),
                            QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(server.waitForStarted(10000));
    OwfsReader reader(QByteArray("127.0.0.1:") + QByteArray::number(port));
    bool up = false;
    for (int i = 0; i < 400 && !up && server.state() == QProcess::Running; ++i) // until it listens
        if (!(up = listening(port)))
            server.waitForFinished(25);
    ASSERT_TRUE(up) << server.readAllStandardError().toStdString();
    ASSERT_EQ(reader.Enum1WirePorts(), 1);
    const int h = reader.Open1WirePort(0);
    std::uint8_t r[8] = {};
    ASSERT_EQ(reader.Read1WireBlocking(h, r), kOneWireKeyRead);
    EXPECT_EQ(r[0], 0x33);
    server.kill();
    server.waitForFinished(10000);
    const int after = reader.Read1WireBlocking(h, r);
    EXPECT_NE(after, kOneWireKeyRead);
    EXPECT_NE(after, kOneWireNoKey);
    EXPECT_FALSE(reader.failureReason().isEmpty());
    EXPECT_EQ(reader.Enum1WirePorts(), 0) << "no owserver now";

    // The owserver back: the next reading finds it with the same reader.
    server.start(owserver, server.arguments());
    ASSERT_TRUE(server.waitForStarted(10000));
    up = false;
    for (int i = 0; i < 400 && !up && server.state() == QProcess::Running; ++i)
        if (!(up = listening(port)))
            server.waitForFinished(25);
    ASSERT_TRUE(up);
    ASSERT_EQ(reader.Enum1WirePorts(), 1);
    ASSERT_EQ(reader.Read1WireBlocking(reader.Open1WirePort(0), r), kOneWireKeyRead);
    server.kill();
    server.waitForFinished(10000);
}

TEST(OwfsReader, ReadsTheFakeBussIButton) {
    OwfsReader reader("--fake=01");
    ASSERT_EQ(reader.Enum1WirePorts(), 1);
    const int h = reader.Open1WirePort(0);
    ASSERT_GE(h, 0);
    std::uint8_t r[8] = {};
    ASSERT_EQ(reader.Read1WireBlocking(h, r), kOneWireKeyRead);
    EXPECT_EQ(r[0], 0x01) << "an iButton's serial number";
    EXPECT_EQ(r[7], crc8(r, 7)) << "a whole ROM code with its check byte";
    // A stop makes reads end at once, with "no key".
    reader.StopAll1WireOperations();
    std::uint8_t again[8] = {};
    EXPECT_EQ(reader.Read1WireBlocking(h, again), kOneWireNoKey);
    EXPECT_EQ(reader.Close1WirePort(h), 0);
    EXPECT_EQ(reader.Open1WirePort(1), -1) << "the reader has port 0 only";
}
