/*
 * Moves objects between the database and two interchange formats. The JSON export carries each
 * record's catalogue fields, keys, extender outputs, radio table and remaining unnamed bits. The
 * semicolon CSV holds catalogue fields as text that a spreadsheet can open and save back. Export
 * walks the used slots, and JSON adds hex of a field's exact bytes wherever its value alone would
 * not rebuild them. Import runs in two steps. readTransferFile parses a file into IncomingObjects,
 * each noting its problem if it has one. planImport then lays these onto copies of the database
 * and radio store and decides, for each object, whether it is added, replaced, unchanged, skipped
 * or refused. The caller's database itself is left untouched.
 */
#include "object_transfer.h"

#include "dates.h"
#include "ext_outputs.h"
#include "field_catalogue.h"
#include "key_slots.h"
#include "save_checks.h"
#include "text1251.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringDecoder>

#include <cmath>
#include <cstring>

namespace uoo7 {
namespace {

// Written as the document's format value. readTransferFile refuses any JSON document whose format
// differs.
const QString kFormat = QStringLiteral("uoo7-objects");
// Suffix of the key that carries a value's exact bytes: exactKey("entered") gives "entered_exact".
const QString kExactSuffix = QStringLiteral("_exact");
const QString kRow = QStringLiteral("row");

// Lower-case hex, two digits per byte. Code text that needs upper case calls toUpper on the
// result.
QString hex(const std::uint8_t* b, int n) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b), n).toHex());
}
bool isZero(const std::uint8_t* b, int n) {
    return std::all_of(b, b + n, [](std::uint8_t x) { return x == 0; });
}
// Hexadecimal text of exactly n bytes.
bool unhex(const QString& text, std::uint8_t* out, int n) {
    // Any other length is refused, so exactly n bytes are copied and no more.
    if (text.size() != 2 * n || !isHexText(text))
        return false;
    const QByteArray b = QByteArray::fromHex(text.toLatin1());
    std::memcpy(out, b.constData(), std::size_t(n));
    return true;
}

QString exactKey(const QString& name) { return name + kExactSuffix; }

// --- The keys, the extender outputs and the radio table in their natural forms. -------------------

} // namespace

// Skips all-zero slots, so only entered keys appear. A slot holds the state at byte 0, the
// subscriber at byte 1, the code at bytes 2..7 with its least significant group at byte 2, and the
// entry date as a double at bytes 8..15.
QJsonArray keysToJson(const ObjectRecord& r) {
    QJsonArray keys;
    for (int p = 1; p <= kKeyPartitions; ++p)
        for (int s = 1; s <= kKeySlotsPerPartition; ++s) {
            const std::uint8_t* b = r.bytes.data() + keySlotOffset(p, s);
            if (isZero(b, kKeySlotSize))
                continue;
            std::uint8_t groups[6];
            for (int i = 0; i < 6; ++i)
                groups[i] = b[2 + 5 - i]; // most significant group first, as the monitoring station writes it
            double entered = 0;
            std::memcpy(&entered, b + 8, 8);
            // An empty ISO text becomes JSON null. The _exact key is written for every key
            // regardless.
            const QString iso = dateIsoText(entered);
            keys.append(QJsonObject{{QStringLiteral("partition"), p},
                                    {QStringLiteral("slot"), s},
                                    {QStringLiteral("state"), b[0]},
                                    {QStringLiteral("subscriber"), b[1]},
                                    {QStringLiteral("code"), hex(groups, 6).toUpper()},
                                    {QStringLiteral("entered"), iso.isEmpty() ? QJsonValue() : QJsonValue(iso)},
                                    {exactKey(QStringLiteral("entered")), exactDateText(entered)}});
        }
    return keys;
}

