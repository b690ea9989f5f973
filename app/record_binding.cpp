#include "record_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace uoo7 {
namespace {
using C = RecordBinding::Conv;

RecordBinding::Entry text(const char* name, Field f) { return {QString::fromLatin1(name), C::Text, f.offset, f.width}; }

std::vector<RecordBinding::Entry> buildTable() {
    std::vector<RecordBinding::Entry> t = {
        text("Edit1", fld::ObjectName),
        text("NCardEdit", fld::CardName),
        text("FIOEdit", fld::Address),
        text("RemarkEdit", fld::Remark),
        {QStringLiteral("CodeUoo"), C::Code, fld::DeviceCode.offset, 0},
        {QStringLiteral("indicCheck"), C::Bit, fld::Options.offset, opt::IndicationOff},
        {QStringLiteral("powerCtrlOffCheck"), C::Bit, fld::Options.offset, opt::MainsControlOff},
        {QStringLiteral("batCheck"), C::Bit, fld::Options.offset, opt::BatteryControlOff},
        {QStringLiteral("allowKprCheck"), C::Bit, fld::Options.offset, opt::KprAllowed},
        {QStringLiteral("allowUpdateCheck"), C::Bit, fld::Options.offset, opt::AutoUpdate},
        {QStringLiteral("oneColorIndicCheck"), C::Bit, fld::Options.offset, opt::OneColourIndication},
        {QStringLiteral("use1961Check"), C::Bit, fld::Options.offset, opt::Ds1961Keys},
        {QStringLiteral("allowParamsUpdate"), C::Bit, fld::Options.offset, opt::RemoteParams},
        {QStringLiteral("radioCombo"), C::ListIndex, fld::RadioSupport.offset, 0},
    };
    for (int i = 0; i < 8; ++i) {
        t.push_back({QStringLiteral("Cord%1").arg(i + 1), C::ListIndex, fld::ZoneTypes.offset + i, 0});
        t.push_back({QStringLiteral("Cord%1Part").arg(i + 1), C::ListIndex, fld::ZoneParts.offset + i, 0});
    }
    t.push_back({QStringLiteral("cordExtCheck"), C::Bit, fld::Options.offset, opt::Extender});
    for (int i = 0; i < 8; ++i) {
        t.push_back({QStringLiteral("Cord%1Ext").arg(i + 1), C::ListIndex, fld::ExtZoneTypes.offset + i, 0});
        t.push_back({QStringLiteral("Cord%1ExtPart").arg(i + 1), C::ListIndex, fld::ExtZoneParts.offset + i, 0});
    }
    const RecordBinding::Entry rest[] = {
        {QStringLiteral("Pin1Edit"), C::Pin, fld::Pin1.offset, fld::Pin1.width},
        {QStringLiteral("Pin2Edit"), C::Pin, fld::Pin2.offset, fld::Pin2.width},
        text("Ip1GsmEdit", fld::ServerAddr1),
        text("Ip2GsmEdit", fld::ServerAddr2),
        text("Port1GsmEdit", fld::ServerPort1),
        text("Port2GsmEdit", fld::ServerPort2),
        text("APN1Edit", fld::Apn1),
        text("APN2Edit", fld::Apn2),
        text("LoginGsm1Edit", fld::Login1),
        text("LoginGsm2Edit", fld::Login2),
        text("PassGsm1Edit", fld::Password1),
        text("PassGsm2Edit", fld::Password2),
        text("PUK1_Edit", fld::Puk1),
        text("PUK2_Edit", fld::Puk2),
        text("SIM_ID1_Edit", fld::SimId1),
        text("SIM_ID2_Edit", fld::SimId2),
        text("Number1_Edit", fld::SimNumber1),
        text("Number2_Edit", fld::SimNumber2),
        text("ipUpdateEdit", fld::UpdateAddr),
        text("portUpdateEdit", fld::UpdatePort),
        text("portParamsEdit", fld::ParamsPort),
        {QStringLiteral("resPcnCheck"), C::Bit, fld::BackupFlags.offset, backup::Enabled},
        text("Ip1ResEdit", fld::BackupAddr1),
        text("Ip2ResEdit", fld::BackupAddr2),
        text("Port1ResEdit", fld::BackupPort1),
        text("Port2ResEdit", fld::BackupPort2),
        {QStringLiteral("resFireAlarmsCheck"), C::Bit, fld::BackupFlags.offset, backup::FireAlarms},
        {QStringLiteral("resKtcAlarmsCheck"), C::Bit, fld::BackupFlags.offset, backup::PanicAlarms},
        {QStringLiteral("resGuardAlarmsCheck"), C::Bit, fld::BackupFlags.offset, backup::GuardAlarms},
        {QStringLiteral("RelayComboBox1"), C::ListIndex, fld::OutputProfiles.offset + 0, 0},
        {QStringLiteral("RelayComboBox2"), C::ListIndex, fld::OutputProfiles.offset + 1, 0},
        {QStringLiteral("RelayComboBox3"), C::ListIndex, fld::OutputProfiles.offset + 2, 0},
        {QStringLiteral("RelayComboBox4"), C::ListIndex, fld::OutputProfiles.offset + 3, 0},
        {QStringLiteral("timePassEdit"), C::Delay, fld::EntryDelay.offset, 0},
        {QStringLiteral("sendSMS1Check"), C::Bit, fld::SmsFlags.offset, sms::SendTo1},
        {QStringLiteral("sendSMS2Check"), C::Bit, fld::SmsFlags.offset, sms::SendTo2},
        text("smsObjNameEdit", fld::SmsObjectName),
        text("smsNumber1Edit", fld::SmsNumber1),
        text("smsNumber2Edit", fld::SmsNumber2),
        {QStringLiteral("smsGuardModeCheck"), C::Bit, fld::SmsFlags.offset, sms::GuardMode},
        {QStringLiteral("smsFireCheck"), C::Bit, fld::SmsFlags.offset, sms::Fire},
        {QStringLiteral("smsKtcCheck"), C::Bit, fld::SmsFlags.offset, sms::Panic},
        {QStringLiteral("smsAlarmCheck"), C::Bit, fld::SmsFlags.offset, sms::Alarm},
        {QStringLiteral("saveSMSCheck"), C::Bit, fld::SmsFlags.offset, sms::KeepInPhone},
        {QStringLiteral("partSupportCheck"), C::Bit, fld::Options.offset, opt::Partitions},
        {QStringLiteral("VersionCombo"), C::Version, fld::Layout.offset, 0},
        {QStringLiteral("ProgID1"), C::ProgId, fld::ProgId.offset, 0},
    };
    t.insert(t.end(), std::begin(rest), std::end(rest));
    return t;
}
} // namespace

