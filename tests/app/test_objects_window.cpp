// The main window's ways beyond this workstation: export and import through the list's context menu,
// the backups window, the undoing of a deletion, and an object made with uoo7-cli shown and programmed.
#include "file_bytes.h"
#include "backups_form.h"
#include "field_catalogue.h"
#include "form_fixture.h"
#include "ftdi_dialog.h"
#include "import_dialog.h"
#include "read_form.h"
#include "sealed_file.h"
#include "ui_backups_form.h"
#include "ui_import_dialog.h"
#include "varied_objects.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace uoo7;
using namespace uoo7::test;

namespace {

// Runs `act` on the next modal dialog of type D once it shows.
template <typename D> void whenModal(std::function<void(D*)> act) {
    // Queued with a zero delay, so it runs from the event loop that the modal dialog's own exec
    // spins. The caller arms it before the call that opens the dialog, because that call does not
    // return while the dialog is up.
    QTimer::singleShot(0, [act] {
        // Polls up to 200 rounds, each letting events run for at most 5 ms, so a dialog still
        // being shown has time to become the active modal widget.
        for (int i = 0; i < 200; ++i) {
            // qobject_cast yields null for a modal widget of another type, so such a widget is
            // waited past and never acted on.
            if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
                act(d);
                return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // ADD_FAILURE is non-fatal and is recorded against the running test; an ASSERT here could
        // only return from the lambda.
        ADD_FAILURE() << "no dialog showed";
    });
}

// Before open(), the workspace gets a database and radio file made by fillVariedObjects, so the
// window starts with those objects. varied and radio keep the originals to compare against after
// deletions, imports and restores.
class ObjectsWindow : public FormFixture {
protected:
    RadioStore radio;
    ObjectDatabase varied;

    void SetUp() override {
        FormFixture::SetUp();
        fillVariedObjects(varied, radio, 12, 3);
        // Written before open(), which is where the window reads the database and the radio file.
        ASSERT_TRUE(SaveDatabase(ws->databasePath, varied));
        ASSERT_TRUE(radio.save(dir.filePath(kRadioFileName)));
        open();
    }
    // Row numbers here are one more than the slot: deleteRow(8) empties slot 7 and deleteRow(1)
    // empties slot 0.
    void deleteRow(int row) {
        selectRow(row);
        form->BitBtn1Click();
        // The yes answer is queued before BitBtn3Click because the scripted prompt answers
        // questions from prompt.answers in order.
        prompt.answers.push_back(true);
        form->BitBtn3Click();
    }
};
} // namespace

TEST_F(ObjectsWindow, ADeletionIsUndoneWithItsRadioTableByTheButtonOrCtrlZ) {
    // Shown and made active so that the Ctrl+Z key click reaches the window's shortcut.
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const ObjectRecord was = ws->db.slot(7);
    // Way 0 undoes with the button and way 1 with Ctrl+Z. Each round deletes the object that the
    // previous round brought back.
    for (int way = 0; way < 2; ++way) {
        deleteRow(8);
        ASSERT_FALSE(ws->db.slot(7).isUsed());
        ASSERT_TRUE(ui->UndoBar->isVisibleTo(form.get()));
        EXPECT_EQ(ui->UndoLabel->text(), QStringLiteral("Объект в строке 8 удалён."));
        // A radio table lost meanwhile comes back too.
        std::uint8_t none[RadioStore::TableSize] = {};
        // The radio table is wiped after the deletion, so the undo must restore it from what it
        // kept at deletion time, not from the live store.
        ws->radio.setTable(7, none);
        if (way == 0)
            ui->UndoBtn->click();
        else // where the focus lands after a deletion: the search field
            QTest::keyClick(ui->SearchEdit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(ws->db.slot(7), was) << "way " << way;
        EXPECT_EQ(std::memcmp(ws->radio.table(7), radio.table(7), RadioStore::TableSize), 0);
        EXPECT_FALSE(ui->UndoBar->isVisibleTo(form.get()));
        // The undone deletion is also written to the database file, not just to ws->db.
        ObjectDatabase saved;
        ASSERT_TRUE(LoadDatabase(ws->databasePath, saved));
        EXPECT_EQ(saved.slot(7), was);
        EXPECT_EQ(ui->CodeUoo->currentText(), QString::number(was.deviceCode())) << "the object is shown again";
    }
    // Once an edit begins the offer is gone.
    deleteRow(8);
    form->BitBtn1Click();
    // Once BitBtn1Click starts an edit, the undo bar is hidden; the later Ctrl+Z on the window
    // then leaves slot 7 empty.
    EXPECT_FALSE(ui->UndoBar->isVisibleTo(form.get()));
    prompt.answers.push_back(true);
    form->BitBtn1Click();
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(ws->db.slot(7).isUsed());
}

TEST_F(ObjectsWindow, AnExportWithAPassphraseImportsIntoAnotherFolderAfterTheSummary) {
    // The three actions are children of SetsGrid and are found by their object names.
    for (const char* name : {"exportAction", "importAction", "backupsAction"})
        EXPECT_NE(ui->SetsGrid->findChild<QAction*>(QLatin1String(name)), nullptr) << name;
    const QString file = dir.filePath(QStringLiteral("objects.json"));
    ASSERT_TRUE(form->writeExport(file, {}, QStringLiteral("пароль")));
    EXPECT_TRUE(isSealed(fileBytes(file)));

    QTemporaryDir other;
    Workspace ws2;
    ws2.databasePath = other.filePath(kDatabaseFileName);
    // A second window on an empty workspace in another folder, sharing the same prompt, clock and
    // cables.
    TForm1 second(ws2, prompt, clock, cables);
    // Passphrases are handed out in the order they are asked for. The wrong one must produce the
    // failure message; the right one then leads to the summary.
    prompt.passwords = {QStringLiteral("не тот"), QStringLiteral("пароль")};
    QString summary;
    whenModal<TImportDialog>([&](TImportDialog* d) {
        summary = d->form()->summaryLabel->text();
        d->accept();
    });
    second.importFile(file);
    // All 12 are added because the other folder held no objects.
    EXPECT_TRUE(summary.contains(QStringLiteral("добавлено 12, заменено 0, без изменений 0, пропущено 0, отклонено 0")))
        << summary.toStdString();
    EXPECT_TRUE(prompt.texts().contains(QStringLiteral("Неверный пароль или файл выгрузки повреждён: ничего не загружено")));
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i)
        ASSERT_EQ(ws2.db.slot(i), varied.slot(i)) << i;
    EXPECT_EQ(fileBytes(ws2.radioPath()), fileBytes(ws->radioPath()));
    // Only the slots' bytes (SlotCount × Size) are compared, so whatever the file holds after them
    // may differ.
    EXPECT_EQ(fileBytes(ws2.databasePath).left(ObjectDatabase::SlotCount * ObjectRecord::Size),
              fileBytes(ws->databasePath).left(ObjectDatabase::SlotCount * ObjectRecord::Size));
    EXPECT_EQ(second.gridModel()->rowCount(), ObjectDatabase::SlotCount);

    // Cancelled at the summary, nothing is written.
    const QByteArray before = fileBytes(ws2.databasePath);
    prompt.passwords = {QStringLiteral("пароль")};
    // With the correct passphrase given at once, rejecting the summary dialog must leave the
    // database file unchanged.
    whenModal<TImportDialog>([](TImportDialog* d) { d->reject(); });
    second.importFile(file);
    EXPECT_EQ(fileBytes(ws2.databasePath), before);
}

TEST_F(ObjectsWindow, TheBackupsWindowListsWhatSavesKeptAndRestoresAfterAQuestion) {
    // The database bytes before either deletion; a full restore must reproduce them exactly.
    const QByteArray first = fileBytes(ws->databasePath);
    deleteRow(1);
    // The clock moves on between the two deletions, so the two saves are not at the same moment.
    clock.advance(1000);
    deleteRow(8);
    TBackupsForm d(ws->databasePath, ws->db, prompt, [&](const BackupInfo& b) { return form->restoreFromBackup(b); }, true);
    ASSERT_EQ(d.form()->backupsView->rowCount(), 2);
    // The older one (second row): 12 objects; the database has lost two of them since.
    EXPECT_EQ(d.form()->backupsView->item(1, 1)->text(), QStringLiteral("12"));
    EXPECT_EQ(d.form()->backupsView->item(1, 3)->text(), QStringLiteral("2"));
    // The newer backup was kept at the second deletion and holds 11 objects. Only slot 7 is
    // missing from the database since then.
    EXPECT_EQ(d.form()->backupsView->item(0, 3)->text(), QStringLiteral("1"));
    d.form()->backupsView->selectRow(1);
    ASSERT_TRUE(d.form()->restoreBtn->isEnabled());
    prompt.answers.push_back(false);
    d.restoreClick();
    // Restoring asks a question whose default answer is No. Answering false leaves slot 0 empty.
    EXPECT_EQ(prompt.shown.back().byDefault, Prompt::Default::No);
    EXPECT_FALSE(ws->db.slot(0).isUsed());
    prompt.answers.push_back(true);
    d.form()->backupsView->selectRow(1);
    d.restoreClick();
    EXPECT_EQ(fileBytes(ws->databasePath), first);
    EXPECT_EQ(ws->db.slot(0), varied.slot(0));
    // The restore keeps the pair it replaced as one more backup, giving three rows.
    EXPECT_EQ(d.form()->backupsView->rowCount(), 3) << "the pair replaced became a backup";
    waitForBackgroundSettling();
}

// An object made and changed with uoo7-cli: the window lists it, shows it and programs a device with it.
TEST(CliObjectInTheWindow, IsShownAndProgrammed) {
    QTemporaryDir dir;
    const auto cli = [&](const QStringList& args) {
        QProcess p;
        // Each call runs the CLI on the temporary folder and returns its exit code; a run may take
        // up to 60 s.
        p.start(QStringLiteral(UOO7_CLI), QStringList{QStringLiteral("--data"), dir.path()} + args);
        p.waitForFinished(60000);
        return p.exitCode();
    };
    ASSERT_EQ(cli({QStringLiteral("new"), QStringLiteral("card_name=Н-7"), QStringLiteral("device_code=777"),
                   QStringLiteral("pin1=1111"), QStringLiteral("pin2=2222"), QStringLiteral("server_address1=a.ru"),
                   QStringLiteral("server_address2=b.ru"), QStringLiteral("server_port1=5000"),
                   QStringLiteral("server_port2=5001"), QStringLiteral("apn1=internet"), QStringLiteral("apn2=internet")}),
              0);
    // Object 1 of the CLI is slot 0, the grid's first row below.
    ASSERT_EQ(cli({QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("object_name=Аптека"), QStringLiteral("zone1_type=4"),
                   QStringLiteral("entry_delay=30")}),
              0);
    Workspace ws;
    ws.databasePath = dir.filePath(kDatabaseFileName);
    ScriptedPrompt prompt;
    VirtualClock clock{QDateTime(QDate(2026, 12, 12), QTime(18, 0))};
    sim::SimFtdiDriver cables{clock};
    sim::SimDevice device{clock};
    // The simulated cable with this serial leads to the simulated device that gets programmed.
    cables.attach(QStringLiteral("FT1AB2C3"), &device);
    TftdiDialog ftdi;
    TForm2 viewer;
    TForm1 form(ws, prompt, clock, cables);
    form.setSecondaryWindows({&ftdi, &viewer, nullptr, nullptr, nullptr});
    Ui::TForm1* ui = form.form();
    EXPECT_EQ(form.gridModel()->index(0, 2).data().toString(), QStringLiteral("Аптека"));
    ui->SetsGrid->setCurrentIndex(form.gridModel()->index(0, 0));
    EXPECT_EQ(ui->CodeUoo->currentText(), QStringLiteral("777"));
    EXPECT_EQ(ui->timePassEdit->text(), QStringLiteral("30"));
    // An empty result means the object passes every check the window makes before programming.
    EXPECT_TRUE(form.firstFailingCheck().isEmpty()) << form.firstFailingCheck().toStdString();
    // The spy is attached before ProgBtnClick because the exchange finishes later and signals
    // exchangeFinished.
    QSignalSpy done(&form, &TForm1::exchangeFinished);
    form.ProgBtnClick();
    ASSERT_TRUE(done.wait(30000));
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_TRUE(prompt.shown.back().text.startsWith(QStringLiteral("Программирование произведено успешно!")))
        << prompt.shown.back().text.toStdString();
    EXPECT_TRUE(ws.db.slot(0).isProgrammed());
    EXPECT_EQ(device.image().size(), 682);
}

// The catalogue of fields and the window's controls say the same: each list's items (a dashed
// placeholder where the catalogue has none), each text's length.
TEST_F(FormFixture, TheCatalogueHasEveryControlsListAndLength) {
    open();
    for (const CatalogueField& f : fieldCatalogue()) {
        if (f.control.isEmpty())
            continue;
        QWidget* w = form->findChild<QWidget*>(f.control);
        ASSERT_NE(w, nullptr) << f.control.toStdString();
        if (auto* c = qobject_cast<QComboBox*>(w); c && f.type == FieldType::Choice) {
            ASSERT_EQ(c->count(), f.choices.size()) << f.name.toStdString();
            for (int i = 0; i < c->count(); ++i)
                EXPECT_EQ(f.choices[i].isEmpty() ? QStringLiteral("---------------------------") : f.choices[i],
                          c->itemText(i))
                    << f.name.toStdString() << " " << i;
        }
        if (auto* e = qobject_cast<QLineEdit*>(w); e && f.type == FieldType::Text) {
            // A text control accepts one character less than the catalogue field's byte width.
            EXPECT_EQ(e->maxLength(), f.field.width - 1) << f.name.toStdString();
        }
    }
}