namespace {
// A number in 0..max from a JSON value; nullopt when it is not one.
std::optional<int> smallNumber(const QJsonValue& v, int max) {
    // Rejects anything that is not a number, as well as negatives, fractions and values above max.
    // NaN fails the range test, because every comparison with it is false. For example, 3.0 gives
    // 3 and 3.5 gives nullopt.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble(); // its range first: only then may it become an int
    if (!(d >= 0 && d <= max) || d != std::floor(d))
        return std::nullopt;
    return int(d);
}

// A date with its exact value: the exact one when it is there and says the same as the ISO text.
bool dateFrom(const QJsonObject& o, const QString& name, double& days) {
    const QJsonValue iso = o.value(name);
    // An ISO value that is present but is not a string is refused.
    if (!iso.isNull() && !iso.isUndefined() && !iso.isString())
        return false;
    double exact = 0;
    // The exact value is taken only when it parses and renders to the same ISO text. If the ISO
    // date was edited, it wins over the stale exact value and is parsed on its own.
    if (parseExactDate(o.value(exactKey(name)).toString(), exact) && dateIsoText(exact) == iso.toString()) {
        days = exact;
        return true;
    }
    return parseDateIso(iso.toString(), days);
}

QString keysFrom(const QJsonValue& v, ObjectRecord& r) {
    // The whole key area is cleared first, so keys missing from the list come out empty. A missing
    // keys value leaves the area cleared and is not an error.
    std::memset(r.bytes.data() + fld::Keys.offset, 0, std::size_t(fld::Keys.width));
    if (v.isUndefined())
        return {};
    if (!v.isArray())
        return QStringLiteral("ключи ТМ (keys) должны быть списком");
    for (const QJsonValue& k : v.toArray()) {
        const QJsonObject o = k.toObject();
        const auto p = smallNumber(o.value(QStringLiteral("partition")), kKeyPartitions);
        const auto s = smallNumber(o.value(QStringLiteral("slot")), kKeySlotsPerPartition);
        const auto state = smallNumber(o.value(QStringLiteral("state")), 255);
        const auto subscriber = smallNumber(o.value(QStringLiteral("subscriber")), 255);
        std::uint8_t code[6];
        double entered = 0;
        // partition and slot start from 1, and state and subscriber lie in 0..255. The first bad
        // entry stops this object, and the message quotes that entry's JSON.
        if (!p || *p < 1 || !s || *s < 1 || !state || !subscriber ||
            !parseStationKeyText(o.value(QStringLiteral("code")).toString(), code) ||
            !dateFrom(o, QStringLiteral("entered"), entered))
            return QStringLiteral("неверный ключ ТМ: %1")
                .arg(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        // A later entry for the same partition and slot overwrites an earlier one.
        std::uint8_t* b = r.bytes.data() + keySlotOffset(*p, *s);
        b[0] = std::uint8_t(*state);
        b[1] = std::uint8_t(*subscriber);
        std::memcpy(b + 2, code, 6);
        std::memcpy(b + 8, &entered, 8);
    }
    return {};
}

// The order matches values[] in outputsToJson and most[] in outputsFrom: index 4 is repeat, and
// indexes 5 and 6 are the on and off times.
const char* const kOutputKeys[] = {"function", "event", "partition", "mode", "repeat", "on_ms", "off_ms"};

} // namespace

// Lists all kExtOutputs outputs, including all-zero ones, each with its number from 1 and the
// seven values that loadExtOutput reads.
QJsonArray outputsToJson(const ObjectRecord& r) {
    QJsonArray outs;
    for (int n = 1; n <= kExtOutputs; ++n) {
        const ExtOutputView v = loadExtOutput(r, n);
        const int values[] = {v.function, v.event, v.partition, v.mode, v.repeat, v.onMs, v.offMs};
        QJsonObject o{{QStringLiteral("output"), n}};
        for (int i = 0; i < 7; ++i)
            o.insert(QLatin1String(kOutputKeys[i]), values[i]);
        outs.append(o);
    }
    return outs;
}

namespace {
QString outputsFrom(const QJsonValue& v, ObjectRecord& r) {
    // The output area is cleared first, so outputs left out of the list end up zero, and a missing
    // value is not an error.
    std::memset(r.bytes.data() + fld::ExtOutputs.offset, 0, std::size_t(fld::ExtOutputs.width));
    if (v.isUndefined())
        return {};
    if (!v.isArray())
        return QStringLiteral("выходы расширителя (ext_outputs) должны быть списком");
    for (const QJsonValue& item : v.toArray()) {
        const QJsonObject o = item.toObject();
        const auto n = smallNumber(o.value(QStringLiteral("output")), kExtOutputs);
        // Each value as the output settings window offers it: nothing is cut to fit its byte.
        const int output = n.value_or(0);
        // The upper bound for each value, in kOutputKeys order. Only output 7 allows event 5;
        // every other output stops at 4.
        const int most[7] = {kExtUser, output == 7 ? 5 : 4, 8, kBlinkEndless, 244, 2550, 2550};
        int values[7];
        // An entry without a valid output number gets 0 here and is refused before any value is
        // read.
        bool ok = output >= 1;
        for (int i = 0; ok && i < 7; ++i) {
            const auto x = smallNumber(o.value(QLatin1String(kOutputKeys[i])), most[i]);
            // The times (indexes 5 and 6) must be multiples of 10, so on_ms 120 passes and 125 is
            // refused. repeat (index 4) must be at least 1.
            ok = x.has_value() && (i < 5 || *x % 10 == 0) && (i != 4 || *x >= 1);
            values[i] = x.value_or(0);
        }
        if (!ok)
            return QStringLiteral("неверный выход расширителя: %1")
                .arg(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        storeExtOutput(r, *n, {values[0], values[1], values[2], values[3], values[4], values[5], values[6]});
    }
    return {};
}

// The table holds 16 entries of 6 bytes each: a 32-bit code in native order, then type, then
// partition. Entry i is reported as device i + 17, so entries 0..15 are devices 17..32. All-zero
// entries are left out.
QJsonArray radioJson(const std::uint8_t* table) {
    QJsonArray devices;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* e = table + 6 * i;
        if (isZero(e, 6))
            continue;
        std::uint32_t code = 0;
        std::memcpy(&code, e, 4);
        // The code goes out as a double. Every 32-bit unsigned value fits a double exactly.
        devices.append(QJsonObject{{QStringLiteral("number"), i + 17},
                                   {QStringLiteral("code"), double(code)},
                                   {QStringLiteral("type"), e[4]},
                                   {QStringLiteral("partition"), e[5]}});
    }
    return devices;
}

QString radioFrom(const QJsonValue& v, std::array<std::uint8_t, RadioStore::TableSize>& table) {
    // The whole table is cleared, so only listed devices remain. A value that is not an array is
    // refused, whereas keysFrom and outputsFrom accept a missing one.
    table.fill(0);
    if (!v.isArray())
        return QStringLiteral("таблица радио-устройств (radio) должна быть списком");
    for (const QJsonValue& item : v.toArray()) {
        const QJsonObject o = item.toObject();
        const auto number = smallNumber(o.value(QStringLiteral("number")), 32);
        const QJsonValue codeValue = o.value(QStringLiteral("code"));
        const double code = codeValue.toDouble(-1);
        const auto type = smallNumber(o.value(QStringLiteral("type")), 255);
        const auto partition = smallNumber(o.value(QStringLiteral("partition")), 255);
        // number must lie in 17..32. code must be a whole number in 0..4294967295, and the round
        // trip through uint32 rejects fractions such as 12.5.
        if (!number || *number < 17 || !codeValue.isDouble() || code < 0 || code > 4294967295.0 ||
            code != double(std::uint32_t(code)) || !type || !partition)
            return QStringLiteral("неверное радио-устройство: %1")
                .arg(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        // Maps device number n back to entry n - 17, reversing radioJson. A repeated number
        // overwrites the earlier entry.
        std::uint8_t* e = table.data() + 6 * (*number - 17);
        const std::uint32_t c = std::uint32_t(code);
        std::memcpy(e, &c, 4);
        e[4] = std::uint8_t(*type);
        e[5] = std::uint8_t(*partition);
    }
    return {};
}

// --- A whole object. ------------------------------------------------------------------------------

} // namespace

// row is the number the operator sees, one above the slot index.
QJsonObject objectToJson(const ObjectRecord& r, int row, const std::uint8_t* radio) {
    QJsonObject o{{kRow, row}};
    ObjectRecord again = r;
    for (const CatalogueField& f : fieldCatalogue()) {
        const QJsonValue value = fieldValue(r, f);
        o.insert(f.name, value);
        // A value's exact bytes go beside it where the natural form does not give them back (every date;
        // a text with bytes after its end): an import takes them while the value still says the same.
        bool exact = f.type == FieldType::Date;
        // Flags never get exact bytes. Any other non-date field gets them only when writing its
        // value back into a copy fails or changes the field's bytes.
        if (!exact && !f.isFlag()) {
            exact = !setFieldValue(again, f, value).isEmpty() ||
                    !std::equal(again.bytes.begin() + f.field.offset, again.bytes.begin() + f.field.end(),
                                r.bytes.begin() + f.field.offset);
            // Puts the field's original bytes back into `again`, so every field's round trip
            // starts from the stored record.
            copyField(again, r, f);
        }
        if (exact)
            o.insert(exactKey(f.name), hex(r.bytes.data() + f.field.offset, f.field.width));
    }
    o.insert(QStringLiteral("keys"), keysToJson(r));
    // All-zero outputs are left out. On import, outputsFrom then treats the missing value as no
    // outputs and the area stays zero.
    if (!isZero(r.bytes.data() + fld::ExtOutputs.offset, fld::ExtOutputs.width)) {
        o.insert(QStringLiteral("ext_outputs"), outputsToJson(r));
        ObjectRecord again = r;
        // Exact hex is added only when the listed values fail to rebuild the same record.
        if (!outputsFrom(o.value(QStringLiteral("ext_outputs")), again).isEmpty() || !(again == r))
            o.insert(exactKey(QStringLiteral("ext_outputs")),
                     hex(r.bytes.data() + fld::ExtOutputs.offset, fld::ExtOutputs.width));
    }
    if (radio)
        o.insert(QStringLiteral("radio"), radioJson(radio));
    // The bits no field names, where they are not zero: "offset": "hex", one run of bytes each.
    QJsonObject unnamed;
    // unnamedBits() gives, for each byte, the bits that no field covers. Each unbroken run of
    // bytes with any such bit set becomes one entry, keyed by its starting offset and holding only
    // the masked bits. For example, masked values 0x01 and 0x80 starting at offset n give "n":
    // "0180".
    const auto& mask = unnamedBits();
    for (int i = 0; i < ObjectRecord::Size;) {
        if (!(r.bytes[std::size_t(i)] & mask[std::size_t(i)])) {
            ++i;
            continue;
        }
        int end = i;
        QByteArray run;
        // A byte whose masked value is zero ends the run.
        while (end < ObjectRecord::Size && (r.bytes[std::size_t(end)] & mask[std::size_t(end)]))
            run.append(char(r.bytes[std::size_t(end)] & mask[std::size_t(end)])), ++end;
        unnamed.insert(QString::number(i), QString::fromLatin1(run.toHex()));
        i = end;
    }
    o.insert(QStringLiteral("unnamed"), unnamed);
    return o;
}

namespace {
// Builds the record a JSON object describes; an empty text when it could, else why not.
QString recordFrom(const QJsonObject& o, ObjectRecord& r) {
    // Starts from a zero record, so every field, key, output or bit the object leaves out stays
    // zero.
    r.clear();
    for (const CatalogueField& f : fieldCatalogue()) {
        const QJsonValue v = o.value(f.name);
        const QString exactText = o.value(exactKey(f.name)).toString();
        if (v.isUndefined() && exactText.isEmpty())
            continue; // a field the file leaves out stays empty
        // Exact bytes apply to non-flag fields only. They are used only when the hex has the
        // field's width and decodes to the very value given; otherwise the value itself is set,
        // and its error ends the import of this object.
        if (!exactText.isEmpty() && !f.isFlag()) {
            ObjectRecord exact;
            // `exact` is a fresh zero record, so only this field's bytes come from the hex.
            if (unhex(exactText, exact.bytes.data() + f.field.offset, f.field.width) && fieldValue(exact, f) == v) {
                copyField(r, exact, f);
                continue;
            }
        }
        if (const QString why = setFieldValue(r, f, v); !why.isEmpty())
            return why;
    }
    if (const QString why = keysFrom(o.value(QStringLiteral("keys")), r); !why.isEmpty())
        return why;
    // The outputs' exact bytes while their values still say the same; else the values, each checked.
    const QJsonValue outputs = o.value(QStringLiteral("ext_outputs"));
    ObjectRecord exact;
    // The exact output bytes are taken only when they list the same values as the file's
    // ext_outputs. Otherwise the values are laid with outputsFrom's checks, and a file with
    // neither leaves the area zero.
    if (unhex(o.value(exactKey(QStringLiteral("ext_outputs"))).toString(), exact.bytes.data() + fld::ExtOutputs.offset,
              fld::ExtOutputs.width) &&
        outputsToJson(exact) == outputs.toArray())
        std::memcpy(r.bytes.data() + fld::ExtOutputs.offset, exact.bytes.data() + fld::ExtOutputs.offset,
                    std::size_t(fld::ExtOutputs.width));
    else if (const QString why = outputsFrom(outputs, r); !why.isEmpty())
        return why;
    const QJsonObject unnamed = o.value(QStringLiteral("unnamed")).toObject();
    const auto& mask = unnamedBits();
    // Bits are OR-ed in through the mask, so an unnamed entry never changes a named field's bits.
    // A key that is not an integer, a negative offset, or a run that reaches past the record
    // refuses the object.
    for (auto it = unnamed.begin(); it != unnamed.end(); ++it) {
        bool ok = false;
        const int at = it.key().toInt(&ok);
        const QByteArray run = QByteArray::fromHex(it.value().toString().toLatin1());
        if (!ok || at < 0 || at + run.size() > ObjectRecord::Size)
            return QStringLiteral("неверные прочие байты записи (unnamed): %1").arg(it.key());
        for (int i = 0; i < run.size(); ++i)
            r.bytes[std::size_t(at + i)] |= std::uint8_t(run[i]) & mask[std::size_t(at + i)];
    }
    return {};
}

// --- CSV as Russian spreadsheets read and write it. -----------------------------------------------

QString csvCell(const QString& v) {
    // A cell is quoted only when it holds the separator, a quote or a line break. Inner quotes are
    // doubled, so a"b becomes "a""b".
    if (!v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n')) &&
        !v.contains(QLatin1Char('\r')))
        return v;
    QString q = v;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A value a spreadsheet would take for a number and write back changed (a PIN "0123" as 123, a SIM ID
// of 20 digits as 8.97E+19, "+7..." without its plus) goes out as the formula ="0123", which keeps
// it as text there and is written back as the text itself; an import takes either form.
bool spreadsheetWouldChange(const CatalogueField& f, const QString& v) {
    // Id fields are always wrapped.
    if (f.type == FieldType::Id)
        return true;
    if (f.type != FieldType::Text || v.isEmpty())
        return false;
    const qsizetype start = v.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (v.size() == start || !std::all_of(v.begin() + start, v.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    // Digits only, after an optional plus. "+79001234567", "0123" and any run of more than 15
    // digits are wrapped; "123" and "0" are not.
    return start == 1 || (v.size() > 1 && v.startsWith(QLatin1Char('0'))) || v.size() > 15;
}

QString keptAsText(const QString& cell) {
    // Strips the =" and the closing quote: ="0123" gives 0123. The length test keeps a bare ="
    // from being cut.
    if (cell.size() >= 3 && cell.startsWith(QLatin1String("=\"")) && cell.endsWith(QLatin1Char('"')))
        return cell.mid(2, cell.size() - 3);
    return cell;
}

// The table's lines and their cells; false for a quote left open.
bool parseCsv(const QString& text, std::vector<QStringList>& lines, std::vector<int>& lineNumbers) {
    // cell collects the current cell and cells the line so far. any records that the line held a
    // separator or quote, so a line of just "" still yields one empty cell. startLine is the file
    // line where the record began; a quoted line break moves line on but not startLine.
    QStringList cells;
    QString cell;
    bool quoted = false, any = false;
    int line = 1, startLine = 1;
    const auto endLine = [&] {
        // A line with nothing in it yields no record, so blank lines vanish here and lineNumbers
        // stays parallel to lines.
        if (any || !cell.isEmpty() || !cells.isEmpty()) {
            cells << cell;
            lines.push_back(cells);
            lineNumbers.push_back(startLine);
        }
        cells.clear();
        cell.clear();
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Inside quotes, a doubled quote stands for one quote; a single quote closes the
                // quoting.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                cell += c;
            }
            continue;
        }
        // A quote opens quoting anywhere in a cell, and any text before it stays in the cell.
        if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u';') {
            cells << cell;
            cell.clear();
            any = true;
        } else if (c == u'\r') {
            continue;
        } else if (c == u'\n') {
            endLine();
            startLine = ++line;
        } else {
            cell += c;
        }
    }
    // Closes the last line, which needs no trailing newline.
    endLine();
    return !quoted;
}

} // namespace

std::optional<TransferFormat> formatOfFile(const QString& fileName) {
    // The test ignores case, and one trailing ".sealed" is removed first, so "a.JSON.sealed" gives
    // Json. Any other ending gives nullopt.
    QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".sealed")))
        name.chop(7);
    if (name.endsWith(QLatin1String(".json")))
        return TransferFormat::Json;
    if (name.endsWith(QLatin1String(".csv")))
        return TransferFormat::Csv;
    return std::nullopt;
}

