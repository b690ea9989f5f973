/*
 * Decides whether an object record may be stored, as the main window does before a save.
 * checkRecord first refuses any value the window's lists do not offer, then hands a
 * RecordAsChecked view of the record to firstRefusal. That function runs an ordered list of checks
 * and returns the first one's message with the name of the field to point at. applyFormRules
 * separately rewrites zone types and partitions into the shape the form allows.
 */
#include "save_checks.h"

#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace uoo7 {
namespace {

// Zone type values as stored in a zone type byte, which is also the index into that field's
// choices.
constexpr int kZoneEntry = 4;
constexpr int kZonePassThrough = 5;
constexpr int kZoneControl = 6;
constexpr int kZoneMains = 7;

const QString kLf = QStringLiteral("\n");
const QString kDataErrors = QStringLiteral("Ошибочные данные в полях:\n\n");
const QString kOneControlZone = QStringLiteral(
    "Разрешается использовать только один управляющий шлейф на раздел! Проверьте конфигурацию и убедитесь, "
    "что в каждом разделе только один управляющий шлейф");

using Fields = std::vector<const CatalogueField*>;

// The assert holds only in debug builds; every name passed here is a literal in this file.
const CatalogueField& field(const char* name) {
    const CatalogueField* f = catalogueField(QString::fromLatin1(name));
    Q_ASSERT(f);
    return *f;
}
// Builds names such as "zone3_type" or "zone12_partition" and dereferences the lookup unchecked.
const CatalogueField& zoneField(int n, const char* what) {
    return *catalogueField(QStringLiteral("zone%1_%2").arg(n).arg(QLatin1String(what)));
}

// The fields' hints, one a line, each hint once (a field without a hint still has its line).
QString hintLines(const Fields& fields) {
    // A field without a hint always adds an empty line, while a repeated hint is added once, so
    // hints A, A and none give "A\n\n".
    QStringList lines;
    for (const CatalogueField* f : fields)
        if (f->hint.isEmpty() || !lines.contains(f->hint))
            lines << f->hint;
    return lines.join(kLf) + kLf;
}

// The second control zone of a partition among zones first..first+7, or null.
const CatalogueField* controlZoneClash(const CheckedObject& o, int first) {
    // Counts control zones for each partition index 0..7; a partition of -1 (a value beyond its
    // choices) is not counted. With control zones 1 and 4 both in partition 2, zone 4's type field
    // is returned.
    std::array<int, 8> perPartition{};
    for (int n = first; n < first + 8; ++n) {
        const int p = o.choice(zoneField(n, "partition"));
        if (o.choice(zoneField(n, "type")) == kZoneControl && p >= 0 && p < 8 && ++perPartition[std::size_t(p)] > 1)
            return &zoneField(n, "type");
    }
    return nullptr;
}
} // namespace

QString RecordAsChecked::text(const CatalogueField& f) const {
    // When no device code was given, the code reads as empty, so the required-fields check refuses
    // the record.
    if (!codeGiven_ && f.field.offset == fld::DeviceCode.offset)
        return {};
    return fieldText(rec_, f);
}

int RecordAsChecked::choice(const CatalogueField& f) const {
    // With partitions off, every zone reads as partition 0 whatever its byte holds, so the
    // control-zone check treats all zones as one partition.
    if (f.name.endsWith(QLatin1String("_partition")) && !rec_.option(opt::Partitions))
        return 0;
    const int b = rec_.bytes[std::size_t(f.field.offset)];
    // A byte past the end of the choice list reads as -1, which matches none of the zone type
    // constants.
    return b < f.choices.size() ? b : -1;
}

bool RecordAsChecked::flag(const CatalogueField& f) const { return rec_.bit(f.field.offset, f.bit); }

bool RecordAsChecked::enabled(const CatalogueField& f) const {
    // Only the entry delay depends on another field; every other field counts as enabled.
    if (f.name == QLatin1String("entry_delay"))
        return rec_.zoneType(0) == kZoneEntry;
    return true;
}

