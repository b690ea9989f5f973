#pragma once
// The keys window: per partition 1..7 the six Touch Memory keys of the current record, each bound to a
// subscriber. A key is read from the reader, typed from the monitoring station's card, or deleted; the
// record is changed in place and the database saved after every change.
#include <QDialog>

#include <memory>

namespace Ui {
class TkeysForm;
}
namespace uoo7 {
class Clock;
class Prompt;
struct Workspace;
} // namespace uoo7
class TenterKeyDialog;
class TmanualKeyDlg;

class TkeysForm : public QDialog {
    Q_OBJECT
public:
    TkeysForm(uoo7::Workspace& ws, uoo7::Prompt& prompt, uoo7::Clock& clock, QWidget* parent = nullptr);
    ~TkeysForm() override;

    // The two key dialogs, created after this window.
    void setKeyDialogs(TenterKeyDialog* enterKey, TmanualKeyDlg* manualKey) {
        enterKey_ = enterKey;
        manualKey_ = manualKey;
    }

    Ui::TkeysForm* form() { return ui.get(); }

public slots:
    void FormActivate();
    void TabControl1Change();
    void keyEnterBtnClick();
    void keyManualBtnClick();
    void keyDelBtnClick();
    void refreshGrid();

protected:
    void showEvent(QShowEvent* e) override;

private:
    int partition() const; // the selected tab, 0..7
    int row() const;       // the grid's current row, 1..6
    std::uint8_t* slot(int partition, int row);
    void refreshDateLabel();
    template <typename Dialog> void enterWith(Dialog* dialog);
    void changed(bool removed);

    std::unique_ptr<Ui::TkeysForm> ui;
    uoo7::Workspace& ws_;
    uoo7::Prompt& prompt_;
    uoo7::Clock& clock_;
    TenterKeyDialog* enterKey_ = nullptr;
    TmanualKeyDlg* manualKey_ = nullptr;
};
