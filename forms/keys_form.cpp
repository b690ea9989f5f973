#include "keys_form.h"

#include "journal.h"

#include "dates.h"
#include "desktop.h"
#include "enter_key_dialog.h"
#include "key_slots.h"
#include "manual_key_dialog.h"
#include "prompt.h"
#include "ui_keys_form.h"
#include "workspace.h"

#include <QShowEvent>
#include <QHeaderView>

#include <cstring>

using namespace uoo7;

namespace {
const QColor kFixed(230, 187, 117); // the header cells
const QString kQuestion = QStringLiteral("Внимание");
} // namespace

TkeysForm::TkeysForm(Workspace& ws, Prompt& prompt, Clock& clock, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TkeysForm>()), ws_(ws), prompt_(prompt), clock_(clock) {
    ui->setupUi(this);
    pressNoButtonOnEnter(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    for (int p = 0; p < 8; ++p)
        ui->TabControl1->addTab(QStringLiteral("Раздел %1").arg(p));
    ui->TabControl1->setExpanding(false);

    ui->Label1->setText(QStringLiteral("ВНИМАНИЕ! \n\nВсе непривязанные ключи по-умолчанию относятся к Разделу 0. "
                                       "Привязка требуется только для ключей, управляющих разделами 1-7."));
    QFont bold = ui->Label1->font();
    bold.setBold(true);
    bold.setPixelSize(12);
    ui->Label1->setFont(bold);
    for (QLabel* l : {ui->Label1, ui->Label2}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(128, 0, 0)); // maroon
        l->setPalette(p);
    }
    QPalette navy = ui->Label44->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ui->Label44->setPalette(navy);

    // The grid: a fixed header row and a fixed number column, six key slot rows.
    QTableWidget* grid = ui->keysTab;
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    const int widths[] = {32, 220, 240};
    for (int c = 0; c < 3; ++c)
        grid->setColumnWidth(c, widths[c]);
    grid->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (r == 0 || c == 0) {
                item->setBackground(kFixed);
                item->setFlags(Qt::ItemIsEnabled);
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            grid->setItem(r, c, item);
        }
    grid->item(0, 1)->setText(QStringLiteral("Абонент"));
    grid->item(0, 2)->setText(QStringLiteral("Состояние"));
    for (int r = 1; r <= 6; ++r)
        grid->item(r, 0)->setText(QString::number(r));
    // All seven rows show at the smallest size; a taller window gives the grid the extra room.
    grid->setMinimumHeight(7 * grid->verticalHeader()->defaultSectionSize() + 2 * grid->frameWidth());
    grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->setMinimumWidth(widths[0] + widths[1] + widths[2] + 2 * grid->frameWidth());
    grid->setCurrentCell(1, 1);

    // Showing the warning moves no button under the operator's pointer.
    keepRoomWhenHidden(ui->Label2);
    // The header row never becomes the current row: the buttons act on the row shown selected.
    connect(grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
        if (row == 0)
            ui->keysTab->setCurrentCell(previous >= 1 ? previous : 1, 1);
    });
    // Partition 0 shows only its note; the table keeps its room there, so the window does not grow the
    // first time another partition is chosen, and there the table sits right under the tabs.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->Label44, ui->keysTab, ui->keyManageBox})
        keepRoomWhenHidden(w);
    QSizePolicy caption = ui->Label44->sizePolicy();
    caption.setVerticalPolicy(QSizePolicy::Fixed); // its line sits right under the tabs
    ui->Label44->setSizePolicy(caption);
    connect(ui->TabControl1, &QTabBar::currentChanged, this, &TkeysForm::TabControl1Change);
    connect(ui->keyEnterBtn, &QPushButton::clicked, this, &TkeysForm::keyEnterBtnClick);
    connect(ui->keyManualBtn, &QPushButton::clicked, this, &TkeysForm::keyManualBtnClick);
    connect(ui->keyDelBtn, &QPushButton::clicked, this, &TkeysForm::keyDelBtnClick);
    connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
    TabControl1Change();
    ui->Label2->hide();
}

TkeysForm::~TkeysForm() = default;

void TkeysForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) // a restore from the task bar keeps what the operator did
        FormActivate();
}

int TkeysForm::partition() const { return ui->TabControl1->currentIndex(); }

