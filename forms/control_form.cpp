#include "control_form.h"

#include "dates.h"
#include "desktop.h"
#include "image.h"
#include "live_drain.h"
#include "ui_control_form.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTimer>

using namespace uoo7;

TForm4::TForm4(Clock& clock, FtdiDriver& driver, QWidget* parent, FTDI_VardenCtrl::Threading threading)
    : QDialog(parent), ui(std::make_unique<Ui::TForm4>()), clock_(clock),
      channel_(std::make_unique<FTDI_VardenCtrl>(driver, clock, threading)) {
    ui->setupUi(this);
    pressNoButtonOnEnter(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    channel_->setSetupMode(true); // the window never chooses a cable: the first one listed
    keepReadableWhenDisabled(ui->Panel3);

    QTableWidget* grid = ui->cordsGrid;
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    // All nine rows show at the smallest size; a taller window gives the grid the extra room.
    grid->setMinimumHeight(9 * grid->verticalHeader()->defaultSectionSize() + 2 * grid->frameWidth());
    grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->setMinimumWidth(200);
    for (int r = 0; r < 9; ++r)
        grid->setItem(r, 0, new QTableWidgetItem);

    Timer1 = new LiveDrain(*channel_, this);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(500);
    keyTMTimer = new QTimer(this);
    keyTMTimer->setObjectName(QStringLiteral("keyTMTimer"));
    keyTMTimer->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm4::Timer2Timer);
    connect(keyTMTimer, &QTimer::timeout, this, &TForm4::keyTMTimerTimer);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
    connect(ui->zoomerBtn, &QPushButton::clicked, this, &TForm4::zoomerBtnClick);
    connect(ui->relay1Btn, &QPushButton::clicked, this, &TForm4::relay1BtnClick);
    connect(ui->relay2Btn, &QPushButton::clicked, this, &TForm4::relay2BtnClick);
    connect(ui->ktcLedBtn, &QPushButton::clicked, this, &TForm4::ktcLedBtnClick);
    connect(ui->guardLedBtn, &QPushButton::clicked, this, &TForm4::guardLedBtnClick);
    connect(ui->redLedbtn, &QPushButton::clicked, this, &TForm4::redLedbtnClick);
    connect(ui->greenLedBtn, &QPushButton::clicked, this, &TForm4::greenLedBtnClick);
    connect(ui->sim1Btn, &QPushButton::clicked, this, &TForm4::sim1BtnClick);
    connect(ui->sim2Btn, &QPushButton::clicked, this, &TForm4::sim2BtnClick);
}

void TForm4::Button1Click() { ui->ismLog->clear(); }
void TForm4::Button2Click() { ui->gsmLog->clear(); }

// The output buttons: down means on.
void TForm4::zoomerBtnClick() { channel_->SetOutput(0, ui->zoomerBtn->isChecked()); }
void TForm4::relay1BtnClick() { channel_->SetOutput(0, ui->relay1Btn->isChecked()); }
void TForm4::relay2BtnClick() {} // the second relay has no output bit of its own
void TForm4::ktcLedBtnClick() { channel_->SetOutput(1, ui->ktcLedBtn->isChecked()); }
void TForm4::guardLedBtnClick() { channel_->SetOutput(2, ui->guardLedBtn->isChecked()); }
void TForm4::redLedbtnClick() { channel_->SetOutput(3, ui->redLedbtn->isChecked()); }
void TForm4::greenLedBtnClick() { channel_->SetOutput(4, ui->greenLedBtn->isChecked()); }

void TForm4::sim1BtnClick() { switchSim(0); }
void TForm4::sim2BtnClick() { switchSim(1); }

void TForm4::switchSim(int sim) {
    // The device changes modem: the setup handshake again, then its state.
    channel_->SelectSim(sim);
    channel_->RequireHandshake();
    channel_->RequestState();
}

TForm4::~TForm4() {
    Timer1->stop();
    Timer2->stop();
    channel_.reset(); // stops the channel and waits for its thread, which closes the cable
}

void TForm4::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
    FormShow();
    // The timers run only while the window is shown: a hidden window costs nothing.
    Timer1->start();
    Timer2->start();
}

void TForm4::hideEvent(QHideEvent* e) {
    if (!e->spontaneous()) {
        Timer1->stop();
        Timer2->stop();
        FormClose();
    }
    QDialog::hideEvent(e);
}

void TForm4::FormShow() {
    ui->ismLog->clear();
    lastState_ = clock_.tick();
    if (!channel_->IsRunning())
        channel_->Start();
}