CheckRefusal firstRefusal(const CheckedObject& o, const ObjectDatabase& db, int slot) {
    const auto some = [](const CatalogueField* f) { return f ? Fields{f} : Fields{}; };
    const auto empty = [&](const CatalogueField& f) { return o.text(f).isEmpty(); };
    const CatalogueField& codeField = field("device_code");
    // An unreadable code becomes -1, which fails the range check whichever protocol is on.
    const int code = intOr(o.text(codeField), -1, true);
    const bool partitions = o.flag(field("partitions"));

    // Each check names the fields at fault (none: it passes) and builds its message from them.
    struct Check {
        std::function<Fields()> fields;
        std::function<QString(const Fields&)> message;
    };
    const Check checks[] = {
        // 1. Required fields. Logins and passwords of the access points may stay empty.
        {[&] {
             Fields f;
             for (const char* name : {"card_name", "device_code", "pin1", "server_address1", "server_port1", "apn1",
                                      "pin2", "server_address2", "apn2", "server_port2"})
                 if (o.enabled(field(name)) && empty(field(name)))
                     f.push_back(&field(name));
             return f;
         },
         [](const Fields& f) {
             return QStringLiteral("Заполните ВСЕ необходимые поля перед сохранением!\nПропущенные поля:\n\n") +
                    hintLines(f);
         }},
        // 2. One control zone per partition, one mains zone, pass-through zones only behind an entry zone 1.
        {[&] { return some(controlZoneClash(o, 1)); }, [](const Fields&) { return kOneControlZone; }},
        {[&] {
             int mains = 0;
             for (int n = 1; n <= 8; ++n)
                 if (o.choice(zoneField(n, "type")) == kZoneMains && ++mains > 1)
                     return Fields{&zoneField(n, "type")};
             return Fields{};
         },
         [](const Fields&) {
             return QStringLiteral("Разрешается использовать только один шлейф Контроль 220В! Проверьте конфигурацию.");
         }},
        {[&] {
             // One pass-through zone among 2..8 is enough, and the refusal points at zone 1's
             // type, the field that must change.
             for (int n = 2; n <= 8; ++n)
                 if (o.choice(zoneField(n, "type")) == kZonePassThrough && o.choice(zoneField(1, "type")) != kZoneEntry)
                     return Fields{&zoneField(1, "type")};
             return Fields{};
         },
         [](const Fields&) {
             return QStringLiteral(
                 "Использование проходных шлейфов допускается ТОЛЬКО если первый шлейф настроен как ВХОДНОЙ.");
         }},
        // 3. One control zone per partition on the extender too, counted apart from the main zones.
        {[&] { return o.flag(field("extender")) ? some(controlZoneClash(o, 9)) : Fields{}; },
         [](const Fields&) { return kOneControlZone; }},
        // 4. PIN codes of four digits, server ports 5000..65535.
        {[&] {
             Fields f;
             for (const char* name : {"pin1", "server_port1", "pin2", "server_port2"}) {
                 const CatalogueField& e = field(name);
                 if (!o.enabled(e))
                     continue;
                 const QString t = o.text(e);
                 const int v = intOr(t, -1);
                 const bool isPort = e.name.contains(QLatin1String("port"));
                 // A value needs at least four characters and a number in 0..65535; a port also
                 // needs at least 5000, so "4999" is refused and "5000" passes.
                 if (t.size() < 4 || v < 0 || v > 65535 || (isPort && v < 5000))
                     f.push_back(&e);
             }
             return f;
         },
         [](const Fields& f) {
             return kDataErrors + hintLines(f) +
                    QStringLiteral("\n\n*Номера портов должны быть от 5000 до 65535\n*PIN-коды должны быть 4х-значные");
         }},
        // 5. Device code range: 0..31999 for the plain protocol; with partitions (the КО protocol) a
        // multiple of 32 from 32000 to 64000, the range the operator is told.
        {[&] {
             // With partitions on, 32032 passes and 32010 fails (not a multiple of 32); with them
             // off, 31999 passes and 32000 fails.
             const bool ok =
                 partitions ? (code >= 32000 && code <= 64000 && code % 32 == 0) : (code >= 0 && code <= 31999);
             return ok ? Fields{} : Fields{&codeField};
         },
         [&](const Fields& f) {
             return kDataErrors + hintLines(f) +
                    (partitions ? QStringLiteral("\n\nКод УОО должен быть в диапазоне 32000 - 64000 и быть кратным 32 "
                                                 "(Включена поддержка разделов)")
                                : QStringLiteral("\n\nКод УОО должен быть в диапазоне 0 - 31999"));
         }},
        // 6. The device code is unique in the database.
        {[&] { return db.codeInUse(code, slot) ? Fields{&codeField} : Fields{}; },
         [](const Fields&) { return QStringLiteral("Такой код УО уже есть в базе"); }},
        // 7. SMS numbers: eleven digits, the first an 8.
        {[&] {
             Fields f;
             for (const auto& [send, number] : {std::pair{"sms_send1", "sms_number1"}, {"sms_send2", "sms_number2"}}) {
                 const QString t = o.text(field(number));
                 const bool digits = std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
                 // Checked only for a number whose send flag is on: "89001234567" passes,
                 // "79001234567" and "8900123456" fail.
                 if (o.flag(field(send)) && (t.size() != 11 || t.at(0) != u'8' || !digits))
                     f.push_back(&field(number));
             }
             return f;
         },
         [](const Fields& f) {
             return QStringLiteral("Неверные данные в полях:\n\n") + hintLines(f) + kLf +
                    QStringLiteral("Все используемые номера телефонов должны содержать 11 цифр и начинаться с 8");
         }},
        // 8. Entry delay, when zone 1 is an entry zone.
        {[&] {
             const CatalogueField& d = field("entry_delay");
             const int delay = intOr(o.text(d), -1);
             // An empty or unreadable delay becomes -1 and is refused while zone 1 is an entry
             // zone.
             return o.enabled(d) && (delay < 0 || delay > 120) ? Fields{&d} : Fields{};
         },
         [](const Fields&) { return QStringLiteral("Задержка входного шлейфа должна бьть в интервале 0-120 сек."); }},
        // 9. Update server, when automatic updates are on.
        {[&] {
             if (!o.flag(field("auto_update")))
                 return Fields{};
             if (empty(field("update_address")))
                 return Fields{&field("update_address")};
             // An unreadable port defaults to 999, so an empty port is refused too; the port needs
             // at least 1000.
             return intOr(o.text(field("update_port")), 999) < 1000 ? Fields{&field("update_port")} : Fields{};
         },
         [](const Fields&) { return QStringLiteral("Неверные значения IP или порта сервера обновлений."); }},
        // 10. Parameters server port, checked even while the field is hidden: the device gets it anyway.
        {[&] {
             // As with the update port, an empty or unreadable value reads as 999 and is refused.
             return intOr(o.text(field("params_port")), 999) <= 999 ? Fields{&field("params_port")} : Fields{};
         },
         [](const Fields&) { return QStringLiteral("Неверные значения порта сервера параметров."); }},
        // 11. Backup station: both addresses and ports.
        {[&] {
             // Only the first empty field of the four is named.
             if (o.flag(field("backup_enabled")))
                 for (const char* name : {"backup_address1", "backup_port1", "backup_address2", "backup_port2"})
                     if (empty(field(name)))
                         return Fields{&field(name)};
             return Fields{};
         },
         [](const Fields&) {
             return QStringLiteral("Для работы дублирования на резервный ПЦН необходимо заполнить ВСЕ поля (IP адрес "
                                   "и порт для каждой из SIM карт)");
         }},
    };
    // An empty CheckRefusal means every check passed.
    for (const Check& c : checks)
        if (const Fields f = c.fields(); !f.empty())
            return {c.message(f), f.front()->name};
    return {};
}

