#pragma once
// A configuration read from a device set against the image its database record would give: which
// settings, keys and extender outputs differ, in the words the installer knows them by. The time stamp,
// the random bytes and the check value are new with every programming and so never a difference.
#include "object_database.h"
#include "object_record.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace uoo7 {

struct CatalogueField;
struct JournalEntry;

struct ImageDifference {
    QString label;    // the field's label; "Байт N" for bytes no field explains
    QString device;   // the value read
    QString database; // the value the record would program
    int offset = 0;   // where it sits in the extended image
};

struct ImageComparison {
    // Set when the device's layout differs from the record's: only what both layouts carry is compared.
    QString layoutNote;
    std::vector<ImageDifference> differences;
    bool equal() const { return layoutNote.isEmpty() && differences.empty(); }
    // `label<TAB>device<TAB>database` lines, the layout note first when there is one.
    QStringList lines() const;
    // One line for the journal: the same settings, or how many differences there are.
    QString summary(int row) const;
};

// Compares a read image (682 bytes in the extended layout, as ParseDeviceImage gives it, and the layout
// it came in) with the image `rec` would program.
ImageComparison compareWithRecord(const std::uint8_t* read682, int readLayout, const ObjectRecord& rec);

// The record a read device is compared with: the one used slot whose device code is the code read, when
// there is exactly one; otherwise the current slot. `slot` is -1 when there is nothing to compare with;
// `reason` says which row was taken and why, or why none.
struct CompareTarget {
    int slot = -1;
    QString reason;
    bool byCode = false; // the record has the code read (not merely the current row)
};
CompareTarget chooseCompareTarget(const ObjectDatabase& db, std::uint32_t codeRead, int currentSlot);

// The fields a device image carries: the card name and the settings at 18..425.
bool imageCarries(const CatalogueField& f);
// The settings and the card name of an image (extended layout) at their record offsets, so that the
// catalogue reads them.
ObjectRecord imageSettingsRecord(const std::uint8_t* image);

// The device code an image carries (bytes 18..21), unsigned as the device counts it.
inline std::uint32_t imageDeviceCode(const std::uint8_t* image) {
    return std::uint32_t(image[18]) | std::uint32_t(image[19]) << 8 | std::uint32_t(image[20]) << 16 |
           std::uint32_t(image[21]) << 24;
}

// A read's journal line: the device code, card name and firmware version the device gave.
void describeRead(JournalEntry& e, const std::uint8_t* image, const QString& version);

// The one line an equal comparison gives.
QString sameSettingsText(int row);

} // namespace uoo7
