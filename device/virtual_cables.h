#pragma once
// Virtual cables: a simulated device (uoo7-sim) on a pseudo-terminal announces itself as a link in the
// user's runtime folder, named by a serial number that says it is virtual. The serial-port driver lists
// these beside the real FTDI cables, so the whole utility can be tried and taught without hardware.
#include "serial_ftdi_driver.h"

#include <QString>
#include <vector>

namespace uoo7 {

QString virtualCableFolder();
// "VIRT" and the announcing process's id.
QString virtualCableSerial(qint64 pid);
// Makes the link; false when it cannot be made.
bool announceVirtualCable(const QString& serial, const QString& ptyPath);
void withdrawVirtualCable(const QString& serial);
// The announced cables whose uoo7-sim still runs and whose pseudo-terminal still exists. Links left
// by a simulator that was killed are removed.
std::vector<SerialCable> virtualCables();

} // namespace uoo7