// Values the form could not produce are refused before any of the save checks run, each named by
// its catalogue field.
CheckRefusal checkRecord(const ObjectRecord& rec, const ObjectDatabase& db, int slot, bool codeGiven) {
    // A value the window's lists do not offer could not have come from it.
    for (const CatalogueField& f : fieldCatalogue())
        if (const QString why = offeredValueProblem(rec, f); !why.isEmpty())
            return {why, f.name};
    return firstRefusal(RecordAsChecked(rec, codeGiven), db, slot);
}

void applyFormRules(ObjectRecord& rec) {
    // References into the record's bytes: zones 1..8 in the main arrays, 9..16 in the extender's,
    // so zone 10 is ExtZoneTypes.offset + 1.
    auto type = [&](int zone) -> std::uint8_t& {
        return rec.bytes[std::size_t(zone <= 8 ? fld::ZoneTypes.offset + zone - 1 : fld::ExtZoneTypes.offset + zone - 9)];
    };
    auto part = [&](int zone) -> std::uint8_t& {
        return rec.bytes[std::size_t(zone <= 8 ? fld::ZoneParts.offset + zone - 1 : fld::ExtZoneParts.offset + zone - 9)];
    };
    // Zone 1 cannot be pass-through, so that value is reset to type 0.
    if (type(1) == kZonePassThrough) // zone 1's dashed placeholder
        type(1) = 0;
    const bool entry = type(1) == kZoneEntry;
    // With an entry zone 1, later entry and pass-through zones keep their type but get partition
    // 0; without one their type is cleared.
    for (int n = 2; n <= 8; ++n)
        if (type(n) == kZoneEntry || type(n) == kZonePassThrough) {
            if (entry)
                part(n) = 0;
            else
                type(n) = 0; // pass-through zones need an entry zone 1
        }
    // Mains zones and an entry zone 1 always sit in partition 0.
    for (int n = 1; n <= 8; ++n)
        if (type(n) == kZoneMains || (n == 1 && entry))
            part(n) = 0;
    for (int n = 9; n <= 16; ++n)
        if (type(n) == kZoneEntry || type(n) == kZonePassThrough) // the extender's placeholders
            type(n) = 0;
    // With partitions off, all sixteen partition bytes are zeroed, main and extender alike.
    if (!rec.option(opt::Partitions))
        for (int n = 1; n <= 16; ++n)
            part(n) = 0;
}

} // namespace uoo7
