#pragma once
// The table of 9000 object slots and the template record, and the database file that holds them:
// the slots in order, 1538 bytes each, then the template; no header, no trailer, no checksum.
#include "object_record.h"

#include <QString>
#include <vector>

namespace uoo7 {

inline const QString kDatabaseFileName = QStringLiteral("ProgInfo_") + QStringLiteral("12") + QStringLiteral(".V7");

class ObjectDatabase {
public:
    static constexpr int SlotCount = 9000;
    static constexpr qint64 FileSize = qint64(SlotCount + 1) * ObjectRecord::Size;

    ObjectDatabase() : slots_(SlotCount) {}

    ObjectRecord& slot(int i) { return slots_[std::size_t(i)]; }
    const ObjectRecord& slot(int i) const { return slots_[std::size_t(i)]; }
    ObjectRecord* data() { return slots_.data(); }
    const ObjectRecord* data() const { return slots_.data(); }
    ObjectRecord& templ() { return template_; }
    const ObjectRecord& templ() const { return template_; }

    static bool isValidSlot(int i) { return i >= 0 && i < SlotCount; }

    // Is another used slot than `except` holding this device code?
    bool codeInUse(std::int32_t code, int except) const;

private:
    std::vector<ObjectRecord> slots_;
    ObjectRecord template_;
};

// Loads `count` slots and the template. A missing file, an empty one, or one whose length is not a
// whole number of records gives false and reads nothing. A shorter file fills the first slots; in a
// longer one the record after the last slot is the template. Slots read before a short read keep
// what they got.
bool LoadDatabase(const QString& fileName, ObjectRecord* table, int count, ObjectRecord& templ);
bool LoadDatabase(const QString& fileName, ObjectDatabase& db);

// Writes the slots and the template as a new file that replaces the old one only once it is complete
// and on disk, so a failed save (full disk, power loss) leaves the previous file whole. The file keeps
// its permissions.
bool SaveDatabase(const QString& fileName, const ObjectRecord* table, int count, const ObjectRecord& templ);
bool SaveDatabase(const QString& fileName, const ObjectDatabase& db);

} // namespace uoo7
