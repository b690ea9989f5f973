/*
 * Lists every named field of an object record for import, export and the editing window. Each
 * entry gives the record slice, the window control, the type and the allowed values.
 * fieldCatalogue builds the list once, and catalogueField looks entries up by name. fieldValue and
 * fieldText read a field as JSON or as text. setFieldText and setFieldValue check a value and
 * write it, returning an error message, or an empty string on success. windowGroups arranges the
 * controls by tab. unnamedBits marks every record bit that no catalogue field covers.
 */
#include "field_catalogue.h"

#include "dates.h"
#include "ext_outputs.h"
#include "text1251.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace uoo7 {
namespace {

// Names and control names are read as Latin-1, while labels and hints are read as UTF-8 because
// they hold Cyrillic.
CatalogueField text(const char* name, const char* label, const char* control, Field f, const char* hint = "") {
    CatalogueField c;
    c.name = QString::fromLatin1(name);
    c.label = QString::fromUtf8(label);
    c.control = QString::fromLatin1(control);
    c.hint = QString::fromUtf8(hint);
    c.type = FieldType::Text;
    c.field = f;
    return c;
}

// Built on text(); bit counts from the field's first byte, so bit 10 lies in byte offset + 1.
CatalogueField flag(const char* name, const char* label, const char* control, Field f, int bit) {
    CatalogueField c = text(name, label, control, f);
    c.type = FieldType::Flag;
    c.bit = bit;
    return c;
}

// A choice always takes one byte, and max is the last list position, so a list of 8 gives 0..7.
CatalogueField choice(QString name, QString label, QString control, int offset, QStringList choices) {
    CatalogueField c;
    c.name = std::move(name);
    c.label = std::move(label);
    c.control = std::move(control);
    c.type = FieldType::Choice;
    c.field = {offset, 1};
    c.max = choices.size() - 1;
    c.choices = std::move(choices);
    return c;
}

CatalogueField simple(const char* name, const char* label, const char* control, FieldType type, Field f) {
    CatalogueField c = text(name, label, control, f);
    c.type = type;
    return c;
}

// Zone 1 alone gets code 4 and zones 2..8 alone get code 5, with empty entries elsewhere. Zones
// 1..8 have eight codes (0..7), and zones 9..16 stop at code 6.
QStringList zoneTypes(int zone) {
    // The list positions are the codes; a dashed placeholder stands where a zone cannot take the code.
    QStringList t = {QStringLiteral("Отключен"),
                     QStringLiteral("Охранный шлейф"),
                     QStringLiteral("Пожарный шлейф"),
                     QStringLiteral("Шлейф КТС"),
                     zone == 1 ? QStringLiteral("Входной охранный шлейф") : QString(),
                     zone >= 2 && zone <= 8 ? QStringLiteral("Проходной охранный шлейф") : QString(),
                     QStringLiteral("Управляющий шлейф")};
    if (zone <= 8)
        t << QStringLiteral("Контроль 220В");
    return t;
}

QStringList numbers(int from, int to) {
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << QString::number(i);
    return l;
}

// Order here sets the export order and the order unnamedBits walks; lookups by name do not depend
// on it.
std::vector<CatalogueField> build() {
    std::vector<CatalogueField> f = {
        text("card_name", "Имя карточки в базе ПЦН", "NCardEdit", fld::CardName, "Номер карточки"),
        text("object_name", "Объект", "Edit1", fld::ObjectName),
        text("address", "Адрес", "FIOEdit", fld::Address),
        text("remark", "Примечание", "RemarkEdit", fld::Remark),
        simple("device_code", "Код УО", "CodeUoo", FieldType::Integer, fld::DeviceCode),
        choice(QStringLiteral("layout"), QStringLiteral("ВЕРСИЯ УО"), QStringLiteral("VersionCombo"),
               fld::Layout.offset, {QStringLiteral("до 20.24"), QStringLiteral("20.25 и выше")}),
        choice(QStringLiteral("radio_support"), QStringLiteral("Поддержка радио-устройств"),
               QStringLiteral("radioCombo"), fld::RadioSupport.offset,
               {QStringLiteral("Отключена"), QStringLiteral("Тип 1"), QStringLiteral("Тип 2"), QStringLiteral("Тип 3")}),
        flag("indication_off", "Выключить индикацию на СТМ", "indicCheck", fld::Options, opt::IndicationOff),
        flag("mains_control_off", "Выключить контроль 220В", "powerCtrlOffCheck", fld::Options, opt::MainsControlOff),
        flag("battery_control_off", "Выключить контроль батареи", "batCheck", fld::Options, opt::BatteryControlOff),
        flag("kpr_allowed", "Разрешить работу с КПР", "allowKprCheck", fld::Options, opt::KprAllowed),
        flag("one_colour_indication", "Одноцветная индикация на СТМ", "oneColorIndicCheck", fld::Options,
             opt::OneColourIndication),
        flag("ds1961_keys", "Использовать ключи DS1961S (защищенные)", "use1961Check", fld::Options, opt::Ds1961Keys),
        flag("partitions", "Включить поддержку разделов", "partSupportCheck", fld::Options, opt::Partitions),
        flag("extender", "Включить расширитель шлейфов", "cordExtCheck", fld::Options, opt::Extender),
    };
    // Main zones 1..8 take their bytes from ZoneTypes and ZoneParts, at offset + n - 1.
    for (int n = 1; n <= 8; ++n) {
        f.push_back(choice(QStringLiteral("zone%1_type").arg(n), QStringLiteral("Шлейф %1: тип").arg(n),
                           QStringLiteral("Cord%1").arg(n), fld::ZoneTypes.offset + n - 1, zoneTypes(n)));
        f.push_back(choice(QStringLiteral("zone%1_partition").arg(n), QStringLiteral("Шлейф %1: раздел").arg(n),
                           QStringLiteral("Cord%1Part").arg(n), fld::ZoneParts.offset + n - 1, numbers(0, 7)));
    }
    // Extender zones keep their numbers 9..16 in names and labels, but the controls and byte
    // offsets restart from 1 and 0.
    for (int n = 9; n <= 16; ++n) {
        f.push_back(choice(QStringLiteral("zone%1_type").arg(n), QStringLiteral("Шлейф %1: тип").arg(n),
                           QStringLiteral("Cord%1Ext").arg(n - 8), fld::ExtZoneTypes.offset + n - 9, zoneTypes(n)));
        f.push_back(choice(QStringLiteral("zone%1_partition").arg(n), QStringLiteral("Шлейф %1: раздел").arg(n),
                           QStringLiteral("Cord%1ExtPart").arg(n - 8), fld::ExtZoneParts.offset + n - 9,
                           numbers(0, 7)));
    }
    CatalogueField delay = simple("entry_delay", "Задержка входного шлейфа, сек", "timePassEdit",
                                  FieldType::Integer, fld::EntryDelay);
    delay.max = 255;
    f.push_back(delay);
    // Codes 0..9 are shared by every output; codes 10 and 11 name the output's own partition, n -
    // 1.
    const auto outputs = [](int n) {
        return QStringList{QStringLiteral("Выключен"),
                                 QStringLiteral("Тревога Свет (общий)"),
                                 QStringLiteral("Тревога Звук (общий)"),
                                 QStringLiteral("Пожар Свет (общий)"),
                                 QStringLiteral("Пожар Звук (общий)"),
                                 QStringLiteral("Тревога + Пожар Свет (общий)"),
                                 QStringLiteral("Тревога + Пожар Звук (общий)"),
                                 QStringLiteral("Изменение состояния охраны (общий)"),
                                 QStringLiteral("КТС Свет (общий)"),
                                 QStringLiteral("КТС Звук (общий)"),
                                 QStringLiteral("Тревога Свет (раздел %1)").arg(n - 1),
                                 QStringLiteral("КТС Свет (раздел %1)").arg(n - 1)};
    };
    for (int n = 1; n <= 3; ++n)
        f.push_back(choice(QStringLiteral("output%1_profile").arg(n), QStringLiteral("Выход %1: профиль").arg(n),
                           QStringLiteral("RelayComboBox%1").arg(n), fld::OutputProfiles.offset + n - 1, outputs(n)));
    // The buzzer is the fourth byte of the output profiles, after relay outputs 1..3.
    f.push_back(choice(QStringLiteral("buzzer_profile"), QStringLiteral("Зуммер: профиль"),
                       QStringLiteral("RelayComboBox4"), fld::OutputProfiles.offset + 3,
                       {QStringLiteral("Выключен"), QStringLiteral("Вход/Выход (моно)"),
                        QStringLiteral("Вход/Выход (пульс)")}));
    const CatalogueField rest[] = {
        text("pin1", "PIN1", "Pin1Edit", fld::Pin1, "PIN1"),
        text("server_address1", "IP Адрес (WAN1) сервера", "Ip1GsmEdit", fld::ServerAddr1, "IP Адрес КВ (WAN1)"),
        text("server_port1", "Порт (WAN1) сервера", "Port1GsmEdit", fld::ServerPort1, "Порт КВ (WAN1)"),
        text("apn1", "Точка доступа 1", "APN1Edit", fld::Apn1, "Точка доступа 1"),
        text("login1", "Логин 1", "LoginGsm1Edit", fld::Login1),
        text("password1", "Пароль 1", "PassGsm1Edit", fld::Password1),
        text("pin2", "PIN2", "Pin2Edit", fld::Pin2, "PIN2"),
        text("server_address2", "IP Адрес (WAN2) сервера", "Ip2GsmEdit", fld::ServerAddr2, "IP Адрес КВ (WAN2)"),
        text("server_port2", "Порт (WAN2) сервера", "Port2GsmEdit", fld::ServerPort2, "Порт КВ (WAN2)"),
        text("apn2", "Точка доступа 2", "APN2Edit", fld::Apn2, "Точка доступа 2"),
        text("login2", "Логин 2", "LoginGsm2Edit", fld::Login2),
        text("password2", "Пароль 2", "PassGsm2Edit", fld::Password2),
        text("puk1", "PUK-код SIM карты 1", "PUK1_Edit", fld::Puk1),
        text("sim_number1", "Номер телефона SIM карты 1", "Number1_Edit", fld::SimNumber1),
        text("sim_id1", "ID SIM карты 1", "SIM_ID1_Edit", fld::SimId1),
        text("puk2", "PUK-код SIM карты 2", "PUK2_Edit", fld::Puk2),
        text("sim_number2", "Номер телефона SIM карты 2", "Number2_Edit", fld::SimNumber2),
        text("sim_id2", "ID SIM карты 2", "SIM_ID2_Edit", fld::SimId2),
        flag("backup_enabled", "Включить дублирование на резервный ПЦН", "resPcnCheck", fld::BackupFlags,
             backup::Enabled),
        text("backup_address1", "IP Адрес монитора (SIM1)", "Ip1ResEdit", fld::BackupAddr1),
        text("backup_port1", "Порт монитора (SIM1)", "Port1ResEdit", fld::BackupPort1),
        text("backup_address2", "IP Адрес монитора (SIM2)", "Ip2ResEdit", fld::BackupAddr2),
        text("backup_port2", "Порт монитора (SIM2)", "Port2ResEdit", fld::BackupPort2),
        flag("backup_fire_alarms", "Сработки пожарных шлейфов", "resFireAlarmsCheck", fld::BackupFlags,
             backup::FireAlarms),
        flag("backup_panic_alarms", "Сработки тревожных шлейфов", "resKtcAlarmsCheck", fld::BackupFlags,
             backup::PanicAlarms),
        flag("backup_guard_alarms", "Сработки охранных шлейфов", "resGuardAlarmsCheck", fld::BackupFlags,
             backup::GuardAlarms),
        flag("sms_send1", "Включить отправку SMS на номер (1)", "sendSMS1Check", fld::SmsFlags, sms::SendTo1),
        text("sms_number1", "Номер 1 для отправки SMS", "smsNumber1Edit", fld::SmsNumber1,
             "Номер 1 для отправки SMS"),
        flag("sms_send2", "Включить отправку SMS на номер (2)", "sendSMS2Check", fld::SmsFlags, sms::SendTo2),
        text("sms_number2", "Номер 2 для отправки SMS", "smsNumber2Edit", fld::SmsNumber2,
             "Номер 2 для отправки SMS"),
        text("sms_object_name", "Название объекта (опционально)", "smsObjNameEdit", fld::SmsObjectName),
        flag("sms_guard_mode", "Изменение режима охраны (Снятия / Постановки)", "smsGuardModeCheck", fld::SmsFlags,
             sms::GuardMode),
        flag("sms_fire", "Пожар", "smsFireCheck", fld::SmsFlags, sms::Fire),
        flag("sms_panic", "Вызов КТС", "smsKtcCheck", fld::SmsFlags, sms::Panic),
        flag("sms_alarm", "Тревога", "smsAlarmCheck", fld::SmsFlags, sms::Alarm),
        flag("sms_keep", "Сохранять SMS в памяти телефона", "saveSMSCheck", fld::SmsFlags, sms::KeepInPhone),
        flag("auto_update", "Разрешить автоматическое обновление прошивки", "allowUpdateCheck", fld::Options,
             opt::AutoUpdate),
        text("update_address", "Адрес сервера обновлений", "ipUpdateEdit", fld::UpdateAddr),
        text("update_port", "Порт сервера обновлений", "portUpdateEdit", fld::UpdatePort),
        text("params_port", "Порт сервера параметров", "portParamsEdit", fld::ParamsPort),
        flag("remote_params", "Разрешить удаленное управление параметрами", "allowParamsUpdate", fld::Options,
             opt::RemoteParams),
        simple("changed_at", "Дата изменения", "", FieldType::Date, fld::ChangedAt),
        simple("programmed_at", "Дата программирования", "", FieldType::Date, fld::ProgrammedAt),
        simple("prog_id", "Результат программирования (ID)", "ProgID1", FieldType::Id, fld::ProgId),
        simple("prev_prog_id", "Предыдущий результат программирования (ID)", "", FieldType::Id, fld::PrevProgId),
    };
    f.insert(f.end(), std::begin(rest), std::end(rest));
    // Done after the list is built so the device code's range is the full signed 32-bit span,
    // whatever simple() set.
    for (CatalogueField& c : f)
        if (c.name == QLatin1String("device_code")) {
            c.min = std::numeric_limits<std::int32_t>::min();
            c.max = std::numeric_limits<std::int32_t>::max();
        }
    return f;
}

bool parseInteger(const QString& text, qint64& v) {
    // Digits only, a leading minus allowed: a blank or a plus sign is no number of the record's.
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // A lone "-" or an empty text fails here. The 12-character cap keeps the value far inside
    // qint64 before toLongLong.
    if (text.size() == start || text.size() > 12)
        return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    v = text.toLongLong();
    return true;
}

QString badValue(const CatalogueField& f, const QString& value, const QString& allowed) {
    // The message names the field by catalogue name and label, the rejected text, and the
    // allowed() description.
    return QStringLiteral("Неверное значение поля %1 (%2): \"%3\", допустимо %4").arg(f.name, f.label, value, allowed);
}

} // namespace

