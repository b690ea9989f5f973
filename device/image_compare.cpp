/*
 * Compares an image read from a device with the image its database record would produce, and
 * chooses which record to compare with. compareWithRecord builds the record's image with a fixed
 * clock and zero random bytes, converts it to the extended layout, and hands both images to a
 * Comparer. The Comparer keeps a per-byte mask of bits already accounted for: fields, then
 * expander outputs, then keys each claim their bytes and report a difference under their own
 * label, and rest then reports, byte by byte, only differing bits no earlier pass claimed. That
 * order of the four calls is required.
 */
#include "image_compare.h"

#include "ext_outputs.h"
#include "field_catalogue.h"
#include "image.h"
#include "journal.h"
#include "key_slots.h"
#include "text1251.h"

#include <QSet>

#include <array>

namespace uoo7 {
namespace {

// Bytes 12..17, end exclusive; the Comparer marks them explained so the stamp never shows as a
// difference.
constexpr int kStampFrom = 12, kStampEnd = 18; // programming time, new with every image
constexpr int kCardNameWidth = 11;

// Nothing is random in the image compared with: its stamp, random bytes and check value are skipped.
class NoClock final : public Clock {
public:
    std::uint32_t tick() override { return 0; }
    void sleep(std::uint32_t) override {}
    // A fixed time keeps the built image repeatable; the stamp bytes it writes are skipped anyway.
    QDateTime now() override { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }
};
class NoRandom final : public RandomBytes {
public:
    std::uint8_t next() override { return 0; }
};

// The controls the read-data viewer fills: their fields are shown as the viewer shows them (list texts,
// ticks); the rest as `uoo7-cli show` prints them.
bool viewerShows(const CatalogueField& f) {
    // Built once, on the first call; the Cord pairs and relay combos are added by the loops below.
    static const QSet<QString> shown = [] {
        QSet<QString> s{QStringLiteral("NCardEdit"),          QStringLiteral("CodeUoo"),
                        QStringLiteral("indicCheck"),         QStringLiteral("powerCtrlOffCheck"),
                        QStringLiteral("batCheck"),           QStringLiteral("allowKprCheck"),
                        QStringLiteral("allowUpdateCheck"),   QStringLiteral("oneColorIndicCheck"),
                        QStringLiteral("use1961Check"),       QStringLiteral("allowParamsUpdate"),
                        QStringLiteral("radioCombo"),         QStringLiteral("timePassEdit"),
                        QStringLiteral("resPcnCheck"),        QStringLiteral("resFireAlarmsCheck"),
                        QStringLiteral("resKtcAlarmsCheck"),  QStringLiteral("resGuardAlarmsCheck"),
                        QStringLiteral("sendSMS1Check"),      QStringLiteral("sendSMS2Check"),
                        QStringLiteral("smsGuardModeCheck"),  QStringLiteral("smsFireCheck"),
                        QStringLiteral("smsKtcCheck"),        QStringLiteral("smsAlarmCheck"),
                        QStringLiteral("saveSMSCheck")};
        for (int n = 1; n <= 8; ++n)
            s << QStringLiteral("Cord%1").arg(n) << QStringLiteral("Cord%1Part").arg(n);
        for (int n = 1; n <= 4; ++n)
            s << QStringLiteral("RelayComboBox%1").arg(n);
        return s;
    }();
    // Every text the image carries is shown as its text either way.
    return f.type == FieldType::Text || shown.contains(f.control);
}

QString hexOf(const std::uint8_t* bytes, int count) { return HexBytesText(bytes, count).trimmed(); }

QString valueText(const ObjectRecord& view, const CatalogueField& f) {
    // Read as an unsigned 32-bit value, so a code with the top bit set prints as a positive
    // number.
    if (f.field.offset == fld::DeviceCode.offset)
        return QString::number(view.u32(f.field.offset)); // the device counts its code unsigned
    if (f.field.offset == fld::CardName.offset) // the whole 11 bytes, without a terminator when full
        return decode1251(view.bytes.data() + f.field.offset, kCardNameWidth);
    if (viewerShows(f)) {
        if (f.type == FieldType::Flag)
            return view.bit(f.field.offset, f.bit) ? QStringLiteral("да") : QStringLiteral("нет");
        if (f.type == FieldType::Choice) {
            // A value past the list, or one whose list text is empty, falls back to its number:
            // with choices {"a", ""}, value 1 shows as "1".
            const int v = view.bytes[std::size_t(f.field.offset)];
            return v < f.choices.size() && !f.choices[v].isEmpty() ? f.choices[v] : QString::number(v);
        }
    }
    // Fields the viewer does not fill, and viewer fields of other types, use fieldText.
    return fieldText(view, f);
}

std::uint8_t extOutputByte(const std::uint8_t* image, int n, int array) {
    // Six arrays of kExtOutputs bytes, one byte per output in each; output n sits at index n-1 of
    // every array.
    return image[fld::ExtOutputs.offset + array * kExtOutputs + n - 1];
}

QString extOutputText(const std::uint8_t* image, int n) {
    // A blank record holding only this output's six bytes, so loadExtOutput reads the image's
    // values and nothing else.
    ObjectRecord view;
    for (int a = 0; a < 6; ++a)
        view.bytes[std::size_t(fld::ExtOutputs.offset + a * kExtOutputs + n - 1)] = extOutputByte(image, n, a);
    const ExtOutputView v = loadExtOutput(view, n);
    return QStringList{extFunctionName(n, v.function), extEventName(n, v.event), extPartitionName(v.partition),
                       blinkModeName(v.mode), QString::number(v.repeat), QString::number(v.onMs),
                       QString::number(v.offMs)}
        .join(QStringLiteral("; "));
}

QString keyText(const std::uint8_t* code) {
    static const std::uint8_t none[6] = {};
    // An all-zero code is shown as no key.
    return std::equal(code, code + 6, none) ? QStringLiteral("нет") : keyCodeText(code).trimmed();
}

class Comparer {
public:
    // explained_ starts at zero; the bytes set to 0xFF here are never compared.
    Comparer(const std::uint8_t* device, const std::uint8_t* database, bool backupShared)
        : dev_(device), db_(database) {
        // Never compared: the programming time and, at the end, the random bytes and the check value.
        for (int i = kStampFrom; i < kStampEnd; ++i)
            explained_[std::size_t(i)] = 0xFF;
        for (int i = kImageExtendedKeys + kImageKeyTableSize; i < kImageExtendedSize; ++i)
            explained_[std::size_t(i)] = 0xFF;
        // When the layouts differ, the database image holds zeros where the device's
        // backup-station settings are, so that range is left out instead of being reported.
        if (!backupShared)
            for (int i = fld::BackupAddr1.offset; i < fld::BackupFlags.end(); ++i)
                explained_[std::size_t(i)] = 0xFF;
    }

