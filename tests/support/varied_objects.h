#pragma once
// A database of objects as varied as installers make them, every one of which passes the main window's
// save checks: both layouts, partitions or not, the extender, SMS, updates and the backup station,
// keys, extender outputs and radio tables; and the bytes an older program may have left: text after a
// field's end, reserved bytes and unnamed option bits that are not zero, dates to the millisecond.
#include "key_slots.h"
#include "object_database.h"
#include "radio_store.h"
#include "save_checks.h"

#include <QRandomGenerator>

#include <cstring>

namespace uoo7::test {

inline void fillVariedObjects(ObjectDatabase& db, RadioStore& radio, int count, quint32 seed) {
    QRandomGenerator g(seed);
    const auto pick = [&](int n) { return int(g.bounded(n)); };
    for (int k = 0; k < count; ++k) {
        const int slot = k * 7 % ObjectDatabase::SlotCount; // rows spread over the table
        ObjectRecord& r = db.slot(slot);
        r.clear();
        const bool partitions = pick(3) == 0;
        r.setDeviceCode(partitions ? 32000 + 32 * k : k);
        r.setText(fld::CardName, QStringLiteral("К-%1").arg(k));
        r.setText(fld::ObjectName, QStringLiteral("Объект «%1»; \"кв.\" %2").arg(k).arg(pick(100)));
        r.setText(fld::Address, pick(4) == 0 ? QStringLiteral("ул. Ленина, %1\nподъезд 2").arg(k)
                                             : QStringLiteral("пр. Мира, %1").arg(k));
        r.setText(fld::Remark, QStringLiteral("прим. %1").arg(pick(1000)));
        r.setText(fld::Pin1, QStringLiteral("%1").arg(1000 + pick(9000)));
        r.setText(fld::Pin2, QStringLiteral("%1").arg(1000 + pick(9000)));
        r.setText(fld::ServerAddr1, QStringLiteral("10.0.%1.1").arg(pick(255)));
        r.setText(fld::ServerAddr2, QStringLiteral("srv%1.example.ru").arg(pick(9)));
        r.setText(fld::ServerPort1, QString::number(5000 + pick(60000)));
        r.setText(fld::ServerPort2, QString::number(5000 + pick(60000)));
        r.setText(fld::Apn1, QStringLiteral("internet.mts.ru"));
        r.setText(fld::Apn2, QStringLiteral("internet.beeline.ru"));
        if (pick(2)) {
            r.setText(fld::Login1, QStringLiteral("mts"));
            r.setText(fld::Password1, QStringLiteral("пароль%1").arg(k));
        }
        r.setText(fld::Puk1, QString::number(10000000 + pick(8999999)));
        r.setText(fld::SimNumber1, QStringLiteral("8912%1").arg(1000000 + pick(8999999)));
        r.setText(fld::SimId1, QStringLiteral("8970101%1").arg(pick(100000)));
        // Zones: an entry zone 1 with pass-through zones behind it, or plain ones; one mains zone at most.
        const bool entry = pick(2);
        for (int z = 0; z < 8; ++z)
            r.bytes[std::size_t(fld::ZoneTypes.offset + z)] = std::uint8_t(pick(4));
        if (entry) {
            r.bytes[fld::ZoneTypes.offset] = 4;
            r.bytes[fld::ZoneTypes.offset + 1] = 5;
            r.bytes[fld::EntryDelay.offset] = std::uint8_t(pick(121));
        } else {
            r.bytes[fld::EntryDelay.offset] = std::uint8_t(pick(256));
        }
        if (pick(2))
            r.bytes[fld::ZoneTypes.offset + 7] = 7;
        if (partitions)
            for (int z = 2; z < 8; ++z)
                r.bytes[std::size_t(fld::ZoneParts.offset + z)] = std::uint8_t(z);
        std::uint32_t options = g.generate() & 0x7F;
        options &= ~(1u << 4); // updates are set below with their server
        if (partitions)
            options |= 1u << 9;
        if (pick(2)) {
            options |= 1u << 8;
            for (int z = 0; z < 8; ++z) {
                r.bytes[std::size_t(fld::ExtZoneTypes.offset + z)] = std::uint8_t(pick(4));
                r.bytes[std::size_t(fld::ExtZoneParts.offset + z)] = std::uint8_t(partitions ? pick(8) : 0);
            }
            r.bytes[fld::ExtZoneTypes.offset] = 6; // a control zone on the extender
            if (pick(3) == 0)
                r.bytes[fld::ZoneTypes.offset + 2] = 6; // and one among the main zones, counted apart
            for (int i = 0; i < fld::ExtOutputs.width; ++i)
                r.bytes[std::size_t(fld::ExtOutputs.offset + i)] = std::uint8_t(g.generate());
        }
        if (pick(2)) {
            options |= 1u << 4;
            r.setText(fld::UpdateAddr, QStringLiteral("upd.example.ru"));
            r.setText(fld::UpdatePort, QStringLiteral("25001"));
        }
        if (pick(5) == 0)
            options |= 1u << 7 | 1u << 20; // bits no setting names, as an older program left them
        r.setOptions(options);
        r.setText(fld::ParamsPort, QStringLiteral("25002"));
        for (int i = 0; i < 4; ++i)
            r.bytes[std::size_t(fld::OutputProfiles.offset + i)] = std::uint8_t(pick(i == 3 ? 3 : 12));
        r.bytes[fld::RadioSupport.offset] = std::uint8_t(pick(4));
        std::uint8_t sms = std::uint8_t(g.generate() & 0xBF);
        r.bytes[fld::SmsFlags.offset] = sms;
        if (sms & 1)
            r.setText(fld::SmsNumber1, QStringLiteral("8916%1").arg(1000000 + pick(8999999)));
        if (sms & 2)
            r.setText(fld::SmsNumber2, QStringLiteral("8903%1").arg(1000000 + pick(8999999)));
        r.setText(fld::SmsObjectName, QStringLiteral("Дом %1").arg(pick(99)));
        if (pick(2)) {
            r.bytes[fld::BackupFlags.offset] = std::uint8_t(1 | (g.generate() & 0x0E));
            r.setText(fld::BackupAddr1, QStringLiteral("10.1.1.1"));
            r.setText(fld::BackupPort1, QStringLiteral("6000"));
            r.setText(fld::BackupAddr2, QStringLiteral("10.1.1.2"));
            r.setText(fld::BackupPort2, QStringLiteral("6001"));
        }
        r.setLayout(std::uint8_t(pick(2)));
        // Keys: some slots of some partitions.
        for (int p = 1; p <= kKeyPartitions; ++p)
            for (int s = 1; s <= kKeySlotsPerPartition; ++s)
                if (pick(6) == 0) {
                    std::uint8_t code[6];
                    for (auto& c : code)
                        c = std::uint8_t(g.bounded(128));
                    setKeySlot(r.bytes.data() + keySlotOffset(p, s), 1 + pick(32), code,
                               46000 + g.bounded(1000) + g.bounded(86400000) / 86400000.0);
                }
        r.setChangedAt(46000 + g.bounded(1000) + g.bounded(86400000) / 86400000.0);
        if (pick(2)) {
            r.setProgrammedAt(46000 + g.bounded(1000) + g.bounded(86400000) / 86400000.0);
            r.setProgId(std::uint16_t(g.generate()));
            r.setPrevProgId(std::uint16_t(g.generate()));
        }
        if (pick(7) == 0) { // what an older program left: text after a field's end, reserved bytes
            r.bytes[fld::Remark.offset + fld::Remark.width - 2] = 'x';
            r.bytes[430] = 0x5A;
            r.bytes[1510] = 0xA5;
        }
        applyFormRules(r); // as the window stores an object: mains and pass-through zones in partition 0
        std::uint8_t table[RadioStore::TableSize] = {};
        for (int e = 0; e < 16; ++e)
            if (pick(4) == 0) {
                const std::uint32_t code = g.generate();
                std::memcpy(table + 6 * e, &code, 4);
                table[6 * e + 4] = std::uint8_t(pick(8));
                table[6 * e + 5] = std::uint8_t(pick(8));
            }
        radio.setTable(slot, table);
    }
    db.templ() = templateFrom(db.slot(0));
}

} // namespace uoo7::test