// An empty view passes, since all_of holds on no characters; callers that need a length check it
// first.
bool isHexText(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QString CatalogueField::typeName() const {
    switch (type) {
    case FieldType::Text:
        return QStringLiteral("text");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Choice:
        return QStringLiteral("choice");
    case FieldType::Flag:
        return QStringLiteral("flag");
    case FieldType::Date:
        return QStringLiteral("date");
    case FieldType::Id:
        return QStringLiteral("id");
    }
    return {};
}

// Text shows width - 1 characters. A choice lists "position=text" pairs, skipping empty entries.
// The device code and entry delay have their own wording.
QString CatalogueField::allowed() const {
    switch (type) {
    case FieldType::Text:
        return QStringLiteral("до %1 символов").arg(field.width - 1);
    case FieldType::Integer:
        if (name == QLatin1String("device_code"))
            return QStringLiteral("0..31999; с поддержкой разделов 32000..64000, кратно 32");
        return QStringLiteral("%1..%2").arg(min).arg(name == QLatin1String("entry_delay") ? 120 : max);
    case FieldType::Choice: {
        QStringList items;
        for (int i = 0; i < choices.size(); ++i)
            if (!choices[i].isEmpty())
                items << QStringLiteral("%1=%2").arg(i).arg(choices[i]);
        return items.join(QStringLiteral(", "));
    }
    case FieldType::Flag:
        return QStringLiteral("true, false");
    case FieldType::Date:
        return QStringLiteral("ISO 8601 (ГГГГ-ММ-ДДTчч:мм:сс), пусто — нет");
    case FieldType::Id:
        return QStringLiteral("0000..FFFF");
    }
    return {};
}

bool CatalogueField::offers(qint64 value) const {
    // A list's dashed placeholder is a position the window can hold too (a zone 2..8 on it behind an
    // entry zone 1 is stored so).
    if (type == FieldType::Choice)
        return value >= 0 && value < choices.size();
    // Non-choice fields are checked against the min and max stored in the entry.
    return value >= min && value <= max;
}

// Built on first call and never changed, so pointers into it stay valid for the program's life.
const std::vector<CatalogueField>& fieldCatalogue() {
    static const std::vector<CatalogueField> f = build();
    return f;
}

const std::vector<WindowGroup>& windowGroups() {
    // Groups hold control names, not catalogue entries; the zone rows are filled in after the list
    // below.
    static const std::vector<WindowGroup> groups = [] {
        const auto group = [](std::initializer_list<const char*> titles, std::initializer_list<const char*> controls) {
            WindowGroup g;
            for (const char* t : titles)
                g.titles << QString::fromUtf8(t);
            for (const char* c : controls)
                g.controls << QString::fromLatin1(c);
            return g;
        };
        std::vector<WindowGroup> g = {
            group({"Текущие настройки"}, {"NCardEdit", "CodeUoo", "VersionCombo", "radioCombo"}),
            group({"Текущие настройки", "Режим работы"}, {"indicCheck", "powerCtrlOffCheck", "batCheck", "allowKprCheck",
                                     "oneColorIndicCheck", "use1961Check"}),
            group({"Текущие настройки", "Дополнительная информация"}, {"Edit1", "FIOEdit", "RemarkEdit", "ProgID1"}),
            group({"Настройки сети", "Основные", "SIM 1"},
                  {"Pin1Edit", "Ip1GsmEdit", "Port1GsmEdit", "APN1Edit", "LoginGsm1Edit", "PassGsm1Edit"}),
            group({"Настройки сети", "Основные", "SIM 2"},
                  {"Pin2Edit", "Ip2GsmEdit", "Port2GsmEdit", "APN2Edit", "LoginGsm2Edit", "PassGsm2Edit"}),
            group({"Настройки сети", "Доп-но", "SIM 1"}, {"PUK1_Edit", "Number1_Edit", "SIM_ID1_Edit"}),
            group({"Настройки сети", "Доп-но", "SIM 2"}, {"PUK2_Edit", "Number2_Edit", "SIM_ID2_Edit"}),
            group({"Настройки сети", "SMS"}, {"sendSMS1Check", "smsNumber1Edit", "sendSMS2Check", "smsNumber2Edit",
                                             "smsObjNameEdit", "saveSMSCheck"}),
            group({"Настройки сети", "SMS", "Типы событий"},
                  {"smsGuardModeCheck", "smsAlarmCheck", "smsFireCheck", "smsKtcCheck"}),
            group({"Настройки сети", "Обновление"},
                  {"allowUpdateCheck", "ipUpdateEdit", "portUpdateEdit", "portParamsEdit", "allowParamsUpdate"}),
            group({"Настройки сети", "Дубл-е"}, {"Ip1ResEdit", "Port1ResEdit", "Ip2ResEdit", "Port2ResEdit", "resPcnCheck"}),
            group({"Настройки сети", "Дубл-е", "Типы тревог, передаваемые на резервный ПЦН"},
                  {"resFireAlarmsCheck", "resGuardAlarmsCheck", "resKtcAlarmsCheck"}),
            group({"Основные шлейфы"}, {}),
            group({"Расширитель"}, {}),
            group({"Выходы УОО"}, {"RelayComboBox1", "RelayComboBox2", "RelayComboBox3", "RelayComboBox4"}),
        };
        // The zones, a row each: the type, then the partition.
        WindowGroup& mainZones = g[g.size() - 3];
        // Both references count from the end, so they rely on the two zone groups being third and
        // second from last.
        WindowGroup& extZones = g[g.size() - 2];
        for (int n = 1; n <= 8; ++n) {
            mainZones.controls << QStringLiteral("Cord%1").arg(n) << QStringLiteral("Cord%1Part").arg(n);
            extZones.controls << QStringLiteral("Cord%1Ext").arg(n) << QStringLiteral("Cord%1ExtPart").arg(n);
        }
        // The entry delay and the partitions checkbox follow the zone rows of the main group.
        mainZones.controls << QStringLiteral("timePassEdit") << QStringLiteral("partSupportCheck");
        extZones.controls << QStringLiteral("cordExtCheck");
        return g;
    }();
    return groups;
}

const CatalogueField* catalogueField(QStringView name) {
    // Keys are catalogue names, and the pointers refer to the static vector from fieldCatalogue.
    static const QHash<QString, const CatalogueField*> byName = [] {
        QHash<QString, const CatalogueField*> h;
        for (const CatalogueField& f : fieldCatalogue())
            h.insert(f.name, &f);
        return h;
    }();
    // An unknown name yields nullptr, the hash's default value.
    return byName.value(name.toString());
}

QString dateIsoText(double days) {
    // Anything within 0.001 days of zero counts as no date. So does a day count that fromDayCount
    // cannot turn into a valid date-time.
    if (!(days > 0.001 || days < -0.001))
        return {};
    const QDateTime dt = fromDayCount(days);
    return dt.isValid() ? dt.toString(Qt::ISODate) : QString();
}

bool parseDateIso(const QString& text, double& days) {
    // Empty text stores 0, which dateIsoText reads back as no date, so a cleared date round-trips.
    if (text.isEmpty()) {
        days = 0;
        return true;
    }
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        return false;
    days = toDayCount(dt);
    return true;
}

// Gives the double's eight bytes in memory order as 16 hex digits; parseExactDate copies them back
// unchanged.
QString exactDateText(double days) {
    std::uint8_t b[8];
    std::memcpy(b, &days, 8);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b), 8).toHex());
}

