/*
 * Tests the checks the object editor runs before saving, and what saving, cancelling and deleting
 * do to the form, the slots in memory and the database file. The expected refusal texts are built
 * from shared parts, so a changed wording shows up in every case that uses it. The EditChecks
 * fixture writes one other object, code 4321, into slot 5 and opens the form. Its helpers switch
 * partitions and set zone types and zone partitions by zone number. Most tests go through the
 * buttons: BitBtn1 toggles edit mode and asks before cancelling, BitBtn2 saves and BitBtn3
 * deletes. The prompt's queued answers reply to each question in turn, and every box shown is
 * recorded.
 */
#include "form_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <functional>

using namespace uoo7;
using namespace uoo7::test;

namespace {
// Heading of the data-error message; the names of the faulty fields follow it, one per line.
const QString kDataErrors = QStringLiteral("Ошибочные данные в полях:\n\n");
// Closing lines of every port and PIN refusal: ports run from 5000 to 65535, and PINs have four
// digits.
const QString kPortPinTail = QStringLiteral("\n\n*Номера портов должны быть от 5000 до 65535\n*PIN-коды должны быть 4х-значные");
const QString kOneControlZone = QStringLiteral(
    "Разрешается использовать только один управляющий шлейф на раздел! Проверьте конфигурацию и убедитесь, что в "
    "каждом разделе только один управляющий шлейф");
// Without partitions, codes run from 0 to 31999.
const QString kCodePlain = kDataErrors + QStringLiteral("\n\n\nКод УОО должен быть в диапазоне 0 - 31999");
// With partitions, a code must lie between 32000 and 64000 and be a multiple of 32. 64032 is a
// multiple but too high; 32016 = 32 × 1000.5 is in range but not a multiple; 31968 = 32 × 999 is a
// multiple but too low.
const QString kCodePartitions = kDataErrors + QStringLiteral(
    "\n\n\nКод УОО должен быть в диапазоне 32000 - 64000 и быть кратным 32 (Включена поддержка разделов)");
// SMS numbers need 11 digits and must start with 8.
const QString kSmsTail = QStringLiteral("\nВсе используемые номера телефонов должны содержать 11 цифр и начинаться с 8");
// The entry delay must be between 0 and 120 seconds.
const QString kDelay = QStringLiteral("Задержка входного шлейфа должна бьть в интервале 0-120 сек.");
} // namespace

class EditChecks : public FormFixture {
protected:
    // Slot 5 holds a record with code 4321, which the duplicate-code case collides with, and slot
    // 0 stays free for the record under edit.
    void SetUp() override {
        FormFixture::SetUp();
        writeDatabase({{5, usedRecord(4321, QStringLiteral("Другой"), QStringLiteral("Объект"))}});
        open();
    }
    // Ticks or clears the partitions check box, which moves the code range that the check expects.
    void partitions(bool on) { click(ui->partSupportCheck, on); }
    // Takes (zone, type index) and (zone, partition index) pairs and sets the combos named Cord<n>
    // and Cord<n>Part. As the expected messages show, type 6 is a control zone, 7 a mains zone, 4
    // an entry zone and 5 a pass-through zone.
    void zones(std::initializer_list<std::pair<int, int>> typeOf, std::initializer_list<std::pair<int, int>> partOf = {}) {
        for (auto [n, t] : typeOf)
            combo(QStringLiteral("Cord%1").arg(n))->setCurrentIndex(t);
        for (auto [n, p] : partOf)
            combo(QStringLiteral("Cord%1Part").arg(n))->setCurrentIndex(p);
    }
};

