// Touch Memory keys: the key code and its text, the confirmation of a touched key, the subscriber list,
// the monitoring station's key text, the owfs reader against owfs's own simulated bus, the reader the
// installer chose and its check.
#include "image.h"
#include "key_slots.h"
#include "onewire.h"
#include "onewire_choice.h"
#include "owfs_reader.h"
#include "scoped_env.h"
#include "test_pty.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace uoo7;
using uoo7::test::ScopedEnv;

namespace {
// Builds an eight-byte ROM code the way a 1-Wire device reports it: family byte first, the six
// serial bytes, then the check byte. The check byte is taken as given and never computed here, so
// these ROMs suit only code that does not compare that byte.
std::array<std::uint8_t, 8> rom(std::array<std::uint8_t, 6> serial, std::uint8_t family = 0x01, std::uint8_t crc = 0) {
    std::array<std::uint8_t, 8> r{};
    r[0] = family;
    std::copy(serial.begin(), serial.end(), r.begin() + 1);
    r[7] = crc;
    return r;
}

// Dallas/Maxim CRC-8 of the first seven ROM bytes; a valid ROM code ends in it.
std::uint8_t crc8(const std::uint8_t* b, int n) {
    // Reflected CRC-8 with polynomial 0x8C, fed least significant bit first. Over the first seven
    // bytes of a valid ROM it yields the eighth byte.
    std::uint8_t crc = 0;
    for (int i = 0; i < n; ++i) {
        std::uint8_t v = b[i];
        for (int k = 0; k < 8; ++k) {
            // mix is the low bit of the register XOR the next data bit; when it is set, the
            // shifted register takes the polynomial.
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
    // Binds to loopback with port 0 so the kernel picks a free port, reads that port back with
    // getsockname, then closes the socket so nothing listens on it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    // The result is -1 when bind or getsockname failed, otherwise the port in host byte order.
    return ok ? ntohs(a.sin_port) : -1;
}

// Fills a OneWireChoice field by field. The host and port defaults are the same localhost:4304
// that a server choice with unusable kept values falls back to in KeptValuesThatNameNoReader.
OneWireChoice choice(OneWireChoice::Kind kind, const QString& port = {},
                     const QString& host = QStringLiteral("localhost"), int tcpPort = 4304) {
    OneWireChoice c;
    c.kind = kind;
    c.port = port;
    c.host = host;
    c.tcpPort = tcpPort;
    return c;
}

// True only if a TCP connect to the loopback port succeeds, that is, when a process accepts there.
// Used to wait until owserver is up.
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

// Each expected group is a seven-bit slice of the serial read as a little-endian 48-bit number.
// For serial 01..06, group 3 is bits 21..27, whose low bits are byte 3 (0x04) shifted left 3,
// giving 0x20. The text lists the groups last to first, each as two lowercase hex digits and a
// space.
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
        // The all-0xFF serial gives 0x7F in every group, so no group is wider than seven bits.
        PackKeyCode(c.serial.data(), g);
        EXPECT_TRUE(std::equal(g, g + 6, c.groups.begin()));
        EXPECT_EQ(keyCodeText(g), QString::fromLatin1(c.text));
    }
    // Bits 42..47 are dropped: serials that differ only there give the same code.
    const std::uint8_t a[6] = {1, 2, 3, 4, 5, 0x06}, b[6] = {1, 2, 3, 4, 5, 0xFE};
    std::uint8_t ga[6], gb[6];
    PackKeyCode(a, ga);
    PackKeyCode(b, gb);
    // 0x06 and 0xFE agree in their low two bits, which are serial bits 40 and 41. They differ only
    // in bits 42..47, which are dropped, so both codes match.
    EXPECT_TRUE(std::equal(ga, ga + 6, gb));
}

// Result 0 is a key read and 3 is an empty bus. A new key's first two reads count 1 and 2 at once.
// After that, a matching read raises the count only more than 300 ms after the last raise. In the
// second case, +311 is 301 ms after the raise at +10, so it counts 3, while +300 and +310 (290 and
// 300 ms) do not.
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
    // Each case lists the reads of one touch with the count expected after each read; every case
    // starts on a fresh KeyConfirmer.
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
    // In the fourth case, k2 at +400 drops the count to 0 rather than starting at 1. Only k2's
    // next read, at +800, makes it the candidate with count 1, and k1 at +900 drops it to 0 again.
    for (const auto& [what, reads] : cases) {
        KeyConfirmer c;
        for (const Read& r : reads) {
            // feed returns true for results 0 and 3 whatever the key; the count is printed against
            // the offset from t.
            EXPECT_TRUE(c.feed(r.result, r.key ? r.key->data() : nullptr, r.tick)) << what;
            EXPECT_EQ(c.count(), r.count) << what << " at +" << r.tick - t;
        }
    }
    KeyConfirmer failing;
    // Unlike results 0 and 3, result 7 makes feed return false.
    EXPECT_FALSE(failing.feed(7, nullptr, t));
}