    void fields() {
        const ObjectRecord devView = imageSettingsRecord(dev_), dbView = imageSettingsRecord(db_);
        for (const CatalogueField& f : fieldCatalogue()) {
            if (!imageCarries(f))
                continue;
            // The card name's image form sits at offset 0 with 11 bytes, whatever its offset in
            // the record.
            const int at = f.field.offset == fld::CardName.offset ? 0 : f.field.offset;
            const int width = f.field.offset == fld::CardName.offset ? kCardNameWidth : f.field.width;
            // A field whose first byte is already fully claimed, such as one in the stamp or in
            // backup settings of another layout, is skipped.
            if (isExplained(at))
                continue; // not carried by both layouts
            // A flag checks and claims only its own bit, so flags sharing a byte are each
            // compared: bit 10 means byte at+1 with mask 0x04.
            const std::uint8_t mask = f.isFlag() ? std::uint8_t(1u << (f.bit % 8)) : 0xFF;
            const int first = f.isFlag() ? at + f.bit / 8 : at;
            const int count = f.isFlag() ? 1 : width;
            bool differs = false;
            for (int i = first; i < first + count; ++i) {
                // OR-ing keeps bits claimed by earlier fields; bytes a field claims stay out of
                // rest even when they match.
                explained_[std::size_t(i)] |= mask;
                differs |= ((dev_[i] ^ db_[i]) & mask) != 0;
            }
            if (!differs)
                continue;
            QString d = valueText(devView, f), b = valueText(dbView, f);
            if (d == b) { // the same text with other bytes after its end: the bytes say how they differ
                d = hexOf(dev_ + at, width);
                b = hexOf(db_ + at, width);
            }
            add(f.label, d, b, at);
        }
    }

