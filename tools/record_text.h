#pragma once
// Every field of a record (or of the settings a device image carries) as "name<TAB>value" lines.
#include "object_record.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace uoo7 {

// A text as one tab-separated column: backslash, tab, line feed and carriage return escaped as
// "\\", "\t", "\n" and "\r", so every record stays one line with its columns.
QString escapedText(const QString& text);

// A date and time as every command prints it: ISO 8601 without a time zone, "2026-01-02T03:04:05";
// empty for an invalid one.
QString isoDateText(const QDateTime& dt);
// The programming time stamp a device image carries (bytes 12..17: day, month, year - 2000, hour,
// minute, second) in the same form; empty when the bytes are no date.
QString imageStampText(const std::uint8_t* image);

// All fields of a database record.
QStringList recordLines(const ObjectRecord& rec);
// The fields a device image carries, as the read-data viewer shows them: the whole 11-byte card name
// and the device code as an unsigned number.
QStringList imageSettingLines(const std::uint8_t* image, int layout);
// The same as one JSON object, named as the export names the fields, with the device's version, the
// image's time stamp and check value.
QJsonObject imageSettingsJson(const std::uint8_t* image, int layout, const QString& version);

} // namespace uoo7
