#pragma once
// The main window: the list of the 9000 database slots, the editing controls of one object record,
// and the buttons that lead to programming, reading and the other windows.
#include "clock.h"
#include "prompt.h"
#include "workspace.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QAction;
class QComboBox;
class QTimer;
class TForm2;
class TftdiDialog;
class TkeysForm;
class TRadioForm;
class TOutsSettings;
class TForm4;
class TSettingsForm;
class TProgThread;
class TJournalForm;
class TCardDialog;
class TReadThread;

namespace Ui {
class TForm1;
}

namespace uoo7 {
struct BackupInfo;
struct JournalEntry;
struct ImportPlan;
struct KeptBackup;
class FtdiDriver;
class ObjectGridModel;
class RecordBinding;
} // namespace uoo7

// The windows the main window opens; they are created after it.
struct SecondaryWindows {
    TftdiDialog* ftdiDialog = nullptr;
    TForm2* viewer = nullptr;
    TkeysForm* keys = nullptr;
    TRadioForm* radio = nullptr;
    TOutsSettings* outs = nullptr;
    TForm4* control = nullptr;
    TSettingsForm* settings = nullptr;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kProgramVersion = "1.13";

    TForm1(uoo7::Workspace& ws, uoo7::Prompt& prompt, uoo7::Clock& clock, uoo7::FtdiDriver& driver,
           QWidget* parent = nullptr);
    ~TForm1() override;

    void setSecondaryWindows(const SecondaryWindows& windows) { windows_ = windows; }
    bool programming() const { return progActive_; }
    bool reading() const { return readActive_; }
    // A worker is running or still ending after a stop.
    bool workerAlive() const;
    // A live window (the radio devices window or the control window) has the cable.
    bool cableHeldByWindow() const;

    // The check that refuses a save, with the first field it names: that field gets the focus after
    // the message. An empty message when every check passes.
    struct Refusal {
        QString message;
        QWidget* field = nullptr;
    };
    Refusal firstRefusal() const;

    uoo7::Workspace& workspace() { return ws_; }
    Ui::TForm1* form() { return ui.get(); }
    uoo7::ObjectGridModel* gridModel() { return model_.get(); }

public slots:
    // Record and grid.
    void SetsGridClick();
    void ShowRecord();
    void StoreRecord();
    void RefreshGridRow();

    // Window.
    void ExitBtnClick();
    bool FormCloseQuery();
    void FormClose();
    void Timer1Timer();

    // Edit workflow.
    void SetEditMode();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

    // Search.
    void SearchEditClick();
    void SearchEditChange();
    void SearchEditKeyDown(int key);
    void SpeedButton3Click();
    void SearchEditExit();

    // Dependent controls. `sender` is the control that raised the event; null when applied as a rule.
    void RelayComboBox1Change(QComboBox* sender);
    void PageControl2Change();
    void VersionComboChange();
    void Cord1Change(QComboBox* sender = nullptr);
    void Cord1PartChange();
    void Cord2PartChange(QComboBox* sender);
    void Cord1ExtChange(QComboBox* sender);
    void partSupportCheckClick();
    void sendSMS1CheckClick();
    void allowUpdateCheckClick();
    void defaultUpdSettingsClick();
    void ctrlWinBtnClick();
    void radioBtnClick();
    void ExtOutsBtnClick();
    // Opens the control window (Ctrl+K, or the list's context menu): no control of its own leads there.
    void openControlWindow();

    // Objects beyond this workstation (the list's context menu).
    void exportObjects();
    void importObjects();
    void showBackups();
    // Writes an export of `chosen` (all used slots when empty), sealed when a passphrase is given.
    bool writeExport(const QString& fileName, const QList<int>& chosen, const QString& passphrase);
    // Reads a file, shows what its import would do and, when the operator agrees, does it.
    void importFile(const QString& fileName);
    void applyImport(const uoo7::ImportPlan& plan);
    // Puts a backup back; the current pair becomes a backup itself.
    bool restoreFromBackup(const uoo7::BackupInfo& b);
    // The journal of device operations (Ctrl+J, or the list's context menu).
    void openJournal();
    // The workstation's settings: the key reader and the default update server (the button at the top
    // right, or the list's context menu).
    void openSettings();
    // The current object's card, to save as PDF or print (Ctrl+P, or the list's context menu).
    void showCard();
    // Selects the object of a row (1..9000) in the list, as a double click in the journal asks.
    void selectObjectRow(int row);
    // Shows only the objects whose device is behind their record (the list's context menu, a toggle).
    void showOnlyNeedingProgramming(bool on);
    // The open journal window's "current object" is the list's current row.
    void followCurrentRowInJournal();
    // Reads the journal's changes again when another program wrote to it since.
    void refreshJournalChanges();

