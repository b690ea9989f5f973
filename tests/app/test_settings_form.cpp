// The settings window: the key reader and the default update server as they are kept, saved on OK and
// left alone on cancel, the environment's reader shown as the one in force, and the reader's check.
#include "object_transfer.h"
#include "onewire_choice.h"
#include "scoped_env.h"
#include "settings_form.h"
#include "ui_settings_form.h"

#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uoo7;
using uoo7::test::ScopedEnv;

namespace {
class SettingsForm : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("uoo7.ini"));
    QSettings settings{file, QSettings::IniFormat};
    const ScopedEnv noOverride{"UOO7_ONEWIRE", QByteArray()};

    static QPushButton* button(TSettingsForm& d, QDialogButtonBox::StandardButton which) {
        return d.form()->buttonBox->button(which);
    }
};
} // namespace

TEST_F(SettingsForm, ShowsWhatIsKeptSavesOnOkAndLeavesItOnCancel) {
    OneWireChoice kept;
    kept.kind = OneWireChoice::Server;
    kept.port = QStringLiteral("/dev/ttyUSB3");
    kept.host = QStringLiteral("owsrv.lan");
    kept.tcpPort = 4305;
    saveOneWireChoice(settings, kept);
    settings.setValue(QStringLiteral("defaultUpdateHost"), QStringLiteral("upd.example.ru"));

    TSettingsForm d(settings);
    auto* ui = d.form();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Настройки"));
    EXPECT_EQ(button(d, QDialogButtonBox::Ok)->text(), QStringLiteral("ОК"));
    EXPECT_EQ(button(d, QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    EXPECT_TRUE(ui->ReaderServerRadio->isChecked());
    EXPECT_EQ(d.choice(), kept);
    EXPECT_EQ(ui->DefaultUpdateHostEdit->text(), QStringLiteral("upd.example.ru"));
    EXPECT_EQ(ui->DefaultUpdateHostEdit->maxLength(), 18);
    EXPECT_TRUE(ui->ReaderEnvLabel->isHidden());

    QSignalSpy changed(&d, &TSettingsForm::readerChanged);
    ui->ReaderSerialRadio->click();
    ui->ReaderPortCombo->setEditText(QStringLiteral("/dev/ttyUSB1"));
    ui->DefaultUpdateHostEdit->setText(QStringLiteral(" upd2.example.ru "));
    button(d, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.hasReaderChanged());
    EXPECT_EQ(changed.count(), 1);
    {
        const QSettings saved(file, QSettings::IniFormat);
        EXPECT_EQ(readerInForce(saved).device, QByteArray("/dev/ttyUSB1"));
        EXPECT_EQ(defaultUpdateHost(saved), QStringLiteral("upd2.example.ru"));
    }

    // A cancel keeps nothing of what was changed, and the next showing starts from what is kept.
    ui->ReaderDemoRadio->click();
    ui->DefaultUpdateHostEdit->setText(QStringLiteral("other.example"));
    button(d, QDialogButtonBox::Cancel)->click();
    d.load();
    EXPECT_TRUE(ui->ReaderSerialRadio->isChecked());
    EXPECT_EQ(ui->ReaderPortCombo->currentText(), QStringLiteral("/dev/ttyUSB1"));

    // The same reader saved again is no change; an emptied server field is the program's own server.
    ui->DefaultUpdateHostEdit->clear();
    button(d, QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(d.hasReaderChanged());
    EXPECT_EQ(changed.count(), 1);
    const QSettings saved(file, QSettings::IniFormat);
    EXPECT_FALSE(saved.contains(QStringLiteral("defaultUpdateHost")));
    EXPECT_EQ(defaultUpdateHost(saved), QStringLiteral(UOO7_DEFAULT_UPDATE_HOST));
}

// Only the chosen kind's inputs can be edited, and a kind without what names its reader can be neither
// saved nor checked.
TEST_F(SettingsForm, OnlyTheChosenKindsInputsAreOpen) {
    TSettingsForm d(settings);
    auto* ui = d.form();
    const struct {
        QRadioButton* radio;
        bool port, server;
    } cases[] = {
        {ui->ReaderUsbRadio, false, false},
        {ui->ReaderSerialRadio, true, false},
        {ui->ReaderServerRadio, false, true},
        {ui->ReaderDemoRadio, false, false},
    };
    for (const auto& c : cases) {
        c.radio->click();
        ui->ReaderPortCombo->setEditText(QStringLiteral("/dev/ttyUSB0"));
        ui->ReaderHostEdit->setText(QStringLiteral("localhost"));
        const QString kind = c.radio->text();
        EXPECT_EQ(ui->ReaderPortCombo->isEnabled(), c.port) << kind.toStdString();
        EXPECT_EQ(ui->ReaderHostEdit->isEnabled(), c.server) << kind.toStdString();
        EXPECT_EQ(ui->ReaderTcpPortSpin->isEnabled(), c.server) << kind.toStdString();
        EXPECT_TRUE(button(d, QDialogButtonBox::Ok)->isEnabled()) << kind.toStdString();
        ui->ReaderPortCombo->setEditText(QString());
        ui->ReaderHostEdit->clear();
        const bool complete = !c.port && !c.server;
        EXPECT_EQ(button(d, QDialogButtonBox::Ok)->isEnabled(), complete) << kind.toStdString();
        EXPECT_EQ(ui->CheckReaderBtn->isEnabled(), complete) << kind.toStdString();
    }
}

// «Проверить» checks the reader in force: the one chosen in the window, or UOO7_ONEWIRE when it is set
// (and the window says so).
TEST_F(SettingsForm, TheCheckListsWhatIsOnTheReaderInForce) {
    const struct {
        QByteArray env;
        bool demo; // the demonstration bus chosen, or an owserver nobody runs
        QStringList shown;
    } cases[] = {
        {QByteArray(),
         true,
         {QStringLiteral("Считыватель отвечает: демонстрационная шина."), QStringLiteral("Ключи: 01."),
          QStringLiteral("(код "), QStringLiteral("Адаптеры: bus.0 (")}},
        {QByteArray(),
         false,
         {QStringLiteral("Считыватель не отвечает: owserver 127.0.0.1:1."), QStringLiteral("недоступен")}},
        {"--fake=01",
         false,
         {QStringLiteral("Считыватель отвечает: UOO7_ONEWIRE=--fake=01."), QStringLiteral("Ключи: 01.")}},
    };
    for (const auto& c : cases) {
        const ScopedEnv env("UOO7_ONEWIRE", c.env);
        TSettingsForm d(settings);
        auto* ui = d.form();
        EXPECT_EQ(ui->ReaderEnvLabel->isHidden(), c.env.isNull());
        if (!c.env.isNull()) {
            EXPECT_EQ(ui->ReaderEnvLabel->text(),
                      QStringLiteral("Действует переменная UOO7_ONEWIRE=%1: она важнее выбора в этом окне.")
                          .arg(QString::fromLatin1(c.env)));
        }
        if (c.demo) {
            ui->ReaderDemoRadio->click();
        } else {
            ui->ReaderServerRadio->click();
            ui->ReaderHostEdit->setText(QStringLiteral("127.0.0.1"));
            ui->ReaderTcpPortSpin->setValue(1);
        }
        ui->CheckReaderBtn->click();
        const QString result = ui->CheckResultText->toPlainText();
        for (const QString& part : c.shown)
            EXPECT_TRUE(result.contains(part)) << result.toStdString();
    }
}
