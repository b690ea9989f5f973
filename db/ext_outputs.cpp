/*
 * Maps each of the extender's eight outputs between its six byte columns in the record and an
 * ExtOutputView, and gives the list texts the output window shows. loadExtOutput and
 * storeExtOutput both reach output n's byte in a column as column base + n - 1. A steady output
 * keeps no times in the view, so storing it writes fixed bytes. The name helpers fall back to the
 * code in parentheses for anything outside their lists.
 */
#include "ext_outputs.h"

#include <algorithm>

namespace uoo7 {
namespace {
// Each column is eight bytes, one per output; for example, output 3's event byte is at
// ExtOutputs.offset + 8 + 2.
constexpr int kFunction = fld::ExtOutputs.offset;
constexpr int kEvent = kFunction + 8;
constexpr int kPartition = kFunction + 16;
constexpr int kBlink = kFunction + 24;
constexpr int kOn = kFunction + 32;
constexpr int kOff = kFunction + 40;

// An index outside 0..count-1 shows as its number in parentheses, for example "(9)", so an unknown
// stored code stays visible.
QString listItem(const char* const* items, int count, int i) {
    return i >= 0 && i < count ? QString::fromUtf8(items[i]) : QStringLiteral("(%1)").arg(i);
}
} // namespace

ExtOutputView loadExtOutput(const ObjectRecord& rec, int n) {
    // n must be 1..8; n - 1 picks the output's byte within each eight-byte column.
    const auto at = [&](int base) { return int(rec.bytes[std::size_t(base + n - 1)]); };
    ExtOutputView v;
    v.function = at(kFunction);
    v.event = at(kEvent);
    v.partition = at(kPartition);
    const int blink = at(kBlink);
    // A zero blink byte leaves repeat 1 and both times 0 from the view's defaults.
    if (blink == 0) {
        v.mode = kBlinkSteady; // the stored times are not shown
        return v;
    }
    v.mode = blink == 255 ? kBlinkEndless : kBlinkCount;
    // 255 means endless blinking; any other byte is a count, with 245..254 shown as 244.
    v.repeat = blink == 255 ? 1 : std::clamp(blink, 1, 244);
    // Stored units are 10 ms, so a byte of 50 loads as 500 ms.
    v.onMs = at(kOn) * 10;
    v.offMs = at(kOff) * 10;
    return v;
}

void storeExtOutput(ObjectRecord& rec, int n, const ExtOutputView& v) {
    // Values are cast to one byte, so anything above 255 wraps.
    const auto put = [&](int base, int value) { rec.bytes[std::size_t(base + n - 1)] = std::uint8_t(value); };
    put(kFunction, v.function);
    put(kEvent, v.event);
    put(kPartition, v.partition);
    // A steady output gets the fixed bytes blink 0, on 1 and off 0, whatever times the view holds.
    if (v.mode == kBlinkSteady) {
        put(kBlink, 0);
        put(kOn, 1);
        put(kOff, 0);
        return;
    }
    put(kBlink, v.mode == kBlinkEndless ? 255 : v.repeat);
    // Integer division drops the remainder, so 255 ms is stored as 25 and reloads as 250 ms.
    put(kOn, v.onMs / 10);
    put(kOff, v.offMs / 10);
}

bool extOutputTimesValid(const ExtOutputView& v) {
    // Only a user-function output that blinks is checked; every other output passes, whatever its
    // times.
    return v.function != kExtUser || v.mode == kBlinkSteady || (v.onMs % 10 == 0 && v.offMs % 10 == 0);
}

QString extFunctionName(int n, int function) {
    switch (function) {
    case kExtOff:
        return QStringLiteral("Выключен");
    case kExtAlarmLight:
        // The shown partition is n - 1, so output 1 reads "partition 0".
        return QStringLiteral("Тревога Свет (раздел %1)").arg(n - 1);
    case kExtPanicLight:
        return QStringLiteral("КТС Свет (раздел %1)").arg(n - 1);
    case kExtUser:
        return QStringLiteral("Пользовательский");
    default:
        return QStringLiteral("(%1)").arg(function);
    }
}

QString extEventName(int n, int event) {
    // Only output 7's list has the sixth, empty item; elsewhere event 5 is outside the list.
    static const char* const items[] = {"Постановка на охрану", "Снятие с охраны", "Тревога", "Пожар", "Вызов КТС", ""};
    return listItem(items, n == 7 ? 6 : 5, event);
}

QString extPartitionName(int partition) {
    if (partition == 0)
        return QStringLiteral("Любой");
    return partition >= 1 && partition <= 8 ? QStringLiteral("Раздел %1").arg(partition - 1)
                                            : QStringLiteral("(%1)").arg(partition);
}

QString blinkModeName(int mode) {
    static const char* const items[] = {"Включен постоянно", "Пользовательский", "Бесконечное мигание"};
    return listItem(items, 3, mode);
}

// The index is the function code 0..3; any other code yields an empty string.
QString extFunctionDescription(int function) {
    static const char* const texts[] = {
        "Выход всегда находится в режиме «Выключен»",
        "Когда раздел без охраны выход находится в режиме «Выключен». Выход находится в режиме «Включен», когда "
        "раздел на охране без состояния тревоги. В состоянии раздела «Тревога» выход находится в режиме «Долгое "
        "мигание».",
        "При отсутствии состояния раздела «Вызов КТС» выход находится в режиме «Выключен». В состоянии раздела "
        "«Вызов КТС» выход находится в режиме «Долгое мигание».",
        "Выход активизируется по событию и выключается по истечении времени включения, либо при наступлении "
        "противоположного события (например Постановка - Снятие). При этом событие можно привязать к разделу, "
        "либо отслеживать события в любых разделах."};
    return function >= 0 && function < 4 ? QString::fromUtf8(texts[function]) : QString();
}

} // namespace uoo7
