/*
 * Edits the 1-Wire reader choice and the default update host held in the program's settings. load
 * fills the controls from the stored choice on construction and on each real showing, and
 * updateInputs enables only the inputs of the chosen reader kind and blocks OK while that kind
 * lacks its port or host. choice gathers the controls into a reader choice, which the check button
 * tests and accept saves. accept compares the reader's owfs device string before and after the
 * save and emits readerChanged only when it differs.
 */
#include "settings_form.h"

#include "key_slots.h"

#include "image.h"

#include "object_transfer.h"
#include "owfs_reader.h"
#include "ui_settings_form.h"

#include <QCollator>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QShowEvent>

#include <algorithm>

using namespace uoo7;

namespace {
const QString kUpdateHostKey = QStringLiteral("defaultUpdateHost");

// The serial ports the system has, USB ones first: a 1-Wire adapter on a USB-serial cable is the usual
// one, a built-in port the rare one.
QStringList serialPortsPresent() {
    // Numeric collation puts ttyUSB2 before ttyUSB10, which a plain string sort would reverse.
    QCollator numeric;
    numeric.setNumericMode(true);
    QStringList out;
    // All USB ports come before any built-in one, each group sorted on its own.
    for (const char* pattern : {"ttyUSB*", "ttyS*"}) {
        QStringList found =
            QDir(QStringLiteral("/dev"))
                .entryList({QLatin1String(pattern)}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        std::sort(found.begin(), found.end(), numeric);
        for (const QString& name : found)
            out << QStringLiteral("/dev/") + name;
    }
    return out;
}
} // namespace

TSettingsForm::TSettingsForm(QSettings& settings, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSettingsForm>()), settings_(settings) {
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // owfs takes the device string as its command line: no spaces in a port, a host is a host name.
    const auto noSpaces = QRegularExpression(QStringLiteral("\\S*"));
    // The combo is editable, so a port can be typed even when it is not in the list; the validator
    // only refuses spaces.
    ui->ReaderPortCombo->setValidator(new QRegularExpressionValidator(noSpaces, this));
    ui->ReaderHostEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9.\\-]*")), this));
    ui->DefaultUpdateHostEdit->setValidator(new QRegularExpressionValidator(noSpaces, this));
    // The placeholder shows the built-in host, which an empty field stands for.
    ui->DefaultUpdateHostEdit->setPlaceholderText(QStringLiteral(UOO7_DEFAULT_UPDATE_HOST));

    for (QRadioButton* r :
         {ui->ReaderUsbRadio, ui->ReaderSerialRadio, ui->ReaderServerRadio, ui->ReaderDemoRadio})
        connect(r, &QRadioButton::toggled, this, &TSettingsForm::updateInputs);
    connect(ui->ReaderPortCombo, &QComboBox::editTextChanged, this, &TSettingsForm::updateInputs);
    connect(ui->ReaderHostEdit, &QLineEdit::textChanged, this, &TSettingsForm::updateInputs);
    connect(ui->CheckReaderBtn, &QPushButton::clicked, this, &TSettingsForm::CheckReaderBtnClick);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &TSettingsForm::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Loading here and again on each real showing discards edits that were cancelled.
    load();
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) // a restore from the task bar is no new showing
        load();
}

void TSettingsForm::load() {
    loaded_ = loadOneWireChoice(settings_);
    readerChanged_ = false;
    const OneWireChoice& c = loaded_;
    QRadioButton* radios[] = {ui->ReaderUsbRadio, ui->ReaderSerialRadio, ui->ReaderServerRadio,
                              ui->ReaderDemoRadio};
    // The array order, USB, serial, server, demo, must match the choice kinds: choice() maps the
    // radios back the same way.
    radios[c.kind]->setChecked(true);
    ui->ReaderPortCombo->clear();
    // The list is rebuilt from the ports present now; a saved port that is gone still shows as the
    // edit text.
    ui->ReaderPortCombo->addItems(serialPortsPresent());
    if (!c.port.isEmpty())
        ui->ReaderPortCombo->setEditText(c.port);
    ui->ReaderHostEdit->setText(c.host);
    ui->ReaderTcpPortSpin->setValue(c.tcpPort);

    const QByteArray env = qgetenv("UOO7_ONEWIRE");
    ui->ReaderEnvLabel->setText(
        QStringLiteral("Действует переменная UOO7_ONEWIRE=%1: она важнее выбора в этом окне.")
            .arg(QString::fromLocal8Bit(env)));
    // The note appears only when UOO7_ONEWIRE is set to a non-empty value.
    ui->ReaderEnvLabel->setVisible(!env.isEmpty());
    ui->CheckResultText->clear();

    ui->DefaultUpdateHostEdit->setText(defaultUpdateHost(settings_));
    updateInputs();
}