int TkeysForm::row() const {
    const int r = ui->keysTab->currentRow();
    return r >= 1 && r <= 6 ? r : 1;
}

std::uint8_t* TkeysForm::slot(int p, int r) {
    ObjectRecord* rec = ws_.current();
    return rec && p >= 1 && p <= 7 ? rec->bytes.data() + keySlotOffset(p, r) : nullptr;
}

void TkeysForm::FormActivate() {
    if (ui->TabControl1->currentIndex() != 0)
        ui->TabControl1->setCurrentIndex(0); // runs the tab change
    else
        TabControl1Change();
    ui->Label2->hide();
}

void TkeysForm::TabControl1Change() {
    const bool keys = partition() != 0;
    ui->keysTab->setVisible(keys);
    ui->keyManageBox->setVisible(keys);
    ui->Label44->setVisible(keys);
    ui->Label1->setVisible(!keys);
    refreshGrid();
    refreshDateLabel();
}

void TkeysForm::refreshGrid() {
    // Every drawing reads the record: the texts of the selected partition's six key slots.
    for (int r = 1; r <= 6; ++r) {
        const std::uint8_t* s = slot(partition(), r);
        const KeySlotView v{s};
        const bool set = s && v.isSet();
        ui->keysTab->item(r, 1)->setText(set ? subscriberGridText(v.subscriber()) : QString());
        ui->keysTab->item(r, 2)->setText(!s ? QString()
                                         : set ? QStringLiteral("Установлен (") + keyCodeText(v.code()) + QLatin1Char(')')
                                               : QStringLiteral("Свободно"));
    }
}

void TkeysForm::refreshDateLabel() {
    if (partition() == 0)
        return;
    const std::uint8_t* s = slot(partition(), row());
    const double when = s ? KeySlotView{s}.enteredAt() : 0;
    ui->KeyLastDateLabel->setText(when > 0.1 ? formatDayCount(when) : QStringLiteral("---"));
    refreshGrid();
}

void TkeysForm::changed(bool removed) {
    refreshDateLabel();
    const bool saved = saveDatabaseReporting(ws_, clock_.now(), prompt_);
    ui->Label2->show();
    // Taking a key out leaves no date in the record: the journal is what shows the device is behind.
    JournalEntry e = journalEntry(clock_, op::Keys);
    describeObject(e, ws_.currentSlot, *ws_.current());
    e.result = saved ? kJournalDone : kJournalFailed;
    e.message = keyChangeText(removed, partition(), row()) +
                (saved ? QString() : QStringLiteral(" (не сохранено: ошибка записи на диск)"));
    journalReporting(ws_, prompt_, e);
}

template <typename Dialog> void TkeysForm::enterWith(Dialog* dialog) {
    std::uint8_t* s = slot(partition(), row());
    if (!s || !dialog)
        return;
    if (KeySlotView{s}.isSet() &&
        !prompt_.ask(QStringLiteral("Ключ уже установлен. Хотите перезаписать текущий ключ?"), kQuestion,
                     Prompt::Default::No))
        return;
    if (dialog->RunForPartition(slot(partition(), 1)) != QDialog::Accepted)
        return;
    // The same key twice in one partition is most often a slip (the key was touched again); one key in
    // several partitions is usual and asks nothing.
    if (const int other = findKeyInPartition(slot(partition(), 1), dialog->keySlot().data() + 2, row());
        other != 0 &&
        !prompt_.ask(duplicateKeyQuestion(partition(), other, KeySlotView{slot(partition(), other)}.subscriber()),
                     kQuestion, Prompt::Default::No))
        return;
    std::memcpy(s, dialog->keySlot().data(), kKeySlotSize); // a key slot is written whole
    changed(false);
}

void TkeysForm::keyEnterBtnClick() { enterWith(enterKey_); }
void TkeysForm::keyManualBtnClick() { enterWith(manualKey_); }

void TkeysForm::keyDelBtnClick() {
    std::uint8_t* s = slot(partition(), row());
    if (!s || !KeySlotView{s}.isSet())
        return;
    if (!prompt_.ask(QStringLiteral("Удалить текущий ключ?"), kQuestion, Prompt::Default::No))
        return;
    std::memset(s, 0, kKeySlotSize);
    changed(true);
}
