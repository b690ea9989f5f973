#pragma once
// The zone extender's eight outputs in the record's outputs block (offsets 333..380: six arrays of
// eight bytes): function, event, partition, blink byte, on and off times in 10 ms units. The view is
// what the output settings window shows for an output; storing a view writes its six bytes back.
#include "object_record.h"

#include <QString>

namespace uoo7 {

inline constexpr int kExtOutputs = 8;
enum ExtFunction { kExtOff = 0, kExtAlarmLight = 1, kExtPanicLight = 2, kExtUser = 3 };
enum BlinkMode { kBlinkSteady = 0, kBlinkCount = 1, kBlinkEndless = 2 };

struct ExtOutputView {
    int function = 0;
    int event = 0;
    int partition = 0; // 0 any, 1..8 partitions 0..7
    int mode = kBlinkSteady;
    int repeat = 1;    // 1..244
    int onMs = 0;      // 0..2550
    int offMs = 0;
};

// Output n (1..8) as the window loads it: a steady output shows 1 repetition and no times; endless
// blinking 1 repetition and its times; any other blink byte that many repetitions (1..244) and its times.
ExtOutputView loadExtOutput(const ObjectRecord& rec, int n);
// Writes output n: a steady output as blink 0, on 1, off 0; otherwise blink 255 (endless) or the
// repetitions, and the times in 10 ms units (rounded down).
void storeExtOutput(ObjectRecord& rec, int n, const ExtOutputView& v);
// A user-defined, blinking output's times must be whole multiples of 10 ms.
bool extOutputTimesValid(const ExtOutputView& v);

// The list texts, as the window's lists show them for output n.
QString extFunctionName(int n, int function);
QString extEventName(int n, int event);
QString extPartitionName(int partition);
QString blinkModeName(int mode);
// The description of a function.
QString extFunctionDescription(int function);

} // namespace uoo7
