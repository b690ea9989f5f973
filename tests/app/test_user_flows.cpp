// What an installer does on a fresh database, end to end through the window's handlers.
#include "form_fixture.h"

using namespace uoo7;
using namespace uoo7::test;

TEST_F(FormFixture, ThreeNewObjectsSearchedDeletedAndStillThereAfterARestart) {
    open();
    const QStringList cards = {QStringLiteral("Альфа"), QStringLiteral("Бета"), QStringLiteral("Гамма")};
    for (int i = 0; i < 3; ++i) {
        selectRow(10 * (i + 1));
        editValidRecord(QString::number(1001 + i));
        ui->NCardEdit->setText(cards[i]);
        ui->SIM_ID1_Edit->setText(QStringLiteral("8970199%1").arg(i));
        if (i == 0) {
            // A mistake first: the save is refused with the check's message, nothing is stored.
            ui->Port1GsmEdit->setText(QStringLiteral("80"));
            form->BitBtn2Click();
            ASSERT_EQ(prompt.shown.size(), 1u);
            EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("Ошибочные данные в полях:\n\nПорт КВ (WAN1)\n")));
            EXPECT_TRUE(ws->editMode);
            ui->Port1GsmEdit->setText(QStringLiteral("8080"));
        }
        form->BitBtn2Click();
        ASSERT_FALSE(ws->editMode) << cards[i].toStdString();
    }
    EXPECT_EQ(prompt.shown.size(), 1u);

    ui->SearchEdit->setText(QStringLiteral("бЕТА"));
    EXPECT_EQ(ws->currentSlot, 19);
    ui->SearchEdit->setText(QStringLiteral("89701992"));
    EXPECT_EQ(ws->currentSlot, 29);

    selectRow(20);
    form->BitBtn1Click();
    prompt.answers = {true};
    form->BitBtn3Click();
    form.reset();

    // A restart: a new window over the same file.
    ws = std::make_unique<Workspace>();
    ws->databasePath = dir.filePath(kDatabaseFileName);
    open();
    QStringList listed;
    for (int s = 0; s < ObjectDatabase::SlotCount; ++s)
        if (!form->gridModel()->cellText(s, ObjectGridModel::Code).isEmpty())
            listed << QStringLiteral("%1:%2").arg(s + 1).arg(form->gridModel()->cellText(s, ObjectGridModel::Card));
    EXPECT_EQ(listed, (QStringList{QStringLiteral("10:Альфа"), QStringLiteral("30:Гамма")}));
}
