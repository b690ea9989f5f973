#pragma once
// The key reading dialog: the operator picks the subscriber and touches a Touch Memory key to the
// 1-Wire reader until the indicator is full (the same key read four times); the dialog's result is the
// key slot to store. A worker thread (TKeyThread) polls the reader for each showing.
#include "clock.h"
#include "onewire.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <memory>

namespace Ui {
class TenterKeyDialog;
}
namespace uoo7 {
class Prompt;
}

class TenterKeyDialog;
class QComboBox;

// Offers the subscribers left in a partition (its six key slots), the first one chosen.
void offerSubscribers(QComboBox* combo, const std::uint8_t* partitionSlots);

class TKeyThread : public QThread {
    Q_OBJECT
public:
    TKeyThread(TenterKeyDialog& dialog, uoo7::OneWireReader& reader, uoo7::Clock& clock);

    // The run ended with a reader failure: nobody but the worker's own end releases it then.
    std::atomic<bool> failedAtEnd{false};

protected:
    void run() override;

private:
    TenterKeyDialog& dialog_;
    uoo7::OneWireReader& reader_;
    uoo7::Clock& clock_;
};

class TenterKeyDialog : public QDialog {
    Q_OBJECT
public:
    TenterKeyDialog(uoo7::OneWireReader& reader, uoo7::Clock& clock, uoo7::Prompt& prompt, QWidget* parent = nullptr);
    ~TenterKeyDialog() override;

    // Lists the subscribers left in the partition (its six key slots) and shows the dialog modally.
    int RunForPartition(const std::uint8_t* partitionSlots);
    // The result: a whole key slot (state, subscriber, code, date of entry).
    const std::array<std::uint8_t, 16>& keySlot() const { return slot_; }
    Ui::TenterKeyDialog* form() { return ui.get(); }
    // A worker runs (or has not been released yet).
    bool hasWorker() const { return !worker_.isNull(); }

    // Shared with the worker.
    std::atomic<bool> readDone{false};
    std::atomic<bool> readerFailed{false};

    // Esc and the close box cancel as the cancel button does.
    void reject() override;

public slots:
    void FormActivate();
    void okButtonClick();
    void cancelBtnClick();
    // Runs on this thread at the worker's end, while the worker waits.
    void completion();
    void setProgress(int count);

protected:
    void showEvent(QShowEvent* e) override;

private:
    friend class TKeyThread;
    void releaseWorker();

    std::unique_ptr<Ui::TenterKeyDialog> ui;
    uoo7::OneWireReader& reader_;
    uoo7::Clock& clock_;
    uoo7::Prompt& prompt_;
    std::array<std::uint8_t, 16> slot_{};
    QPointer<TKeyThread> worker_;
    bool inCompletion_ = false;
};
