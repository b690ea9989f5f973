#include "main_form.h"

#include "main_form_shared.h"

#include "record_binding.h"
#include "ui_main_form.h"

#include <QLineEdit>

#include <algorithm>
#include <array>
#include <functional>

using namespace uoo7;
using namespace uoo7::mainform;

// The edit workflow: edit mode, cancel, delete, save and the checks that refuse a save.

void TForm1::SetEditMode() {
    const bool on = ws_.editMode;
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
    ui->ctrlWinBtn->setEnabled(!on && used && rec->option(opt::Partitions));
    ui->ExtOutsBtn->setEnabled(!on && used && rec->option(opt::Extender));
    ui->BitBtn1->setText(on ? QStringLiteral("Отменить редактирование") : QStringLiteral("Включить редактирование"));
    showEmptyRowLook();
    keepReadOnly();
}

void TForm1::keepReadOnly() {
    // Why, in a word: another copy holds the database, or it cannot be saved here at all.
    const QString why = ws_.lockStatus.outcome == LockStatus::Busy
                            ? QStringLiteral("База данных открыта другой копией программы: здесь только просмотр")
                            : QStringLiteral("Здесь только просмотр: ") + ws_.lockStatus.reason;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->BitBtn1, ui->ProgBtn, ui->radioBtn, ui->ctrlWinBtn,
                                                      ui->ExtOutsBtn}) {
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
    rec->clear();
    ShowRecord();
    ws_.editMode = false;
    SetEditMode();
    saveDatabase();
}

void TForm1::BitBtn2Click() {
    const Refusal refusal = firstRefusal();
    if (!refusal.message.isEmpty()) {
        prompt_.message(refusal.message, kAttention);
        focusField(refusal.field);
        return;
    }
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
const QString kLf = QStringLiteral("\n");
const QString kDataErrors = QStringLiteral("Ошибочные данные в полях:\n\n");
const QString kOneControlZone = QStringLiteral(
    "Разрешается использовать только один управляющий шлейф на раздел! Проверьте конфигурацию и убедитесь, "
    "что в каждом разделе только один управляющий шлейф");

// The fields' hints, one a line, each hint once (a field without a hint still has its line).
QString hintLines(const QList<QWidget*>& fields) {
    QStringList lines;
    for (QWidget* w : fields)
        if (w->toolTip().isEmpty() || !lines.contains(w->toolTip()))
            lines << w->toolTip();
    return lines.join(kLf) + kLf;
}

// The second control zone of a partition, or null.
template <typename TypeOf, typename PartOf> QWidget* controlZoneClash(TypeOf typeOf, PartOf partOf) {
    std::array<int, 8> perPartition{};
    for (int n = 1; n <= 8; ++n) {
        const int p = partOf(n)->currentIndex();
        if (typeOf(n)->currentIndex() == kZoneControl && p >= 0 && p < 8 && ++perPartition[std::size_t(p)] > 1)
            return typeOf(n);
    }
    return nullptr;
}
} // namespace

