#include "main_form.h"

#include "main_form_shared.h"

#include "control_form.h"
#include "dates.h"
#include "ftdi_dialog.h"
#include "image_compare.h"
#include "journal.h"
#include "journal_form.h"
#include "object_grid_model.h"
#include "radio_form.h"
#include "read_form.h"
#include "ui_main_form.h"
#include "workers.h"

#include <QEventLoop>
#include <QTimer>

#include <optional>

using namespace uoo7;
using namespace uoo7::mainform;

// The device link: choosing the cable, programming and reading through their workers.

void TForm1::setListLocked(bool locked) {
    for (QWidget* w : {static_cast<QWidget*>(ui->BitBtn1), static_cast<QWidget*>(ui->SetsGrid),
                       static_cast<QWidget*>(ui->SearchEdit), static_cast<QWidget*>(ui->SpeedButton3)})
        w->setEnabled(!locked);
}

void TForm1::ChooseFtdiCable() {
    std::uint32_t count = 0;
    if (driver_.countDevices(&count) != kFtOk || count == 0)
        return; // the exchange that follows reports the missing cable
    if (!ws_.cableSerial.isEmpty())
        return; // the choice stands for the whole run
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    std::uint32_t listed = kFtListEntries;
    if (driver_.listDevices(list, &listed) != kFtOk || listed == 0)
        return;
    if (listed == 1 || !windows_.ftdiDialog) {
        ws_.cableSerial = ftdiListSerial(list, 0);
        return;
    }
    QComboBox* combo = windows_.ftdiDialog->devCombo();
    combo->clear();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(listed, kFtListEntries); ++i)
        combo->addItem(ftdiListSerial(list, int(i)));
    combo->setCurrentIndex(0);
    windows_.ftdiDialog->exec();
    ws_.cableSerial = combo->currentText();
}

void TForm1::ProgBtnClick() {
    const std::uint32_t seed = clock_.tick() ^ std::uint32_t(clock_.now().toMSecsSinceEpoch());
    const ObjectRecord* rec = ws_.current();
    if (!rec || !rec->isUsed()) {
        prompt_.message(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"),
                        kQuestion);
        return;
    }
    if (!progActive_ && ws_.readOnly)
        return; // programming stamps the record, which this copy cannot save
    if (!progActive_ && cableHeldByWindow()) {
        prompt_.message(kCableBusyWithWindow, kAttention);
        return;
    }
    progActive_ = !progActive_;
    if (progActive_) {
        ui->ProgBtn->setText(QStringLiteral("Остановить"));
        ui->SpeedButton1->setEnabled(false);
        setListLocked(true);
        Timer1->start();
        ui->Progress->setVisible(true);
        ChooseFtdiCable();
        auto* worker = new TProgThread(*this, driver_, clock_, *rec, ws_.currentSlot, ws_.cableSerial, seed);
        connect(worker, &QThread::finished, this, &TForm1::workerEnded);
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        progWorker_ = worker;
        ++liveWorkers_;
        worker->start();
        return;
    }
    ui->ProgBtn->setText(QStringLiteral("Программировать"));
    ui->Progress->setValue(0);
    setListLocked(false);
    Timer1->stop();
    ui->Progress->setVisible(false);
    // Neither exchange may start again before the stopped worker has ended and closed the cable.
    holdStartButtons();
    if (progWorker_) {
        progWorker_->controller().Stop();
        progWorker_->requestInterruption();
    }
    prompt_.systemMessage(
        QStringLiteral("Программирование ОСТАНОВЛЕНО! УОО V7 остался не запрограммированным.\n\nПроверьте, что "
                       "перемычка программирования установлена,а 1-й вывод кабеля FTDI соответствует 1-му контакту на "
                       "плате УОО V7. Передерните питание УОО и повторите попытку программирования."),
        QStringLiteral("Операция не завершена"));
}

void TForm1::progCallback(TProgThread* worker) {
    Timer1->stop();
    ui->Progress->setValue(0);
    JournalEntry entry = journalEntry(clock_, op::Program);
    describeObject(entry, worker->slot(), ws_.db.slot(worker->slot()));
    entry.cable = ws_.cableSerial;
    if (worker->success) {
        ObjectRecord& rec = ws_.db.slot(worker->slot());
        rec.setProgrammedAt(toDayCount(clock_.now()));
        rec.setPrevProgId(rec.progId());
        rec.setProgId(worker->crc);
        // The operator may have moved to another row after stopping: the stamped slot's row is redrawn too.
        model_->refreshSlot(worker->slot());
        RefreshGridRow();
        if (!destroying_)
            prompt_.message(QStringLiteral("Программирование произведено успешно!\n\nВыключите УОО и снимите перемычку "
                                           "программирования.\nНа ПЦН удалите и снова поставьте УОО на обслуживание!"),
                            QStringLiteral("Операция завершена"));
        saveDatabase();
        entry.message = programmedText(worker->crc);
    } else if (worker->failure) {
        entry.result = kJournalFailed;
        entry.message = worker->reason;
        if (!destroying_)
            prompt_.message(QStringLiteral("Программирование НЕ проведено!\n\nПричина:\n") + worker->reason +
                                QStringLiteral("\n\n"),
                            kQuestion);
    } else {
        entry.result = kJournalStopped;
        entry.message = QStringLiteral("Программирование остановлено");
    }
    journal(entry);
    // The operator may have started editing after stopping this worker: the list stays locked then.
    if (ws_.editMode)
        SetEditMode();
    else
        setListLocked(false);
    ui->ProgBtn->setText(QStringLiteral("Программировать"));
    ui->Progress->setVisible(false);
    progActive_ = false;
    if (progWorker_ == worker)
        progWorker_ = nullptr;
    holdStartButtons(); // until the worker has closed the cable and ended
}

