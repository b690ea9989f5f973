#pragma once
// The drain of a live window: every 10 ms it has the window take one reply from the channel, but only
// while there is something to take or to wait for (a reply or fault queued, a command queued or in
// flight). Otherwise it rests, and the channel's activity wakes it again, so that a window open on a
// quiet device costs nothing.
#include <QTimer>

class QWidget;

namespace uoo7 {
class FTDI_VardenCtrl;

class LiveDrain final : public QTimer {
public:
    // Named "Timer1", the window's drain; it runs only while `window` is shown.
    LiveDrain(FTDI_VardenCtrl& channel, QWidget* window);
    // After a turn of the drain: rests when the channel has nothing more.
    void restIfQuiet();

private:
    FTDI_VardenCtrl& channel_;
};

} // namespace uoo7