namespace {
QList<int> usedSlots(const ObjectDatabase& db, const QList<int>& chosen) {
    QList<int> out;
    // An empty selection means every used slot in index order. Otherwise the chosen order is kept,
    // slots that are out of range or unused are dropped, and duplicates are kept.
    if (chosen.isEmpty()) {
        for (int i = 0; i < ObjectDatabase::SlotCount; ++i)
            if (db.slot(i).isUsed())
                out << i;
        return out;
    }
    for (int i : chosen)
        if (ObjectDatabase::isValidSlot(i) && db.slot(i).isUsed())
            out << i;
    return out;
}
} // namespace

QByteArray exportJson(const ObjectDatabase& db, const RadioStore& radio, const QList<int>& chosen, const QDateTime& now) {
    QJsonArray objects;
    for (int i : usedSlots(db, chosen))
        objects.append(objectToJson(db.slot(i), i + 1, radio.table(i)));
    const QJsonObject doc{{QStringLiteral("format"), kFormat},
                          {QStringLiteral("version"), 1},
                          {QStringLiteral("exported"), now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate)},
                          {QStringLiteral("objects"), objects}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

// A header of row plus every catalogue name, then one CRLF-ended line per used slot.
QByteArray exportCsv(const ObjectDatabase& db, const QList<int>& chosen) {
    QStringList header{kRow};
    for (const CatalogueField& f : fieldCatalogue())
        header << f.name;
    QString text = header.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    for (int i : usedSlots(db, chosen)) {
        QStringList cells{QString::number(i + 1)};
        for (const CatalogueField& f : fieldCatalogue()) {
            const QString v = fieldText(db.slot(i), f);
            cells << csvCell(spreadsheetWouldChange(f, v) ? QStringLiteral("=\"") + v + QLatin1Char('"') : v);
        }
        text += cells.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    // The UTF-8 byte-order mark goes in front, and readTransferFile removes it after decoding.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

IncomingFile readTransferFile(const QByteArray& contents, TransferFormat format) {
    IncomingFile file;
    file.format = format;
    // An error in the whole file sets file.error and returns no objects. A problem with one object
    // is recorded in that object and turned into a refusal by planImport.
    if (format == TransferFormat::Json) {
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(contents, &e);
        const QJsonObject root = doc.object();
        if (doc.isNull() || root.value(QStringLiteral("format")).toString() != kFormat) {
            file.error = doc.isNull() ? QStringLiteral("Файл не является документом JSON: %1 (байт %2)")
                                            .arg(e.errorString())
                                            .arg(e.offset)
                                      : QStringLiteral("Файл не является выгрузкой объектов uoo7");
            return file;
        }
        // A missing version reads as 0 and is refused like any version other than 1.
        if (root.value(QStringLiteral("version")).toInt() != 1) {
            file.error = QStringLiteral("Выгрузка версии %1 не поддерживается этой программой")
                             .arg(root.value(QStringLiteral("version")).toVariant().toString());
            return file;
        }
        const QJsonArray objects = root.value(QStringLiteral("objects")).toArray();
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const QJsonObject o = objects[i].toObject();
            IncomingObject in;
            // A row that is not a whole number reads as 0. The test below then overrides any
            // earlier problem with the row message.
            in.row = o.value(kRow).toInt(0);
            in.where = QStringLiteral("объект %1 (строка %2)").arg(i + 1).arg(o.value(kRow).toVariant().toString());
            ObjectRecord r;
            in.problem = recordFrom(o, r);
            in.record = r;
            if (o.contains(QStringLiteral("radio"))) {
                std::array<std::uint8_t, RadioStore::TableSize> table{};
                // A radio problem replaces the problem the record gave, and the table is kept
                // alongside it.
                if (const QString why = radioFrom(o.value(QStringLiteral("radio")), table); !why.isEmpty())
                    in.problem = why;
                in.radio = table;
            }
            if (!o.value(kRow).isDouble() || in.row < 1 || in.row > ObjectDatabase::SlotCount)
                in.problem = QStringLiteral("неверный номер строки: допустимо 1..9000");
            file.objects.push_back(std::move(in));
        }
        return file;
    }
    // UTF-8 as exported; a spreadsheet that saved it back in the workstation's code page wrote
    // Windows-1251.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(contents);
    // Any invalid UTF-8 sequence makes the whole file decode as Windows-1251 instead.
    if (utf8.hasError())
        text = decode1251(reinterpret_cast<const std::uint8_t*>(contents.constData()), int(contents.size()));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    std::vector<QStringList> lines;
    std::vector<int> numbers;
    if (!parseCsv(text, lines, numbers)) {
        file.error = QStringLiteral("Незакрытая кавычка в файле CSV");
        return file;
    }
    if (lines.empty()) {
        file.error = QStringLiteral("Файл CSV пуст");
        return file;
    }
    const QStringList header = lines.front();
    // The first header cell is compared without trimming and must be exactly row.
    if (header.value(0) != kRow) {
        file.error = QStringLiteral("Первый столбец файла CSV должен быть row");
        return file;
    }
    // One unknown column refuses the whole file. Every name in fields is therefore one that
    // catalogueField finds.
    for (qsizetype c = 1; c < header.size(); ++c)
        if (!catalogueField(header[c])) {
            file.error = QStringLiteral("Неизвестное поле \"%1\" в заголовке файла CSV (см. uoo7-cli fields)").arg(header[c]);
            return file;
        }
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const QStringList& cells = lines[l];
        if (std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.trimmed().isEmpty(); }))
            continue; // a spreadsheet's empty line
        IncomingObject in;
        in.where = QStringLiteral("объект в строке файла %1").arg(numbers[l]);
        const QString row = cells.value(0).trimmed();
        // An empty row cell sets neither a row nor a problem.
        if (!row.isEmpty()) {
            bool ok = false;
            in.row = row.toInt(&ok);
            if (!ok || in.row < 1 || in.row > ObjectDatabase::SlotCount)
                in.problem = QStringLiteral("неверный номер строки \"%1\": допустимо 1..9000").arg(row);
        }
        // Extra cells refuse the line. A shorter line simply leaves its missing fields out of
        // fields.
        if (cells.size() > header.size())
            in.problem = QStringLiteral("ячеек больше, чем полей в заголовке");
        for (qsizetype c = 1; c < header.size() && c < cells.size(); ++c)
            in.fields.insert(header[c], keptAsText(cells[c]));
        file.objects.push_back(std::move(in));
    }
    return file;
}

