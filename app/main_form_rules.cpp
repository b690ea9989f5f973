/*
 * Keeps the main window's editing controls consistent with each other, and opens the keys,
 * outputs, radio and control windows. The zone handlers keep several rules. Entry or pass-through
 * zones 2 to 8 exist only while zone 1 is an entry zone. Entry, pass-through and mains zones sit
 * in partition 0. Every partition is 0 while partition support is off. The FTDI cable has one user
 * at a time, so radio setup refuses to start while an exchange worker runs or the control window
 * holds the cable, and the control window refuses to open while a worker runs.
 */
#include "main_form.h"

#include "main_form_shared.h"

#include "control_form.h"
#include "keys_form.h"
#include "outs_settings_form.h"
#include "output_profiles.h"
#include "radio_form.h"
#include "object_transfer.h"
#include "object_grid_model.h"
#include "ui_main_form.h"

#include <QSettings>


using namespace uoo7;
using namespace uoo7::mainform;

// The rules by which controls follow each other, and the buttons that open the other windows.

void TForm1::RelayComboBox1Change(QComboBox* sender) {
    if (!sender)
        return;
    const int code = sender->currentIndex();
    // Relay combo 4 is the buzzer, which has its own short profile list; the others share the
    // output list. An index outside a list, such as -1 for no selection, gives an empty
    // description.
    ui->Label40->setText(sender == relayCombo(4) ? buzzerProfileDescription(code) : outputProfileDescription(code));
}

void TForm1::PageControl2Change() {
    const int page = ui->PageControl2->currentIndex();
    // Tab n (0-based) shows relay combo n+1, so tab 0 describes RelayComboBox1; a page without a
    // relay combo leaves the label as it is.
    if (QComboBox* c = relayCombo(page + 1))
        RelayComboBox1Change(c);
}

void TForm1::VersionComboChange() {
    // Any list position past 0 counts as extended and shows the reserve tab and the
    // parameter-update controls.
    const bool extended = ui->VersionCombo->currentIndex() > 0;
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->Res_Pcn_Sheet), extended);
    ui->allowParamsUpdate->setVisible(extended);
    ui->portParamsEdit->setVisible(extended);
    ui->Label76->setVisible(extended);
}

void TForm1::Cord1Change(QComboBox* sender) {
    QComboBox* first = zone(1);
    ui->timePassEdit->setEnabled(first->currentIndex() == kZoneEntry);
    if (first->currentIndex() == kZonePassThrough) // the dashed placeholder of zone 1
        first->setCurrentIndex(0);
    const bool entry = first->currentIndex() == kZoneEntry;
    if (entry && zonePart(1)->currentIndex() != 0)
        zonePart(1)->setCurrentIndex(0);
    // Zones 2 to 8: an entry or pass-through zone reverts to type 0 when zone 1 is not an entry;
    // otherwise it is moved to partition 0.
    for (int n = 2; n <= 8; ++n) {
        const int t = zone(n)->currentIndex();
        if (t != kZoneEntry && t != kZonePassThrough)
            continue;
        // Pass-through zones (and the placeholder) need an entry zone 1, and then belong to partition 0.
        if (!entry)
            zone(n)->setCurrentIndex(0);
        else if (zonePart(n)->currentIndex() != 0)
            zonePart(n)->setCurrentIndex(0);
    }
    if (sender && sender->currentIndex() == kZoneMains) {
        // The zone number follows the four-letter prefix, so "Cord6" gives 6; a mains zone always
        // sits in partition 0.
        const int n = sender->objectName().mid(4).toInt();
        if (QComboBox* p = zonePart(n); p && p->currentIndex() != 0)
            p->setCurrentIndex(0);
    }
}

void TForm1::Cord1PartChange() {
    const int t = zone(1)->currentIndex();
    if (t == kZoneEntry || t == kZoneMains)
        zonePart(1)->setCurrentIndex(0);
}

