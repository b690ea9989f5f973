// The utility's entry: creates the nine windows in their fixed order and runs until the main window
// closes. The database file is looked for in the working directory.
#include "control_form.h"
#include "enter_key_dialog.h"
#include "ftdi_dialog.h"
#include "keys_form.h"
#include "main_form.h"
#include "manual_key_dialog.h"
#include "outs_settings_form.h"
#include "onewire_choice.h"
#include "owfs_reader.h"
#include "settings_form.h"

#include <QSettings>
#include "radio_form.h"
#include "read_form.h"
#include "desktop.h"
#include "serial_ftdi_driver.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char** argv) {
    // The data folder, the database (PIN codes, passwords, key codes), the radio tables and the settings:
    // whatever this program makes is the owner's alone. Files that are there keep their mode.
    ::umask(077);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("uoo7"));
    QCoreApplication::setApplicationName(QStringLiteral("uoo7"));
    uoo7::installRussianTranslation(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/uoo7.png")));
    // Where the database lives: the working directory, or --data DIR, or the per-user data folder
    // (--user-data, as the launcher starts it).
    QString folder;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--user-data")) {
            folder = uoo7::userDataFolder();
        } else if (args[i] == QLatin1String("--data") && i + 1 < args.size()) {
            folder = args[++i];
        } else {
            std::fprintf(stderr, "usage: uoo7 [--user-data | --data DIR]\n");
            return 2;
        }
    }
    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"),
                              QStringLiteral("Не удаётся создать папку данных\n%1").arg(folder));
        return 1;
    }
    try {
        uoo7::Workspace ws;
        if (!folder.isEmpty())
            ws.databasePath = QDir(folder).absoluteFilePath(uoo7::kDatabaseFileName);
        uoo7::SerialFtdiDriver cables;
        TForm1 Form1(ws, uoo7::MessageBoxPrompt::instance(), uoo7::SystemClock::instance(), cables);
        TftdiDialog ftdiDialog(&Form1);
        TForm2 Form2(&Form1);
        TForm4 Form4(uoo7::SystemClock::instance(), cables, &Form1);
        TRadioForm RadioForm(ws, uoo7::MessageBoxPrompt::instance(), uoo7::SystemClock::instance(), cables, &Form1);
        RadioForm.setChooseCable([&Form1] { Form1.ChooseFtdiCable(); });
        TkeysForm keysForm(ws, uoo7::MessageBoxPrompt::instance(), uoo7::SystemClock::instance(), &Form1);
        TmanualKeyDlg manualKeyDlg(uoo7::SystemClock::instance(), uoo7::MessageBoxPrompt::instance(), &Form1);
        // The key reader the settings window chose; UOO7_ONEWIRE, when set, wins.
        QSettings settings;
        uoo7::OwfsReader reader;
        reader.setReader(uoo7::readerInForce(settings));
        TSettingsForm settingsForm(settings, &Form1);
        QObject::connect(&settingsForm, &TSettingsForm::readerChanged,
                         [&] { reader.setReader(uoo7::readerInForce(settings)); });
        TenterKeyDialog enterKeyDialog(reader, uoo7::SystemClock::instance(), uoo7::MessageBoxPrompt::instance(), &Form1);
        keysForm.setKeyDialogs(&enterKeyDialog, &manualKeyDlg);
        TOutsSettings OutsSettings(ws, uoo7::MessageBoxPrompt::instance(), uoo7::SystemClock::instance(), &Form1);
        Form1.setSecondaryWindows({&ftdiDialog, &Form2, &keysForm, &RadioForm, &OutsSettings, &Form4, &settingsForm});

        // Each window comes back where the operator left it, never larger than the screen nor off it.
        // The first time the main window takes the screen of a field laptop, or a comfortable size on a
        // larger one.
        Form1.resize(Form1.sizeHint().expandedTo(QSize(1240, 900)));
        const std::pair<QWidget*, const char*> placed[] = {
            {&Form1, "TForm1"},       {&ftdiDialog, "TftdiDialog"},       {&Form2, "TForm2"},
            {&Form4, "TForm4"},       {&RadioForm, "TRadioForm"},         {&keysForm, "TkeysForm"},
            {&manualKeyDlg, "TmanualKeyDlg"}, {&enterKeyDialog, "TenterKeyDialog"}, {&OutsSettings, "TOutsSettings"},
            {&settingsForm, "TSettingsForm"}};
        for (const auto& [window, key] : placed)
            new uoo7::WindowPlacement(window, QString::fromLatin1(key));
        Form1.show();
        const int rc = app.exec();
        Form1.FormDestroy(); // stop any running worker while the windows it reports to still exist
        return rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
