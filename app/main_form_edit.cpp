#include "main_form.h"

#include "main_form_shared.h"

#include "record_binding.h"
#include "ui_main_form.h"

#include <algorithm>
#include <array>

using namespace uoo7;
using namespace uoo7::mainform;

// The edit workflow: edit mode, cancel, delete, save and the checks that refuse a save.

void TForm1::SetEditMode() {
    const bool on = ws_.editMode;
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
}

void TForm1::BitBtn1Click() {
    if (!ws_.editMode) {
        ws_.editMode = true;
        SetEditMode();
        return;
    }
    if (!prompt_.ask(QStringLiteral("Все изменения будут утеряны. Отменить редактирование?"), kQuestion))
        return;
    ws_.editMode = false;
    ShowRecord();
    SetEditMode();
}

void TForm1::BitBtn3Click() {
    if (!prompt_.ask(QStringLiteral("Вы точно хотите удалить запись безвозвратно?"), kQuestion))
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
    const QString refusal = firstFailingCheck();
    if (!refusal.isEmpty()) {
        prompt_.message(refusal, kAttention);
        return;
    }
    StoreRecord();
    ws_.editMode = false;
    SetEditMode();
    ws_.modified = true;
    saveDatabase();
}

QString TForm1::firstFailingCheck() const {
    const QString lf = QStringLiteral("\n");
    const QString dataErrors = QStringLiteral("Ошибочные данные в полях:\n\n");

    // 1. Required fields. Logins and passwords of the access points may stay empty.
    QString missing;
    if (ui->NCardEdit->text().isEmpty())
        missing += ui->NCardEdit->toolTip() + lf;
    if (ui->CodeUoo->currentText().isEmpty())
        missing += ui->CodeUoo->toolTip() + lf;
    for (QLineEdit* e : {ui->Pin1Edit, ui->Ip1GsmEdit, ui->Port1GsmEdit, ui->APN1Edit, ui->Pin2Edit, ui->Ip2GsmEdit,
                         ui->APN2Edit, ui->Port2GsmEdit})
        if (e->isEnabledTo(ui->MainGSM_Sheet) && e->text().isEmpty() && !missing.contains(e->toolTip()))
            missing += e->toolTip() + lf;
    if (!missing.isEmpty())
        return QStringLiteral("Заполните ВСЕ необходимые поля перед сохранением!\nПропущенные поля:\n\n") + missing;

    // 2-3. Zones: one control zone per partition, one mains zone, pass-through zones behind an entry zone.
    const QString oneControlZone = QStringLiteral(
        "Разрешается использовать только один управляющий шлейф на раздел! Проверьте конфигурацию и убедитесь, "
        "что в каждом разделе только один управляющий шлейф");
    auto controlZonesClash = [](auto typeOf, auto partOf) {
        std::array<int, 8> perPartition{};
        for (int n = 1; n <= 8; ++n) {
            const int p = partOf(n);
            if (typeOf(n) == kZoneControl && p >= 0 && p < 8 && ++perPartition[std::size_t(p)] > 1)
                return true;
        }
        return false;
    };
    if (controlZonesClash([this](int n) { return zone(n)->currentIndex(); },
                          [this](int n) { return zonePart(n)->currentIndex(); }))
        return oneControlZone;
    int mains = 0;
    int passThrough = 0;
    for (int n = 1; n <= 8; ++n) {
        const int t = zone(n)->currentIndex();
        mains += t == kZoneMains;
        passThrough += n >= 2 && t == kZonePassThrough;
    }
    if (mains > 1)
        return QStringLiteral("Разрешается использовать только один шлейф Контроль 220В! Проверьте конфигурацию.");
    if (passThrough > 0 && zone(1)->currentIndex() != kZoneEntry)
        return QStringLiteral(
            "Использование проходных шлейфов допускается ТОЛЬКО если первый шлейф настроен как ВХОДНОЙ.");
    if (ui->cordExtCheck->isChecked() &&
        controlZonesClash([this](int n) { return extZone(n)->currentIndex(); },
                          [this](int n) { return extZonePart(n)->currentIndex(); }))
        return oneControlZone;

    // 4. PIN codes of four digits, server ports 5000..65535.
    QString wrong;
    for (QLineEdit* e : {ui->Pin1Edit, ui->Port1GsmEdit, ui->Pin2Edit, ui->Port2GsmEdit}) {
        if (!e->isEnabledTo(ui->MainGSM_Sheet))
            continue;
        const int v = intOr(e->text(), -1);
        const bool isPort = e->objectName().contains(QLatin1String("Port"));
        const bool bad = e->text().size() < 4 || v < 0 || v > 65535 || (isPort && v < 5000);
        if (bad && !wrong.contains(e->toolTip()))
            wrong += e->toolTip() + lf;
    }
    if (!wrong.isEmpty())
        return dataErrors + wrong +
               QStringLiteral("\n\n*Номера портов должны быть от 5000 до 65535\n*PIN-коды должны быть 4х-значные");

    // 5. Device code range: 0..31999 for the plain protocol; with partitions (the КО protocol) a multiple
    // of 32 from 32000 to 64000, the range the operator is told.
    const int code = intOr(ui->CodeUoo->currentText(), -1, true);
    const bool partitions = ui->partSupportCheck->isChecked();
    const bool codeOk = partitions ? (code >= 32000 && code <= 64000 && code % 32 == 0) : (code >= 0 && code <= 31999);
    if (!codeOk)
        return dataErrors + ui->CodeUoo->toolTip() + lf +
               (partitions ? QStringLiteral("\n\nКод УОО должен быть в диапазоне 32000 - 64000 и быть кратным 32 "
                                            "(Включена поддержка разделов)")
                           : QStringLiteral("\n\nКод УОО должен быть в диапазоне 0 - 31999"));

    // 6. The device code is unique in the database.
    if (ws_.db.codeInUse(code, ws_.currentSlot))
        return QStringLiteral("Такой код УО уже есть в базе");

    // 7. SMS numbers: eleven digits, the first an 8.
    QString badNumbers;
    const std::pair<QCheckBox*, QLineEdit*> recipients[] = {{ui->sendSMS1Check, ui->smsNumber1Edit},
                                                            {ui->sendSMS2Check, ui->smsNumber2Edit}};
    for (const auto& [check, number] : recipients) {
        if (!check->isChecked())
            continue;
        const QString t = number->text();
        const bool digits = std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (t.size() != 11 || t.at(0) != u'8' || !digits)
            badNumbers += number->toolTip() + lf;
    }
    if (!badNumbers.isEmpty())
        return QStringLiteral("Неверные данные в полях:\n\n") + badNumbers + lf +
               QStringLiteral("Все используемые номера телефонов должны содержать 11 цифр и начинаться с 8");

    // 8. Entry delay, when zone 1 is an entry zone.
    if (ui->timePassEdit->isEnabledTo(ui->MainCordsSheet)) {
        const int delay = intOr(ui->timePassEdit->text(), -1);
        if (delay < 0 || delay > 120)
            return QStringLiteral("Задержка входного шлейфа должна бьть в интервале 0-120 сек.");
    }

    // 9. Update server, when automatic updates are on.
    if (ui->allowUpdateCheck->isChecked() &&
        (ui->ipUpdateEdit->text().isEmpty() || intOr(ui->portUpdateEdit->text(), 999) < 1000))
        return QStringLiteral("Неверные значения IP или порта сервера обновлений.");

    // 10. Parameters server port, checked even while the field is hidden: the device gets it anyway.
    if (intOr(ui->portParamsEdit->text(), 999) <= 999)
        return QStringLiteral("Неверные значения порта сервера параметров.");

    // 11. Backup station: both addresses and ports.
    if (ui->resPcnCheck->isChecked() &&
        (ui->Ip1ResEdit->text().isEmpty() || ui->Ip2ResEdit->text().isEmpty() || ui->Port1ResEdit->text().isEmpty() ||
         ui->Port2ResEdit->text().isEmpty()))
        return QStringLiteral("Для работы дублирования на резервный ПЦН необходимо заполнить ВСЕ поля (IP адрес и "
                              "порт для каждой из SIM карт)");
    return {};
}
