#pragma once
// The workstation's settings: which 1-Wire reader the keys are read with (a USB adapter, a serial one,
// an owserver, or owfs's demonstration bus) with a check that lists what is on its bus, and the update
// server new objects get. Kept in the QSettings the window is given; saved on OK.
#include "onewire_choice.h"

#include <QDialog>

#include <memory>

class QSettings;
namespace Ui {
class TSettingsForm;
}

class TSettingsForm : public QDialog {
    Q_OBJECT
  public:
    explicit TSettingsForm(QSettings& settings, QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // Shows the settings as they are kept (done again at each showing: a cancel leaves nothing behind).
    void load();
    // The reader as chosen in the window.
    uoo7::OneWireChoice choice() const;
    // The reader a check goes to: UOO7_ONEWIRE when set, otherwise the one chosen in the window.
    uoo7::ReaderInForce readerToCheck() const;
    // The last OK saved another reader than the one kept before.
    bool hasReaderChanged() const { return readerChanged_; }
    Ui::TSettingsForm* form() { return ui.get(); }

    void accept() override;

  signals:
    // After OK saved another reader: whoever reads keys takes readerInForce() again.
    void readerChanged();

  public slots:
    void CheckReaderBtnClick();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void updateInputs();

    std::unique_ptr<Ui::TSettingsForm> ui;
    QSettings& settings_;
    uoo7::OneWireChoice loaded_;
    bool readerChanged_ = false;
};
