/*
 * Shows a device configuration read back from a device, without letting it be edited. The
 * constructor hides the tabs from the fifth on and disables every page and group, keeping disabled
 * text readable. FillFromImage writes fixed byte offsets of the image into the matching controls,
 * and showComparison fills the differences page from a comparison against a database record. The
 * two are independent; each can be called again to refresh its part.
 */
#include "read_form.h"

#include "desktop.h"
#include "image_compare.h"
#include "object_record.h"
#include "text1251.h"
#include "ui_read_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm2>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The remote-control label and control are hidden, and group 7 forced visible, whatever the
    // form file says.
    ui->Label33->setVisible(false);
    ui->RCControl->setVisible(false);
    ui->GroupBox7->setVisible(true);
    for (int i = 0; i < ui->PageControl2->count(); ++i) {
        // Tabs from index 4 are hidden, but every page, hidden or not, is disabled so its values
        // can't be changed.
        if (i >= 4)
            ui->PageControl2->setTabVisible(i, false);
        ui->PageControl2->widget(i)->setEnabled(false);
    }
    for (QWidget* g : {ui->GroupBox10, ui->GroupBox2, ui->GroupBox3, ui->GroupBox5, ui->GroupBox9, ui->GroupBox6,
                       ui->GroupBox8})
        g->setEnabled(false);
    connect(ui->CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The viewer exists to be read: its disabled values keep the normal text colour.
    uoo7::keepReadableWhenDisabled(this);
}

TForm2::~TForm2() = default;

void TForm2::showComparison(const uoo7::ImageComparison* comparison, int row, const QString& why) {
    // The settings page is brought to front even when there are differences to show.
    ui->ReadTabs->setCurrentWidget(ui->SettingsPage);
    ui->DiffList->clear();
    const bool equal = comparison && comparison->equal();
    QStringList summary;
    // An equal comparison shows only the same-settings text; otherwise a layout note, when there
    // is one, goes above `why`.
    if (equal) {
        summary << uoo7::sameSettingsText(row);
    } else {
        if (comparison && !comparison->layoutNote.isEmpty())
            summary << comparison->layoutNote;
        summary << why;
    }
    ui->DiffSummary->setText(summary.join(QLatin1Char('\n')));
    // A null comparison counts as no differences: the list is hidden and the tab has no count.
    const int count = comparison ? int(comparison->differences.size()) : 0;
    ui->DiffList->setVisible(count > 0);
    if (comparison)
        for (const uoo7::ImageDifference& d : comparison->differences)
            new QTreeWidgetItem(ui->DiffList, {d.label, d.device, d.database});
    for (int c = 0; c < ui->DiffList->columnCount(); ++c)
        ui->DiffList->resizeColumnToContents(c);
    const int page = ui->ReadTabs->indexOf(ui->DiffPage);
    // With 3 differences the tab reads "Отличия от базы (3)".
    ui->ReadTabs->setTabText(page, count > 0 ? QStringLiteral("Отличия от базы (%1)").arg(count)
                                             : QStringLiteral("Отличия от базы"));
}

void TForm2::setVersionText(const QString& version) { ui->versionEdit->setText(version); }

