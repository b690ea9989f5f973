/*
 * Fixes the byte layout of an object record. Each Field gives an offset and a width. The opt, sms
 * and backup namespaces number bits inside the option word, the SMS flag byte and the backup flag
 * byte. ObjectRecord wraps the raw 1538 bytes with typed little-endian accessors and bit helpers,
 * which callers reach with a Field or its offset. Text fields go through text() and setText().
 * Whether a slot is used or programmed is read from its stored dates.
 */
#pragma once
// One object's settings and bookkeeping: 1538 bytes at fixed offsets, at once the database file's
// record and the source of the device image (the device takes bytes 18..425 at the same offsets).
#include <QString>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace uoo7 {

struct Field {
    int offset;
    int width;
    constexpr int end() const { return offset + width; }
};

namespace fld {
// Listed in ascending offset. Each field ends where the next begins, except for the gaps 426..435,
// 767, 829..831 and 1504..1537, which no Field names.
inline constexpr Field ImageHeader{0, 18};
inline constexpr Field DeviceCode{18, 4};
inline constexpr Field Pin1{22, 5};
inline constexpr Field Pin2{27, 5};
inline constexpr Field ServerAddr1{32, 25};
inline constexpr Field ServerAddr2{57, 25};
inline constexpr Field ServerPort1{82, 6};
inline constexpr Field ServerPort2{88, 6};
inline constexpr Field Apn1{94, 25};
inline constexpr Field Apn2{119, 25};
inline constexpr Field Login1{144, 20};
inline constexpr Field Login2{164, 20};
inline constexpr Field Password1{184, 20};
inline constexpr Field Password2{204, 20};
inline constexpr Field ZoneTypes{224, 8};
inline constexpr Field ZoneParts{232, 8};
inline constexpr Field OutputProfiles{240, 4};
inline constexpr Field EntryDelay{244, 1};
inline constexpr Field Options{245, 4};
inline constexpr Field RadioSupport{249, 1};
inline constexpr Field SmsFlags{250, 1};
inline constexpr Field SmsNumber1{251, 12};
inline constexpr Field SmsNumber2{263, 12};
inline constexpr Field SmsObjectName{275, 11};
inline constexpr Field UpdateAddr{286, 19};
inline constexpr Field ParamsPort{305, 6};
inline constexpr Field UpdatePort{311, 6};
inline constexpr Field ExtZoneTypes{317, 8};
inline constexpr Field ExtZoneParts{325, 8};
// 48 bytes, read and written through loadExtOutput and storeExtOutput.
inline constexpr Field ExtOutputs{333, 48};
inline constexpr Field BackupAddr1{381, 16};
inline constexpr Field BackupPort1{397, 6};
inline constexpr Field BackupAddr2{403, 16};
inline constexpr Field BackupPort2{419, 6};
inline constexpr Field BackupFlags{425, 1};
inline constexpr Field CardName{436, 11};
inline constexpr Field ObjectName{447, 100};
inline constexpr Field Address{547, 100};
inline constexpr Field Remark{647, 40};
inline constexpr Field Puk1{687, 20};
inline constexpr Field SimNumber1{707, 15};
inline constexpr Field SimId1{722, 25};
// An 8-byte double read by changedAt(). isUsed() compares it against 0.001, so a zero here marks
// an empty slot.
inline constexpr Field ChangedAt{747, 8};
inline constexpr Field ProgrammedAt{755, 8};
inline constexpr Field ProgId{763, 2};
inline constexpr Field PrevProgId{765, 2};
inline constexpr Field Puk2{768, 20};
inline constexpr Field SimNumber2{788, 15};
inline constexpr Field SimId2{803, 25};
inline constexpr Field Layout{828, 1};
// The largest field. It runs from 832 to 1504 and is divided into slots by keySlotOffset.
inline constexpr Field Keys{832, 672};
} // namespace fld

// Option word bits (bytes 245..248).
namespace opt {
// Bit numbers within the 32-bit word that options() returns. Bit 7 is given no name here.
inline constexpr int IndicationOff = 0;
inline constexpr int MainsControlOff = 1;
inline constexpr int BatteryControlOff = 2;
inline constexpr int KprAllowed = 3;
inline constexpr int AutoUpdate = 4;
inline constexpr int OneColourIndication = 5;
inline constexpr int Ds1961Keys = 6;
inline constexpr int Extender = 8;
inline constexpr int Partitions = 9;
inline constexpr int RemoteParams = 10;
} // namespace opt

// SMS flag bits (byte 250).
namespace sms {
// Bit numbers within the single byte that smsFlags() returns. Bit 6 is given no name here.
inline constexpr int SendTo1 = 0;
inline constexpr int SendTo2 = 1;
inline constexpr int GuardMode = 2;
inline constexpr int Fire = 3;
inline constexpr int Panic = 4;
inline constexpr int Alarm = 5;
inline constexpr int KeepInPhone = 7;
} // namespace sms

// Backup station flag bits (byte 425).
namespace backup {
inline constexpr int Enabled = 0;
inline constexpr int FireAlarms = 1;
inline constexpr int PanicAlarms = 2;
inline constexpr int GuardAlarms = 3;
} // namespace backup

// Holds nothing but the byte array. A record can therefore be copied and compared byte for byte,
// and the static_assert below can require its size to equal Size.
struct ObjectRecord {
    static constexpr int Size = 1538;
    // Value-initialised to zero. A default record has every text empty and both dates at 0, so
    // isUsed() is false for it.
    std::array<std::uint8_t, Size> bytes{};

