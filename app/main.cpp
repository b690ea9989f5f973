// The utility's entry: creates the nine windows in their fixed order and runs until the main window
// closes. The database file is looked for in the working directory.
#include "control_form.h"
#include "enter_key_dialog.h"
#include "ftdi_dialog.h"
#include "keys_form.h"
#include "main_form.h"
#include "manual_key_dialog.h"
#include "outs_settings_form.h"
#include "radio_form.h"
#include "read_form.h"
#include "serial_ftdi_driver.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        uoo7::Workspace ws;
        uoo7::SerialFtdiDriver cables;
        TForm1 Form1(ws, uoo7::MessageBoxPrompt::instance(), uoo7::SystemClock::instance(), cables);
        TftdiDialog ftdiDialog(&Form1);
        TForm2 Form2(&Form1);
        TForm4 Form4(&Form1);
        TRadioForm RadioForm(&Form1);
        TkeysForm keysForm(&Form1);
        TmanualKeyDlg manualKeyDlg(&Form1);
        TenterKeyDialog enterKeyDialog(&Form1);
        TOutsSettings OutsSettings(&Form1);
        Form1.setSecondaryWindows({&ftdiDialog, &Form2, &keysForm, &RadioForm, &OutsSettings});

        Form1.adjustSize();
        Form1.setFixedSize(Form1.size());
        if (const QScreen* screen = Form1.screen())
            Form1.move(screen->availableGeometry().center() - Form1.rect().center());
        Form1.show();
        const int rc = app.exec();
        Form1.FormDestroy(); // stop any running worker while the windows it reports to still exist
        return rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
