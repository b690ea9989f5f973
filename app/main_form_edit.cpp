/*
 * Keeps the form's enabled state in step with the edit flag and runs the save checks. Callers set
 * ws_.editMode first and then call SetEditMode, which derives every control's state from that
 * flag. keepReadOnly runs after it and turns the editing and device buttons off again while the
 * workspace is read-only. A save goes through firstRefusal, which reads the live controls through
 * ControlsAsChecked; a refusal names a field, and focusField opens the tabs down to it. A delete
 * clears the record, saves, and offers an undo from the backup that the save kept.
 */
#include "main_form.h"

#include "main_form_shared.h"

#include "record_binding.h"
#include "save_checks.h"
#include "ui_main_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>


using namespace uoo7;
using namespace uoo7::mainform;

// The edit workflow: edit mode, cancel, delete, save and the checks that refuse a save.

void TForm1::SetEditMode() {
    // The flag is only read here, so callers must set ws_.editMode before calling.
    const bool on = ws_.editMode;
    if (on)
        forgetUndo(); // an edit begun ends the offer to undo a deletion
    readableRecord(!on);
    ui->GroupBox1->setEnabled(on);
    for (QWidget* page : editPages())
        page->setEnabled(on);
    for (int i = 0; i < ui->PageControl2->count(); ++i)
        ui->PageControl2->widget(i)->setEnabled(on);
    for (QWidget* w : {static_cast<QWidget*>(ui->SetsGrid), static_cast<QWidget*>(ui->SearchEdit),
                       static_cast<QWidget*>(ui->SpeedButton3)})
        w->setEnabled(!on);
    // The device buttons also wait for a stopped worker to end: the cable is not free before.
    ui->ProgBtn->setEnabled(!on && !workerAlive());
    ui->SpeedButton1->setEnabled(!on && !workerAlive());
    ui->BitBtn2->setEnabled(on);
    ui->BitBtn3->setEnabled(on);
    const ObjectRecord* rec = ws_.current();
    const bool used = rec && rec->isUsed();
    // These buttons need a used record with the option set and stay off while editing; `used` is
    // tested first, so a null rec is never dereferenced.
    ui->ctrlWinBtn->setEnabled(!on && used && rec->option(opt::Partitions));
    ui->ExtOutsBtn->setEnabled(!on && used && rec->option(opt::Extender));
    ui->BitBtn1->setText(on ? QStringLiteral("Отменить редактирование") : QStringLiteral("Включить редактирование"));
    showEmptyRowLook();
    // This runs last so that, in a read-only workspace, it can turn off buttons that were just
    // enabled above.
    keepReadOnly();
}

void TForm1::keepReadOnly() {
    // Why, in a word: another copy holds the database, or it cannot be saved here at all.
    const QString why = ws_.lockStatus.outcome == LockStatus::Busy
                            ? QStringLiteral("База данных открыта другой копией программы: здесь только просмотр")
                            : QStringLiteral("Здесь только просмотр: ") + ws_.lockStatus.reason;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->BitBtn1, ui->ProgBtn, ui->radioBtn, ui->ctrlWinBtn,
                                                      ui->ExtOutsBtn}) {
        // A writable workspace keeps whatever enabled state the caller set; only tooltips marked
        // by an earlier read-only pass are cleared.
        if (!ws_.readOnly) { // the lock taken after all
            if (w->property("readOnlyTip").toBool()) {
                w->setToolTip(QString());
                w->setProperty("readOnlyTip", false);
            }
            continue;
        }
        w->setEnabled(false);
        w->setToolTip(why);
        w->setProperty("readOnlyTip", true);
    }
}

// Entering edit mode is silently refused in a read-only workspace. Leaving asks first, with No as
// the default, and ShowRecord then reloads the stored record over the controls, which drops the
// edits.
void TForm1::BitBtn1Click() {
    if (!ws_.editMode) {
        if (ws_.readOnly)
            return;
        ws_.editMode = true;
        SetEditMode();
        return;
    }
    if (!prompt_.ask(QStringLiteral("Все изменения будут утеряны. Отменить редактирование?"), kQuestion,
                     Prompt::Default::No))
        return;
    ws_.editMode = false;
    ShowRecord();
    SetEditMode();
}