// keys holds six slots of 16 bytes each. An all-zero array has every slot free, so all 32
// subscribers are offered, the first two with their role in brackets.
TEST(Subscribers, TheListLeavesOutEverySetSlotsSubscriber) {
    std::uint8_t keys[96] = {};
    EXPECT_EQ(subscriberList(keys).size(), 32);
    EXPECT_EQ(subscriberList(keys).first(), QStringLiteral("Абонент 1 (Ответсвенный)"));
    EXPECT_EQ(subscriberList(keys).at(1), QStringLiteral("Абонент 2 (Дов. лицо)"));
    EXPECT_EQ(subscriberList(keys).at(2), QStringLiteral("Абонент 3"));
    const std::uint8_t code[6] = {};
    const int subscribers[] = {1, 2, 5, 7, 32, 20};
    // Slot i starts at byte 16*i. The six slots take subscribers 1, 2, 5, 7, 32 and 20, leaving 26
    // of the 32. The list then begins at 3 and ends at 31, since 32 is taken.
    for (int i = 0; i < 6; ++i)
        setKeySlot(keys + 16 * i, subscribers[i], code, 46000);
    const QStringList left = subscriberList(keys);
    ASSERT_EQ(left.size(), 26);
    EXPECT_EQ(left.first(), QStringLiteral("Абонент 3"));
    EXPECT_EQ(left.last(), QStringLiteral("Абонент 31"));
    keys[16 * 2] = 0; // slot 3 freed: its subscriber 5 is offered again
    // Zeroing only the slot's first byte is enough for subscriberList to offer its subscriber
    // again.
    EXPECT_TRUE(subscriberList(keys).contains(QStringLiteral("Абонент 5")));
    // The number is scanned back from each form of the item.
    EXPECT_EQ(subscriberNumber(QStringLiteral("Абонент 1 (Ответсвенный)")), 1);
    EXPECT_EQ(subscriberNumber(QStringLiteral("Абонент 2 (Дов. лицо)")), 2);
    EXPECT_EQ(subscriberNumber(QStringLiteral("Абонент 17")), 17);
    // subscriberGridText is its own string, pinned separately from the list item for subscriber 1.
    EXPECT_EQ(subscriberGridText(1), QStringLiteral("Абонент 1 (Ответственный)"));
}

