#pragma once
// What each output profile does, as the operator reads it under the profile list.
#include <QString>

namespace uoo7 {

// Description of profile `code` of outputs 1..3 (12 profiles) or of the buzzer (3 profiles); empty for
// a code outside the list.
QString outputProfileDescription(int code);
QString buzzerProfileDescription(int code);

} // namespace uoo7