    void extOutputs() {
        for (int n = 1; n <= kExtOutputs; ++n) {
            bool differs = false;
            for (int a = 0; a < 6; ++a) {
                const int i = fld::ExtOutputs.offset + a * kExtOutputs + n - 1;
                // Claimed before comparing, so an output that matches is kept out of rest as well.
                explained_[std::size_t(i)] = 0xFF;
                differs |= dev_[i] != db_[i];
            }
            if (!differs)
                continue;
            QString d = extOutputText(dev_, n), b = extOutputText(db_, n);
            if (d == b) { // bytes no list holds read as the same output
                std::uint8_t devBytes[6], dbBytes[6];
                for (int a = 0; a < 6; ++a) {
                    devBytes[a] = extOutputByte(dev_, n, a);
                    dbBytes[a] = extOutputByte(db_, n, a);
                }
                d = hexOf(devBytes, 6);
                b = hexOf(dbBytes, 6);
            }
            // The offset recorded is that of the output's byte in the first array.
            add(QStringLiteral("Выход расширителя %1").arg(n), d, b, fld::ExtOutputs.offset + n - 1);
        }
    }

    void keys() {
        for (int p = 1; p <= kKeyPartitions; ++p)
            for (int s = 1; s <= kKeySlotsPerPartition; ++s) {
                // 36 bytes per partition, 6 per slot: partition 2, slot 3 starts at 426 + 36 + 12
                // = 474.
                const int at = kImageExtendedKeys + (p - 1) * 36 + (s - 1) * 6;
                bool differs = false;
                for (int i = at; i < at + 6; ++i) {
                    explained_[std::size_t(i)] = 0xFF;
                    differs |= dev_[i] != db_[i];
                }
                if (differs)
                    add(QStringLiteral("Ключ: раздел %1, ячейка %2").arg(p).arg(s), keyText(dev_ + at), keyText(db_ + at), at);
            }
    }

    // Whatever no field, output or key explains, byte by byte.
    void rest() {
        // Only unclaimed bits count: with mask 0x04 and bytes differing by 0x05, bit 0 is left, so
        // the byte is still reported.
        for (int i = 0; i < kImageExtendedSize; ++i)
            if (((dev_[i] ^ db_[i]) & ~explained_[std::size_t(i)]) != 0)
                add(QStringLiteral("Байт %1").arg(i), hexOf(dev_ + i, 1), hexOf(db_ + i, 1), i);
    }