// The twelve digits are taken in pairs and stored in reverse: "0A1B2C3D4E5F" gives code[0] = 0x5F
// and code[5] = 0x0A. keyCodeText prints the last group first, so it shows the pairs in typed
// order.
TEST(StationKeyText, TwelveHexDigitsMostSignificantGroupFirst) {
    std::uint8_t code[6] = {};
    ASSERT_TRUE(parseStationKeyText(QStringLiteral("0A1B2C3D4E5F"), code));
    const std::uint8_t groups[6] = {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
    EXPECT_TRUE(std::equal(code, code + 6, groups));
    EXPECT_EQ(keyCodeText(code), QStringLiteral("0a 1b 2c 3d 4e 5f "));
    // Lowercase digits are accepted, and groups above 0x7F, which PackKeyCode never makes, pass
    // through unchanged.
    ASSERT_TRUE(parseStationKeyText(QStringLiteral("ff80aabbccdd"), code));
    EXPECT_EQ(code[5], 0xFF) << "a group above 7F is kept as typed";
    EXPECT_EQ(code[4], 0x80);
    // The rejected inputs are eleven digits, thirteen digits, an inner blank, a non-hex letter, a
    // sign and a 0x prefix. On rejection the output array is left as it was, checked here on its
    // first byte.
    for (const char* bad : {"0A1B2C3D4E5", "0A1B2C3D4E5F0", "0A1B 2C3D4E5", "0A1B2C3D4E5G", "+A1B2C3D4E5F", "0x1B2C3D4E5F"}) {
        std::uint8_t untouched[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(parseStationKeyText(QString::fromLatin1(bad), untouched)) << bad;
        EXPECT_EQ(untouched[0], 1) << bad;
    }
}

// A listing is the comma-separated root directory of owfs. A device entry other than family 81,
// the adapter's own chip, is the key, reported without its slash. A listing with no bus.0 entry,
// or an empty one, means the reader is lost rather than that no key is present.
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
        // entry stays empty for NoKey and Lost.
        const BusListing l = parseBusListing(QByteArray(c.listing));
        EXPECT_EQ(l.kind, c.kind) << c.listing;
        EXPECT_EQ(l.entry, QByteArray(c.entry)) << c.listing;
    }
}

// The owfs fake bus here has two devices, 81 and 33. The read passes over 81 and returns the 33
// device's whole ROM with a valid check byte.
TEST(OwfsReader, ReadsAKeyOfAnyFamilyButTheAdapters) {
    OwfsReader reader("--fake=81,33");
    ASSERT_EQ(reader.Enum1WirePorts(), 1);
    const int h = reader.Open1WirePort(0);
    std::uint8_t r[8] = {};
    // One port exists and is opened as port 0; kOneWireKeyRead means r now holds a key.
    ASSERT_EQ(reader.Read1WireBlocking(h, r), kOneWireKeyRead);
    EXPECT_EQ(r[0], 0x33);
    EXPECT_EQ(r[7], crc8(r, 7));
}

