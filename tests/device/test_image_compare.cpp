/*
 * Tests compareWithRecord, which sets a device image in the extended layout against a database
 * record and lists the differences, and chooseCompareTarget, which picks the record to compare
 * with. programmed builds an image with BuildDeviceImage and passes it through ParseDeviceImage as
 * a read would, with a chosen stamp second and random byte. This shows that the stamp and random
 * bytes never count as differences. variedDatabase fills a database from fixed arguments, and the
 * first test expects 40 used records in it.
 */
#include "image_compare.h"

#include "image.h"
#include "key_slots.h"
#include "radio_store.h"
#include "varied_objects.h"

#include <gtest/gtest.h>

#include <array>

using namespace uoo7;

namespace {
class FixedRandom final : public RandomBytes {
public:
    // Every call returns this same value.
    std::uint8_t value = 0;
    std::uint8_t next() override { return value; }
};

// What a device programmed with `rec` at `when` gives back, in the extended layout.
std::array<std::uint8_t, kImageExtendedSize> programmed(const ObjectRecord& rec, int layout, int second = 0,
                                                       std::uint8_t random = 0) {
    // Only the stamp's seconds vary between calls.
    VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(10, 20, second)));
    FixedRandom r;
    r.value = random;
    std::uint8_t raw[kImageExtendedSize] = {};
    const int n = BuildDeviceImage(&rec, raw, nullptr, layout, clock, r);
    std::array<std::uint8_t, kImageExtendedSize> out{};
    int parsed = -1;
    EXPECT_TRUE(ParseDeviceImage(raw, n, out.data(), &parsed));
    EXPECT_EQ(parsed, layout);
    return out;
}

ObjectDatabase variedDatabase() {
    ObjectDatabase db;
    RadioStore radio;
    test::fillVariedObjects(db, radio, 40, 7);
    return db;
}

// Collects the difference labels in the order compareWithRecord lists them.
QStringList labels(const ImageComparison& c) {
    QStringList out;
    for (const ImageDifference& d : c.differences)
        out << d.label;
    return out;
}
} // namespace

// Every used row, built in its own layout with its own stamp second and random byte, compares
// equal to its record.
TEST(ImageCompare, AnImageProgrammedFromTheRecordIsEqualWhateverItsStampAndRandomBytes) {
    const ObjectDatabase db = variedDatabase();
    int compared = 0;
    for (int s = 0; s < ObjectDatabase::SlotCount; ++s) {
        const ObjectRecord& rec = db.slot(s);
        if (!rec.isUsed())
            continue;
        const auto image = programmed(rec, rec.layout(), s % 60, std::uint8_t(s % 255));
        const ImageComparison c = compareWithRecord(image.data(), rec.layout(), rec);
        EXPECT_TRUE(c.equal()) << "row " << s + 1 << ": " << c.lines().join(QLatin1Char('\n')).toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 40);
}

// The first used extended-layout record is copied and changed in nine places. Each change must
// produce exactly one labelled line, and nothing else may differ.
TEST(ImageCompare, EachChangedFieldKeyAndOutputIsOneLineInTheViewersOrShowsWords) {
    const ObjectDatabase db = variedDatabase();
    int slot = 0;
    while (!db.slot(slot).isUsed() || db.slot(slot).layout() != 1)
        ++slot;
    ObjectRecord device = db.slot(slot);
    device.bytes[std::size_t(fld::ZoneTypes.offset)] = 2;            // zone 1, shown by the viewer
    device.bytes[std::size_t(fld::ExtZoneTypes.offset + 1)] = 3;       // extender zone 2, not shown by it
    device.setText(fld::UpdateAddr, QStringLiteral("upd.other.ru"));
    device.setBit(fld::Options.offset, opt::Ds1961Keys, !device.option(opt::Ds1961Keys));
    device.setBit(fld::Options.offset, opt::Partitions, !device.option(opt::Partitions));
    const std::uint8_t code[6] = {1, 2, 3, 4, 5, 6};
    setKeySlot(device.bytes.data() + keySlotOffset(3, 2), 5, code, 0);
    device.bytes[std::size_t(fld::ExtOutputs.offset + 4)] ^= 1;        // output 5's function
    // This bit has no named field, so it is reported as a raw byte line at its offset, 245.
    device.bytes[std::size_t(fld::Options.offset)] ^= 0x80;            // bit 7: no field names it
    // A byte after the text's terminator still makes the field differ, and the hex bytes show
    // where.
    device.bytes[std::size_t(fld::BackupAddr1.offset + 14)] = 0x41;    // after the text's end
    const ObjectRecord& rec = db.slot(slot);
    // Zone 1's type is set to whichever of 1 and 2 the record does not hold, so it always differs.
    device.bytes[std::size_t(fld::ZoneTypes.offset)] = rec.zoneType(0) == 2 ? 1 : 2;

    const auto image = programmed(device, 1);
    const ImageComparison c = compareWithRecord(image.data(), 1, rec);
    ASSERT_TRUE(c.layoutNote.isEmpty());
    const QStringList got = labels(c);
    const QStringList want{QStringLiteral("Шлейф 1: тип"),
                           QStringLiteral("Использовать ключи DS1961S (защищенные)"),
                           QStringLiteral("Включить поддержку разделов"),
                           QStringLiteral("Шлейф 10: тип"),
                           QStringLiteral("IP Адрес монитора (SIM1)"),
                           QStringLiteral("Адрес сервера обновлений"),
                           QStringLiteral("Выход расширителя 5"),
                           QStringLiteral("Ключ: раздел 3, ячейка 2"),
                           QStringLiteral("Байт 245")};
    for (const QString& w : want)
        EXPECT_TRUE(got.contains(w)) << w.toStdString() << " missing from " << got.join(u'|').toStdString();
    EXPECT_EQ(got.size(), want.size()) << got.join(u'|').toStdString();

    const auto line = [&](const QString& label) {
        for (const ImageDifference& d : c.differences)
            if (d.label == label)
                return d;
        return ImageDifference{};
    };
    const CatalogueField* zone1 = catalogueField(u"zone1_type");
    // Zone 1 is shown as the catalogue's choice text, the extender zone as the bare number, and
    // the two options as yes/no words and true/false respectively.
    EXPECT_EQ(line(QStringLiteral("Шлейф 1: тип")).device, zone1->choices[device.zoneType(0)]);
    EXPECT_EQ(line(QStringLiteral("Шлейф 10: тип")).device, QStringLiteral("3")); // as `show` prints it
    const ImageDifference ds = line(QStringLiteral("Использовать ключи DS1961S (защищенные)"));
    EXPECT_EQ(ds.device, device.option(opt::Ds1961Keys) ? QStringLiteral("да") : QStringLiteral("нет"));
    const ImageDifference parts = line(QStringLiteral("Включить поддержку разделов"));
    EXPECT_EQ(parts.device, device.option(opt::Partitions) ? QStringLiteral("true") : QStringLiteral("false"));
    EXPECT_EQ(line(QStringLiteral("Адрес сервера обновлений")).device, QStringLiteral("upd.other.ru"));
    EXPECT_EQ(line(QStringLiteral("Ключ: раздел 3, ячейка 2")).device, keyCodeText(code).trimmed());
    // The same text, other bytes after its end: the bytes show where they differ.
    EXPECT_TRUE(line(QStringLiteral("IP Адрес монитора (SIM1)")).device.contains(QStringLiteral("41")));
    EXPECT_EQ(line(QStringLiteral("Байт 245")).offset, 245);
}

