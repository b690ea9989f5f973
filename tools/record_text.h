#pragma once
// Every field of a record (or of the settings a device image carries) as "name<TAB>value" lines.
#include "object_record.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace uoo7 {

// A text as one tab-separated column: backslash, tab, line feed and carriage return escaped as
// "\\", "\t", "\n" and "\r", so every record stays one line with its columns.
QString escapedText(const QString& text);

// All fields of a database record.
QStringList recordLines(const ObjectRecord& rec);
// The fields a device image carries, as the read-data viewer shows them: the whole 11-byte card name
// and the device code as an unsigned number.
QStringList imageSettingLines(const std::uint8_t* image, int layout);

} // namespace uoo7
