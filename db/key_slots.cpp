/*
 * Reads and writes Touch Memory key slots in a record's keys block. keySlotOffset locates slot s
 * of partition p. KeySlotView reads and setKeySlot writes a 16-byte slot: state byte, subscriber
 * byte, six code bytes and an eight-byte date. The partition helpers scan one partition's six
 * slots for a repeated code or for subscribers already taken. The text helpers turn codes and
 * subscriber items into the forms the windows show and back.
 */
#include "key_slots.h"

#include "object_record.h"

#include <cstring>

namespace uoo7 {

int keySlotOffset(int partition, int slot) {
    // Partition 2, slot 3 gives Keys.offset + 96 + 32, that is Keys.offset + 128; nothing here
    // checks the ranges.
    return fld::Keys.offset + (partition - 1) * kKeySlotsPerPartition * kKeySlotSize + (slot - 1) * kKeySlotSize;
}

double KeySlotView::enteredAt() const {
    double d = 0;
    // The date lies in bytes 8..15; memcpy reads it whatever the alignment of the slot's bytes.
    std::memcpy(&d, bytes + 8, sizeof d);
    return d;
}

void setKeySlot(std::uint8_t* slot, int subscriber, const std::uint8_t code[6], double enteredAt) {
    // State 1 marks the slot as set; the subscriber keeps only its low byte.
    slot[0] = 1;
    slot[1] = std::uint8_t(subscriber);
    std::memcpy(slot + 2, code, 6);
    std::memcpy(slot + 8, &enteredAt, sizeof enteredAt);
}

// With exceptSlot 0 every slot is checked, since slots count from 1; the first match in slot order
// is returned.
int findKeyInPartition(const std::uint8_t* partitionSlots, const std::uint8_t code[6], int exceptSlot) {
    for (int s = 1; s <= kKeySlotsPerPartition; ++s) {
        const KeySlotView v{partitionSlots + (s - 1) * kKeySlotSize};
        if (s != exceptSlot && v.isSet() && std::memcmp(v.code(), code, 6) == 0)
            return s;
    }
    return 0;
}

QString duplicateKeyQuestion(int partition, int slot, int subscriber) {
    return QStringLiteral("Этот ключ уже привязан к разделу %1 (ячейка %2, абонент %3). Привязать его ещё раз?")
        .arg(partition)
        .arg(slot)
        .arg(subscriber);
}

QStringList subscriberList(const std::uint8_t* partitionSlots) {
    // Indexed by subscriber number, so index 0 stays unused. Set slots whose subscriber lies
    // outside 1..32 are ignored.
    bool taken[33] = {};
    for (int s = 0; s < kKeySlotsPerPartition; ++s) {
        const KeySlotView v{partitionSlots + s * kKeySlotSize};
        if (v.isSet() && v.subscriber() >= 1 && v.subscriber() <= 32)
            taken[v.subscriber()] = true;
    }
    QStringList items;
    for (int n = 1; n <= 32; ++n) {
        if (taken[n])
            continue;
        if (n == 1)
            items << QStringLiteral("Абонент 1 (Ответсвенный)");
        else if (n == 2)
            items << QStringLiteral("Абонент 2 (Дов. лицо)");
        else
            items << QStringLiteral("Абонент %1").arg(n);
    }
    return items;
}

int subscriberNumber(const QString& item) {
    static const QString prefix = QStringLiteral("Абонент ");
    if (!item.startsWith(prefix))
        return 0;
    int n = 0;
    // Reads the digits straight after the prefix and stops at the first other character, so
    // "Абонент 2 (Дов. лицо)" gives 2. The cap keeps n from overflowing.
    for (qsizetype i = prefix.size(); i < item.size() && item[i].isDigit() && n < 1000000; ++i)
        n = n * 10 + item[i].digitValue();
    return n;
}

QString subscriberGridText(int number) {
    if (number == 1)
        return QStringLiteral("Абонент 1 (Ответственный)");
    if (number == 2)
        return QStringLiteral("Абонент 2 (Дов. лицо)");
    return QStringLiteral("Абонент %1").arg(number);
}

QString keyCodeText(const std::uint8_t code[6]) {
    QString t;
    // Group 5 comes first: codes 01..06 at positions 0..5 show as "06 05 04 03 02 01 ", with a
    // trailing blank.
    for (int g = 5; g >= 0; --g)
        t += QStringLiteral("%1 ").arg(code[g], 2, 16, QLatin1Char('0'));
    return t;
}

bool parseStationKeyText(const QString& text, std::uint8_t code[6]) {
    if (text.size() != 12)
        return false;
    // Two hexadecimal digits a group and nothing else: a blank or a sign is no digit of a key.
    auto digit = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'0' && u <= u'9' ? u - u'0'
               : u >= u'a' && u <= u'f' ? u - u'a' + 10
               : u >= u'A' && u <= u'F' ? u - u'A' + 10
                                        : -1;
    };
    std::uint8_t groups[6];
    for (int i = 0; i < 6; ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The first two digits fill group 5, reversing the text into storage order to match
        // keyCodeText.
        groups[5 - i] = std::uint8_t(hi * 16 + lo);
    }
    // Copied only after all twelve digits have passed, so a bad text leaves `code` untouched.
    std::memcpy(code, groups, 6);
    return true;
}

} // namespace uoo7