TEST_F(EditChecks, EachCheckRefusesAndAcceptsAtItsBoundaries) {
    struct Case {
        const char* what;
        std::function<void()> change;
        QString refusal; // empty: accepted
    };
    // Each case starts from a valid record in slot 0 and makes one change. The refusal is the
    // whole text of the first check that fails, or empty if saving is allowed. The code 4321 case
    // is refused only because slot 5 already holds it.
    const std::vector<Case> cases = {
        {"valid record", [] {}, {}},
        {"code 31999", [&] { ui->CodeUoo->setEditText("31999"); }, {}},
        {"code 0", [&] { ui->CodeUoo->setEditText("0"); }, {}},
        {"code 32000 without partitions", [&] { ui->CodeUoo->setEditText("32000"); }, kCodePlain},
        {"code not a number", [&] { ui->CodeUoo->setEditText("12a"); }, kCodePlain},
        {"code 32000 with partitions", [&] { partitions(true); ui->CodeUoo->setEditText("32000"); }, {}},
        {"code 64000 with partitions", [&] { partitions(true); ui->CodeUoo->setEditText("64000"); }, {}},
        {"code 64032 with partitions", [&] { partitions(true); ui->CodeUoo->setEditText("64032"); }, kCodePartitions},
        {"code 32016 with partitions", [&] { partitions(true); ui->CodeUoo->setEditText("32016"); }, kCodePartitions},
        {"code 31968 with partitions", [&] { partitions(true); ui->CodeUoo->setEditText("31968"); }, kCodePartitions},
        {"code of another object", [&] { ui->CodeUoo->setEditText("4321"); }, QStringLiteral("Такой код УО уже есть в базе")},
        {"port 4999", [&] { ui->Port1GsmEdit->setText("4999"); }, kDataErrors + "Порт КВ (WAN1)\n" + kPortPinTail},
        {"port 65536", [&] { ui->Port2GsmEdit->setText("65536"); }, kDataErrors + "Порт КВ (WAN2)\n" + kPortPinTail},
        {"port 5000 and 65535", [&] { ui->Port1GsmEdit->setText("5000"); ui->Port2GsmEdit->setText("65535"); }, {}},
        {"PIN of three digits", [&] { ui->Pin2Edit->setText("123"); }, kDataErrors + "PIN2\n" + kPortPinTail},
        {"PIN not a number, port too low",
         [&] { ui->Pin1Edit->setText("12ab"); ui->Port2GsmEdit->setText("80"); },
         kDataErrors + "PIN1\nПорт КВ (WAN2)\n" + kPortPinTail},
        // Only digits make a number: blanks and signs reach the device as typed.
        {"PIN with a leading blank", [&] { ui->Pin1Edit->setText(" 123"); }, kDataErrors + "PIN1\n" + kPortPinTail},
        {"PIN with a minus", [&] { ui->Pin2Edit->setText("-123"); }, kDataErrors + "PIN2\n" + kPortPinTail},
        {"port with a trailing blank", [&] { ui->Port1GsmEdit->setText("5000 "); },
         kDataErrors + "Порт КВ (WAN1)\n" + kPortPinTail},
        {"port with a plus", [&] { ui->Port2GsmEdit->setText("+5000"); }, kDataErrors + "Порт КВ (WAN2)\n" + kPortPinTail},
        {"code with a blank", [&] { ui->CodeUoo->setEditText(" 1234"); }, kCodePlain},
        {"entry delay with a blank", [&] { choose(ui->Cord1, 4); ui->timePassEdit->setText(" 30"); }, kDelay},
        {"update port with a blank", [&] { click(ui->allowUpdateCheck, true); ui->portUpdateEdit->setText(" 2000"); },
         QStringLiteral("Неверные значения IP или порта сервера обновлений.")},
        {"parameters port with a blank", [&] { ui->portParamsEdit->setText("2000 "); },
         QStringLiteral("Неверные значения порта сервера параметров.")},
        {"SMS 11 digits starting with 8", [&] { click(ui->sendSMS1Check, true); ui->smsNumber1Edit->setText("89001234567"); }, {}},
        {"SMS starting with 7", [&] { click(ui->sendSMS1Check, true); ui->smsNumber1Edit->setText("79001234567"); },
         "Неверные данные в полях:\n\nНомер 1 для отправки SMS\n" + kSmsTail},
        {"SMS of 10 digits", [&] { click(ui->sendSMS2Check, true); ui->smsNumber2Edit->setText("8900123456"); },
         "Неверные данные в полях:\n\nНомер 2 для отправки SMS\n" + kSmsTail},
        {"SMS with a letter", [&] { click(ui->sendSMS2Check, true); ui->smsNumber2Edit->setText("8900123456x"); },
         "Неверные данные в полях:\n\nНомер 2 для отправки SMS\n" + kSmsTail},
        {"SMS number of a recipient that is off", [&] { ui->smsNumber1Edit->setText("1"); }, {}},
        {"entry delay 0", [&] { choose(ui->Cord1, 4); ui->timePassEdit->setText("0"); }, {}},
        {"entry delay 120", [&] { choose(ui->Cord1, 4); ui->timePassEdit->setText("120"); }, {}},
        {"entry delay 121", [&] { choose(ui->Cord1, 4); ui->timePassEdit->setText("121"); }, kDelay},
        {"entry delay not examined without entry zone", [&] { ui->timePassEdit->setText("121"); }, {}},
        {"update server without address", [&] { click(ui->allowUpdateCheck, true); ui->ipUpdateEdit->clear(); },
         QStringLiteral("Неверные значения IP или порта сервера обновлений.")},
        {"update port 999", [&] { click(ui->allowUpdateCheck, true); ui->portUpdateEdit->setText("999"); },
         QStringLiteral("Неверные значения IP или порта сервера обновлений.")},
        {"update port 1000", [&] { click(ui->allowUpdateCheck, true); ui->portUpdateEdit->setText("1000"); }, {}},
        {"parameters port 999 while hidden",
         [&] { choose(ui->VersionCombo, 0); ui->portParamsEdit->setText("999"); },
         QStringLiteral("Неверные значения порта сервера параметров.")},
        {"parameters port 1000", [&] { ui->portParamsEdit->setText("1000"); }, {}},
        {"backup station without second port",
         [&] { ui->resPcnCheck->setChecked(true); ui->Ip1ResEdit->setText("1.1.1.1"); ui->Ip2ResEdit->setText("2.2.2.2");
               // Only the first port of the backup station is filled, so the check that asks for
               // all four fields refuses.
               ui->Port1ResEdit->setText("7000"); },
         QStringLiteral("Для работы дублирования на резервный ПЦН необходимо заполнить ВСЕ поля (IP адрес и порт для "
                        "каждой из SIM карт)")},
        {"two control zones in partition 3", [&] { partitions(true); ui->CodeUoo->setEditText("32000");
                                                     // Zones 2 and 4 are both control zones in partition
                                                     // 3, but only one control zone is allowed per
                                                     // partition.
                                                     zones({{2, 6}, {4, 6}}, {{2, 3}, {4, 3}}); }, kOneControlZone},
        {"control zones in zone 2 and zone 10 of partition 3",
         [&] { partitions(true); ui->CodeUoo->setEditText("32000"); ui->cordExtCheck->setChecked(true);
               zones({{2, 6}}, {{2, 3}}); ui->Cord2Ext->setCurrentIndex(6); ui->Cord2ExtPart->setCurrentIndex(3); }, {}},
        {"two extender control zones in one partition",
         [&] { ui->cordExtCheck->setChecked(true); ui->Cord1Ext->setCurrentIndex(6); ui->Cord5Ext->setCurrentIndex(6); },
         kOneControlZone},
        {"two mains zones", [&] { zones({{3, 7}, {6, 7}}); },
         QStringLiteral("Разрешается использовать только один шлейф Контроль 220В! Проверьте конфигурацию.")},
        {"pass-through zone behind an entry zone", [&] { zones({{1, 4}, {3, 5}}); }, {}},
        {"pass-through zone without an entry zone", [&] { zones({{1, 1}, {3, 5}}); },
         QStringLiteral("Использование проходных шлейфов допускается ТОЛЬКО если первый шлейф настроен как ВХОДНОЙ.")},
        {"extender control zones while the extender is off",
         [&] { ui->cordExtCheck->setChecked(false); ui->Cord1Ext->setCurrentIndex(6); ui->Cord5Ext->setCurrentIndex(6); },
         {}},
        {"both SMS numbers wrong, number 1 first",
         [&] { click(ui->sendSMS1Check, true); click(ui->sendSMS2Check, true); ui->smsNumber1Edit->setText("1");
               // Both numbers fail, and number 1 is named first, each on its own line.
               ui->smsNumber2Edit->setText("2"); },
         "Неверные данные в полях:\n\nНомер 1 для отправки SMS\nНомер 2 для отправки SMS\n" + kSmsTail},
        {"update server off with an empty address",
         [&] { click(ui->allowUpdateCheck, false); ui->ipUpdateEdit->clear(); ui->portUpdateEdit->setText("1"); }, {}},
        {"backup station with all four fields",
         [&] { ui->resPcnCheck->setChecked(true); ui->Ip1ResEdit->setText("1.1.1.1"); ui->Ip2ResEdit->setText("2.2.2.2");
               // With the second port also filled, the backup station passes.
               ui->Port1ResEdit->setText("7000"); ui->Port2ResEdit->setText("7001"); },
         {}},
        // Only the first failing check speaks.
        {"required fields before everything else",
         [&] { ui->NCardEdit->clear(); ui->Port1GsmEdit->setText("80"); ui->CodeUoo->setEditText("40000");
               // A cleared card number, a low port, an out-of-range code and two mains zones are
               // set at once, yet only the missing-field message is given.
               zones({{3, 7}, {5, 7}}); },
         QStringLiteral("Заполните ВСЕ необходимые поля перед сохранением!\nПропущенные поля:\n\nНомер карточки\n")},
        {"control zones before mains before pass-through", [&] { zones({{1, 1}, {2, 6}, {3, 7}, {4, 6}, {5, 7}, {6, 5}}); },
         kOneControlZone},
        {"mains before pass-through", [&] { zones({{1, 1}, {3, 7}, {5, 7}, {6, 5}}); },
         QStringLiteral("Разрешается использовать только один шлейф Контроль 220В! Проверьте конфигурацию.")},
        {"ports before the code range", [&] { ui->Port1GsmEdit->setText("4999"); ui->CodeUoo->setEditText("40000"); },
         kDataErrors + "Порт КВ (WAN1)\n" + kPortPinTail},
        {"the code range before its uniqueness",
         [&] { ws->db.slot(7) = usedRecord(40000, QStringLiteral("Старый"), QStringLiteral("Объект"));
               // Slot 7 already holds code 40000, but without partitions 40000 is out of range,
               // and that check comes first.
               ui->CodeUoo->setEditText("40000"); },
         kCodePlain},
    };
    for (const Case& c : cases) {
        // Row 1 shows slot 0, which is empty in this fixture, before the record is filled in as
        // valid.
        selectRow(1);
        editValidRecord();
        c.change();
        EXPECT_EQ(form->firstFailingCheck(), c.refusal) << c.what;
        // Edit mode is dropped directly and the record redrawn, so no cancel question is asked and
        // the next case starts from the stored state.
        ws->editMode = false;
        form->ShowRecord();
        form->SetEditMode();
    }
}