    std::vector<ImageDifference> result;

private:
    // Only a fully claimed byte counts as explained; one flag's bit does not hide its neighbours.
    bool isExplained(int at) const { return explained_[std::size_t(at)] == 0xFF; }
    void add(const QString& label, const QString& d, const QString& b, int offset) {
        result.push_back({label, d, b, offset});
    }
    const std::uint8_t* dev_;
    const std::uint8_t* db_;
    std::array<std::uint8_t, kImageExtendedSize> explained_{};
};

QString layoutName(int layout) {
    // Names come from the catalogue's "layout" choices; a layout missing from them shows as its
    // number.
    const CatalogueField* f = catalogueField(u"layout");
    return f && layout >= 0 && layout < f->choices.size() ? f->choices[layout] : QString::number(layout);
}

} // namespace

QStringList ImageComparison::lines() const {
    QStringList out;
    // The layout note, when set, leads the list; each difference follows as label, device value
    // and database value separated by tabs.
    if (!layoutNote.isEmpty())
        out << layoutNote;
    for (const ImageDifference& d : differences)
        out << d.label + QLatin1Char('\t') + d.device + QLatin1Char('\t') + d.database;
    return out;
}

bool imageCarries(const CatalogueField& f) {
    // A settings field must lie wholly within DeviceCode..BackupFlags end; the card name is
    // carried in its image form.
    return f.field.offset == fld::CardName.offset ||
           (f.field.offset >= fld::DeviceCode.offset && f.field.end() <= fld::BackupFlags.end());
}

ObjectRecord imageSettingsRecord(const std::uint8_t* image) {
    ObjectRecord view;
    // Settings keep their offsets between record and image; the card name goes from image bytes
    // 0..10 to the record's card-name offset, so valueText and fieldText can read an image as a
    // record.
    std::copy(image + fld::DeviceCode.offset, image + fld::BackupFlags.end(), view.bytes.begin() + fld::DeviceCode.offset);
    std::copy(image, image + kCardNameWidth, view.bytes.begin() + fld::CardName.offset);
    return view;
}

void describeRead(JournalEntry& e, const std::uint8_t* image, const QString& version) {
    e.deviceCode = imageDeviceCode(image);
    // All 11 bytes are decoded, a full name having no terminator.
    e.cardName = decode1251(image, kCardNameWidth);
    e.firmware = version;
}

QString ImageComparison::summary(int row) const {
    if (equal())
        return sameSettingsText(row);
    // The layout note counts as one difference: three differences and a note give 4.
    return QStringLiteral("Отличий от записи %1: %2").arg(row).arg(differences.size() + (layoutNote.isEmpty() ? 0 : 1));
}

ImageComparison compareWithRecord(const std::uint8_t* read682, int readLayout, const ObjectRecord& rec) {
    ImageComparison out;
    NoClock clock;
    NoRandom random;
    std::uint8_t built[kImageExtendedSize] = {};
    std::uint8_t expected[kImageExtendedSize] = {};
    int layout = rec.layout();
    // BuildDeviceImage returns 0 for any layout other than 0 and 1, which sends control to the
    // retry with the device's layout.
    int n = BuildDeviceImage(&rec, built, nullptr, layout, clock, random);
    if (n == 0) { // a layout no device has: the record's settings in the device's layout
        layout = readLayout;
        n = BuildDeviceImage(&rec, built, nullptr, layout, clock, random);
    }
    int parsedLayout = 0;
    // Converting the built image brings a short-layout record to extended offsets, so it lines up
    // byte for byte with read682, which is taken as already extended.
    ParseDeviceImage(built, n, expected, &parsedLayout);
    const bool sameLayout = layout == readLayout;
    // The note also appears when the record's own layout was unusable and the device's was put in
    // its place, even though both images then share one layout.
    if (!sameLayout || int(rec.layout()) != layout)
        out.layoutNote = QStringLiteral("Версия УО в устройстве «%1», в записи «%2»: сравниваются настройки, общие для обеих")
                             .arg(layoutName(readLayout), layoutName(rec.layout()));
    // sameLayout decides whether the backup-station settings are compared at all.
    Comparer c(read682, expected, sameLayout);
    c.fields();
    c.extOutputs();
    c.keys();
    c.rest();
    out.differences = std::move(c.result);
    return out;
}

CompareTarget chooseCompareTarget(const ObjectDatabase& db, std::uint32_t codeRead, int currentSlot) {
    std::vector<int> withCode;
    bool anyUsed = false;
    // Only used slots count, both for the empty-database answer and for matching codes.
    for (int s = 0; s < ObjectDatabase::SlotCount; ++s) {
        const ObjectRecord& r = db.slot(s);
        if (!r.isUsed())
            continue;
        anyUsed = true;
        // Compared as unsigned 32-bit values, as the device reports its code.
        if (std::uint32_t(r.deviceCode()) == codeRead)
            withCode.push_back(s);
    }
    if (!anyUsed)
        return {-1, QStringLiteral("В базе нет ни одной записи: сравнивать не с чем")};
    // A single match wins whatever the current slot is; rows in the messages are slot + 1.
    if (withCode.size() == 1)
        return {withCode.front(),
                QStringLiteral("Сравнение с записью %1: у неё тот же код УО %2").arg(withCode.front() + 1).arg(codeRead),
                true};
    QString why;
    // With no match or several, the current slot is compared if it is valid and used; otherwise
    // the answer is -1. A code in slots 3 and 7 is listed as "4, 8".
    if (withCode.empty()) {
        why = QStringLiteral("записи с кодом УО %1 в базе нет").arg(codeRead);
    } else {
        QStringList rows;
        for (int s : withCode)
            rows << QString::number(s + 1);
        why = QStringLiteral("код УО %1 есть в записях %2").arg(codeRead).arg(rows.join(QStringLiteral(", ")));
    }
    if (!ObjectDatabase::isValidSlot(currentSlot) || !db.slot(currentSlot).isUsed())
        return {-1, QStringLiteral("Сравнивать не с чем: %1, а текущая строка пуста").arg(why)};
    return {currentSlot, QStringLiteral("Сравнение с текущей записью %1: %2").arg(currentSlot + 1).arg(why)};
}

QString sameSettingsText(int row) { return QStringLiteral("Настройки устройства совпадают с записью %1").arg(row); }

} // namespace uoo7
