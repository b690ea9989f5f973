#pragma once
// Windows-1251 text in the fixed-width, zero-terminated fields of the record and the device image.
#include <QString>
#include <cstdint>

namespace uoo7 {

// Reads a field: stops at the first zero byte or at the field's end, whichever comes first.
QString decode1251(const std::uint8_t* field, int width);

// Appends a field's text lower-cased, as QString::toLower would make it (the code page's letters all
// lower-case one for one), without the copies of decoding first.
void appendLower1251(QString& out, const std::uint8_t* field, int width);

// Writes a field: at most width - 1 bytes of text, then zeros up to the field's end. A character that
// Windows-1251 cannot hold becomes "?" (one per character, surrogate pairs included).
void encode1251(std::uint8_t* field, int width, QStringView text);

// Every character of the text has a byte of its own in Windows-1251 (no zero, nothing replaced).
bool fits1251(QStringView text);

// The whole text in Windows-1251, same replacement rule, no length limit.
QByteArray toCp1251(QStringView text);

} // namespace uoo7
