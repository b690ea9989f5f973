#pragma once
// The record's fields, declared once: the name files and the command line use, the words the main
// window shows them with, where they sit in the record and what values they take. The window's binding,
// `show`, export and import, `set` and `fields` all read this table.
#include "object_record.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace uoo7 {

enum class FieldType {
    Text,    // zero-terminated Windows-1251 text, at most width - 1 characters
    Integer, // a little-endian number of the field's width (signed for the device code)
    Choice,  // one byte, a list position
    Flag,    // one bit of a flags field
    Date,    // a day count; none (0) when never set
    Id,      // a programming identifier, four hexadecimal digits
};

struct CatalogueField {
    QString name;    // stable, for files and the command line
    QString label;   // as the main window labels it
    QString control; // the main window's control that edits it; empty when none does
    QString hint;    // the control's hint, by which the save checks name it
    FieldType type = FieldType::Text;
    Field field;     // offset and width; for a flag, its flags field
    int bit = -1;    // a flag's bit
    qint64 min = 0, max = 0; // an integer's range
    QStringList choices;     // a choice's list texts by position; an empty text is no choice

    bool isFlag() const { return type == FieldType::Flag; }
    // "text", "integer", "choice", "flag", "date", "id".
    QString typeName() const;
    // What it may hold, as `fields` prints it.
    QString allowed() const;
    // True when `value` (already in the field's range) is one the window offers.
    bool offers(qint64 value) const;
};

// An edit's text as a decimal number; a text that is not one gives the field's fallback, so reading a
// control never fails. Only digits make a number (a leading minus too where the field is signed): a
// blank or a plus sign would reach the device as it was typed.
inline int intOr(const QString& text, int fallback, bool signAllowed = false) {
    const qsizetype start = signAllowed && text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == start)
        return fallback;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return fallback;
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : fallback;
}

const std::vector<CatalogueField>& fieldCatalogue();
// The field of that name, or null.
const CatalogueField* catalogueField(QStringView name);

// Where the main window shows the fields: its group boxes and tab pages, outermost first (a tab page
// by its tab's title), each with the controls in it from top to bottom. A group box inside a page is a
// group of its own, after the page's other controls. The object card follows this, so an installer
// finds each setting of the card where the window has it.
struct WindowGroup {
    QStringList titles;
    QStringList controls;
};
const std::vector<WindowGroup>& windowGroups();

// A field's value in its natural form: a text as a string, an integer or a choice as a number, a flag
// as a boolean, a date as ISO 8601 local time (null when never set), an identifier as "00A5".
QJsonValue fieldValue(const ObjectRecord& rec, const CatalogueField& f);
// The same as text, for CSV, `set` and `show`: numbers in decimal, flags "true"/"false", no date "".
QString fieldText(const ObjectRecord& rec, const CatalogueField& f);
// Sets a field from its text or its natural value. Empty when done, else why not (the record is then
// untouched): a number out of the field's bytes, a text too long or one Windows-1251 cannot hold.
QString setFieldText(ObjectRecord& rec, const CatalogueField& f, const QString& text);
QString setFieldValue(ObjectRecord& rec, const CatalogueField& f, const QJsonValue& value);
// Copies the field's bytes (a flag's bit) from one record into another.
void copyField(ObjectRecord& to, const ObjectRecord& from, const CatalogueField& f);
// A value in the window's lists and ranges; empty when it is, else the reason.
QString offeredValueProblem(const ObjectRecord& rec, const CatalogueField& f);

// Hexadecimal digits only (either case).
bool isHexText(QStringView text);

// A date's exact value: its 8 stored bytes as 16 hexadecimal digits, and back (false when the text is
// not that).
QString exactDateText(double days);
bool parseExactDate(const QString& text, double& days);
// A date as ISO 8601 local time, and back: empty for none (0); false for text that is not a date.
QString dateIsoText(double days);
bool parseDateIso(const QString& text, double& days);

// For every byte of the record, the bits no catalogue field, key slot or extender output names: the
// image header, the reserved bytes and the bits of the flags fields that mean nothing.
const std::array<std::uint8_t, ObjectRecord::Size>& unnamedBits();

} // namespace uoo7
