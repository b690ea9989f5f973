/*
 * Converts a record's fixed-width text fields to and from Windows-1251 text through the text1251
 * helpers, and builds the template record from a stored object by copying its common bytes and
 * then zeroing the fields that belong to one object alone.
 */
#include "object_record.h"

#include "text1251.h"

namespace uoo7 {

QString ObjectRecord::text(Field f) const { return decode1251(bytes.data() + f.offset, f.width); }

void ObjectRecord::setText(Field f, QStringView t) { encode1251(bytes.data() + f.offset, f.width, t); }

ObjectRecord templateFrom(const ObjectRecord& stored) {
    constexpr int kCommonEnd = 635; // bytes 0..634 carry the common settings
    ObjectRecord t;
    std::memcpy(t.bytes.data(), stored.bytes.data(), kCommonEnd);
    auto zero = [&t](int from, int width) { std::memset(t.bytes.data() + from, 0, std::size_t(width)); };
    zero(fld::DeviceCode.offset, fld::DeviceCode.width);
    // Pin1 and Pin2 are adjacent (bytes 22..31), so one call clears both; the same holds for
    // SmsNumber1 and SmsNumber2 (bytes 251..274).
    zero(fld::Pin1.offset, fld::Pin1.width + fld::Pin2.width);
    zero(fld::SmsFlags.offset, 1);
    zero(fld::SmsNumber1.offset, fld::SmsNumber1.width + fld::SmsNumber2.width);
    zero(fld::SmsObjectName.offset, fld::SmsObjectName.width);
    zero(fld::RadioSupport.offset, 1);
    zero(fld::ZoneParts.offset, fld::ZoneParts.width);
    zero(fld::ExtOutputs.offset, fld::ExtOutputs.width);
    // Bytes 426..427 are cleared by offset because no Field covers them.
    zero(426, 2);
    return t;
}

} // namespace uoo7
