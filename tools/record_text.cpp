/*
 * Turns a database record, or the settings held in a raw device image, into "name<TAB>value" lines
 * or one JSON object. Each field comes from the shared field catalogue and is escaped so a line
 * keeps its columns. The raw outputs block, and for a record also the keys block, are appended as
 * hex. For an image, the settings are first copied into a record view with the image's layout set,
 * and only the fields the image carries are emitted.
 */
#include "record_text.h"

#include "dates.h"
#include "field_catalogue.h"
#include "object_transfer.h"
#include "image.h"
#include "image_compare.h"
#include "text1251.h"


namespace uoo7 {
namespace {
QString line(const CatalogueField& f, const QString& value) { return f.name + QLatin1Char('\t') + value; }

QString hexLine(const char* name, const ObjectRecord& r, Field f) {
    // Prints `width` bytes from the field's offset in the record as hex, trimmed of surrounding
    // spaces.
    return QString::fromLatin1(name) + QLatin1Char('\t') + HexBytesText(r.bytes.data() + f.offset, f.width).trimmed();
}
} // namespace

QString isoDateText(const QDateTime& dt) { return dt.isValid() ? dt.toString(Qt::ISODate) : QString(); }

QString imageStampText(const std::uint8_t* image) {
    // The year byte is (year + 48) modulo 256: 26 for 2026.
    const QDate date(2000 + image[14], image[13], image[12]);
    const QTime time(image[15], image[16], image[17]);
    // A byte out of range, such as month 13 or hour 24, makes the date or time invalid, so the
    // result is an empty text rather than a wrong stamp.
    if (!date.isValid() || !time.isValid())
        return {};
    return isoDateText(QDateTime(date, time));
}

QString escapedText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Doubling the backslash keeps the escapes unambiguous: a real tab becomes \t, while a
        // literal backslash followed by t becomes \\t.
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
    for (const CatalogueField& f : fieldCatalogue())
        lines << line(f, escapedText(fieldText(rec, f)));
    lines << hexLine("ext_outputs", rec, fld::ExtOutputs) << hexLine("keys", rec, fld::Keys);
    return lines;
}

namespace {
// The settings an image carries at their record offsets, with the layout it came in.
ObjectRecord imageView(const std::uint8_t* image, int layout) {
    ObjectRecord view = imageSettingsRecord(image);
    view.setLayout(std::uint8_t(layout));
    return view;
}
} // namespace

QStringList imageSettingLines(const std::uint8_t* image, int layout) {
    // The card name (11 bytes, without a terminator when full) and the time stamp lead the image.
    const ObjectRecord view = imageView(image, layout);
    QStringList lines;
    for (const CatalogueField& f : fieldCatalogue()) {
        if (!imageCarries(f))
            continue;
        // Fields are matched by offset, so the card name is decoded straight from the image bytes
        // instead of through the view.
        if (f.field.offset == fld::CardName.offset)
            lines << line(f, escapedText(decode1251(image, fld::CardName.width)));
        else if (f.field.offset == fld::DeviceCode.offset)
            lines << line(f, QString::number(view.u32(fld::DeviceCode.offset)));
        else
            lines << line(f, escapedText(fieldText(view, f)));
    }
    lines << hexLine("ext_outputs", view, fld::ExtOutputs);
    return lines;
}

QJsonObject imageSettingsJson(const std::uint8_t* image, int layout, const QString& version) {
    const ObjectRecord view = imageView(image, layout);
    QJsonObject o{{QStringLiteral("version"), version},
                  {QStringLiteral("programmed"), imageStampText(image)},
                  {QStringLiteral("image_crc"), idText(std::uint16_t(image[680] | image[681] << 8))},
                  {QStringLiteral("layout"), layout}};
    for (const CatalogueField& f : fieldCatalogue()) {
        if (!imageCarries(f))
            continue;
        if (f.field.offset == fld::CardName.offset)
            o.insert(f.name, decode1251(image, fld::CardName.width));
        else if (f.field.offset == fld::DeviceCode.offset)
            o.insert(f.name, double(view.u32(fld::DeviceCode.offset)));
        else
            o.insert(f.name, fieldValue(view, f));
    }
    o.insert(QStringLiteral("ext_outputs"), outputsToJson(view));
    return o;
}

} // namespace uoo7
