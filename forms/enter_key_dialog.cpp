#include "enter_key_dialog.h"

#include "dates.h"
#include "image.h"
#include "key_slots.h"
#include "prompt.h"
#include "ui_enter_key_dialog.h"

#include <QShowEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <cstring>

using namespace uoo7;

TKeyThread::TKeyThread(TenterKeyDialog& dialog, OneWireReader& reader, Clock& clock)
    : dialog_(dialog), reader_(reader), clock_(clock) {}

void TKeyThread::run() {
    KeyConfirmer confirm;
    if (reader_.Enum1WirePorts() < 1)
        dialog_.readerFailed.store(true);
    const int handle = reader_.Open1WirePort(0);
    if (handle < 0)
        dialog_.readerFailed.store(true);
    std::uint8_t rom[8] = {};
    while (!isInterruptionRequested() && !dialog_.readDone.load() && !dialog_.readerFailed.load()) {
        const int r = reader_.Read1WireBlocking(handle, rom);
        if (!confirm.feed(r, rom, clock_.tick())) {
            dialog_.readerFailed.store(true);
            break;
        }
        QMetaObject::invokeMethod(&dialog_, "setProgress", Qt::QueuedConnection, Q_ARG(int, confirm.count()));
        if (confirm.done()) {
            // The code is in the dialog's slot before the completion step looks at it.
            PackKeyCode(confirm.candidate() + 1, dialog_.slot_.data() + 2);
            dialog_.readDone.store(true);
        }
    }
    if (handle >= 0)
        reader_.Close1WirePort(handle);
    failedAtEnd.store(dialog_.readerFailed.load() && !dialog_.readDone.load());
    QMetaObject::invokeMethod(&dialog_, "completion", Qt::BlockingQueuedConnection);
}

TenterKeyDialog::TenterKeyDialog(OneWireReader& reader, Clock& clock, Prompt& prompt, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TenterKeyDialog>()), reader_(reader), clock_(clock), prompt_(prompt) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    for (QLabel* l : {ui->keyOkLabel, ui->keyLabel}) {
        QFont f = l->font();
        f.setPixelSize(16);
        f.setBold(true);
        l->setFont(f);
    }
    connect(ui->okButton, &QPushButton::clicked, this, &TenterKeyDialog::okButtonClick);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &TenterKeyDialog::cancelBtnClick);
}

TenterKeyDialog::~TenterKeyDialog() {
    if (worker_) {
        reader_.StopAll1WireOperations();
        releaseWorker();
    }
}

void offerSubscribers(QComboBox* combo, const std::uint8_t* partitionSlots) {
    combo->clear();
    combo->addItems(subscriberList(partitionSlots));
    combo->setCurrentIndex(0);
}

int TenterKeyDialog::RunForPartition(const std::uint8_t* partitionSlots) {
    slot_.fill(0);
    offerSubscribers(ui->subsCombo, partitionSlots);
    return exec();
}

void TenterKeyDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) // a restore from the task bar is no new showing
        FormActivate();
}

void TenterKeyDialog::FormActivate() {
    readDone.store(false);
    readerFailed.store(false);
    ui->cancelBtn->setEnabled(true);
    ui->okButton->setEnabled(false);
    ui->keyOkLabel->hide();
    ui->keyLabel->hide();
    ui->keyProgress->show();
    ui->Label1->show();
    ui->keyProgress->setValue(0);
    if (worker_) { // one worker a showing, never two on one reader
        reader_.StopAll1WireOperations();
        releaseWorker();
        readDone.store(false);
        readerFailed.store(false);
    }
    auto* worker = new TKeyThread(*this, reader_, clock_);
    // After a reader failure nobody else releases the worker: it goes once it has ended.
    QPointer<TKeyThread> w = worker;
    connect(worker, &QThread::finished, this, [this, w] {
        // A worker that releaseWorker took over (a cancel, a new showing, the dialog's end) is its to
        // delete, even when its end is handled inside that wait.
        if (!w || worker_ != w || !w->failedAtEnd.load())
            return;
        worker_ = nullptr;
        w->wait();
        delete w.data();
    });
    worker_ = worker;
    worker->start();
}

void TenterKeyDialog::setProgress(int count) { ui->keyProgress->setValue(count); }

void TenterKeyDialog::completion() {
    if (readDone.load()) {
        ui->keyProgress->hide();
        ui->Label1->hide();
        ui->okButton->setEnabled(true);
        ui->keyOkLabel->show();
        ui->keyLabel->show();
        ui->keyLabel->setText(keyCodeText(slot_.data() + 2));
    } else if (readerFailed.load()) {
        // The device's words, then what the reader knows: the cause, which reader was tried and where to
        // choose another.
        const QString why = reader_.failureReason();
        prompt_.message(QStringLiteral("Ошибка устройства чтения ключа. Проверьте подключение считывателя и "
                                       "наличие драйверов 1Wire") +
                            (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why),
                        QStringLiteral("Внимание!"));
        // The worker waits for this call to return: it ends, and releases itself, after it.
        inCompletion_ = true;
        reject();
        inCompletion_ = false;
    }
}

void TenterKeyDialog::okButtonClick() {
    const int subscriber = subscriberNumber(ui->subsCombo->currentText());
    std::uint8_t code[6];
    std::memcpy(code, slot_.data() + 2, 6);
    setKeySlot(slot_.data(), subscriber, code, toDayCount(clock_.now()));
    releaseWorker();
    accept();
}

void TenterKeyDialog::cancelBtnClick() {
    ui->cancelBtn->setEnabled(false);
    ui->okButton->setEnabled(false);
    reject();
}

void TenterKeyDialog::reject() {
    if (!inCompletion_ && worker_) {
        reader_.StopAll1WireOperations();
        releaseWorker();
    }
    QDialog::reject();
}

void TenterKeyDialog::releaseWorker() {
    QPointer<TKeyThread> w = worker_;
    worker_ = nullptr;
    if (!w)
        return;
    w->requestInterruption();
    // The worker's last act is a call into this dialog: keep serving it while waiting.
    while (w && !w->wait(QDeadlineTimer(5)))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    delete w.data();
}
