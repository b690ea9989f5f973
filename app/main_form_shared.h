#pragma once
// What the main window's parts share: the captions of its message boxes and the zone types its rules
// and checks name.
#include <QString>

namespace uoo7::mainform {
inline const QString kAttention = QStringLiteral("Внимание!");
inline const QString kQuestion = QStringLiteral("Внимание");

// One user of the cable at a time.
inline const QString kCableBusyWithExchange = QStringLiteral(
    "Кабель FTDI занят: идёт программирование или считывание УОО. Дождитесь окончания операции.");
inline const QString kCableBusyWithWindow =
    QStringLiteral("Кабель FTDI занят окном работы с подключенным УОО. Закройте его и повторите.");

// Zone type list positions.
inline constexpr int kZoneEntry = 4;
inline constexpr int kZonePassThrough = 5;
inline constexpr int kZoneControl = 6;
inline constexpr int kZoneMains = 7;
} // namespace uoo7::mainform
