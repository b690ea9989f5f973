#include "record_text.h"

#include "dates.h"
#include "image.h"
#include "text1251.h"

#include <vector>

namespace uoo7 {
namespace {
enum class Kind { Text, I32, U8, ByteList, Hex32, Hex8, Id, Date, Raw };
struct Named {
    const char* name;
    Kind kind;
    Field field;
};

const std::vector<Named>& fields() {
    static const std::vector<Named> f = {
        {"card_name", Kind::Text, fld::CardName},
        {"object_name", Kind::Text, fld::ObjectName},
        {"address", Kind::Text, fld::Address},
        {"remark", Kind::Text, fld::Remark},
        {"device_code", Kind::I32, fld::DeviceCode},
        {"layout", Kind::U8, fld::Layout},
        {"pin1", Kind::Text, fld::Pin1},
        {"pin2", Kind::Text, fld::Pin2},
        {"server_address1", Kind::Text, fld::ServerAddr1},
        {"server_address2", Kind::Text, fld::ServerAddr2},
        {"server_port1", Kind::Text, fld::ServerPort1},
        {"server_port2", Kind::Text, fld::ServerPort2},
        {"apn1", Kind::Text, fld::Apn1},
        {"apn2", Kind::Text, fld::Apn2},
        {"login1", Kind::Text, fld::Login1},
        {"login2", Kind::Text, fld::Login2},
        {"password1", Kind::Text, fld::Password1},
        {"password2", Kind::Text, fld::Password2},
        {"zone_types", Kind::ByteList, fld::ZoneTypes},
        {"zone_partitions", Kind::ByteList, fld::ZoneParts},
        {"output_profiles", Kind::ByteList, fld::OutputProfiles},
        {"entry_delay", Kind::U8, fld::EntryDelay},
        {"options", Kind::Hex32, fld::Options},
        {"radio_support", Kind::U8, fld::RadioSupport},
        {"sms_flags", Kind::Hex8, fld::SmsFlags},
        {"sms_number1", Kind::Text, fld::SmsNumber1},
        {"sms_number2", Kind::Text, fld::SmsNumber2},
        {"sms_object_name", Kind::Text, fld::SmsObjectName},
        {"update_address", Kind::Text, fld::UpdateAddr},
        {"params_port", Kind::Text, fld::ParamsPort},
        {"update_port", Kind::Text, fld::UpdatePort},
        {"ext_zone_types", Kind::ByteList, fld::ExtZoneTypes},
        {"ext_zone_partitions", Kind::ByteList, fld::ExtZoneParts},
        {"ext_outputs", Kind::Raw, fld::ExtOutputs},
        {"backup_address1", Kind::Text, fld::BackupAddr1},
        {"backup_port1", Kind::Text, fld::BackupPort1},
        {"backup_address2", Kind::Text, fld::BackupAddr2},
        {"backup_port2", Kind::Text, fld::BackupPort2},
        {"backup_flags", Kind::Hex8, fld::BackupFlags},
        {"puk1", Kind::Text, fld::Puk1},
        {"sim_number1", Kind::Text, fld::SimNumber1},
        {"sim_id1", Kind::Text, fld::SimId1},
        {"puk2", Kind::Text, fld::Puk2},
        {"sim_number2", Kind::Text, fld::SimNumber2},
        {"sim_id2", Kind::Text, fld::SimId2},
        {"changed_at", Kind::Date, fld::ChangedAt},
        {"programmed_at", Kind::Date, fld::ProgrammedAt},
        {"prog_id", Kind::Id, fld::ProgId},
        {"prev_prog_id", Kind::Id, fld::PrevProgId},
        {"keys", Kind::Raw, fld::Keys},
    };
    return f;
}

QString value(const ObjectRecord& r, const Named& n) {
    const int off = n.field.offset;
    switch (n.kind) {
    case Kind::Text:
        return escapedText(r.text(n.field));
    case Kind::I32:
        return QString::number(r.i32(off));
    case Kind::U8:
        return QString::number(r.bytes[std::size_t(off)]);
    case Kind::ByteList: {
        QStringList parts;
        for (int i = 0; i < n.field.width; ++i)
            parts << QString::number(r.bytes[std::size_t(off + i)]);
        return parts.join(QLatin1Char(','));
    }
    case Kind::Hex32:
        return QStringLiteral("0x") + QString::number(r.u32(off), 16).rightJustified(8, QLatin1Char('0')).toUpper();
    case Kind::Hex8:
        return QStringLiteral("0x") + QString::number(r.bytes[std::size_t(off)], 16).rightJustified(2, QLatin1Char('0')).toUpper();
    case Kind::Id:
        return idText(r.u16(off));
    case Kind::Date: {
        const double d = r.f64(off);
        return d > 0.001 ? isoDateText(fromDayCount(d)) : QString();
    }
    case Kind::Raw:
        return HexBytesText(r.bytes.data() + off, n.field.width).trimmed();
    }
    return {};
}

bool inImage(const Named& n) {
    return n.field.offset == fld::CardName.offset ||
           (n.field.offset >= fld::DeviceCode.offset && n.field.end() <= fld::BackupFlags.end());
}
} // namespace

QString isoDateText(const QDateTime& dt) { return dt.isValid() ? dt.toString(Qt::ISODate) : QString(); }

QString imageStampText(const std::uint8_t* image) {
    // The year byte is (year + 48) modulo 256: 26 for 2026.
    const QDate date(2000 + image[14], image[13], image[12]);
    const QTime time(image[15], image[16], image[17]);
    if (!date.isValid() || !time.isValid())
        return {};
    return isoDateText(QDateTime(date, time));
}

QString escapedText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QStringList recordLines(const ObjectRecord& rec) {
    QStringList lines;
    for (const Named& n : fields())
        lines << QString::fromLatin1(n.name) + QLatin1Char('\t') + value(rec, n);
    return lines;
}

QStringList imageSettingLines(const std::uint8_t* image, int layout) {
    // The image's settings sit at record offsets; the card name (11 bytes, without a terminator when
    // full) and the time stamp lead it.
    ObjectRecord view;
    std::copy(image + fld::DeviceCode.offset, image + fld::BackupFlags.end(),
              view.bytes.begin() + fld::DeviceCode.offset);
    view.setLayout(std::uint8_t(layout));
    QStringList lines;
    for (const Named& n : fields()) {
        if (!inImage(n))
            continue;
        QString v;
        if (n.field.offset == fld::CardName.offset)
            v = escapedText(decode1251(image, fld::CardName.width));
        else if (n.field.offset == fld::DeviceCode.offset)
            v = QString::number(view.u32(fld::DeviceCode.offset));
        else
            v = value(view, n);
        lines << QString::fromLatin1(n.name) + QLatin1Char('\t') + v;
    }
    return lines;
}

} // namespace uoo7