// A short device image against an extended record yields a layout note and no field differences,
// since both carry the same content. lines() begins with the note, and equal() is false because of
// the note alone.
TEST(ImageCompare, ADeviceOfTheOtherLayoutSaysSoAndComparesWhatBothCarry) {
    ObjectRecord rec;
    rec.setChangedAt(46000);
    rec.setLayout(1);
    rec.setDeviceCode(77);
    rec.setText(fld::BackupAddr1, QStringLiteral("10.1.1.1"));
    ObjectRecord shortOne = rec;
    shortOne.setLayout(0);

    const auto shortImage = programmed(shortOne, 0);
    ImageComparison c = compareWithRecord(shortImage.data(), 0, rec);
    EXPECT_FALSE(c.equal());
    EXPECT_TRUE(c.layoutNote.contains(QStringLiteral("до 20.24"))) << c.layoutNote.toStdString();
    EXPECT_TRUE(c.differences.empty()) << c.lines().join(u'|').toStdString();
    EXPECT_EQ(c.lines().first(), c.layoutNote);

    // Both short: the same record in the short layout is equal.
    EXPECT_TRUE(compareWithRecord(shortImage.data(), 0, shortOne).equal());
    // An extended device set against a short record: the backup station is not compared.
    const auto longImage = programmed(rec, 1);
    // An extended image set against a short record also gets a note, and the backup station that
    // only one side carries is not compared.
    c = compareWithRecord(longImage.data(), 1, shortOne);
    EXPECT_FALSE(c.layoutNote.isEmpty());
    EXPECT_TRUE(c.differences.empty());
}

// chooseCompareTarget prefers the one record holding the code read. When the code is held by
// several records or by none, it falls back to the current row, and if that row is empty the slot
// is -1. A code stored as -1 reads back as 4294967295. In the reason texts, slots 8 and 9 appear
// as rows 9 and 10.
TEST(ImageCompare, TheRecordComparedWithIsTheOneWithTheCodeReadElseTheCurrentRow) {
    ObjectDatabase db;
    EXPECT_EQ(chooseCompareTarget(db, 5, 0).slot, -1);
    EXPECT_TRUE(chooseCompareTarget(db, 5, 0).reason.contains(QStringLiteral("нет ни одной записи")));
    const auto use = [&](int slot, int code) {
        db.slot(slot).setChangedAt(46000);
        db.slot(slot).setDeviceCode(code);
    };
    use(3, 5);
    use(8, 6);
    use(9, 6);
    use(10, -1); // read back as 4294967295
    struct Case {
        std::uint32_t code;
        int current, slot;
        const char* says;
    } cases[] = {
        {5, 8, 3, "тот же код УО 5"},
        {4294967295u, 0, 10, "тот же код"},
        {6, 3, 3, "есть в записях 9, 10"},
        {7, 8, 8, "нет"},
        {7, 0, -1, "текущая строка пуста"},
    };
    for (const Case& k : cases) {
        const CompareTarget t = chooseCompareTarget(db, k.code, k.current);
        EXPECT_EQ(t.slot, k.slot) << k.code;
        EXPECT_TRUE(t.reason.contains(QString::fromUtf8(k.says))) << t.reason.toStdString();
    }
}
