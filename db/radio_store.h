#pragma once
// The radio tables of all objects: one 96-byte table (16 radio devices of 6 bytes: code, type,
// partition) per database slot, kept in "RadioSensors.V7" beside the database file: 9000 tables in slot
// order, no header, no checksum.
#include "object_database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace uoo7 {

inline const QString kRadioFileName = QStringLiteral("RadioSensors.V7");

class RadioStore {
public:
    static constexpr int TableSize = 96;
    static constexpr int Count = 9000;
    static constexpr qint64 FileSize = qint64(TableSize) * Count;

    RadioStore() : bytes_(int(FileSize), '\0') {}

    const std::uint8_t* table(int slot) const {
        return reinterpret_cast<const std::uint8_t*>(bytes_.constData()) + qsizetype(slot) * TableSize;
    }
    void setTable(int slot, const std::uint8_t* table);
    void clear() { bytes_.fill('\0'); }

    // Takes the file when it is a regular file of exactly 864,000 bytes; otherwise every table stays
    // empty, and the report says why (a file of another length is WrongSize: its tables must not be
    // lost to the next save).
    LoadReport load(const QString& fileName);
    // Writes the whole store as a new file that replaces the old one only once it is complete. False on
    // failure; the old file is then untouched.
    bool save(const QString& fileName) const;

private:
    QByteArray bytes_;
};

// Why the radio table file was not loaded, in the operator's words; empty when it was or is missing.
QString radioLoadFailureText(const QString& fileName, const LoadReport& report);

} // namespace uoo7
