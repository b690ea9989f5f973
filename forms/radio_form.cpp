/*
 * Runs the radio table window: a 96-byte working copy of the object device's table, shown as 16
 * rows of 6 bytes, kept in step with the device through its own channel. Buttons reset the
 * channel, note a pending journal operation and send one request. The Timer1 drain polls the
 * channel while the window is shown, logs what comes back, journals the pending change once and
 * writes fresh tables into the working copy and the radio file. showEvent opens the channel and
 * reads the table; hideEvent journals any unanswered change as stopped and stops the channel.
 */
#include "radio_form.h"

#include "journal.h"

#include "dates.h"
#include "desktop.h"
#include "image.h"
#include "live_drain.h"
#include "prompt.h"
#include "ui_radio_form.h"
#include "workspace.h"

#include <QHeaderView>
#include <QTimer>

#include <algorithm>

using namespace uoo7;

namespace {
// Used both as the caption of the yes/no questions and of the warnings told from the drain.
const QString kQuestion = QStringLiteral("Внимание");
}

// The channel is owned by the window and built around the shared driver and clock, so each radio
// window has a channel of its own.
TRadioForm::TRadioForm(Workspace& ws, Prompt& prompt, Clock& clock, FtdiDriver& driver, QWidget* parent,
                       FTDI_VardenCtrl::Threading threading)
    : QDialog(parent), ui(std::make_unique<Ui::TRadioForm>()), ws_(ws), prompt_(prompt), clock_(clock),
      channel_(std::make_unique<FTDI_VardenCtrl>(driver, clock, threading)) {
    ui->setupUi(this);
    pressNoButtonOnEnter(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Set before the channel is ever started, so the first Start already runs in this mode.
    channel_->setSetupMode(true);

    QTableWidget* grid = ui->radioGrid;
    grid->setHorizontalHeaderLabels({QStringLiteral("N"), QStringLiteral("Код"), QStringLiteral("Тип устройства"),
                                     QStringLiteral("Раздел")});
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {36, 100, 240, 60};
    for (int c = 0; c < 4; ++c)
        grid->setColumnWidth(c, widths[c]);
    // All 64 cells get an item here, once: refreshGrid and the rest call item(r, c) and rely on it
    // never being null.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 4; ++c)
            grid->setItem(r, c, new QTableWidgetItem);

    // The drain is parented to the window, so Qt deletes it with the window; only its timeout
    // drives Timer1Timer.
    Timer1 = new LiveDrain(*channel_, this);
    connect(Timer1, &QTimer::timeout, this, &TRadioForm::Timer1Timer);
    connect(ui->Button1, &QPushButton::clicked, this, &TRadioForm::Button1Click);
    connect(ui->readTableBtn, &QPushButton::clicked, this, &TRadioForm::readTableBtnClick);
    connect(ui->startLinkBtn, &QPushButton::clicked, this, &TRadioForm::startLinkBtnClick);
    connect(ui->delSensorBtn, &QPushButton::clicked, this, &TRadioForm::delSensorBtnClick);
    connect(ui->delAllBtn, &QPushButton::clicked, this, &TRadioForm::delAllBtnClick);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &TRadioForm::cancelBtnClick);
    connect(grid, &QTableWidget::currentCellChanged, this, &TRadioForm::updateButtons);
    refreshGrid();
    updateButtons();
}

TRadioForm::~TRadioForm() {
    // The drain stops first, so no Timer1Timer can poll the channel while it is being destroyed.
    Timer1->stop();
    channel_.reset(); // stops the channel and waits for its thread, which closes the cable
}

void TRadioForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A restore from the task bar is no new showing: the log, the channel and a pairing the device
    // still waits for all go on.
    if (e->spontaneous())
        return;
    // FormShow must come before the drain starts: it fills the working table and may start the
    // channel and send the first read.
    FormShow();
    FormActivate();
    Timer1->start(); // the drain runs only while the window is shown
}