OneWireChoice TSettingsForm::choice() const {
    OneWireChoice c;
    c.kind = ui->ReaderSerialRadio->isChecked()   ? OneWireChoice::Serial
             : ui->ReaderServerRadio->isChecked() ? OneWireChoice::Server
             : ui->ReaderDemoRadio->isChecked()   ? OneWireChoice::Demo
                                                  : OneWireChoice::Usb;
    // Surrounding spaces are trimmed, so a port of only spaces counts as empty and disables OK.
    c.port = ui->ReaderPortCombo->currentText().trimmed();
    c.host = ui->ReaderHostEdit->text().trimmed();
    c.tcpPort = ui->ReaderTcpPortSpin->value();
    return c;
}

ReaderInForce TSettingsForm::readerToCheck() const {
    return readerInForce(choice());
}

// Only the chosen kind's inputs can be edited; a serial adapter without its port or an owserver without
// its host names no reader, and is neither saved nor checked.
void TSettingsForm::updateInputs() {
    const OneWireChoice c = choice();
    ui->ReaderPortCombo->setEnabled(c.kind == OneWireChoice::Serial);
    ui->ReaderHostEdit->setEnabled(c.kind == OneWireChoice::Server);
    ui->ReaderTcpPortSpin->setEnabled(c.kind == OneWireChoice::Server);
    ui->tcpPortLabel->setEnabled(c.kind == OneWireChoice::Server);
    const bool complete = !(c.kind == OneWireChoice::Serial && c.port.isEmpty()) &&
                          !(c.kind == OneWireChoice::Server && c.host.isEmpty());
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(complete);
    // With UOO7_ONEWIRE set the check stays available even when the choice here is incomplete.
    ui->CheckReaderBtn->setEnabled(complete || !qEnvironmentVariableIsEmpty("UOO7_ONEWIRE"));
}

void TSettingsForm::CheckReaderBtnClick() {
    const ReaderInForce reader = readerToCheck();
    QGuiApplication::setOverrideCursor(
        Qt::WaitCursor); // an owserver far away or a USB adapter takes a second
    // The check runs on the GUI thread, so the window waits for it; the wait cursor is restored
    // before any result is shown.
    const ReaderCheck check = checkReader(reader.device);
    QGuiApplication::restoreOverrideCursor();
    QStringList lines;
    if (!check.ok) {
        lines << QStringLiteral("Считыватель не отвечает: %1.").arg(reader.description) << check.failure;
    } else {
        lines << QStringLiteral("Считыватель отвечает: %1.").arg(reader.description);
        // Each key also as the keys window and the station's card show its code.
        QStringList keys;
        for (const QString& k : check.keys) {
            // The first three characters are skipped and the rest read as hex: "01.A1B2C3D4E5F6"
            // gives six bytes, and only six bytes get a code.
            const QByteArray serial = QByteArray::fromHex(k.mid(3).toLatin1());
            std::uint8_t code[6];
            if (serial.size() == 6) {
                PackKeyCode(reinterpret_cast<const std::uint8_t*>(serial.constData()), code);
                keys << QStringLiteral("%1 (код %2)").arg(k, keyCodeText(code).trimmed());
            } else {
                // A key whose serial does not give six bytes is listed as the reader named it,
                // without a code.
                keys << k;
            }
        }
        lines << (keys.isEmpty() ? QStringLiteral("Ключей на шине нет: приложите ключ и проверьте ещё раз.")
                                 : QStringLiteral("Ключи: %1").arg(keys.join(QStringLiteral(", "))));
        QStringList adapters;
        for (const QString& a : check.adapters) // the identity chip of a USB adapter looks like a key
            adapters << (a.startsWith(QLatin1String("81."))
                             ? QStringLiteral("%1 (микросхема адаптера)").arg(a)
                             : a);
        lines << QStringLiteral("Адаптеры: %1").arg(adapters.join(QStringLiteral(", ")));
    }
    ui->CheckResultText->setPlainText(lines.join(QLatin1Char('\n')));
}

void TSettingsForm::accept() {
    const OneWireChoice c = choice();
    saveOneWireChoice(settings_, c);
    // An empty field, or the program's own server, follows the program: a later build's default counts.
    const QString host = ui->DefaultUpdateHostEdit->text().trimmed();
    // Removing the key rather than storing the default lets a later build's default take effect.
    if (host.isEmpty() || host == QLatin1String(UOO7_DEFAULT_UPDATE_HOST))
        settings_.remove(kUpdateHostKey);
    else
        settings_.setValue(kUpdateHostKey, host);
    settings_.sync();
    // The choice is read back after sync, so the comparison is made on what was actually stored.
    const OneWireChoice saved = loadOneWireChoice(settings_);
    // Only a different owfs device string counts as a change; an edit that leaves the string the
    // same emits nothing.
    readerChanged_ = owfsDeviceString(saved) != owfsDeviceString(loaded_);
    loaded_ = saved;
    // The dialog closes before the signal, so receivers see it already accepted.
    QDialog::accept();
    if (readerChanged_)
        emit readerChanged();
}
