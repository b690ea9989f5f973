#pragma once
// The one table that ties the main window's editing controls to the record's fields, and the two loops
// that move a record into the controls and the controls back into a record.
#include "field_catalogue.h"
#include "object_record.h"

#include <QString>
#include <vector>

class QWidget;

namespace uoo7 {

class RecordBinding {
public:
    enum class Conv {
        Text,       // QLineEdit <-> zero-terminated text field
        Pin,        // as Text, but an empty slot shows nothing
        Code,       // editable QComboBox <-> signed 32-bit device code; empty for an empty slot
        ListIndex,  // QComboBox list position <-> byte; a value outside the list shows no selection
        Delay,      // QLineEdit <-> unsigned byte in decimal; not a number stores 60
        Bit,        // QCheckBox <-> one bit of a flags field
        Version,    // VersionCombo <-> layout flag 0/1; other values leave the selection as it is
        ProgId,     // read-only QLineEdit <-> 16-bit identifier in four hex digits; not hex stores 0
    };
    struct Entry {
        QString control;
        Conv conv;
        int offset;
        int arg; // width for texts, bit number for bits
    };

    // All controls of the record, in the order they are shown.
    static const std::vector<Entry>& table();

    // Finds every control of the table below `form` by its object name.
    explicit RecordBinding(QWidget* form);

    void show(const ObjectRecord& rec, bool used) const;
    void store(ObjectRecord& rec) const;

private:
    std::vector<std::pair<const Entry*, QWidget*>> bound_;
    // The byte each list showed; a list with no selection (a byte outside the list) stores it back.
    mutable std::vector<std::uint8_t> shown_;
    mutable bool shownUsed_ = false;
};

} // namespace uoo7