TEST_F(EditChecks, SavingAnEmptyRecordListsTheMissingFieldsFromTheirHints) {
    form->BitBtn1Click();
    for (QLineEdit* e : {ui->Pin1Edit, ui->Ip1GsmEdit, ui->Port1GsmEdit, ui->APN1Edit, ui->Pin2Edit, ui->Ip2GsmEdit,
                         ui->APN2Edit, ui->Port2GsmEdit})
        e->clear();
    form->BitBtn2Click();
    ASSERT_EQ(prompt.shown.size(), 1u);
    // Each missing field appears under its label, one per line, in form order. A blank line
    // follows the card number before the connection fields.
    EXPECT_EQ(prompt.shown[0].text,
              QStringLiteral("Заполните ВСЕ необходимые поля перед сохранением!\nПропущенные поля:\n\nНомер карточки\n\n"
                             "PIN1\nIP Адрес КВ (WAN1)\nПорт КВ (WAN1)\nТочка доступа 1\nPIN2\nIP Адрес КВ (WAN2)\n"
                             "Точка доступа 2\nПорт КВ (WAN2)\n"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание!"));
    EXPECT_EQ(prompt.shown[0].kind, Box::Message);
    // The refusal keeps edit mode on and writes nothing to slot 0.
    EXPECT_TRUE(ws->editMode);
    EXPECT_FALSE(ws->db.slot(0).isUsed());
}

TEST_F(EditChecks, OnlyTheFirstFailingCheckIsReported) {
    editValidRecord(QStringLiteral("40000")); // check 5 fails
    zones({{3, 7}, {6, 7}});                  // check 2 fails
    // Code 40000 without partitions fails the code-range check, the fifth, while the two mains
    // zones fail the second. Only the second check's text is returned, not both joined.
    EXPECT_EQ(form->firstFailingCheck(),
              QStringLiteral("Разрешается использовать только один шлейф Контроль 220В! Проверьте конфигурацию."));
}

TEST_F(EditChecks, ASuccessfulSaveStoresLeavesEditModeAndWritesTheFile) {
    editValidRecord();
    ui->Edit1->setText(QStringLiteral("Аптека"));
    form->BitBtn2Click();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_FALSE(ws->editMode);
    // The workspace is marked as modified by the save.
    EXPECT_TRUE(ws->modified);
    EXPECT_EQ(ui->BitBtn1->text(), QStringLiteral("Включить редактирование"));
    EXPECT_TRUE(ui->SetsGrid->isEnabled());
    EXPECT_FALSE(ui->GroupBox1->isEnabled());
    // The file is read back into a separate database to prove the record reached disk and not only
    // memory.
    ObjectDatabase back;
    ASSERT_TRUE(LoadDatabase(ws->databasePath, back));
    EXPECT_EQ(back.slot(0).deviceCode(), 1234);
    EXPECT_EQ(back.slot(0).text(fld::ObjectName), QStringLiteral("Аптека"));
    // The grid shows the new name without being reloaded.
    EXPECT_EQ(form->gridModel()->cellText(0, ObjectGridModel::Object), QStringLiteral("Аптека"));

    // Re-saving a record with its own code is accepted.
    form->BitBtn1Click();
    // Code 1234, now stored in slot 0, is this record's own, so the uniqueness check does not
    // count it.
    EXPECT_EQ(form->firstFailingCheck(), QString());
}

TEST_F(EditChecks, EditModeEnablesTheEditorAndLocksTheListAndTheDevice) {
    form->BitBtn1Click();
    // BitBtn1 now offers to cancel editing.
    EXPECT_EQ(ui->BitBtn1->text(), QStringLiteral("Отменить редактирование"));
    EXPECT_TRUE(ui->GroupBox1->isEnabled());
    EXPECT_TRUE(ui->MainGSM_Sheet->isEnabled());
    EXPECT_TRUE(ui->PageControl2->widget(3)->isEnabled());
    EXPECT_TRUE(ui->BitBtn2->isEnabled());
    EXPECT_TRUE(ui->BitBtn3->isEnabled());
    // The list, its search and the device and tool buttons are locked, so the record cannot change
    // under the editor.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->ProgBtn, ui->SpeedButton1, ui->SetsGrid, ui->SearchEdit,
                                                      ui->SpeedButton3, ui->ctrlWinBtn, ui->ExtOutsBtn})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(EditChecks, CancellingAsksAndNoKeepsTheEdits) {
    selectRow(6);
    form->BitBtn1Click();
    ui->Edit1->setText(QStringLiteral("правка"));
    // The first question is answered no, which keeps edit mode and the typed text. The second is
    // answered yes, which restores the stored name from slot 5.
    prompt.answers = {false, true};
    form->BitBtn1Click();
    EXPECT_TRUE(ws->editMode);
    EXPECT_EQ(ui->Edit1->text(), QStringLiteral("правка"));
    form->BitBtn1Click();
    EXPECT_FALSE(ws->editMode);
    EXPECT_EQ(ui->Edit1->text(), QStringLiteral("Объект"));
    // Exactly two questions are expected, both the cancel question.
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Все изменения будут утеряны. Отменить редактирование?"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание"));
}

