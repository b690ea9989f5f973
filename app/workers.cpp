/*
 * Runs the cable exchanges on worker threads: TProgThread builds a device image from a record and
 * writes it, and TReadThread reads an image back and checks it. Each run clears its flags and sets
 * success, failure and reason. It then hands itself to the form's callback through handOverTo, and
 * only after that closes the cable.
 */
#include "workers.h"

#include "main_form.h"

using namespace uoo7;

TProgThread::TProgThread(TForm1& form, FtdiDriver& driver, Clock& clock, const ObjectRecord& record, int slot,
                         const QString& cableSerial, std::uint32_t seed)
    : form_(form), clock_(clock), controller_(driver, clock), record_(record), slot_(slot),
      cableSerial_(cableSerial), random_(seed) {}

void TProgThread::run() {
    success = failure = false;
    std::uint8_t image[kImageExtendedSize];
    // A result of 0 means the record's layout is unknown, and no cable is opened; the buffer has
    // the extended image size.
    const int n = BuildDeviceImage(&record_, image, &crc, record_.layout(), clock_, random_);
    if (n == 0) {
        failure = true;
        reason = unknownLayoutText();
    } else {
        controller_.SetCableSerial(cableSerial_);
        if (const int open = controller_.OpenCable(image, n); open != kOpened) {
            failure = true;
            reason = openFailureText(open);
        } else {
            const int r = controller_.Start();
            // Any other run result leaves both success and failure false, with runFailureText
            // giving the reason.
            success = r == kRunDone;
            failure = r == kRunDriverFailure || r == kRunDeviceError;
            reason = runFailureText(r, true);
        }
    }
    handOverTo(&form_, [this] { form_.progCallback(this); });
    controller_.CloseCable(); // here, on the thread that opened it
}

TReadThread::TReadThread(TForm1& form, FtdiDriver& driver, Clock& clock, const QString& cableSerial)
    : form_(form), controller_(driver, clock), cableSerial_(cableSerial) {}

void TReadThread::run() {
    success = failure = false;
    image.fill(0);
    controller_.SetCableSerial(cableSerial_);
    if (const int open = controller_.OpenCable(); open != kOpened) {
        failure = true;
        reason = openFailureText(open);
    } else if (const int r = controller_.Start(); r == kRunDone) {
        // An empty reason means the image was accepted and layout was filled; the version is taken
        // only then.
        reason = acceptReadImage(controller_.data(), controller_.dataLength(), image.data(), &layout);
        failure = !reason.isEmpty();
        success = !failure;
        if (success)
            version = controller_.version();
    } else {
        failure = r == kRunDriverFailure || r == kRunDeviceError;
        reason = runFailureText(r, false);
    }
    handOverTo(&form_, [this] { form_.readCallback(this); });
    controller_.CloseCable();
}