bool TForm1::cableHeldByWindow() const {
    return (windows_.radio && windows_.radio->holdsCable()) || (windows_.control && windows_.control->holdsCable());
}

void TForm1::SpeedButton1Click() {
    if (!readActive_ && cableHeldByWindow()) {
        prompt_.message(kCableBusyWithWindow, kAttention);
        return;
    }
    readActive_ = !readActive_;
    ui->ProgBtn->setEnabled(!readActive_);
    ui->BitBtn1->setEnabled(!readActive_);
    ui->SetsGrid->setEnabled(!readActive_);
    ui->Progress->setVisible(readActive_);
    keepReadOnly();
    if (readActive_) {
        ui->SpeedButton1->setText(QStringLiteral("Остановить"));
    } else {
        ui->SpeedButton1->setText(QStringLiteral("Считать"));
        ui->Progress->setValue(0);
        if (readWorker_) {
            readWorker_->controller().Stop();
            readWorker_->requestInterruption();
        }
    }
    if (readActive_)
        Timer1->start();
    else
        Timer1->stop();
    if (!readActive_) {
        // As after a stopped programming: no new exchange until this worker has ended.
        holdStartButtons();
        prompt_.systemMessage(QStringLiteral("Считывание ОСТАНОВЛЕНО!"), kAttention);
        return;
    }
    ChooseFtdiCable();
    auto* worker = new TReadThread(*this, driver_, clock_, ws_.cableSerial);
    connect(worker, &QThread::finished, this, &TForm1::workerEnded);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    readWorker_ = worker;
    ++liveWorkers_;
    worker->start();
}

void TForm1::readCallback(TReadThread* worker) {
    Timer1->stop();
    ui->Progress->setValue(0);
    JournalEntry entry = journalEntry(clock_, op::Read);
    entry.cable = ws_.cableSerial;
    if (worker->success) {
        const std::uint8_t* image = worker->image.data();
        const std::uint32_t code = imageDeviceCode(image);
        const CompareTarget target = chooseCompareTarget(ws_.db, code, ws_.currentSlot);
        std::optional<ImageComparison> c;
        if (target.slot >= 0)
            c = compareWithRecord(image, worker->layout, ws_.db.slot(target.slot));
        // The read belongs to an object only when its code says so; the message names the row compared.
        entry.row = target.byCode ? target.slot + 1 : 0;
        describeRead(entry, image, worker->version);
        entry.message = c ? c->summary(target.slot + 1) : target.reason;
        journal(entry);
        if (!destroying_ && windows_.viewer) {
            windows_.viewer->FillFromImage(image, worker->layout);
            windows_.viewer->setVersionText(worker->version);
            windows_.viewer->showComparison(c ? &*c : nullptr, target.slot + 1, target.reason);
            windows_.viewer->exec();
        }
    } else {
        entry.result = worker->failure ? kJournalFailed : kJournalStopped;
        entry.message = worker->failure ? worker->reason : QStringLiteral("Считывание остановлено");
        journal(entry);
    }
    if (!destroying_ && worker->failure)
        prompt_.message(QStringLiteral("СЧИТЫВАНИЕ НЕ ПРОИЗВЕДЕНО\n\nПричина:\n") + worker->reason +
                            QStringLiteral("\n\n"),
                        kQuestion);
    ui->BitBtn1->setEnabled(true);
    ui->SpeedButton1->setText(QStringLiteral("Считать"));
    ui->Progress->setVisible(false);
    // Edit mode cannot be on while a read runs; it is on here only when the operator stopped this read
    // and began editing, and a stopped worker must not throw away those edits.
    SetEditMode();
    readActive_ = false;
    if (readWorker_ == worker)
        readWorker_ = nullptr;
    holdStartButtons();
}

void TForm1::journal(const JournalEntry& e) {
    journalReporting(ws_, prompt_, e);
    model_->refreshSlot(e.row - 1); // its mark may change
    if (journalForm_ && journalForm_->isVisible()) // an open journal shows the new line
        journalForm_->setEntries(readJournal(ws_.databasePath));
}

void TForm1::holdStartButtons() {
    ui->ProgBtn->setEnabled(false);
    ui->SpeedButton1->setEnabled(false);
}

void TForm1::workerEnded() {
    // Only now is the cable free for the next exchange.
    --liveWorkers_;
    ui->ProgBtn->setEnabled(!ws_.editMode && !workerAlive());
    ui->SpeedButton1->setEnabled(!ws_.editMode && !workerAlive());
    keepReadOnly();
    emit exchangeFinished();
}

template <typename Worker> void TForm1::stopAndWait(QPointer<Worker>& worker) {
    if (!worker)
        return;
    worker->controller().Stop();
    worker->requestInterruption();
    // The worker's last act is a call into this window: keep handling events while waiting for it.
    QPointer<Worker> w = worker;
    QEventLoop loop;
    connect(w, &QThread::finished, &loop, &QEventLoop::quit);
    if (!w->isFinished())
        loop.exec();
    delete w.data();
}

void TForm1::FormDestroy() {
    // No worker outlives the window: the read worker first, then the programming worker, each stopped
    // and waited for.
    destroying_ = true;
    stopAndWait(readWorker_);
    stopAndWait(progWorker_);
}

bool TForm1::workerAlive() const { return liveWorkers_ > 0; }