void TRadioForm::hideEvent(QHideEvent* e) {
    if (!e->spontaneous()) { // minimising is no closing
        Timer1->stop();
        // FormClose journals before it stops the channel, so a change still pending is recorded as
        // stopped rather than lost.
        FormClose();
    }
    QDialog::hideEvent(e);
}

std::uint32_t TRadioForm::deviceCode() const {
    const ObjectRecord* rec = ws_.current();
    // With no current record the code is 0; the requests still go out with that code.
    return rec ? rec->u32(fld::DeviceCode.offset) : 0;
}

int TRadioForm::selectedRow() const {
    const int r = ui->radioGrid->currentRow();
    // Maps the grid row to a cell number: row 0 gives 1, row 15 gives 16, and no row or any other
    // gives 0.
    return r >= 0 && r < 16 ? r + 1 : 0;
}

bool TRadioForm::selectedInUse() const {
    const int r = selectedRow();
    if (r == 0)
        return false;
    // Cell r starts at byte (r - 1) * 6: cell 3 is bytes 12 to 17.
    const std::uint8_t* e = working_.data() + (r - 1) * 6;
    // A cell counts as in use when any of its first four bytes, the code shown in the grid, is
    // non-zero; type and partition bytes alone do not count.
    return e[0] || e[1] || e[2] || e[3];
}

void TRadioForm::appendLog(const QString& text) { ui->log->appendPlainText(logLine(clock_.now(), text)); }

void TRadioForm::refreshGrid() {
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* e = working_.data() + i * 6;
        const bool empty = !(e[0] || e[1] || e[2] || e[3]);
        // The rows are numbered from 17: the first cell shows 17, the last 32, and the delete
        // question uses the same row + 16.
        ui->radioGrid->item(i, 0)->setText(QString::number(i + 17));
        // An empty cell shows no code, but its type name and partition number are still written
        // from bytes 4 and 5.
        ui->radioGrid->item(i, 1)->setText(empty ? QString() : HexBytesText(e, 4));
        ui->radioGrid->item(i, 2)->setText(radioTypeName(e[4]));
        ui->radioGrid->item(i, 3)->setText(QString::number(e[5]));
    }
}

void TRadioForm::FormShow() {
    ui->log->clear();
    // Each showing starts again from the radio file's table for the current slot; without a record
    // the working copy is all zeros.
    if (ws_.current())
        std::copy_n(ws_.radio.table(ws_.currentSlot), working_.size(), working_.begin());
    else
        working_.fill(0);
    refreshGrid();
    // The current row is shown selected, not only framed: the buttons act on it.
    if (ui->radioGrid->currentRow() < 0)
        ui->radioGrid->setCurrentCell(0, 0);
    ui->radioGrid->selectRow(ui->radioGrid->currentRow());
    // Only a channel that is not running is reconfigured: the cable choice runs, its serial is
    // given to the channel, and only then does it start.
    if (!channel_->IsRunning()) {
        if (chooseCable_)
            chooseCable_();
        channel_->SetCableSerial(ws_.cableSerial);
        channel_->Start();
        // The first read after opening goes out at once, so the grid is refreshed from the device,
        // not only from the file.
        readTableBtnClick();
    }
    updateButtons();
}

void TRadioForm::FormActivate() {
    const ObjectRecord* rec = ws_.current();
    // Partition choice is open only when the current record has the partitions option; otherwise
    // index 0 is what pairing sends.
    const bool partitions = rec && rec->option(opt::Partitions);
    ui->partCombo->setEnabled(partitions);
    ui->Label2->setEnabled(partitions);
    ui->partCombo->setCurrentIndex(0);
}

void TRadioForm::FormClose() {
    // A change still awaiting the device's answer when the window closes is journalled as stopped.
    journalRadio(kJournalStopped, QStringLiteral("Окно закрыто до ответа устройства"));
    // Stopping after journalling: journalRadio does nothing when no change is pending, so closing
    // after a plain read leaves no entry.
    channel_->Stop();
}

