#pragma once
// A pseudo-terminal whose far end a test plays: the code under test opens `path` as a serial port.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace uoo7::test {

struct Pty {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QString path;
    Pty() {
        ::grantpt(master);
        ::unlockpt(master);
        path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // What the near end wrote, waiting at most `waitMs` for the first bytes.
    QByteArray readAvailable(int waitMs = 1000) {
        pollfd p{master, POLLIN, 0};
        QByteArray out;
        if (::poll(&p, 1, waitMs) > 0) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
        }
        return out;
    }
};

} // namespace uoo7::test