// freePort gives a port with no listener, so owserver there cannot be reached. Enumeration finds
// no port, opening gives a negative handle, and failureReason names owserver.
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
    // The test is skipped when no owserver executable is found on the search path.
    const QString owserver = QStandardPaths::findExecutable(QStringLiteral("owserver"));
    if (owserver.isEmpty())
        GTEST_SKIP() << "owserver is not installed";
    const int port = freePort();
    ASSERT_GT(port, 0);
    QProcess server;
    // --foreground keeps owserver as the process QProcess tracks, --fake=33 gives it a bus with
    // one 33 device, and -p binds it to the free loopback port.
    server.start(owserver, {QStringLiteral("--foreground"), QStringLiteral("--fake=33"), QStringLiteral("-p"),
                            QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(server.waitForStarted(10000));
    OwfsReader reader(QByteArray("127.0.0.1:") + QByteArray::number(port));
    bool up = false;
    // Polls up to 400 times. waitForFinished(25) waits 25 ms, or less if the server exits, and the
    // loop also ends once the server stops running, so the wait is at most about 10 s.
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
    // After the kill the read must report a reader failure: neither a key nor the no-key result,
    // and with a reason set.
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
    // The same reader object enumerates and reads again without being recreated.
    ASSERT_EQ(reader.Read1WireBlocking(reader.Open1WirePort(0), r), kOneWireKeyRead);
    server.kill();
    server.waitForFinished(10000);
}

TEST(OwfsReader, ReadsTheFakeBussIButton) {
    // The fake bus has one 01 device, whose ROM carries a valid CRC in byte 7.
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
    // Close returns 0 for the handle that was open.
    EXPECT_EQ(reader.Close1WirePort(h), 0);
    // Only port 0 exists, so opening port 1 gives -1.
    EXPECT_EQ(reader.Open1WirePort(1), -1) << "the reader has port 0 only";
}

// The reader the installer chose: the owfs device string it opens, its name in the reasons, and the
// same choice read back from the settings file.
TEST(ReaderChoice, DeviceStringsDescriptionsAndTheSettingsFile) {
    // A null value keeps the variable from counting, so each choice comes from the settings file
    // alone.
    const ScopedEnv noOverride("UOO7_ONEWIRE", QByteArray());
    QTemporaryDir dir;
    const struct {
        OneWireChoice choice;
        const char* device;
        const char* description;
    } cases[] = {
        {choice(OneWireChoice::Usb), "u", "адаптер USB"},
        {choice(OneWireChoice::Serial, QStringLiteral("/dev/ttyUSB0")), "/dev/ttyUSB0",
         "адаптер на порту /dev/ttyUSB0"},
        {choice(OneWireChoice::Server, {}, QStringLiteral("owsrv.lan"), 4305), "owsrv.lan:4305",
         "owserver owsrv.lan:4305"},
        {choice(OneWireChoice::Demo), "--fake=01", "демонстрационная шина"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(owfsDeviceString(c.choice), QByteArray(c.device));
        EXPECT_EQ(describeReader(c.choice), QString::fromUtf8(c.description));
        // Each kind gets its own file, named by the enum's integer value, so no case reads another
        // case's settings.
        const QString file = dir.filePath(QStringLiteral("%1.ini").arg(int(c.choice.kind)));
        {
            // The writing QSettings lives in its own block so it is destroyed, writing the file,
            // before the reading one opens it.
            QSettings s(file, QSettings::IniFormat);
            saveOneWireChoice(s, c.choice);
        }
        const QSettings s(file, QSettings::IniFormat);
        EXPECT_EQ(loadOneWireChoice(s), c.choice) << c.device;
        // readerInForce gives the device string, whether it came from UOO7_ONEWIRE, and the
        // description used in failure texts.
        const ReaderInForce r = readerInForce(s);
        EXPECT_EQ(r.device, QByteArray(c.device));
        EXPECT_FALSE(r.fromEnvironment);
        EXPECT_EQ(r.description, QString::fromUtf8(c.description));
    }
}

// What was kept by hand or by an older program still names a reader.
TEST(ReaderChoice, KeptValuesThatNameNoReader) {
    // Each case writes raw INI text and reads the choice back. An empty file, a serial kind with
    // no port and an unknown kind all give the USB adapter "u". A server with an empty host and
    // port 70000, above 65535, gives localhost:4304. A port that is not a number keeps the host
    // and takes 4304.
    QTemporaryDir dir;
    const struct {
        const char* ini;
        const char* device;
    } cases[] = {
        {"", "u"},
        {"[onewire]\nkind=serial\nport=\n", "u"},
        {"[onewire]\nkind=parallel\n", "u"},
        {"[onewire]\nkind=server\nhost=\ntcpPort=70000\n", "localhost:4304"},
        {"[onewire]\nkind=server\nhost=10.0.0.5\ntcpPort=x\n", "10.0.0.5:4304"},
    };
    for (const auto& c : cases) {
        const QString file = dir.filePath(QStringLiteral("kept.ini"));
        QFile f(file);
        // Truncate clears the previous case's text from the shared file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.ini);
        f.close();
        EXPECT_EQ(owfsDeviceString(loadOneWireChoice(QSettings(file, QSettings::IniFormat))),
                  QByteArray(c.device))
            << c.ini;
    }
}

// UOO7_ONEWIRE, when set, is the reader whatever the settings say, and a failure says where to change
// it; set but empty it names nothing and the settings count.
TEST(ReaderChoice, TheEnvironmentVariableWins) {
    // The settings name the demo bus, so any device other than --fake=01 shows the environment
    // overriding them.
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    saveOneWireChoice(s, choice(OneWireChoice::Demo));
    {
        // ScopedEnv sets the variable for this block only.
        const ScopedEnv env("UOO7_ONEWIRE", "localhost:4304");
        const ReaderInForce r = readerInForce(s);
        EXPECT_EQ(r.device, QByteArray("localhost:4304"));
        EXPECT_TRUE(r.fromEnvironment);
        EXPECT_EQ(readerFailureSuffix(r),
                  QStringLiteral("Считыватель: UOO7_ONEWIRE=localhost:4304. Изменить: переменная "
                                 "UOO7_ONEWIRE (она важнее выбора в Настройках…)."));
    }
    // Both an empty and a null value leave the demo bus from the settings in force, and the suffix
    // then names Настройки… first.
    for (const QByteArray& unset : {QByteArray(""), QByteArray()}) {
        const ScopedEnv env("UOO7_ONEWIRE", unset);
        const ReaderInForce r = readerInForce(s);
        EXPECT_EQ(r.device, QByteArray("--fake=01"));
        EXPECT_FALSE(r.fromEnvironment);
        EXPECT_EQ(
            readerFailureSuffix(r),
            QStringLiteral(
                "Считыватель: демонстрационная шина. Изменить: Настройки… (или переменная UOO7_ONEWIRE)."));
    }
}

// A check lists the bus: the bus master and the adapter's identity chip as adapters, every other
// device as a key.
TEST(ReaderCheck, ListsTheKeysAndTheAdaptersOfABus) {
    // keyFamilies lists, in order, the families expected among check.keys; identityChips counts
    // the adapters entries that start with "81.".
    const struct {
        const char* device;
        QStringList keyFamilies;
        int identityChips;
    } cases[] = {
        {"--fake=01", {QStringLiteral("01")}, 0},
        {"--fake=81,33", {QStringLiteral("33")}, 1},
        {"--fake=81", {}, 1},
    };
    // A key name is two uppercase hex digits of family, a dot, and twelve hex digits of serial,
    // the same form as the owfs listing entries.
    static const QRegularExpression name(QStringLiteral("^[0-9A-F]{2}\\.[0-9A-F]{12}$"));
    for (const auto& c : cases) {
        const ReaderCheck check = checkReader(c.device);
        ASSERT_TRUE(check.ok) << c.device << " " << check.failure.toStdString();
        EXPECT_TRUE(check.failure.isEmpty());
        QStringList families;
        for (const QString& key : check.keys) {
            EXPECT_TRUE(name.match(key).hasMatch()) << key.toStdString();
            families << key.left(2);
        }
        EXPECT_EQ(families, c.keyFamilies) << c.device;
        // Even the bus with only an 81 device lists bus.0 first, followed by a description in
        // brackets.
        ASSERT_FALSE(check.adapters.isEmpty());
        EXPECT_TRUE(check.adapters[0].startsWith(QStringLiteral("bus.0 (")))
            << check.adapters[0].toStdString();
        EXPECT_EQ(check.adapters.filter(QRegularExpression(QStringLiteral("^81\\."))).size(), c.identityChips)
            << c.device;
    }
}

// A reader that cannot be opened is named with the reason, and the bus is not left half open: the next
// check opens its own.
TEST(ReaderCheck, AReaderThatCannotBeOpenedSaysWhyAndTheNextCheckWorks) {
    // Three readers that cannot be opened: a loopback port with no listener, a device path that
    // does not exist, and a pseudo-terminal with nothing answering on it.
    const int port = freePort();
    ASSERT_GT(port, 0);
    const uoo7::test::Pty silent; // a serial port with no adapter on it: owcapi alone would ask it for ever
    const struct {
        QByteArray device;
        QString reason;
    } cases[] = {
        {QByteArray("localhost:") + QByteArray::number(port), QStringLiteral("недоступен")},
        {"/dev/uoo7-no-such-port", QStringLiteral("Порт /dev/uoo7-no-such-port не найден")},
        {silent.path.toLocal8Bit(), QStringLiteral("Адаптер на порту %1 не отвечает").arg(silent.path)},
    };
    // After each failed check, a demo check must still open its own bus and find its one key.
    for (const auto& c : cases) {
        const ReaderCheck check = checkReader(c.device);
        EXPECT_FALSE(check.ok);
        EXPECT_TRUE(check.keys.isEmpty());
        // In the second and third cases the expected reason includes the path.
        EXPECT_TRUE(check.failure.contains(c.reason)) << check.failure.toStdString();
        const ReaderCheck demo = checkReader("--fake=01");
        EXPECT_TRUE(demo.ok) << demo.failure.toStdString();
        EXPECT_EQ(demo.keys.size(), 1);
    }
}

// A reader pointed at another adapter reads from it; a check of some other reader made meanwhile (the
// settings window's) does not take the bus from under a reading.
TEST(OwfsReader, FollowsTheAdapterItIsPointedAtAndKeepsToItsOwnBus) {
    // The reader starts on a bus with one 33 device.
    OwfsReader reader("--fake=33");
    std::uint8_t r[8] = {};
    ASSERT_EQ(reader.Enum1WirePorts(), 1);
    ASSERT_EQ(reader.Read1WireBlocking(reader.Open1WirePort(0), r), kOneWireKeyRead);
    EXPECT_EQ(r[0], 0x33);

    // setDevice moves the reader to another bus; the next enumeration and open use it.
    reader.setDevice("--fake=01");
    EXPECT_EQ(reader.device(), QByteArray("--fake=01"));
    ASSERT_EQ(reader.Enum1WirePorts(), 1);
    const int h = reader.Open1WirePort(0);
    ASSERT_EQ(reader.Read1WireBlocking(h, r), kOneWireKeyRead);
    EXPECT_EQ(r[0], 0x01);

    // A check of the 33 bus, made while a handle is open on the 01 bus, must leave that handle
    // reading the 01 key.
    ASSERT_TRUE(checkReader("--fake=33").ok);
    ASSERT_EQ(reader.Read1WireBlocking(h, r), kOneWireKeyRead);
    EXPECT_EQ(r[0], 0x01) << "the reading's own bus, not the one checked";
}

// A failure says what went wrong, which reader was tried and where to change it.
TEST(OwfsReader, AFailureNamesTheReaderAndWhereToChangeIt) {
    // chosen points at a port with no listener and carries its own description. fromEnvironment is
    // false, so the suffix names Настройки… first.
    const int port = freePort();
    ASSERT_GT(port, 0);
    const ReaderInForce chosen{QByteArray("localhost:") + QByteArray::number(port), false,
                               QStringLiteral("owserver localhost:%1").arg(port)};
    OwfsReader reader("--fake=01");
    // setReader replaces the device given to the constructor, as device() shows.
    reader.setReader(chosen);
    EXPECT_EQ(reader.device(), chosen.device);
    EXPECT_EQ(reader.Enum1WirePorts(), 0);
    // failureReason has two lines: the reason, then readerFailureSuffix built from chosen's
    // description.
    const QStringList lines = reader.failureReason().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << reader.failureReason().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("недоступен"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1],
              QStringLiteral("Считыватель: owserver localhost:%1. Изменить: Настройки… (или переменная "
                             "UOO7_ONEWIRE).")
                  .arg(port));
}