int ImportPlan::count(ImportOutcome::Kind k) const {
    return int(std::count_if(outcomes.begin(), outcomes.end(), [k](const ImportOutcome& o) { return o.kind == k; }));
}

QString ImportPlan::summary() const {
    return QStringLiteral("добавлено %1, заменено %2, без изменений %3, пропущено %4, отклонено %5")
        .arg(count(ImportOutcome::Added))
        .arg(count(ImportOutcome::Replaced))
        .arg(count(ImportOutcome::Unchanged))
        .arg(count(ImportOutcome::Skipped))
        .arg(count(ImportOutcome::Refused));
}

ObjectRecord newObjectRecord(const ObjectDatabase& db, const QString& updateHost) {
    // The template with layout 1 and no options, shaped by applyFormRules.
    ObjectRecord r = db.templ();
    r.setLayout(1);
    r.setOptions(0);
    applyFormRules(r); // as an empty row shows it: without partition support, every partition 0
    // An empty row shows the default update settings when the template has none.
    if (r.text(fld::UpdateAddr).isEmpty() || r.text(fld::UpdatePort).isEmpty() || r.text(fld::ParamsPort).isEmpty())
        applyDefaultUpdateSettings(r, updateHost);
    return r;
}

void applyDefaultUpdateSettings(ObjectRecord& r, const QString& host) {
    r.setText(fld::UpdateAddr, host);
    r.setText(fld::UpdatePort, QStringLiteral("25001"));
    r.setText(fld::ParamsPort, QStringLiteral("25002"));
}