TEST_F(EditChecks, DeletingZeroesTheSlotInMemoryAndInTheFile) {
    selectRow(6);
    // A nonzero byte in the keys area shows that deletion clears every byte of the slot, not only
    // the visible fields.
    ws->db.slot(5).bytes[fld::Keys.offset] = 1;
    form->BitBtn1Click();
    // Answering no first leaves the slot as it was; answering yes second zeroes it.
    prompt.answers = {false, true};
    form->BitBtn3Click();
    EXPECT_TRUE(ws->db.slot(5).isUsed());
    form->BitBtn3Click();
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("Вы точно хотите удалить запись безвозвратно?"));
    EXPECT_EQ(ws->db.slot(5), ObjectRecord());
    EXPECT_FALSE(ws->editMode);
    // The grid's code cell for slot 5 becomes empty.
    EXPECT_EQ(form->gridModel()->cellText(5, ObjectGridModel::Code), QString());
    ObjectDatabase back;
    // Read back from the file, the slot also equals a default-constructed record.
    ASSERT_TRUE(LoadDatabase(ws->databasePath, back));
    EXPECT_EQ(back.slot(5), ObjectRecord());
}

TEST_F(EditChecks, RadioWindowIsRefusedWhileEditing) {
    form->BitBtn1Click();
    // Opening the radio window while editing gives one warning instead of the window.
    form->radioBtnClick();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              QStringLiteral("Перед настройкой радио-устройств нужно закончиьт редактирование текущей записи!"));
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Внимание!"));
}

