#pragma once
// Touch Memory keys in the record's keys block: per partition 1..7 six key slots of 16 bytes (state,
// subscriber, key code of six 7-bit groups, entry date), and the texts the key windows show for them.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace uoo7 {

inline constexpr int kKeySlotSize = 16;
inline constexpr int kKeySlotsPerPartition = 6;
inline constexpr int kKeyPartitions = 7; // partitions 1..7; partition 0 has none

// Record offset of key slot `slot` (1..6) of partition `partition` (1..7).
int keySlotOffset(int partition, int slot);

// A key slot's fields.
struct KeySlotView {
    const std::uint8_t* bytes;
    bool isSet() const { return bytes[0] == 1; }
    int subscriber() const { return bytes[1]; }
    const std::uint8_t* code() const { return bytes + 2; }
    double enteredAt() const;
};
// Writes a whole key slot: state 1, subscriber, code, date.
void setKeySlot(std::uint8_t* slot, int subscriber, const std::uint8_t code[6], double enteredAt);

// The slot (1..6) of a partition (its six slots, 96 bytes) other than `exceptSlot` where a key with
// this code is set already; 0 when there is none. The same key in another partition is no duplicate.
int findKeyInPartition(const std::uint8_t* partitionSlots, const std::uint8_t code[6], int exceptSlot);
// The question asked before the same key is bound a second time in one partition (caption "Внимание",
// default "Нет"); the command line refuses with the same words.
QString duplicateKeyQuestion(int partition, int slot, int subscriber);

// The subscribers a key may still be bound to in a partition (its six slots, 96 bytes): 1..32 less
// those of the set slots, as the dialogs list them.
QStringList subscriberList(const std::uint8_t* partitionSlots);
// The number at the start of a subscriber item ("Абонент %d"); 0 when there is none.
int subscriberNumber(const QString& item);
// The subscriber as the keys grid writes it.
QString subscriberGridText(int number);

// The key code as the windows show it: groups 5 down to 0, each as two lowercase hexadecimal digits
// and a blank.
QString keyCodeText(const std::uint8_t code[6]);
// The monitoring station's text of a key: exactly 12 hexadecimal digits, most significant group
// first. False when the text is not that; `code` is then untouched.
bool parseStationKeyText(const QString& text, std::uint8_t code[6]);

} // namespace uoo7