QString defaultUpdateHost(const QSettings& settings) {
    const QString host = settings.value(QStringLiteral("defaultUpdateHost"))
                             .toString()
                             .trimmed();
    // The setting is trimmed. When it is empty, or longer than 18 characters (the field's width
    // less one), the UOO7_DEFAULT_UPDATE_HOST macro is used instead.
    return host.isEmpty() || host.size() > fld::UpdateAddr.width - 1 ? QStringLiteral(UOO7_DEFAULT_UPDATE_HOST) : host;
}

void storeObject(ObjectDatabase& db, int slot, ObjectRecord rec, const QDateTime& now) {
    // The change date is stamped before storing, and the template then follows the object just
    // stored.
    rec.setChangedAt(toDayCount(now));
    db.slot(slot) = rec;
    db.templ() = templateFrom(rec);
}

int firstFreeSlot(const ObjectDatabase& db) {
    // Returns the lowest unused index, or -1 when all 9000 slots are used.
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i)
        if (!db.slot(i).isUsed())
            return i;
    return -1;
}

namespace {
// Sets the fields a CSV line names into a record, as the window's controls would: a value that says
// what the record holds keeps its bytes, the date of change is the import's own, and a line that
// changes anything has the window's list rules applied. Empty, or why the line cannot be taken.
QString layCsvLine(ObjectRecord& rec, const QMap<QString, QString>& fields) {
    const ObjectRecord before = rec;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // readTransferFile accepted only header names that catalogueField finds, so every key here
        // has a field.
        const CatalogueField& f = *catalogueField(it.key());
        // changed_at is never taken from the file. A cell showing what the record already holds
        // leaves its bytes alone, so re-importing an export changes nothing.
        if (f.name == QLatin1String("changed_at") || fieldText(rec, f) == it.value())
            continue;
        if (const QString why = setFieldText(rec, f, it.value()); !why.isEmpty())
            return why;
    }
    if (!(rec == before))
        applyFormRules(rec);
    return {};
}