bool parseExactDate(const QString& text, double& days) {
    // The length check comes first because isHexText accepts an empty text.
    if (text.size() != 16 || !isHexText(text))
        return false;
    const QByteArray b = QByteArray::fromHex(text.toLatin1());
    std::memcpy(&days, b.constData(), 8);
    return true;
}

QJsonValue fieldValue(const ObjectRecord& rec, const CatalogueField& f) {
    const int off = f.field.offset;
    switch (f.type) {
    case FieldType::Text:
        return rec.text(f.field);
    case FieldType::Integer:
        // A four-byte integer is read as signed 32-bit, and any other width as its first byte
        // alone.
        return f.field.width == 4 ? double(rec.i32(off)) : double(rec.bytes[std::size_t(off)]);
    case FieldType::Choice:
        return double(rec.bytes[std::size_t(off)]);
    case FieldType::Flag:
        return rec.bit(off, f.bit);
    case FieldType::Date: {
        const QString iso = dateIsoText(rec.f64(off));
        // No date exports as JSON null rather than an empty string.
        return iso.isEmpty() ? QJsonValue() : QJsonValue(iso);
    }
    case FieldType::Id:
        return idText(rec.u16(off));
    }
    return {};
}

QString fieldText(const ObjectRecord& rec, const CatalogueField& f) {
    const QJsonValue v = fieldValue(rec, f);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return v.toString();
}