    void clear() { bytes.fill(0); }

    // Little-endian numbers at any offset.
    std::uint32_t u32(int off) const { return get<std::uint32_t>(off); }
    // None of these accessors checks bounds: off plus the size of the type must stay within Size.
    std::int32_t i32(int off) const { return get<std::int32_t>(off); }
    std::uint16_t u16(int off) const { return get<std::uint16_t>(off); }
    double f64(int off) const { return get<double>(off); }
    void setU32(int off, std::uint32_t v) { put(off, v); }
    void setI32(int off, std::int32_t v) { put(off, v); }
    void setU16(int off, std::uint16_t v) { put(off, v); }
    void setF64(int off, double v) { put(off, v); }

    // bitNo may exceed 7 and then selects byte off + bitNo / 8. For example, bit(245, 9) reads bit
    // 1 of byte 246, which is opt::Partitions.
    bool bit(int off, int bitNo) const { return (bytes[std::size_t(off + bitNo / 8)] >> (bitNo % 8)) & 1; }
    // Changes only the chosen bit and leaves the other seven bits of the byte as they were.
    void setBit(int off, int bitNo, bool on) {
        auto& b = bytes[std::size_t(off + bitNo / 8)];
        const auto mask = std::uint8_t(1u << (bitNo % 8));
        b = on ? std::uint8_t(b | mask) : std::uint8_t(b & ~mask);
    }

    QString text(Field f) const;
    void setText(Field f, QStringView t);

    // Read as a signed value, matching codeInUse and setDeviceCode.
    std::int32_t deviceCode() const { return i32(fld::DeviceCode.offset); }
    void setDeviceCode(std::int32_t v) { setI32(fld::DeviceCode.offset, v); }
    std::uint32_t options() const { return u32(fld::Options.offset); }
    void setOptions(std::uint32_t v) { setU32(fld::Options.offset, v); }
    // bitNo must be below 32, because the word is 32 bits wide.
    bool option(int bitNo) const { return (options() >> bitNo) & 1u; }
    std::uint8_t smsFlags() const { return bytes[std::size_t(fld::SmsFlags.offset)]; }
    std::uint8_t backupFlags() const { return bytes[std::size_t(fld::BackupFlags.offset)]; }
    std::uint8_t radioSupport() const { return bytes[std::size_t(fld::RadioSupport.offset)]; }
    std::uint8_t entryDelay() const { return bytes[std::size_t(fld::EntryDelay.offset)]; }
    std::uint8_t layout() const { return bytes[std::size_t(fld::Layout.offset)]; }
    void setLayout(std::uint8_t v) { bytes[std::size_t(fld::Layout.offset)] = v; }
    // zone counts from 0. Values 0..7 stay inside ZoneTypes, and larger values read the fields
    // that follow it.
    std::uint8_t zoneType(int zone) const { return bytes[std::size_t(fld::ZoneTypes.offset + zone)]; }
    double changedAt() const { return f64(fld::ChangedAt.offset); }
    void setChangedAt(double d) { setF64(fld::ChangedAt.offset, d); }
    double programmedAt() const { return f64(fld::ProgrammedAt.offset); }
    void setProgrammedAt(double d) { setF64(fld::ProgrammedAt.offset, d); }
    std::uint16_t progId() const { return u16(fld::ProgId.offset); }
    void setProgId(std::uint16_t v) { setU16(fld::ProgId.offset, v); }
    std::uint16_t prevProgId() const { return u16(fld::PrevProgId.offset); }
    void setPrevProgId(std::uint16_t v) { setU16(fld::PrevProgId.offset, v); }

    // A slot is used once it has been stored: its date of change is at least 0.001.
    bool isUsed() const { return changedAt() >= 0.001; }
    // Uses a strictly greater test, whereas isUsed() uses at least. A date of exactly 0.001
    // therefore counts as used but not as programmed.
    bool isProgrammed() const { return programmedAt() > 0.001; }

    // Compares all 1538 bytes, including those that no Field names.
    bool operator==(const ObjectRecord&) const = default;

private:
    // memcpy rather than a pointer cast, so any offset works whatever its alignment. The bytes are
    // taken in native order.
    template <typename T> T get(int off) const {
        T v;
        std::memcpy(&v, bytes.data() + off, sizeof v);
        return v;
    }
    template <typename T> void put(int off, T v) { std::memcpy(bytes.data() + off, &v, sizeof v); }
};
// Guards against padding: the file reads and writes records as Size-byte blocks.
static_assert(sizeof(ObjectRecord) == ObjectRecord::Size);
// get and put copy native bytes. The build stops here on any machine where native order would not
// match the file's order.
static_assert(std::endian::native == std::endian::little, "record numbers are stored little-endian");

// A programming identifier as the operator sees it: four upper-case hexadecimal digits.
inline QString idText(std::uint16_t id) { return QString::number(id, 16).rightJustified(4, QLatin1Char('0')).toUpper(); }

// The common settings of a stored record, seeding the controls when an empty slot is shown: bytes
// 0..634 of the record without its device code, PINs, SMS numbers and flags, SMS object name, radio
// support, zone 1..8 partitions, extender outputs and bytes 426..427; everything after stays zero.
ObjectRecord templateFrom(const ObjectRecord& stored);

} // namespace uoo7