void TForm1::BitBtn3Click() {
    if (!prompt_.ask(QStringLiteral("Вы точно хотите удалить запись безвозвратно?"), kQuestion, Prompt::Default::No))
        return;
    ObjectRecord* rec = ws_.current();
    if (!rec)
        return;
    // This is read before clear(), so an undo is offered only when a real object was removed;
    // deleting an empty slot still saves.
    const bool hadObject = rec->isUsed();
    rec->clear();
    ShowRecord();
    ws_.editMode = false;
    SetEditMode();
    // The save keeps the pair it replaces as a backup: the deleted object can be put back from it.
    KeptBackup kept;
    if (saveDatabaseReporting(ws_, clock_.now(), prompt_, &kept) && hadObject)
        offerUndo(ws_.currentSlot, kept);
}

void TForm1::BitBtn2Click() {
    // An empty message means every check passed.
    const Refusal refusal = firstRefusal();
    if (!refusal.message.isEmpty()) {
        prompt_.message(refusal.message, kAttention);
        focusField(refusal.field);
        return;
    }
    // The controls are written into the record before edit mode ends and before the database is
    // saved.
    StoreRecord();
    ws_.editMode = false;
    SetEditMode();
    ws_.modified = true;
    saveDatabase();
}

void TForm1::focusField(QWidget* field) {
    if (!field)
        return;
    // Show every page on the way down to the field, then put the cursor in it.
    for (QWidget* child = field, *p = field->parentWidget(); p; child = p, p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget());
            tabs && tabs->indexOf(child) >= 0 && tabs->isTabVisible(tabs->indexOf(child)))
            tabs->setCurrentWidget(child);
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

QString TForm1::firstFailingCheck() const { return firstRefusal().message; }

namespace {
// The controls as the save checks read them.
class ControlsAsChecked final : public CheckedObject {
public:
    // Reads each catalogue field from the widget whose object name is f.control. It holds raw
    // pointers and lives only for one run of the checks.
    ControlsAsChecked(const QWidget* form, const QWidget* gsmPage, const QWidget* zonesPage)
        : form_(form), gsmPage_(gsmPage), zonesPage_(zonesPage) {}
    QString text(const CatalogueField& f) const override {
        const QWidget* w = control(f);
        if (auto* e = qobject_cast<const QLineEdit*>(w))
            return e->text();
        if (auto* c = qobject_cast<const QComboBox*>(w))
            return c->currentText();
        return {};
    }
    // Gives -1 when the control is missing or is not a combo box.
    int choice(const CatalogueField& f) const override {
        auto* c = qobject_cast<const QComboBox*>(control(f));
        return c ? c->currentIndex() : -1;
    }
    bool flag(const CatalogueField& f) const override {
        auto* c = qobject_cast<const QCheckBox*>(control(f));
        return c && c->isChecked();
    }
    // A control on the GSM or zones page counts as enabled relative to that page, so the state of
    // widgets above the page does not matter. A control found elsewhere, or not found, always
    // counts as enabled.
    bool enabled(const CatalogueField& f) const override {
        const QWidget* w = control(f);
        if (w && gsmPage_->isAncestorOf(w))
            return w->isEnabledTo(gsmPage_);
        if (w && zonesPage_->isAncestorOf(w))
            return w->isEnabledTo(zonesPage_);
        return true;
    }
    // findChild searches recursively and returns null when no child has that name.
    QWidget* control(const CatalogueField& f) const { return form_->findChild<QWidget*>(f.control); }

private:
    const QWidget* form_;
    const QWidget* gsmPage_;
    const QWidget* zonesPage_;
};
} // namespace

// Turns the check result into a message plus the widget to focus. If the field is not in the
// catalogue, the widget is null and focusField does nothing.
TForm1::Refusal TForm1::firstRefusal() const {
    const ControlsAsChecked controls(this, ui->MainGSM_Sheet, ui->MainCordsSheet);
    const CheckRefusal r = uoo7::firstRefusal(controls, ws_.db, ws_.currentSlot);
    if (!r)
        return {};
    const CatalogueField* f = catalogueField(r.field);
    return {r.message, f ? controls.control(*f) : nullptr};
}