TForm1::Refusal TForm1::firstRefusal() const {
    using Fields = QList<QWidget*>;
    const auto some = [](QWidget* w) { return w ? Fields{w} : Fields{}; };
    const auto empty = [](QLineEdit* e) { return e->text().isEmpty(); };
    const int code = intOr(ui->CodeUoo->currentText(), -1, true);
    const bool partitions = ui->partSupportCheck->isChecked();

    // Each check names the fields at fault (none: it passes) and builds its message from them.
    struct Check {
        std::function<Fields()> fields;
        std::function<QString(const Fields&)> message;
    };
    const Check checks[] = {
        // 1. Required fields. Logins and passwords of the access points may stay empty.
        {[&] {
             Fields f;
             if (ui->NCardEdit->text().isEmpty())
                 f << ui->NCardEdit;
             if (ui->CodeUoo->currentText().isEmpty())
                 f << ui->CodeUoo;
             for (QLineEdit* e : {ui->Pin1Edit, ui->Ip1GsmEdit, ui->Port1GsmEdit, ui->APN1Edit, ui->Pin2Edit,
                                  ui->Ip2GsmEdit, ui->APN2Edit, ui->Port2GsmEdit})
                 if (e->isEnabledTo(ui->MainGSM_Sheet) && empty(e))
                     f << e;
             return f;
         },
         [](const Fields& f) {
             return QStringLiteral("Заполните ВСЕ необходимые поля перед сохранением!\nПропущенные поля:\n\n") +
                    hintLines(f);
         }},
        // 2. One control zone per partition.
        {[&] { return some(controlZoneClash([this](int n) { return zone(n); }, [this](int n) { return zonePart(n); })); },
         [](const Fields&) { return kOneControlZone; }},
        // 3. One mains zone; pass-through zones only behind an entry zone 1; one control zone per partition
        // on the extender too.
        {[&] {
             int mains = 0;
             for (int n = 1; n <= 8; ++n)
                 if (zone(n)->currentIndex() == kZoneMains && ++mains > 1)
                     return Fields{zone(n)};
             return Fields{};
         },
         [](const Fields&) {
             return QStringLiteral("Разрешается использовать только один шлейф Контроль 220В! Проверьте конфигурацию.");
         }},
        {[&] {
             for (int n = 2; n <= 8; ++n)
                 if (zone(n)->currentIndex() == kZonePassThrough && zone(1)->currentIndex() != kZoneEntry)
                     return Fields{zone(1)};
             return Fields{};
         },
         [](const Fields&) {
             return QStringLiteral(
                 "Использование проходных шлейфов допускается ТОЛЬКО если первый шлейф настроен как ВХОДНОЙ.");
         }},
        {[&] {
             return ui->cordExtCheck->isChecked() ? some(controlZoneClash([this](int n) { return extZone(n); },
                                                                          [this](int n) { return extZonePart(n); }))
                                                  : Fields{};
         },
         [](const Fields&) { return kOneControlZone; }},
        // 4. PIN codes of four digits, server ports 5000..65535.
        {[&] {
             Fields f;
             for (QLineEdit* e : {ui->Pin1Edit, ui->Port1GsmEdit, ui->Pin2Edit, ui->Port2GsmEdit}) {
                 if (!e->isEnabledTo(ui->MainGSM_Sheet))
                     continue;
                 const int v = intOr(e->text(), -1);
                 const bool isPort = e->objectName().contains(QLatin1String("Port"));
                 if (e->text().size() < 4 || v < 0 || v > 65535 || (isPort && v < 5000))
                     f << e;
             }
             return f;
         },
         [](const Fields& f) {
             return kDataErrors + hintLines(f) +
                    QStringLiteral("\n\n*Номера портов должны быть от 5000 до 65535\n*PIN-коды должны быть 4х-значные");
         }},
        // 5. Device code range: 0..31999 for the plain protocol; with partitions (the КО protocol) a
        // multiple of 32 from 32000 to 64000, the range the operator is told.
        {[&] {
             const bool ok = partitions ? (code >= 32000 && code <= 64000 && code % 32 == 0) : (code >= 0 && code <= 31999);
             return ok ? Fields{} : Fields{ui->CodeUoo};
         },
         [&](const Fields& f) {
             return kDataErrors + hintLines(f) +
                    (partitions ? QStringLiteral("\n\nКод УОО должен быть в диапазоне 32000 - 64000 и быть кратным 32 "
                                                 "(Включена поддержка разделов)")
                                : QStringLiteral("\n\nКод УОО должен быть в диапазоне 0 - 31999"));
         }},
        // 6. The device code is unique in the database.
        {[&] { return ws_.db.codeInUse(code, ws_.currentSlot) ? Fields{ui->CodeUoo} : Fields{}; },
         [](const Fields&) { return QStringLiteral("Такой код УО уже есть в базе"); }},
        // 7. SMS numbers: eleven digits, the first an 8.
        {[&] {
             Fields f;
             const std::pair<QCheckBox*, QLineEdit*> recipients[] = {{ui->sendSMS1Check, ui->smsNumber1Edit},
                                                                     {ui->sendSMS2Check, ui->smsNumber2Edit}};
             for (const auto& [check, number] : recipients) {
                 const QString t = number->text();
                 const bool digits = std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
                 if (check->isChecked() && (t.size() != 11 || t.at(0) != u'8' || !digits))
                     f << number;
             }
             return f;
         },
         [](const Fields& f) {
             return QStringLiteral("Неверные данные в полях:\n\n") + hintLines(f) + kLf +
                    QStringLiteral("Все используемые номера телефонов должны содержать 11 цифр и начинаться с 8");
         }},
        // 8. Entry delay, when zone 1 is an entry zone.
        {[&] {
             const int delay = intOr(ui->timePassEdit->text(), -1);
             return ui->timePassEdit->isEnabledTo(ui->MainCordsSheet) && (delay < 0 || delay > 120)
                        ? Fields{ui->timePassEdit}
                        : Fields{};
         },
         [](const Fields&) { return QStringLiteral("Задержка входного шлейфа должна бьть в интервале 0-120 сек."); }},
        // 9. Update server, when automatic updates are on.
        {[&] {
             if (!ui->allowUpdateCheck->isChecked())
                 return Fields{};
             if (empty(ui->ipUpdateEdit))
                 return Fields{ui->ipUpdateEdit};
             return intOr(ui->portUpdateEdit->text(), 999) < 1000 ? Fields{ui->portUpdateEdit} : Fields{};
         },
         [](const Fields&) { return QStringLiteral("Неверные значения IP или порта сервера обновлений."); }},
        // 10. Parameters server port, checked even while the field is hidden: the device gets it anyway.
        {[&] { return intOr(ui->portParamsEdit->text(), 999) <= 999 ? Fields{ui->portParamsEdit} : Fields{}; },
         [](const Fields&) { return QStringLiteral("Неверные значения порта сервера параметров."); }},
        // 11. Backup station: both addresses and ports.
        {[&] {
             if (ui->resPcnCheck->isChecked())
                 for (QLineEdit* e : {ui->Ip1ResEdit, ui->Port1ResEdit, ui->Ip2ResEdit, ui->Port2ResEdit})
                     if (empty(e))
                         return Fields{e};
             return Fields{};
         },
         [](const Fields&) {
             return QStringLiteral("Для работы дублирования на резервный ПЦН необходимо заполнить ВСЕ поля (IP адрес "
                                   "и порт для каждой из SIM карт)");
         }},
    };
    for (const Check& c : checks)
        if (const Fields f = c.fields(); !f.isEmpty())
            return {c.message(f), f.first()};
    return {};
}
