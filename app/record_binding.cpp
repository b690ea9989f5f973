/*
 * Builds the one table that pairs each editing control's object name with its conversion and with
 * the offset and width or bit the field catalogue gives it, then moves a record between those
 * controls and its bytes. table() makes the list on its first call. It stops the program if a
 * control is missing from the catalogue, or if a catalogued control is not bound exactly once. The
 * constructor resolves every name to a widget of the form. show() writes a record into the widgets
 * and remembers each entry's byte. store() reads the widgets back and relies on that memory, so it
 * must follow the show() of the same record.
 */
#include "record_binding.h"

#include "field_catalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

namespace uoo7 {
namespace {
using C = RecordBinding::Conv;

// A control's entry: where its field sits comes from the catalogue, how it shows it from `conv`.
RecordBinding::Entry bind(const char* control, C conv) {
    const QString name = QString::fromLatin1(control);
    // A linear search of the catalogue: a flag field takes its bit number as arg, any other field
    // takes its width. A control the catalogue lacks ends the program through qFatal.
    for (const CatalogueField& f : fieldCatalogue())
        if (f.control == name)
            return {name, conv, f.field.offset, f.isFlag() ? f.bit : f.field.width};
    qFatal("control %s is not in the catalogue of fields", control);
}

std::vector<RecordBinding::Entry> buildTable() {
    // In the order the record is shown: the rules that follow some of these controls run after.
    std::vector<RecordBinding::Entry> t;
    for (const char* name : {"Edit1", "NCardEdit", "FIOEdit", "RemarkEdit"})
        t.push_back(bind(name, C::Text));
    t.push_back(bind("CodeUoo", C::Code));
    for (const char* name : {"indicCheck", "powerCtrlOffCheck", "batCheck", "allowKprCheck", "allowUpdateCheck",
                             "oneColorIndicCheck", "use1961Check", "allowParamsUpdate"})
        t.push_back(bind(name, C::Bit));
    t.push_back(bind("radioCombo", C::ListIndex));
    for (int i = 1; i <= 8; ++i) {
        // qPrintable's pointer lives only until the end of this statement, which is enough because
        // bind copies the name into a QString at once.
        t.push_back(bind(qPrintable(QStringLiteral("Cord%1").arg(i)), C::ListIndex));
        t.push_back(bind(qPrintable(QStringLiteral("Cord%1Part").arg(i)), C::ListIndex));
    }
    t.push_back(bind("cordExtCheck", C::Bit));
    for (int i = 1; i <= 8; ++i) {
        t.push_back(bind(qPrintable(QStringLiteral("Cord%1Ext").arg(i)), C::ListIndex));
        t.push_back(bind(qPrintable(QStringLiteral("Cord%1ExtPart").arg(i)), C::ListIndex));
    }
    t.push_back(bind("Pin1Edit", C::Pin));
    t.push_back(bind("Pin2Edit", C::Pin));
    for (const char* name : {"Ip1GsmEdit", "Ip2GsmEdit", "Port1GsmEdit", "Port2GsmEdit", "APN1Edit", "APN2Edit",
                             "LoginGsm1Edit", "LoginGsm2Edit", "PassGsm1Edit", "PassGsm2Edit", "PUK1_Edit",
                             "PUK2_Edit", "SIM_ID1_Edit", "SIM_ID2_Edit", "Number1_Edit", "Number2_Edit",
                             "ipUpdateEdit", "portUpdateEdit", "portParamsEdit"})
        t.push_back(bind(name, C::Text));
    t.push_back(bind("resPcnCheck", C::Bit));
    for (const char* name : {"Ip1ResEdit", "Ip2ResEdit", "Port1ResEdit", "Port2ResEdit"})
        t.push_back(bind(name, C::Text));
    for (const char* name : {"resFireAlarmsCheck", "resKtcAlarmsCheck", "resGuardAlarmsCheck"})
        t.push_back(bind(name, C::Bit));
    for (const char* name : {"RelayComboBox1", "RelayComboBox2", "RelayComboBox3", "RelayComboBox4"})
        t.push_back(bind(name, C::ListIndex));
    t.push_back(bind("timePassEdit", C::Delay));
    t.push_back(bind("sendSMS1Check", C::Bit));
    t.push_back(bind("sendSMS2Check", C::Bit));
    for (const char* name : {"smsObjNameEdit", "smsNumber1Edit", "smsNumber2Edit"})
        t.push_back(bind(name, C::Text));
    for (const char* name : {"smsGuardModeCheck", "smsFireCheck", "smsKtcCheck", "smsAlarmCheck", "saveSMSCheck",
                             "partSupportCheck"})
        t.push_back(bind(name, C::Bit));
    t.push_back(bind("VersionCombo", C::Version));
    t.push_back(bind("ProgID1", C::ProgId));
    // Every field the catalogue gives a control is bound, once.
    for (const CatalogueField& f : fieldCatalogue())
        if (!f.control.isEmpty() &&
            std::count_if(t.begin(), t.end(), [&](const RecordBinding::Entry& e) { return e.control == f.control; }) != 1)
            qFatal("field %s is bound %s", qPrintable(f.name), "not exactly once");
    return t;
}
} // namespace

const std::vector<RecordBinding::Entry>& RecordBinding::table() {
    // Built on the first call and kept for the program's life; the vector is never changed
    // afterwards, so the Entry pointers held in bound_ stay valid.
    static const std::vector<Entry> t = buildTable();
    return t;
}

RecordBinding::RecordBinding(QWidget* form) {
    for (const Entry& e : table()) {
        // findChild searches the whole widget tree below the form by object name; show and store
        // then cast each widget to the type its conversion expects.
        auto* w = form->findChild<QWidget*>(e.control);
        if (!w)
            qFatal("control %s is missing from the form", qPrintable(e.control));
        bound_.emplace_back(&e, w);
    }
    // One remembered byte per bound control, zero until the first show.
    shown_.assign(bound_.size(), 0);
}

void RecordBinding::show(const ObjectRecord& rec, bool used) const {
    shownUsed_ = used;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const auto& [e, w] = bound_[i];
        const std::uint8_t byte = rec.bytes[std::size_t(e->offset)];
        // Every entry's first byte is remembered, but only list entries read it back in store.
        shown_[i] = byte;
        switch (e->conv) {
        case Conv::Text:
            static_cast<QLineEdit*>(w)->setText(rec.text({e->offset, e->arg}));
            break;
        case Conv::Pin:
            // An unused slot shows empty PIN and code fields, whatever its bytes hold.
            static_cast<QLineEdit*>(w)->setText(used ? rec.text({e->offset, e->arg}) : QString());
            break;
        case Conv::Code:
            static_cast<QComboBox*>(w)->setEditText(used ? QString::number(rec.i32(e->offset)) : QString());
            break;
        case Conv::ListIndex: {
            auto* c = static_cast<QComboBox*>(w);
            // For example, byte 7 in a list of 5 items shows no selection (-1).
            c->setCurrentIndex(byte < c->count() ? int(byte) : -1);
            break;
        }
        case Conv::Delay:
            static_cast<QLineEdit*>(w)->setText(QString::number(byte));
            break;
        case Conv::Bit:
            static_cast<QCheckBox*>(w)->setChecked(rec.bit(e->offset, e->arg));
            break;
        case Conv::Version:
            // A byte of 2 or more leaves the combo on its previous layout, and store then writes
            // that position.
            if (byte <= 1)
                static_cast<QComboBox*>(w)->setCurrentIndex(byte);
            break;
        case Conv::ProgId:
            break; // shown from the slot itself when its grid row is refreshed
        }
    }
}

