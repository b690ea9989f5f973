/*
 * Fills an ObjectDatabase in place with one record per slot, each derived only from the slot's
 * index, so every benchmark that calls it starts from the same content. Texts are picked by
 * cycling the index through short fixed lists, and numbers are the index plus a fixed base. Each
 * record also gets zone, delay and layout bytes, a change time that steps with the index, and, on
 * one slot in three, a programming time. The database's template is taken from slot 0 once all
 * slots are filled.
 */
#pragma once
// A full database: 9000 used slots with texts of the length and alphabet installers type.
#include "dates.h"
#include "object_database.h"

#include <QStringList>

namespace uoo7::bench {

inline void fillFullDatabase(ObjectDatabase& db) {
    const QStringList kinds = {"Магазин «Продукты»", "ООО «Ромашка», склад", "Аптека №", "Кафе «Уют»",
                               "Гаражный кооператив", "Детский сад №", "Офис ЗАО «Северсталь-Инвест»"};
    const QStringList streets = {"ул. Ленина", "пр-т Мира", "ул. Советская", "пер. Заводской", "ш. Московское"};
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        ObjectRecord& r = db.slot(i);
        // Starting each slot from a cleared record keeps earlier contents of `db` out of the
        // fields not set below.
        r.clear();
        // Device codes run from 1 to SlotCount, one per slot.
        r.setDeviceCode(i + 1);
        r.setText(fld::CardName, QStringLiteral("%1").arg(100000 + i));
        // The index picks the kind in turn: slot 8 gets kinds[1] followed by " 8, г. Череповец".
        r.setText(fld::ObjectName, kinds[i % kinds.size()] + QStringLiteral(" %1, г. Череповец").arg(i));
        // Slot 250 gets streets[0], house 50 (250 % 200) and flat 56 (250 % 97).
        r.setText(fld::Address, streets[i % streets.size()] + QStringLiteral(", д. %1, кв. %2").arg(i % 200).arg(i % 97));
        r.setText(fld::Remark, QStringLiteral("ключи у охранника, тел. 8-900-%1").arg(1000000 + i));
        r.setText(fld::Pin1, u"1234");
        r.setText(fld::Pin2, u"4321");
        r.setText(fld::ServerAddr1, u"gsm1.pcn.example.ru");
        r.setText(fld::ServerAddr2, u"gsm2.pcn.example.ru");
        r.setText(fld::ServerPort1, u"5001");
        r.setText(fld::ServerPort2, u"5002");
        r.setText(fld::Apn1, u"internet.mts.ru");
        r.setText(fld::Apn2, u"internet.beeline.ru");
        // Slot 5 gives "897010" followed by "1000000000005", 19 characters in all.
        r.setText(fld::SimId1, QStringLiteral("897010%1").arg(qint64(1000000000000LL) + i));
        r.setText(fld::SimId2, QStringLiteral("897020%1").arg(qint64(2000000000000LL) + i));
        r.setText(fld::SimNumber1, QStringLiteral("8900%1").arg(1000000 + i));
        r.setText(fld::SimNumber2, QStringLiteral("8901%1").arg(1000000 + i));
        r.setText(fld::Puk1, QStringLiteral("%1").arg(10000000 + i));
        r.setText(fld::UpdateAddr, u"upd.uoo7.example");
        r.setText(fld::UpdatePort, u"25001");
        r.setText(fld::ParamsPort, u"25002");
        r.bytes[fld::ZoneTypes.offset] = 4;
        r.bytes[fld::ZoneTypes.offset + 1] = 1;
        r.bytes[fld::EntryDelay.offset] = 60;
        r.setLayout(1);
        // Each slot's change time is 0.01 later than the one before, so slot 100 comes one unit
        // after slot 0.
        r.setChangedAt(toDayCount(QDateTime(QDate(2025, 1, 1), QTime(8, 0))) + i * 0.01);
        // Slots 0, 3, 6 and so on get a programming time half a unit after their change; the other
        // slots get none here.
        if (i % 3 == 0)
            r.setProgrammedAt(r.changedAt() + 0.5);
        // The product wraps in 16 bits: slot 3000 gives 93000 − 65536 = 27464.
        r.setProgId(std::uint16_t(i * 31));
    }
    // Done after the loop, so slot 0 is complete when the template is taken.
    db.templ() = templateFrom(db.slot(0));
}

} // namespace uoo7::bench
