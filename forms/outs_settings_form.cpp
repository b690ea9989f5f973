#include "outs_settings_form.h"

#include "journal.h"

#include "clock.h"
#include "ext_outputs.h"
#include "prompt.h"
#include "spin_edit.h"
#include "ui_outs_settings_form.h"
#include "workspace.h"

#include <QShowEvent>
#include <QComboBox>
#include <QSpinBox>

#include <algorithm>

using namespace uoo7;

TOutsSettings::TOutsSettings(Workspace& ws, Prompt& prompt, Clock& clock, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TOutsSettings>()), ws_(ws), prompt_(prompt), clock_(clock) {
    ui->setupUi(this);
    ui->Button1->setDefault(true); // Enter saves, as in any settings dialog
    for (int n = 1; n <= kExtOutputs; ++n)
        for (const char* prefix : {"ExitComboBox", "ModeComboBox", "EventComboBox", "PartComboBox"}) {
            QComboBox* c = control<QComboBox>(prefix, n);
            connect(c, &QComboBox::activated, this, &TOutsSettings::ExitComboBox1Change);
            // Wide enough for its longest item, so a chosen value always reads whole.
            int longest = 0;
            for (int i = 0; i < c->count(); ++i)
                longest = std::max(longest, int(c->itemText(i).size()));
            c->setMinimumContentsLength(longest + 4); // Cyrillic letters run wider than the average
            c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        }
    connect(ui->PageControl2, &QTabWidget::currentChanged, this, &TOutsSettings::PageControl2Change);
    connect(ui->Button1, &QPushButton::clicked, this, &TOutsSettings::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TOutsSettings::Button2Click);
}

TOutsSettings::~TOutsSettings() = default;

QWidget* TOutsSettings::findControl(const char* prefix, int n) const {
    QWidget* page = ui->PageControl2->widget(n - 1);
    return page ? page->findChild<QWidget*>(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n)) : nullptr;
}

void TOutsSettings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) // a restore from the task bar keeps what the operator did
        FormActivate();
}

void TOutsSettings::FormActivate() {
    const ObjectRecord* rec = ws_.current();
    for (int n = 1; n <= kExtOutputs; ++n) {
        const ExtOutputView v = rec ? loadExtOutput(*rec, n) : ExtOutputView();
        // A byte outside a list shows no selection, as everywhere.
        control<QComboBox>("ExitComboBox", n)->setCurrentIndex(v.function);
        control<QComboBox>("EventComboBox", n)->setCurrentIndex(v.event);
        control<QComboBox>("PartComboBox", n)->setCurrentIndex(v.partition);
        control<QComboBox>("ModeComboBox", n)->setCurrentIndex(v.mode);
        control<QSpinBox>("RepeatEdit", n)->setValue(v.repeat);
        control<QSpinBox>("OnTimeEdit", n)->setValue(v.onMs);
        control<QSpinBox>("OffTimeEdit", n)->setValue(v.offMs);
    }
    if (ui->PageControl2->currentIndex() != 0)
        ui->PageControl2->setCurrentIndex(0); // runs the rule
    else
        ExitComboBox1Change();
}

void TOutsSettings::PageControl2Change() { ExitComboBox1Change(); }

void TOutsSettings::ExitComboBox1Change() {
    // Always the page shown, whichever control changed.
    const int n = ui->PageControl2->currentIndex() + 1;
    const int f = control<QComboBox>("ExitComboBox", n)->currentIndex();
    const int m = control<QComboBox>("ModeComboBox", n)->currentIndex();
    const bool user = f == kExtUser;
    for (const char* prefix : {"ModeComboBox", "EventComboBox", "PartComboBox"})
        control<QComboBox>(prefix, n)->setEnabled(user);
    const std::pair<const char*, bool> spins[] = {
        {"RepeatEdit", user && m == kBlinkCount}, {"OnTimeEdit", user && m != kBlinkSteady}, {"OffTimeEdit", user && m != kBlinkSteady}};
    for (const auto& [prefix, on] : spins) {
        QSpinBox* s = control<QSpinBox>(prefix, n);
        s->setEnabled(on);
        QPalette p = s->palette();
        const QColor background = on ? QColor(Qt::white) : QColor(192, 192, 192);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, QPalette::Base, background);
        // The pale disabled text vanishes on silver: a dark grey keeps an unused value readable.
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(64, 64, 64));
        s->setPalette(p);
    }
    ui->Label40->setText(extFunctionDescription(f));
}

ExtOutputView TOutsSettings::pageView(int n) const {
    ExtOutputView v;
    v.function = control<QComboBox>("ExitComboBox", n)->currentIndex();
    v.event = control<QComboBox>("EventComboBox", n)->currentIndex();
    v.partition = control<QComboBox>("PartComboBox", n)->currentIndex();
    v.mode = control<QComboBox>("ModeComboBox", n)->currentIndex();
    // A number still being typed counts, brought within its range as when editing ends.
    v.repeat = control<SpinEdit>("RepeatEdit", n)->committedValue();
    v.onMs = control<SpinEdit>("OnTimeEdit", n)->committedValue();
    v.offMs = control<SpinEdit>("OffTimeEdit", n)->committedValue();
    return v;
}

void TOutsSettings::Button1Click() {
    ObjectRecord* rec = ws_.current();
    if (!rec)
        return;
    // Times go to the device in 10 ms units: anything else is refused before a byte is stored, the
    // first failing output in page order.
    for (int n = 1; n <= kExtOutputs; ++n)
        if (!extOutputTimesValid(pageView(n))) {
            prompt_.message(QStringLiteral("Время в состоянии ВКЛ/ВЫКЛ должно быть кратно 10мс!"),
                            QStringLiteral("Внимание!"));
            return;
        }
    const ObjectRecord before = *rec;
    for (int n = 1; n <= kExtOutputs; ++n) {
        ExtOutputView v = pageView(n);
        // A list with no selection keeps the byte it showed.
        const ExtOutputView before = loadExtOutput(*rec, n);
        if (v.function < 0)
            v.function = before.function;
        if (v.event < 0)
            v.event = before.event;
        if (v.partition < 0)
            v.partition = before.partition;
        if (v.mode < 0)
            v.mode = kBlinkSteady;
        storeExtOutput(*rec, n, v);
    }
    const bool saved = saveDatabaseReporting(ws_, clock_.now(), prompt_);
    // The outputs leave no date in the record: the journal is what shows the device is behind.
    if (!std::equal(rec->bytes.begin() + fld::ExtOutputs.offset, rec->bytes.begin() + fld::ExtOutputs.end(),
                    before.bytes.begin() + fld::ExtOutputs.offset)) {
        JournalEntry e = journalEntry(clock_, op::Outputs);
        describeObject(e, ws_.currentSlot, *rec);
        e.result = saved ? kJournalDone : kJournalFailed;
        e.message = saved ? QStringLiteral("Настройки выходов расширителя сохранены")
                          : QStringLiteral("Настройки выходов расширителя не сохранены: ошибка записи на диск");
        journalReporting(ws_, prompt_, e);
    }
    accept();
}

void TOutsSettings::Button2Click() { reject(); }
