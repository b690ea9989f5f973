#include "live_drain.h"

#include "varden.h"

#include <QWidget>

namespace uoo7 {

LiveDrain::LiveDrain(FTDI_VardenCtrl& channel, QWidget* window) : QTimer(window), channel_(channel) {
    setObjectName(QStringLiteral("Timer1"));
    setInterval(10);
    // Emitted on the channel's thread: the wake is taken here, on the window's, so that news after it
    // is told again.
    connect(
        &channel, &FTDI_VardenCtrl::activity, this,
        [this, window] {
            channel_.activityTaken();
            if (window->isVisible() && !isActive())
                start();
        },
        Qt::QueuedConnection);
}

void LiveDrain::restIfQuiet() {
    if (channel_.IsQuiet())
        stop();
}

} // namespace uoo7