void TRadioForm::Button1Click() { ui->log->clear(); }

void TRadioForm::readTableBtnClick() {
    // Each button resets the channel before its own request, so only one request is in flight.
    channel_->Reset();
    // Clearing the pending operation here keeps a previous unanswered change from being journalled
    // with this read's answer.
    pendingOp_.clear(); // a read changes nothing on the device
    appendLog(QStringLiteral("Чтение таблицы радио-устройств..."));
    channel_->RequireHandshake();
    channel_->ReadRadioTable(deviceCode());
}

void TRadioForm::startLinkBtnClick() {
    channel_->Reset();
    ui->log->clear();
    appendLog(QStringLiteral("Начало привязки радио-устройства..."));
    // Set before the request, so the answer that Timer1Timer sees can be journalled against it.
    pendingOp_ = op::RadioPair;
    // The cell is sent 0-based (row 1 as 0), the type as its list index plus one, and the
    // partition as its list index.
    channel_->StartPairing(deviceCode(), selectedRow() - 1, ui->typeCombo->currentIndex() + 1,
                           ui->partCombo->currentIndex());
}

void TRadioForm::delSensorBtnClick() {
    const int row = selectedRow();
    // The question names the device by its grid number: cell 2 is asked as N 18.
    if (!prompt_.ask(QStringLiteral("Удалить устройство N %1?").arg(row + 16), kQuestion, Prompt::Default::No))
        return;
    channel_->Reset();
    ui->log->clear();
    appendLog(QStringLiteral("Удаление устройства..."));
    pendingOp_ = op::RadioDelete;
    // The deletion is built on a copy: the working table only changes when the device's table is
    // read back.
    scratch_ = working_;
    // With no row selected nothing is cleared and the unchanged table is written.
    if (row >= 1)
        std::fill_n(scratch_.begin() + (row - 1) * 6, 6, 0);
    channel_->WriteRadioTable(deviceCode(), scratch_.data(), int(scratch_.size()));
}

void TRadioForm::delAllBtnClick() {
    if (!prompt_.ask(QStringLiteral("Удалить все устройства?"), kQuestion, Prompt::Default::No))
        return;
    channel_->Reset();
    ui->log->clear();
    appendLog(QStringLiteral("Удаление всех устройств..."));
    pendingOp_ = op::RadioDeleteAll;
    // Deleting all writes the 96 zero bytes of zero_, which never change.
    channel_->WriteRadioTable(deviceCode(), zero_.data(), int(zero_.size()));
}

void TRadioForm::cancelBtnClick() {
    // A pairing is cancelled on the device only while the channel reports one in progress; the
    // journal entry and reset happen either way.
    if (channel_->IsPairing())
        channel_->CancelPairing(deviceCode());
    journalRadio(kJournalStopped, QStringLiteral("Отменено оператором"));
    channel_->Reset();
}