void TForm2::FillFromImage(const std::uint8_t* image, int /*layout*/) {
    // Each text is decoded from code page 1251, at most `width` bytes from `offset`.
    auto text = [image](int offset, int width) { return uoo7::decode1251(image + offset, width); };
    auto bit = [image](int offset, int b) { return ((image[offset] >> b) & 1) != 0; };
    // A byte beyond the list, such as 7 in a five-item combo, leaves the combo with no selection
    // instead of a wrong item.
    auto pick = [](QComboBox* c, std::uint8_t v) { c->setCurrentIndex(v < c->count() ? int(v) : -1); };

    ui->NCardEdit->setText(text(0, 11));
    // The six bytes are shown as plain unpadded decimals: a byte 7 shows as 7, not 07.
    ui->Label17->setText(QStringLiteral("%1.%2.%3 %4:%5:%6")
                             .arg(image[12]).arg(image[13]).arg(image[14]).arg(image[15]).arg(image[16]).arg(image[17]));
    ui->CodeUoo->setText(QString::number(uoo7::imageDeviceCode(image)));
    // Little-endian: bytes 0x34 at 680 and 0x12 at 681 give 0x1234.
    ui->ProgID1->setText(uoo7::idText(std::uint16_t(image[680] | image[681] << 8)));

    const std::pair<QCheckBox*, int> modes[] = {{ui->indicCheck, 0},         {ui->powerCtrlOffCheck, 1},
                                                {ui->batCheck, 2},           {ui->allowKprCheck, 3},
                                                {ui->allowUpdateCheck, 4},   {ui->oneColorIndicCheck, 5},
                                                {ui->use1961Check, 6}};
    // Bits 0 to 6 of byte 245 each set one check box.
    for (const auto& [c, b] : modes)
        c->setChecked(bit(245, b));
    ui->allowParamsUpdate->setChecked(bit(246, 2));
    pick(ui->radioCombo, image[249]);
    for (int n = 1; n <= 8; ++n) {
        pick(findChild<QComboBox*>(QStringLiteral("Cord%1").arg(n)), image[224 + n - 1]);
        pick(findChild<QComboBox*>(QStringLiteral("Cord%1Part").arg(n)), image[232 + n - 1]);
    }
    const std::pair<QLineEdit*, int> texts[] = {
        {ui->Pin1Edit, 22},       {ui->Pin2Edit, 27},       {ui->Ip1GsmEdit, 32},     {ui->Ip2GsmEdit, 57},
        {ui->Port1GsmEdit, 82},   {ui->Port2GsmEdit, 88},   {ui->APN1Edit, 94},       {ui->APN2Edit, 119},
        {ui->LoginGsm1Edit, 144}, {ui->LoginGsm2Edit, 164}, {ui->PassGsm1Edit, 184},  {ui->PassGsm2Edit, 204},
        {ui->Ip1ResEdit, 381},    {ui->Port1ResEdit, 397},  {ui->Ip2ResEdit, 403},    {ui->Port2ResEdit, 419},
        {ui->smsNumber1Edit, 251}, {ui->smsNumber2Edit, 263}, {ui->smsObjNameEdit, 275},
    };
    // Each text runs to its zero, within the field that starts at its offset.
    static const int widths[] = {5, 5, 25, 25, 6, 6, 25, 25, 20, 20, 20, 20, 16, 6, 16, 6, 12, 12, 11};
    // The widths array is matched to texts by position: both must keep the same order and the same
    // 19 entries.
    for (std::size_t i = 0; i < std::size(texts); ++i)
        texts[i].first->setText(text(texts[i].second, widths[i]));
    const std::pair<QCheckBox*, int> backup[] = {
        {ui->resPcnCheck, 0}, {ui->resFireAlarmsCheck, 1}, {ui->resKtcAlarmsCheck, 2}, {ui->resGuardAlarmsCheck, 3}};
    for (const auto& [c, b] : backup)
        c->setChecked(bit(425, b));
    // At most four relay combos are looked for, one per page, reading bytes 240 to 243; a page
    // without its combo is skipped.
    for (int n = 1; n <= std::min(4, ui->PageControl2->count()); ++n)
        if (auto* c = ui->PageControl2->widget(n - 1)->findChild<QComboBox*>(QStringLiteral("RelayComboBox%1").arg(n)))
            pick(c, image[240 + n - 1]);
    const std::pair<QCheckBox*, int> sms[] = {{ui->sendSMS1Check, 0}, {ui->sendSMS2Check, 1}, {ui->smsGuardModeCheck, 2},
                                              {ui->smsFireCheck, 3},  {ui->smsKtcCheck, 4},   {ui->smsAlarmCheck, 5},
                                              {ui->saveSMSCheck, 7}};
    // Byte 250 is read for bits 0 to 5 and bit 7.
    for (const auto& [c, b] : sms)
        c->setChecked(bit(250, b));
    // The time is shown as the raw byte in decimal, 0 to 255.
    ui->timePassEdit->setText(QString::number(image[244]));
}