void RecordBinding::store(ObjectRecord& rec) const {
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const auto& [e, w] = bound_[i];
        // The byte-sized conversions write through this reference; the others go through the
        // record's setters.
        std::uint8_t& byte = rec.bytes[std::size_t(e->offset)];
        switch (e->conv) {
        case Conv::Text:
        case Conv::Pin:
            rec.setText({e->offset, e->arg}, static_cast<QLineEdit*>(w)->text());
            break;
        case Conv::Code:
            rec.setI32(e->offset, intOr(static_cast<QComboBox*>(w)->currentText(), 1, true));
            break;
        case Conv::ListIndex: {
            // A record the operator did not touch goes back as it came, even where a byte is not in
            // its list; a new object takes nothing it cannot see from the template.
            const int index = static_cast<QComboBox*>(w)->currentIndex();
            // Trace: a used record showed byte 9 in a 6-item list, so index -1 stores 9 back; the
            // same list on a new object (used false) stores 0.
            byte = index >= 0 ? std::uint8_t(index) : shownUsed_ ? shown_[i] : 0;
            break;
        }
        case Conv::Delay:
            // Only the low byte is kept, so 300 is stored as 44.
            byte = std::uint8_t(intOr(static_cast<QLineEdit*>(w)->text(), 60) & 0xFF);
            break;
        case Conv::Bit:
            rec.setBit(e->offset, e->arg, static_cast<QCheckBox*>(w)->isChecked());
            break;
        case Conv::Version:
            // Position 1 stores 1; position 0 or no selection stores 0.
            byte = static_cast<QComboBox*>(w)->currentIndex() == 1 ? 1 : 0;
            break;
        case Conv::ProgId: {
            bool ok = false;
            // Read as hexadecimal, so "1A2B" stores 0x1A2B.
            const uint v = static_cast<QLineEdit*>(w)->text().toUInt(&ok, 16);
            rec.setU16(e->offset, ok ? std::uint16_t(v) : 0);
            break;
        }
        }
    }
}

} // namespace uoo7
