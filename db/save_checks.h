#pragma once
// The checks a record passes before it is stored, with the main window's messages, in its order. The
// window runs them on its controls; an import, `set` and `new` run them on the record itself.
#include "field_catalogue.h"
#include "object_database.h"

#include <QString>

namespace uoo7 {

// What the checks read of an object, field by field of the catalogue.
class CheckedObject {
public:
    virtual ~CheckedObject() = default;
    // The text an edit holds (the device code's too).
    virtual QString text(const CatalogueField& f) const = 0;
    // A list's position; -1 when nothing is selected.
    virtual int choice(const CatalogueField& f) const = 0;
    virtual bool flag(const CatalogueField& f) const = 0;
    // The edit takes input (the entry delay only while zone 1 is an entry zone).
    virtual bool enabled(const CatalogueField& f) const = 0;
};

// A stored record as the window shows it: without partition support every partition list shows 0.
// `codeGiven` false: a new object whose device code was never set, an empty code field in the window.
class RecordAsChecked final : public CheckedObject {
public:
    explicit RecordAsChecked(const ObjectRecord& rec, bool codeGiven = true) : rec_(rec), codeGiven_(codeGiven) {}
    QString text(const CatalogueField& f) const override;
    int choice(const CatalogueField& f) const override;
    bool flag(const CatalogueField& f) const override;
    bool enabled(const CatalogueField& f) const override;

private:
    const ObjectRecord& rec_;
    bool codeGiven_;
};

struct CheckRefusal {
    QString message; // empty: every check passed
    QString field;   // the catalogue name of the first field at fault
    explicit operator bool() const { return !message.isEmpty(); }
};

// The first check that refuses the object as the record of `slot` (another used slot with its device
// code refuses it too).
CheckRefusal firstRefusal(const CheckedObject& o, const ObjectDatabase& db, int slot);
// The same for a record, after its values are checked against the window's lists and ranges.
CheckRefusal checkRecord(const ObjectRecord& rec, const ObjectDatabase& db, int slot, bool codeGiven = true);

// The rules by which the window's zone and partition lists follow each other, applied to a record as
// the window applies them when it shows one: placeholders and pass-through zones without an entry zone
// 1 off; entry, pass-through and mains zones in partition 0; without partition support every partition
// 0. A record changed field by field (`set`, a CSV line, a new object) is stored as the window would
// store it.
void applyFormRules(ObjectRecord& rec);

} // namespace uoo7