const std::vector<RecordBinding::Entry>& RecordBinding::table() {
    static const std::vector<Entry> t = buildTable();
    return t;
}

RecordBinding::RecordBinding(QWidget* form) {
    for (const Entry& e : table()) {
        auto* w = form->findChild<QWidget*>(e.control);
        if (!w)
            qFatal("control %s is missing from the form", qPrintable(e.control));
        bound_.emplace_back(&e, w);
    }
    shown_.assign(bound_.size(), 0);
}

void RecordBinding::show(const ObjectRecord& rec, bool used) const {
    shownUsed_ = used;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const auto& [e, w] = bound_[i];
        const std::uint8_t byte = rec.bytes[std::size_t(e->offset)];
        shown_[i] = byte;
        switch (e->conv) {
        case Conv::Text:
            static_cast<QLineEdit*>(w)->setText(rec.text({e->offset, e->arg}));
            break;
        case Conv::Pin:
            static_cast<QLineEdit*>(w)->setText(used ? rec.text({e->offset, e->arg}) : QString());
            break;
        case Conv::Code:
            static_cast<QComboBox*>(w)->setEditText(used ? QString::number(rec.i32(e->offset)) : QString());
            break;
        case Conv::ListIndex: {
            auto* c = static_cast<QComboBox*>(w);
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
            byte = index >= 0 ? std::uint8_t(index) : shownUsed_ ? shown_[i] : 0;
            break;
        }
        case Conv::Delay:
            byte = std::uint8_t(intOr(static_cast<QLineEdit*>(w)->text(), 60) & 0xFF);
            break;
        case Conv::Bit:
            rec.setBit(e->offset, e->arg, static_cast<QCheckBox*>(w)->isChecked());
            break;
        case Conv::Version:
            byte = static_cast<QComboBox*>(w)->currentIndex() == 1 ? 1 : 0;
            break;
        case Conv::ProgId: {
            bool ok = false;
            const uint v = static_cast<QLineEdit*>(w)->text().toUInt(&ok, 16);
            rec.setU16(e->offset, ok ? std::uint16_t(v) : 0);
            break;
        }
        }
    }
}

} // namespace uoo7