QString setFieldText(ObjectRecord& rec, const CatalogueField& f, const QString& value) {
    const int off = f.field.offset;
    switch (f.type) {
    case FieldType::Text:
        // Length is counted in UTF-16 units, with one byte of the field held back, so a 21-byte
        // field takes 20 characters.
        if (value.size() > f.field.width - 1)
            return badValue(f, value, f.allowed());
        if (!fits1251(value))
            return QStringLiteral("Поле %1 (%2): в тексте \"%3\" есть символы, которых нет в кодировке Windows-1251")
                .arg(f.name, f.label, value);
        rec.setText(f.field, value);
        return {};
    case FieldType::Integer:
    case FieldType::Choice: {
        qint64 v = 0;
        bool ok = parseInteger(value, v);
        if (!ok && f.type == FieldType::Choice) { // the list's own text will do as well
            // Empty text is not looked up because a list's empty entries would match it. For
            // example, "Управляющий шлейф" on a zone 9 type resolves to 6.
            const qsizetype at = value.isEmpty() ? -1 : f.choices.indexOf(value);
            ok = at >= 0;
            v = at;
        }
        const qint64 lo = f.type == FieldType::Choice ? 0 : f.min;
        // A choice is range-checked only as a byte (0..255), not against its list;
        // offeredValueProblem reports codes outside the list.
        const qint64 hi = f.type == FieldType::Choice ? 255 : f.max;
        if (!ok || v < lo || v > hi)
            return badValue(f, value, f.allowed());
        if (f.field.width == 4)
            rec.setI32(off, std::int32_t(v));
        else
            rec.bytes[std::size_t(off)] = std::uint8_t(v);
        return {};
    }
    case FieldType::Flag: {
        // As scripts, people and Russian spreadsheets write them.
        static const QStringList on = {QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("да"),
                                       QStringLiteral("истина")};
        static const QStringList off_ = {QStringLiteral("false"), QStringLiteral("0"), QStringLiteral("нет"),
                                         QStringLiteral("ложь"), QString()};
        // Matching ignores case and surrounding spaces, and empty text counts as false.
        const QString v = value.trimmed().toLower();
        if (!on.contains(v) && !off_.contains(v))
            return badValue(f, value, f.allowed());
        rec.setBit(off, f.bit, on.contains(v));
        return {};
    }
    case FieldType::Date: {
        double d = 0;
        if (!parseDateIso(value, d))
            return badValue(f, value, f.allowed());
        rec.setF64(off, d);
        return {};
    }
    case FieldType::Id: {
        bool ok = false;
        const uint v = value.toUInt(&ok, 16);
        // toUInt alone accepts signs and longer values, so both are rejected here; more than 4
        // digits would not fit 16 bits.
        if (!ok || value.size() > 4 || value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char('-')))
            return badValue(f, value, f.allowed());
        rec.setU16(off, std::uint16_t(v));
        return {};
    }
    }
    return {};
}