void TForm1::Cord2PartChange(QComboBox* sender) {
    if (!sender || sender->currentIndex() == 0)
        return;
    // The single digit after "Cord", so "Cord3Part" gives zone 3.
    const int n = sender->objectName().mid(4, 1).toInt();
    const int t = zone(n)->currentIndex();
    if (t == kZonePassThrough || t == kZoneMains)
        sender->setCurrentIndex(0);
}

void TForm1::Cord1ExtChange(QComboBox* sender) {
    // List positions 4 and 5 are not accepted in an extension zone and fall back to 0.
    if (sender && (sender->currentIndex() == 4 || sender->currentIndex() == 5))
        sender->setCurrentIndex(0);
}

void TForm1::partSupportCheckClick() {
    const bool on = ui->partSupportCheck->isChecked();
    ui->Label44->setEnabled(on);
    for (int n = 1; n <= 8; ++n)
        for (QComboBox* p : {zonePart(n), extZonePart(n)}) {
            p->setEnabled(on);
            // With partition support off, every main and extension zone returns to partition 0, so
            // 0 is what gets stored.
            if (!on)
                p->setCurrentIndex(0);
        }
}

void TForm1::sendSMS1CheckClick() {
    const bool one = ui->sendSMS1Check->isChecked();
    const bool two = ui->sendSMS2Check->isChecked();
    ui->smsNumber1Edit->setEnabled(one);
    ui->smsNumber2Edit->setEnabled(two);
    for (QCheckBox* c : {ui->smsGuardModeCheck, ui->smsAlarmCheck, ui->smsFireCheck, ui->smsKtcCheck})
        c->setEnabled(one || two);
}

void TForm1::allowUpdateCheckClick() {
    const bool on = ui->allowUpdateCheck->isChecked();
    ui->ipUpdateEdit->setEnabled(on);
    ui->portUpdateEdit->setEnabled(on);
}

void TForm1::defaultUpdSettingsClick() {
    // The host comes from the application's settings; both ports are fixed values.
    ui->ipUpdateEdit->setText(defaultUpdateHost(QSettings()));
    ui->portUpdateEdit->setText(QStringLiteral("25001"));
    ui->portParamsEdit->setText(QStringLiteral("25002"));
}

void TForm1::ctrlWinBtnClick() {
    // exec blocks until the dialog closes, so the row is refreshed only after the operator is
    // done.
    if (windows_.keys && !ws_.readOnly) {
        windows_.keys->exec();
        model_->refreshSlot(ws_.currentSlot); // its keys may have changed: the mark with them
    }
}

void TForm1::radioBtnClick() {
    if (ws_.readOnly)
        return; // the radio tables are saved beside the database, which another copy holds
    if (ws_.editMode) {
        prompt_.message(
            QStringLiteral("Перед настройкой радио-устройств нужно закончиьт редактирование текущей записи!"),
            kAttention);
        return;
    }
    // The cable can have only one user: a running exchange worker, or a control window holding it,
    // blocks radio setup.
    if (workerAlive()) {
        prompt_.message(kCableBusyWithExchange, kAttention);
        return;
    }
    if (windows_.control && windows_.control->holdsCable()) {
        prompt_.message(kCableBusyWithWindow, kAttention);
        return;
    }
    if (windows_.radio)
        windows_.radio->exec();
}

void TForm1::openControlWindow() {
    if (!windows_.control)
        return;
    // An open control window is only brought to the front, even while a worker runs; the busy
    // check guards only a fresh opening.
    if (windows_.control->isVisible()) {
        windows_.control->raise();
        windows_.control->activateWindow();
        return;
    }
    if (workerAlive()) {
        prompt_.message(kCableBusyWithExchange, kAttention);
        return;
    }
    windows_.control->show();
}

void TForm1::ExtOutsBtnClick() {
    if (windows_.outs && !ws_.readOnly) {
        windows_.outs->exec();
        model_->refreshSlot(ws_.currentSlot); // its outputs may have changed: the mark with them
    }
}
