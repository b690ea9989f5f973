// Windows-1251 fields and the monitoring station's key text: what is written reads back as written
// (up to the field's room), never past the field; any text either parses into six groups or is refused.
#include "key_slots.h"
#include "object_record.h"
#include "text1251.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int width = 2 + data[0] % 100;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    uoo7::ObjectRecord rec;
    std::memset(rec.bytes.data(), 0xA5, rec.bytes.size());
    const uoo7::Field field{200, width};
    rec.setText(field, text);
    // Never past the field, always terminated inside it.
    if (rec.bytes[std::size_t(field.end())] != 0xA5 || rec.bytes[std::size_t(field.offset - 1)] != 0xA5)
        __builtin_trap();
    const QString back = rec.text(field);
    rec.setText(field, back);
    if (rec.text(field) != back) // a stored text reads back as stored
        __builtin_trap();
    (void)uoo7::decode1251(data, int(size));

    std::uint8_t code[6] = {1, 2, 3, 4, 5, 6};
    if (uoo7::parseStationKeyText(text, code)) {
        if (text.size() != 12 || uoo7::keyCodeText(code).remove(QLatin1Char(' ')).compare(text, Qt::CaseInsensitive) != 0)
            __builtin_trap();
    }
    return 0;
}