void TRadioForm::Timer1Timer() {
    // A message box runs its own event loop; the drain waits for the operator meanwhile instead of
    // running (and perhaps asking) again inside it.
    if (!isVisible() || inMessage_)
        return;
    t_ftdi_data reply;
    QString text;
    // Poll hands back the result code, the reply and a log text; kPollNothing means nothing
    // arrived this tick.
    const int result = channel_->Poll(reply, text);
    if (result != kPollNothing) {
        bool shown = true;
        // An empty text stays shown: the answer is still journalled and handled even when there is
        // nothing to log.
        if (!text.isEmpty()) {
            if (result == 0xD2)
                shown = false; // the modem's log is the control window's business
            else if ((result == kTxRecord || result == kRxRecord) && !ui->hexLog->isChecked())
                shown = false;
            else
                appendLog(text);
        }
        // Results whose text is suppressed, 0xD2 and the hex records with the box unchecked, are
        // neither journalled nor handled below.
        if (shown) {
            // For 0x12 the journal result comes from the reply: a cell byte of 16 or more is
            // failed, a cell with all four code bytes zero is stopped, anything else done; 0x10 is
            // always done. Journalling comes first, so the follow-up read below starts with
            // nothing pending.
            if (result == 0x10 || result == 0x12)
                journalRadio(result == 0x12 && reply.data[0] >= 16 ? kJournalFailed
                             : result == 0x12 && !(reply.data[1] || reply.data[2] || reply.data[3] || reply.data[4])
                                 ? kJournalStopped
                                 : kJournalDone,
                             text);
            else if (result == 0xE1 || result == kPollFault || text.startsWith(QStringLiteral("Таймаут")))
                journalRadio(kJournalFailed, text);
            switch (result) {
            case 0x10:
                channel_->ReadRadioTable(deviceCode());
                break;
            case 0x11:
                // Only a reply of exactly 98 bytes replaces the table; any other length leaves
                // grid and file as they were.
                if (reply.len == 98) {
                    std::copy_n(reply.data, working_.size(), working_.begin());
                    refreshGrid();
                    // The table is stored for the current record at once; a notice, or a failed
                    // disk write naming the radio file, is told to the operator.
                    const RadioStoreOutcome stored =
                        storeRadioTable(ws_, working_.data(), int(working_.size()), clock_.now());
                    if (!stored.notice.isEmpty())
                        tell(stored.notice, QStringLiteral("Внимание!"));
                    if (stored.result == RadioStoreResult::SaveFailed)
                        tell(QStringLiteral("Ошибка записи на диск\n") + ws_.radioPath(), QStringLiteral("Ошибка"));
                }
                break;
            case 0x12: {
                const std::uint8_t* b = reply.data;
                // The cell is written only when its code is non-zero and its index b[0] is within
                // the 16 cells, then the whole table is read again.
                if ((b[1] || b[2] || b[3] || b[4]) && b[0] < 16) {
                    std::copy_n(b + 1, 6, working_.begin() + b[0] * 6);
                    channel_->ReadRadioTable(deviceCode());
                }
                break;
            }
            case 0xE1:
                tell(QStringLiteral("Код подключенного УО не соответствует коду УО в текущей записи!"), kQuestion);
                break;
            case kPollFault:
                // Only this one fault pattern gets the duplicate-code warning; other faults are
                // logged and journalled above but not told.
                if (reply.cmd == 0xFF && reply.data[0] == 3)
                    tell(QStringLiteral("Устройство с таким кодом уже есть в таблице!"), kQuestion);
                break;
            default:
                break;
            }
        }
    }
    // Runs on every tick, so the buttons follow the channel's pending count even when nothing
    // arrived.
    updateButtons();
    Timer1->restIfQuiet();
}

void TRadioForm::journalRadio(int result, const QString& message) {
    // Clearing right after taking the operation makes each change journalled at most once,
    // whichever path reports it first.
    if (pendingOp_.isEmpty())
        return; // a table read, or an answer already journalled
    JournalEntry e = journalEntry(clock_, pendingOp_);
    pendingOp_.clear();
    if (const ObjectRecord* rec = ws_.current())
        describeObject(e, ws_.currentSlot, *rec);
    e.cable = ws_.cableSerial;
    e.result = result;
    e.message = message;
    journalReporting(ws_, prompt_, e);
}

void TRadioForm::tell(const QString& text, const QString& caption) {
    inMessage_ = true;
    prompt_.message(text, caption);
    inMessage_ = false;
}

void TRadioForm::updateButtons() {
    // While the channel has requests pending only Cancel works.
    const bool busy = channel_->PendingCount() != 0;
    ui->cancelBtn->setEnabled(busy);
    ui->readTableBtn->setEnabled(!busy);
    ui->startLinkBtn->setEnabled(!busy && selectedRow() != 0 && !selectedInUse());
    ui->delSensorBtn->setEnabled(!busy && selectedInUse());
    // Delete all is offered only while the working table has any non-zero byte.
    ui->delAllBtn->setEnabled(!busy && working_ != zero_);
}