// The same object, the date of change aside where the import stamps its own.
bool sameAsStored(const ObjectRecord& rec, const ObjectRecord& stored, bool ignoreChangeDate) {
    ObjectRecord a = rec;
    // The record takes the stored date, so only the other bytes decide.
    if (ignoreChangeDate)
        a.setChangedAt(stored.changedAt());
    return a == stored;
}
} // namespace

ImportPlan planImport(const ObjectDatabase& db, const RadioStore& radio, const IncomingFile& file, OnConflict onConflict,
                      bool checks, const QDateTime& now, const QString& updateHost) {
    // Works on copies. Each object sees the objects placed earlier from the same file, because
    // plan.db is updated as the loop goes.
    ImportPlan plan;
    plan.db = db;
    plan.radio = radio;
    const bool csv = file.format == TransferFormat::Csv;
    const ObjectRecord* lastStored = nullptr;
    for (const IncomingObject& in : file.objects) {
        ImportOutcome out;
        out.where = in.where;
        out.row = in.row;
        const auto refuse = [&](const QString& why) {
            out.kind = ImportOutcome::Refused;
            out.message = why;
            plan.outcomes.push_back(out);
        };
        if (!in.problem.isEmpty()) {
            refuse(in.problem);
            continue;
        }
        int slot = in.row - 1;
        // Without a row the slot is -1, and such an object counts as not taken.
        const bool taken = slot >= 0 && plan.db.slot(slot).isUsed();
        // The object as it would be stored. A CSV line is laid over the object in its row (to tell
        // whether it changes anything, and to replace it), or over a new object from the template.
        ObjectRecord rec;
        bool codeGiven = true;
        QString why;
        if (csv) {
            rec = taken ? plan.db.slot(slot) : newObjectRecord(plan.db, updateHost);
            why = layCsvLine(rec, in.fields);
            // With FreeRow, a line that would change an occupied row is laid again over a new
            // object, which later goes to a free row.
            if (why.isEmpty() && taken && onConflict == OnConflict::FreeRow && !sameAsStored(rec, plan.db.slot(slot), true)) {
                rec = newObjectRecord(plan.db, updateHost); // it goes into a row of its own
                why = layCsvLine(rec, in.fields);
            }
            // False only for a CSV line laid over a new object without a device_code column. A
            // stored object's record is already used, whereas a new one from the template has a
            // zero date.
            codeGiven = rec.isUsed() || in.fields.contains(QStringLiteral("device_code"));
        } else {
            rec = *in.record;
        }
        if (!why.isEmpty()) {
            refuse(why);
            continue;
        }
        // JSON objects are compared with their change date, CSV lines without it. An object with
        // no radio table counts its radio as the same.
        const auto sameAs = [&](int s) {
            const bool radioSame =
                !in.radio || std::memcmp(in.radio->data(), plan.radio.table(s), RadioStore::TableSize) == 0;
            return sameAsStored(rec, plan.db.slot(s), csv) && radioSame;
        };
        // Unchanged is reported before the conflict policy applies, so it holds under Skip and
        // FreeRow too.
        if (taken && sameAs(slot)) {
            out.kind = ImportOutcome::Unchanged;
            plan.outcomes.push_back(out);
            continue;
        }
        out.kind = taken ? ImportOutcome::Replaced : ImportOutcome::Added;
        // An object without a row, or a FreeRow conflict, goes to the lowest free slot and always
        // counts as Added.
        if (slot < 0 || (taken && onConflict == OnConflict::FreeRow)) {
            slot = firstFreeSlot(plan.db);
            out.kind = ImportOutcome::Added;
            if (slot < 0) {
                refuse(QStringLiteral("в базе нет свободных строк"));
                continue;
            }
        } else if (taken && onConflict == OnConflict::Skip) {
            out.kind = ImportOutcome::Skipped;
            out.message = QStringLiteral("в строке %1 уже есть объект").arg(in.row);
            plan.outcomes.push_back(out);
            continue;
        }
        out.row = slot + 1;
        // A CSV line always gets the import's date. A JSON record keeps its own date unless that
        // date would leave it unused.
        if (csv)
            rec.setChangedAt(toDayCount(now));
        else if (!rec.isUsed())
            rec.setChangedAt(toDayCount(now)); // an object without a date of change would be no object
        // checkRecord sees plan.db as it stands. With checks off, its message is kept in the
        // outcome and the object is still stored.
        if (const CheckRefusal r = checkRecord(rec, plan.db, slot, codeGiven)) {
            out.message = r.message;
            if (checks) {
                refuse(r.message);
                continue;
            }
        }
        plan.db.slot(slot) = rec;
        // Points into plan.db's slot vector, whose size never changes here, and is read only
        // before the plan is returned.
        lastStored = &plan.db.slot(slot);
        if (in.radio) {
            plan.radio.setTable(slot, in.radio->data());
            plan.radioChanged = true;
        }
        plan.outcomes.push_back(out);
    }
    // The template follows the object stored last, as after a save in the window.
    if (lastStored)
        plan.db.templ() = templateFrom(*lastStored);
    return plan;
}

} // namespace uoo7
