#pragma once
// The programming and read workers: each runs one exchange on its own thread and hands its outcome to
// the main window through a callback that runs on the window's thread while the worker waits.
#include "image.h"
#include "prog.h"

#include <QThread>

#include <array>
#include <mutex>

class TForm1;

// The outcome a worker writes is read on the window's thread in its callback. Qt's blocking queued call
// orders the two; this lock, released by the worker before the call and taken in it, says so in a way
// ThreadSanitizer sees too.
class OutcomeHandOver {
protected:
    // Runs `callback` on `receiver`'s thread and waits for it, the outcome handed over as above.
    template <typename Callback> void handOverTo(QObject* receiver, Callback callback) {
        { std::lock_guard<std::mutex> g(handOver_); }
        QMetaObject::invokeMethod(
            receiver,
            [this, callback] {
                { std::lock_guard<std::mutex> g(handOver_); }
                callback();
            },
            Qt::BlockingQueuedConnection);
    }

private:
    std::mutex handOver_;
};

class TProgThread final : public QThread, private OutcomeHandOver {
    Q_OBJECT
public:
    // `record` is the slot's record as it was when programming started (the list and the edit button
    // are disabled meanwhile, so it cannot change).
    TProgThread(TForm1& form, uoo7::FtdiDriver& driver, uoo7::Clock& clock, const uoo7::ObjectRecord& record,
                int slot, const QString& cableSerial, std::uint32_t seed);

    uoo7::FTDI_Controller& controller() { return controller_; }
    int slot() const { return slot_; }
    bool success = false;
    bool failure = false;
    QString reason;
    std::uint16_t crc = 0; // of the image built

protected:
    void run() override;

private:
    TForm1& form_;
    uoo7::Clock& clock_;
    uoo7::FTDI_Controller controller_;
    uoo7::ObjectRecord record_;
    int slot_;
    QString cableSerial_;
    uoo7::SeededRandomBytes random_;
};

class TReadThread final : public QThread, private OutcomeHandOver {
    Q_OBJECT
public:
    TReadThread(TForm1& form, uoo7::FtdiDriver& driver, uoo7::Clock& clock, const QString& cableSerial);

    uoo7::FTDI_Controller& controller() { return controller_; }
    bool success = false;
    bool failure = false;
    QString reason;
    std::array<std::uint8_t, uoo7::kImageExtendedSize> image{}; // the read result, extended layout
    int layout = 0;
    QString version;

protected:
    void run() override;

private:
    TForm1& form_;
    uoo7::FTDI_ReadCtrl controller_;
    QString cableSerial_;
};
