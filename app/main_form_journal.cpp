#include "main_form.h"

#include "main_form_shared.h"

#include "card_dialog.h"
#include "journal.h"
#include "journal_form.h"
#include "object_grid_model.h"
#include "settings_form.h"
#include "ui_main_form.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QShortcut>

using namespace uoo7;
using namespace uoo7::mainform;

// The work around the device operations: the journal of them, the objects whose device is behind their
// record, and the object's card.

void TForm1::openJournal() {
    if (!journalForm_) {
        journalForm_ = new TJournalForm(this);
        journalForm_->setWindowFlag(Qt::Window);
        connect(journalForm_, &TJournalForm::objectChosen, this, &TForm1::selectObjectRow);
        connect(journalForm_, &TJournalForm::refreshRequested, this, [this] {
            refreshJournalChanges();
            journalForm_->setEntries(readJournal(ws_.databasePath));
        });
    }
    journalForm_->setEntries(readJournal(ws_.databasePath));
    journalForm_->setCurrentRow(ws_.currentSlot + 1);
    journalForm_->show();
    journalForm_->raise();
    journalForm_->activateWindow();
}

void TForm1::followCurrentRowInJournal() {
    if (journalForm_ && journalForm_->isVisible())
        journalForm_->setCurrentRow(ws_.currentSlot + 1);
}

void TForm1::openSettings() {
    if (windows_.settings)
        windows_.settings->exec();
}

void TForm1::showCard() {
    const ObjectRecord* rec = ws_.current();
    if (ws_.editMode || !rec || !rec->isUsed()) {
        prompt_.message(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"),
                        kQuestion);
        return;
    }
    if (!cardDialog_)
        cardDialog_ = new TCardDialog(prompt_, clock_, this);
    cardDialog_->setObject(*rec, ws_.currentSlot + 1, ws_.radio.table(ws_.currentSlot));
    cardDialog_->exec();
}

void TForm1::selectObjectRow(int row) {
    const int slot = row - 1;
    if (!ObjectDatabase::isValidSlot(slot) || ws_.editMode || !ui->SetsGrid->isEnabled())
        return;
    if (ui->SetsGrid->isRowHidden(slot)) // the filter hides it: the whole list is shown again
        needsAction_->setChecked(false);
    ui->SetsGrid->setCurrentIndex(model_->index(slot, 0));
    ui->SetsGrid->scrollTo(model_->index(slot, 0), QAbstractItemView::PositionAtCenter);
    activateWindow();
}

void TForm1::showOnlyNeedingProgramming(bool on) {
    model_->setOnlyNeedingProgramming(on);
    applyRowFilter();
    // The current row stays when it needs programming; otherwise the first that does is taken.
    const int current = ui->SetsGrid->currentIndex().row();
    if (on && (current < 0 || !model_->rowShown(current)) && !ws_.editMode)
        for (int s = 0; s < ObjectDatabase::SlotCount; ++s)
            if (model_->rowShown(s)) {
                ui->SetsGrid->setCurrentIndex(model_->index(s, 0));
                break;
            }
}

void TForm1::applyRowFilter(int from, int to) {
    if (to < 0)
        to = ObjectDatabase::SlotCount - 1;
    QTableView* grid = ui->SetsGrid;
    // The row the operator works on stays until they leave it: programming it must not make it vanish
    // under the buttons that act on it.
    const int current = grid->currentIndex().row();
    for (int s = from; s <= to; ++s) {
        const bool hide = !model_->rowShown(s) && s != current;
        if (grid->isRowHidden(s) != hide)
            grid->setRowHidden(s, hide);
    }
}

void TForm1::refreshJournalChanges() {
    const QFileInfo f(journalPath(ws_.databasePath));
    const qint64 size = f.exists() ? f.size() : -1;
    const QDateTime time = f.exists() ? f.lastModified() : QDateTime();
    if (size == journalSize_ && time == journalTime_)
        return;
    journalSize_ = size;
    journalTime_ = time;
    loadJournalChanges(ws_);
    ui->SetsGrid->viewport()->update();
    if (model_->onlyNeedingProgramming())
        applyRowFilter();
}

void TForm1::changeEvent(QEvent* e) {
    // uoo7-cli may have programmed or changed keys meanwhile: its journal lines count when the operator
    // comes back to the window. Nothing is read while the window sits idle.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        refreshJournalChanges();
    QWidget::changeEvent(e);
}