    // Puts the object deleted last back from the backup its deletion's save made (Ctrl+Z, "Отменить").
    void undoDelete();
    bool undoPending() const { return undo_.slot >= 0; }

    // Device link.
    void ProgBtnClick();
    void SpeedButton1Click();
    void ChooseFtdiCable();
    void progCallback(TProgThread* worker);
    void readCallback(TReadThread* worker);
    void FormDestroy();

    // The check that refuses a save: its message, or an empty text when every check passes.
    QString firstFailingCheck() const;

signals:
    // A worker's outcome has been handled and the worker has ended: the cable is free.
    void exchangeFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void wireHandlers();
    void wireObjectActions();
    QList<int> selectedSlots() const;
    void offerUndo(int slot, const uoo7::KeptBackup& kept);
    void forgetUndo();
    void search();
    bool searchRows(int from, int to, bool gridPass);
    QComboBox* zone(int n) const;     // Cord1..Cord8, n = 1..8
    QComboBox* zonePart(int n) const; // Cord1Part..Cord8Part
    QComboBox* extZone(int n) const;
    QComboBox* extZonePart(int n) const;
    QComboBox* relayCombo(int n) const; // RelayComboBox1..4, found on page n-1 of PageControl2
    QList<QWidget*> editPages() const;
    void saveDatabase();
    void focusField(QWidget* field);
    void readableRecord(bool on);
    // An empty row outside edit mode shows the template's settings: said above them, and drawn lighter.
    void showEmptyRowLook();
    // Why the database is only shown; a lock another computer or an ended program left may be broken.
    void tellReadOnly(const QString& shownPath);
    // The database under a name that differs only in letter case: offered to be renamed and opened.
    void offerCaseVariant();
    void setListLocked(bool locked);
    void holdStartButtons();
    // Journals a device operation; the operator is told once when the journal cannot be written.
    void journal(const uoo7::JournalEntry& e);
    // A copy that only shows the database (another copy holds it): everything that would change it or
    // stamp it stays off.
    void keepReadOnly();
    void workerEnded();
    template <typename Worker> void stopAndWait(QPointer<Worker>& worker);
    // Hides the rows the filter leaves out, from `from` to `to` (slots).
    void applyRowFilter(int from = 0, int to = -1);

    std::unique_ptr<Ui::TForm1> ui;
    uoo7::Workspace& ws_;
    uoo7::Prompt& prompt_;
    uoo7::Clock& clock_;
    std::unique_ptr<uoo7::ObjectGridModel> model_;
    std::unique_ptr<uoo7::RecordBinding> binding_;
    uoo7::FtdiDriver& driver_;
    SecondaryWindows windows_;
    QTimer* Timer1 = nullptr;
    bool progActive_ = false;
    bool readActive_ = false;
    bool destroying_ = false;
    int liveWorkers_ = 0; // started and not yet ended, stopped ones included
    QPointer<TProgThread> progWorker_;
    QPointer<TReadThread> readWorker_;
    TJournalForm* journalForm_ = nullptr;
    TCardDialog* cardDialog_ = nullptr;
    QAction* needsAction_ = nullptr; // "Только требующие программирования"
    // The journal as last read: another program's lines since are noticed when the window is activated.
    qint64 journalSize_ = -1;
    QDateTime journalTime_;
    // The deletion that can still be undone: its slot and the backup its save made.
    struct Undo {
        int slot = -1;
        QString folder, id;
    } undo_;
};
