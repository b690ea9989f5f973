#include "main_form.h"

#include "main_form_shared.h"

#include "object_grid_model.h"
#include "text1251.h"
#include "ui_main_form.h"

#include <QKeyEvent>

#include <cstring>
#include <string_view>

using namespace uoo7;
using namespace uoo7::mainform;

// Search: the grid's cells first, then the SIM fields, from the search position on, wrapping round.

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui->SearchEdit) {
        switch (e->type()) {
        case QEvent::KeyPress:
            SearchEditKeyDown(static_cast<QKeyEvent*>(e)->key());
            break;
        case QEvent::MouseButtonRelease:
            SearchEditClick();
            break;
        case QEvent::FocusOut:
            SearchEditExit();
            break;
        case QEvent::ShortcutOverride:
            // While a deletion can be undone, Ctrl+Z undoes it, not the last typing in the search field
            // (where the focus lands after the deletion).
            if (static_cast<QKeyEvent*>(e)->matches(QKeySequence::Undo) && undoPending()) {
                e->ignore();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TForm1::SearchEditClick() { ui->SearchEdit->selectAll(); }

void TForm1::SearchEditChange() {
    ws_.searchPosition = 0;
    search();
}

void TForm1::SearchEditKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        search();
}

void TForm1::SpeedButton3Click() { search(); }

void TForm1::SearchEditExit() {
    if (ui->SearchEdit->text().isEmpty())
        ui->SearchEdit->setText(QStringLiteral("(Поиск...)"));
}

void TForm1::search() {
    const int p = ws_.searchPosition;
    if (ui->SearchEdit->text().isEmpty())
        return;
    const int last = ObjectDatabase::SlotCount;
    if (searchRows(p + 1, last, true) || searchRows(p + 1, last, false))
        return;
    if (p > 1 && !searchRows(1, p - 1, true))
        searchRows(1, p - 1, false);
}

bool TForm1::searchRows(int from, int to, bool gridPass) {
    const QString text = ui->SearchEdit->text();
    int hit = -1;
    if (gridPass) {
        hit = model_->findRow(from, to, text.toLower());
    } else {
        // The SIM fields are compared byte for byte as stored, so case counts; a character Windows-1251
        // cannot hold is in no field.
        const QByteArray needle = toCp1251(text);
        if (needle.contains('?') && !text.contains(QLatin1Char('?')))
            return false;
        const std::string_view n(needle.constData(), std::size_t(needle.size()));
        static constexpr Field kSimFields[] = {fld::SimId1,     fld::SimId2,     fld::Puk1,
                                               fld::Puk2,       fld::SimNumber1, fld::SimNumber2};
        for (int row = from; row <= to && hit < 0; ++row) {
            if (!model_->rowShown(row - 1))
                continue; // the filter hides it
            const ObjectRecord& r = ws_.db.slot(row - 1);
            for (Field f : kSimFields) {
                const auto* p = reinterpret_cast<const char*>(r.bytes.data() + f.offset);
                const std::string_view field(p, strnlen(p, std::size_t(f.width)));
                if (field.find(n) != std::string_view::npos) {
                    hit = row;
                    break;
                }
            }
        }
    }
    if (hit < 0)
        return false;
    ws_.searchPosition = hit;
    ui->SetsGrid->setCurrentIndex(model_->index(hit - 1, 0));
    SetsGridClick();
    return true;
}