void TForm4::FormClose() { channel_->Stop(); }

void TForm4::Timer2Timer() {
    if (channel_->PendingCount() == 0 && channel_->IsRunning())
        channel_->RequestState();
    // A pulled cable or a device switched off leaves the last values standing: they are kept, but no
    // longer look live.
    if (!stale_ && clock_.tick() - lastState_ > kStaleAfterMs)
        setStale(true);
}

void TForm4::setStale(bool stale) {
    stale_ = stale;
    // Grey and italic, still well readable (over 5:1 on the white of the fields and the grid).
    const QColor grey(0x5f, 0x5f, 0x5f);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->simNumEdit, ui->batPower, ui->extPower, ui->powerCheck,
                                                      ui->batCheck, ui->cordsGrid}) {
        if (!stale) {
            w->setPalette(QPalette()); // the panel's readable colours again
            w->setFont(QFont());
            continue;
        }
        QPalette p = w->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                p.setColor(g, role, grey);
        w->setPalette(p);
        QFont f = w->font();
        f.setItalic(true);
        w->setFont(f);
    }
}

void TForm4::appendLog(QPlainTextEdit* log, const QString& text) { log->appendPlainText(logLine(clock_.now(), text)); }

void TForm4::Timer1Timer() {
    if (!isVisible())
        return;
    drainOne();
    Timer1->restIfQuiet();
}

void TForm4::drainOne() {
    t_ftdi_data reply;
    QString text;
    const int result = channel_->Poll(reply, text);
    if (result == kPollNothing)
        return;
    if (!text.isEmpty()) {
        // The modem's lines only in their own log and only while asked for; packet dumps never here.
        if (result == 0xD2) {
            if (ui->CheckBox1->isChecked())
                appendLog(ui->gsmLog, text);
        } else if (result != kTxRecord && result != kRxRecord) {
            appendLog(ui->ismLog, text);
        }
    }
    if (result == 0x0C) {
        lastState_ = clock_.tick();
        if (stale_)
            setStale(false);
        const auto u16 = [&](int at) {
            return at + 1 < 9 ? std::uint16_t(reply.data[at] | reply.data[at + 1] << 8) : std::uint16_t(0);
        };
        // Where the zone values lie in the state is not settled: consecutive values from body byte 3.
        for (int n = 0; n < 8; ++n) {
            zones_[std::size_t(n)] = u16(3 + 2 * n);
            ui->cordsGrid->item(n + 1, 0)->setText(QStringLiteral("Шлейф %1: ").arg(n + 1) +
                                                   zoneValueText(zones_[std::size_t(n)]));
        }
        const std::uint8_t status = reply.data[1];
        ui->powerCheck->setChecked(status & 0x01);
        ui->batCheck->setChecked(status & 0x02);
        // A field is written only when its value changed: an unchanged one is not painted again
        // twice a second.
        const auto show = [](QLineEdit* field, const QString& text) {
            if (field->text() != text)
                field->setText(text);
        };
        show(ui->batPower, QString::number(u16(5)));
        show(ui->extPower, QString::number(u16(7)));
        if (status & 0x80)
            channel_->RequestDeviceCode();
        const std::uint8_t mask = channel_->GetOutputMask();
        // An output the operator just switched is not moved back by a state older than the switch.
        if (channel_->PendingCount() == 0) {
            ui->zoomerBtn->setChecked(mask & 0x01);
            ui->ktcLedBtn->setChecked(mask & 0x02);
        }
        show(ui->simNumEdit, QString::number((mask >> 7) + 1));
    } else if (result == 0x03) {
        highlightCount_ = 0;
        keyTMTimer->start();
        highlight(true);
        ui->keyTMEdit->setText(HexBytesText(reply.data, 4));
    }
}

void TForm4::highlight(bool on) {
    QPalette label = ui->keyTMLabel->palette();
    const QColor text = on ? QColor(Qt::red) : QColor(Qt::black);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        label.setColor(g, QPalette::WindowText, text);
    ui->keyTMLabel->setPalette(label);
    QPalette edit = ui->keyTMEdit->palette();
    const QColor base = on ? QColor(Qt::yellow) : QColor(Qt::white);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        edit.setColor(g, QPalette::Base, base);
    ui->keyTMEdit->setPalette(edit);
}

void TForm4::keyTMTimerTimer() {
    ++highlightCount_;
    highlight(highlightCount_ % 2 == 1);
    if (highlightCount_ > 0) {
        keyTMTimer->stop();
        highlight(false);
    }
}