QString setFieldValue(ObjectRecord& rec, const CatalogueField& f, const QJsonValue& v) {
    // Each type takes its natural form; a text may stand for a number or a flag (as a spreadsheet or a
    // hand may write it), but a number never for a text.
    switch (v.type()) {
    case QJsonValue::String:
        return setFieldText(rec, f, v.toString());
    // A JSON bool is taken only by a flag; on any other type it falls through to the error below.
    case QJsonValue::Bool:
        if (f.type == FieldType::Flag)
            return setFieldText(rec, f, v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QJsonValue::Double: {
        // A whole number within what any field holds, before it is turned into one.
        const double d = v.toDouble();
        // For example, 3.0 becomes "3" and is checked like typed text. 3.5, or a value beyond plus
        // or minus 2^32, is rejected, as is any number for a text, flag, date or id field.
        if ((f.type == FieldType::Integer || f.type == FieldType::Choice) && d >= -4294967296.0 && d <= 4294967296.0 &&
            d == std::floor(d))
            return setFieldText(rec, f, QString::number(qint64(d)));
        break;
    }
    case QJsonValue::Null:
        // null clears a date; for every other type it is an error.
        if (f.type == FieldType::Date)
            return setFieldText(rec, f, QString());
        break;
    default:
        break;
    }
    // The rejected value is shown through QVariant's text form.
    return badValue(f, QString::fromUtf8(QJsonValue(v).toVariant().toString().toUtf8()), f.allowed());
}

void copyField(ObjectRecord& to, const ObjectRecord& from, const CatalogueField& f) {
    // A flag copies just its bit, leaving the byte's other flags in the target untouched; every
    // other field copies its full width.
    if (f.isFlag())
        to.setBit(f.field.offset, f.bit, from.bit(f.field.offset, f.bit));
    else
        std::memcpy(to.bytes.data() + f.field.offset, from.bytes.data() + f.field.offset, std::size_t(f.field.width));
}

QString offeredValueProblem(const ObjectRecord& rec, const CatalogueField& f) {
    // Only choices and integers other than the device code are checked; every other field reports
    // no problem.
    if (f.type != FieldType::Choice && !(f.type == FieldType::Integer && f.name != QLatin1String("device_code")))
        return {};
    const qint64 v = qint64(fieldValue(rec, f).toDouble());
    // An integer is checked only against max here, so entry_delay passes any stored byte up to
    // 255.
    if (f.type == FieldType::Choice ? f.offers(v) : v <= f.max)
        return {};
    return badValue(f, QString::number(v), f.allowed());
}

const std::array<std::uint8_t, ObjectRecord::Size>& unnamedBits() {
    static const auto mask = [] {
        std::array<std::uint8_t, ObjectRecord::Size> m;
        m.fill(0xFF);
        for (const CatalogueField& f : fieldCatalogue()) {
            if (f.isFlag())
                m[std::size_t(f.field.offset + f.bit / 8)] &= std::uint8_t(~(1u << (f.bit % 8)));
            else
                std::memset(m.data() + f.field.offset, 0, std::size_t(f.field.width));
        }
        // The key table and the extender outputs are edited elsewhere, not through the catalogue,
        // so they also count as named.
        std::memset(m.data() + fld::Keys.offset, 0, std::size_t(fld::Keys.width));
        std::memset(m.data() + fld::ExtOutputs.offset, 0, std::size_t(fld::ExtOutputs.width));
        return m;
    }();
    return mask;
}

} // namespace uoo7