TEST_F(EditChecks, AFailedSaveTellsTheOperatorAndKeepsTheStoredRecordInMemory) {
    // The database is pointed into a folder that does not exist, so writing the file fails.
    ws->databasePath = dir.filePath(QStringLiteral("missing-folder/") + kDatabaseFileName);
    editValidRecord();
    form->BitBtn2Click();
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The first line as it always was, then the system's reason.
    const QStringList lines = prompt.shown[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("Ошибка записи на диск"));
    ASSERT_EQ(lines.size(), 2) << prompt.shown[0].text.toStdString();
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Ошибка"));
    // Slot 0 keeps the new record in memory even though the file was not written.
    EXPECT_TRUE(ws->db.slot(0).isUsed());
}

// A typed device code is stored as typed: neither added to the list nor completed from it (typing "3"
// must not become "32000", nor "4096" become "40960").
TEST_F(EditChecks, ATypedDeviceCodeStaysAsTypedAndTheListAsBuilt) {
    form->show();
    form->BitBtn1Click();
    // The list holds 1048 codes once editing starts, and typing must never change that count.
    const int codes = ui->CodeUoo->count();
    EXPECT_EQ(codes, 1048);
    // Completion acts only in the focused field of the active window, as at the keyboard.
    QApplication::setActiveWindow(form.get());
    ui->CodeUoo->setFocus();
    // Several of these are prefixes of listed codes, such as 3 and 3200 of 32000. After typing and
    // after Return, the field must read exactly what was typed.
    for (const char* typed : {"12345", "3", "4096", "3200", "5000"}) {
        ui->CodeUoo->lineEdit()->clear();
        QTest::keyClicks(ui->CodeUoo->lineEdit(), QLatin1String(typed));
        EXPECT_EQ(ui->CodeUoo->currentText(), QLatin1String(typed)) << typed;
        QTest::keyClick(ui->CodeUoo->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(ui->CodeUoo->count(), codes) << typed;
        EXPECT_EQ(ui->CodeUoo->currentText(), QLatin1String(typed)) << typed;
    }
}

TEST_F(EditChecks, KeysAndOutputsButtonsStayOffForAnUnusedSlotAfterCancelling) {
    // A slot with option bits but no date of change (as in a damaged file) is not a used slot.
    ws->db.slot(2).setOptions((1u << opt::Partitions) | (1u << opt::Extender));
    // Row 3 shows slot 2.
    selectRow(3);
    // Outside edit mode the buttons are off for this unused slot.
    EXPECT_FALSE(ui->ctrlWinBtn->isEnabled());
    form->BitBtn1Click();
    prompt.answers = {true};
    // Cancelling redraws the record, which must not enable the buttons from the option bits alone.
    form->BitBtn1Click();
    EXPECT_FALSE(ws->editMode);
    EXPECT_FALSE(ui->ctrlWinBtn->isEnabled());
    EXPECT_FALSE(ui->ExtOutsBtn->isEnabled());

    // A used slot with the same bits gets both.
    ws->db.slot(2).setChangedAt(46000);
    form->BitBtn1Click();
    prompt.answers = {true};
    form->BitBtn1Click();
    EXPECT_TRUE(ui->ctrlWinBtn->isEnabled());
    EXPECT_TRUE(ui->ExtOutsBtn->isEnabled());
}

TEST_F(EditChecks, AnUntouchedRecordSavesByteIdenticalApartFromItsDateOfChange) {
    editValidRecord();
    // The first save turns slot 0 into a stored record.
    form->BitBtn2Click();
    ASSERT_TRUE(prompt.shown.empty());
    // Bytes outside their lists, as an older or newer program may have written them.
    ObjectRecord& slot = ws->db.slot(0);
    // These values match no list entry and are written straight into the slot.
    slot.bytes[fld::ZoneTypes.offset + 2] = 200;
    slot.bytes[fld::ExtZoneTypes.offset + 4] = 77;
    slot.bytes[fld::OutputProfiles.offset + 1] = 99;
    slot.bytes[fld::RadioSupport.offset] = 50;
    const ObjectRecord before = slot;
    // Moving away and back makes the form read the slot afresh.
    selectRow(2);
    selectRow(1);
    // The 200 in zone 3 matches no entry, so its combo shows nothing.
    EXPECT_EQ(ui->Cord3->currentIndex(), -1);

    // The clock moves on so that the second save stamps a different date of change.
    clock.advance(60000);
    form->BitBtn1Click();
    // The record is edited and saved at once, with nothing touched.
    form->BitBtn2Click();
    ASSERT_TRUE(prompt.shown.empty()) << prompt.texts().join(' ').toStdString();
    ObjectRecord after = ws->db.slot(0);
    EXPECT_NE(after.changedAt(), before.changedAt());
    // With the date copied back, every byte must match, including the ones that no control shows.
    after.setChangedAt(before.changedAt());
    for (int i = 0; i < ObjectRecord::Size; ++i)
        EXPECT_EQ(after.bytes[std::size_t(i)], before.bytes[std::size_t(i)]) << "byte " << i;
}
