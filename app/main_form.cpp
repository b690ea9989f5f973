#include "main_form.h"

#include "main_form_shared.h"

#include "dates.h"
#include "desktop.h"
#include "kept_text_delegate.h"
#include "object_grid_model.h"
#include "record_binding.h"
#include "ui_main_form.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QShortcut>
#include <QTimer>

#include <array>

using namespace uoo7;
using namespace uoo7::mainform;

TForm1::TForm1(Workspace& ws, Prompt& prompt, Clock& clock, FtdiDriver& driver, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), ws_(ws), prompt_(prompt), clock_(clock), driver_(driver) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // 1-2: the database file name is the workspace's; the template starts empty.
    ws_.db.templ().clear();

    // 3: the window.
    setWindowTitle(windowTitle().replace(windowTitle().indexOf(QLatin1String("VERSION")), 7,
                                         QLatin1String(kProgramVersion)));
    model_ = std::make_unique<ObjectGridModel>(ws_.db);
    model_->setJournalChanges(&ws_.journalChanges);
    // A row whose mark changes may leave or join the rows the filter shows.
    connect(model_.get(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& a, const QModelIndex& b) {
        if (model_->onlyNeedingProgramming())
            applyRowFilter(a.row(), b.row());
    });
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] {
        if (model_->onlyNeedingProgramming())
            applyRowFilter();
    });
    QTableView* grid = ui->SetsGrid;
    grid->setModel(model_.get());
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected (Ctrl, Shift) for an export; the current row is the one shown.
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(false);
    // The visible rows' texts are laid out once, not at every repaint.
    grid->setItemDelegate(new KeptTextDelegate(grid));
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->verticalHeader()->setFixedWidth(64);
    grid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The last column takes the rest of the width, so "Дата программирования" and a whole date show.
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setHighlightSections(false);
    const std::array<int, ObjectGridModel::ColumnCount> widths = {59, 101, 435, 144, 131};
    for (int c = 0; c < ObjectGridModel::ColumnCount; ++c)
        grid->setColumnWidth(c, widths[std::size_t(c)]);

    // The list takes what the settings leave; the operator may give it more (the settings then scroll).
    ui->ListSplitter->setStretchFactor(0, 1);
    ui->ListSplitter->setStretchFactor(1, 0);
    new FormKeptWhole(ui->ListSplitter, ui->EditorScroll);

    readableRecord(true);
    // Shown only on an empty row, above the settings; the settings take its line from the list.
    QFont notice = ui->EmptyRowNotice->font();
    notice.setBold(true);
    ui->EmptyRowNotice->setFont(notice);
    ui->EmptyRowNotice->hide();
    // Which database is open: the program's icon at the top right tells it (the caption stays as it is).
    if (!QApplication::windowIcon().isNull())
        ui->Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(ws_.databasePath).absoluteFilePath());
    ui->Image1->setToolTip(QStringLiteral("База данных: ") + shownPath);
    ui->GroupBox5->setVisible(true);
    ui->GroupBox1->setEnabled(false);
    for (QWidget* page : editPages())
        page->setEnabled(false);
    ui->GroupBox7->setVisible(true);
    for (int i = 0; i < ui->PageControl2->count(); ++i) {
        if (i >= 4)
            ui->PageControl2->setTabVisible(i, false);
        ui->PageControl2->widget(i)->setEnabled(false);
    }
    ui->Progress->setVisible(false);
    ui->Progress->setMaximum(10);
    // The profile description asks for no width of its own: a long one wraps instead of widening its
    // column and moving the other two. The busy bar keeps its room while hidden, so the list and the
    // buttons stay where they are when an exchange starts.
    QSizePolicy description = ui->Label40->sizePolicy();
    description.setHorizontalPolicy(QSizePolicy::Ignored);
    ui->Label40->setSizePolicy(description);
    keepRoomWhenHidden(ui->Progress);
    ui->Progress->setMaximumHeight(ui->Progress->fontMetrics().height() / 2 + 4); // a busy bar, not a gauge

    // 4: the device codes of the partition protocol, every multiple of 32 from 32000 below 65535.
    QStringList codes;
    for (int c = 32000; c < 65535; c += 32)
        codes << QString::number(c);
    ui->CodeUoo->addItems(codes);
    ui->CodeUoo->setInsertPolicy(QComboBox::NoInsert); // Enter must not add a typed code to the list
    // A typed code is stored as typed: the list's inline completion would turn "3" into "32000".
    ui->CodeUoo->setCompleter(nullptr);
    ui->CodeUoo->setEditText(QString());

    binding_ = std::make_unique<RecordBinding>(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    wireHandlers();

    // 5-8: load the database and list it.
    ws_.currentSlot = -1;
    // One writer per database: a second copy of the program reads it only.
    // Whoever takes the lock also removes what killed saves left.
    lockDatabase(ws_);
    offerCaseVariant();
    loadWorkspaceDatabase(ws_);
    loadWorkspaceRadio(ws_); // the radio tables, beside the database
    loadJournalChanges(ws_);
    model_->refreshAll();

    // 9: show the grid's current row as if it had been clicked.
    grid->setCurrentIndex(model_->index(0, 0));
    SetsGridClick();
    if (ws_.readOnly)
        QTimer::singleShot(0, this, [this, shownPath] { tellReadOnly(shownPath); });
}

void TForm1::offerCaseVariant() {
    // A database copied from Windows keeps the name it had there in another letter case, which this
    // system tells apart: without a word the list would be empty.
    const QString variant = caseVariantOf(ws_.databasePath);
    if (variant.isEmpty())
        return;
    const QString exact = QFileInfo(ws_.databasePath).fileName(), found = QFileInfo(variant).fileName();
    if (ws_.readOnly) {
        prompt_.message(QStringLiteral("Файла базы данных \"%1\" нет, но есть \"%2\": имя отличается регистром букв. "
                                       "Переименуйте его в \"%1\", чтобы программа его открыла.")
                            .arg(exact, found),
                        QStringLiteral("Внимание!"));
        return;
    }
    if (!prompt_.ask(QStringLiteral("Файла базы данных \"%1\" нет, но есть \"%2\": имя отличается регистром букв "
                                    "(например, файл скопирован из Windows). Переименовать его в \"%1\" и открыть?")
                         .arg(exact, found),
                     QStringLiteral("Внимание"), Prompt::Default::No))
        return;
    if (!QFile::rename(variant, ws_.databasePath))
        prompt_.message(QStringLiteral("Не удалось переименовать \"%1\" в \"%2\".").arg(found, exact),
                        QStringLiteral("Ошибка"));
}

void TForm1::tellReadOnly(const QString& shownPath) {
    const QString onlyShown = QStringLiteral("Здесь она открыта только для просмотра: редактирование, программирование, "
                                             "ключи, радио-устройства и выходы недоступны.");
    const LockHolder& h = ws_.lockStatus.holder;
    if (ws_.lockStatus.outcome != LockStatus::Busy) { // the folder takes no lock: the system's reason
        prompt_.message(ws_.lockStatus.reason + QStringLiteral("\n\n") + onlyShown, QStringLiteral("Внимание!"));
        return;
    }
    const QString text = QStringLiteral("База данных \"%1\" уже открыта другой копией программы или uoo7-cli")
                             .arg(shownPath) +
                         (h.pid ? QStringLiteral(" (процесс %1 на компьютере \"%2\").").arg(h.pid).arg(h.hostName())
                                : QStringLiteral(".")) +
                         QStringLiteral(" ") + onlyShown;
    // A lock of a program that runs here is never offered for breaking; one of another computer (a crash
    // there locks everyone out of a shared folder) or of an ended process is.
    if (!h.pid || !h.breakable()) {
        prompt_.message(text, QStringLiteral("Внимание!"));
        return;
    }
    if (prompt_.choose(text, QStringLiteral("Внимание!"), {QStringLiteral("ОК"), QStringLiteral("Снять блокировку…")}) != 1)
        return;
    if (!prompt_.ask(QStringLiteral("Снять блокировку базы данных, которую поставила программа на компьютере \"%1\" "
                                    "(процесс %2, %3)? Снимайте её, только если та программа закрыта: иначе "
                                    "изменения одной из программ будут потеряны.")
                         .arg(h.hostName())
                         .arg(h.pid)
                         .arg(h.sinceText()),
                     QStringLiteral("Внимание"), Prompt::Default::No))
        return;
    if (!lockDatabase(ws_, 0, true)) {
        prompt_.message(ws_.lockStatus.reason, QStringLiteral("Внимание!"));
        return;
    }
    // The database is this program's now: read it again, as the other program may have saved it.
    loadWorkspaceDatabase(ws_);
    loadWorkspaceRadio(ws_);
    loadJournalChanges(ws_);
    model_->refreshAll();
    ShowRecord();
    SetEditMode();
    ui->BitBtn1->setEnabled(!workerAlive());
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::wireHandlers() {
    connect(ui->SetsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex&, const QModelIndex& previous) {
                SetsGridClick();
                // The row left behind goes when the filter would hide it.
                if (previous.isValid() && model_->onlyNeedingProgramming())
                    applyRowFilter(previous.row(), previous.row());
            });
    // A click on the row that is already current changes no row, but still moves the search position.
    connect(ui->SetsGrid, &QTableView::clicked, this, [this] { SetsGridClick(); });
    connect(ui->ExitBtn, &QPushButton::clicked, this, &TForm1::ExitBtnClick);
    // The keyboard: Ctrl+F to the search field, F3 searches on, Ctrl+S saves and Esc cancels an edit.
    const auto key = [this](const QKeySequence& k, auto action) {
        connect(new QShortcut(k, this), &QShortcut::activated, this, action);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (ui->SearchEdit->isEnabled()) {
            ui->SearchEdit->setFocus(Qt::ShortcutFocusReason);
            ui->SearchEdit->selectAll();
        }
    });
    key(QKeySequence(Qt::Key_F3), [this] {
        if (ui->SpeedButton3->isEnabled())
            SpeedButton3Click();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        if (ws_.editMode && ui->BitBtn2->isEnabled())
            BitBtn2Click();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_K), [this] { openControlWindow(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_J), [this] { openJournal(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
        if (!ws_.editMode)
            showCard();
    });
    // The list's context menu leads to the control window as well.
    ui->SetsGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* control = new QAction(QStringLiteral("Контроль УО..."), ui->SetsGrid);
    control->setObjectName(QStringLiteral("controlAction"));
    connect(control, &QAction::triggered, this, &TForm1::openControlWindow);
    ui->SetsGrid->addAction(control);
    wireObjectActions();
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] {
        if (!ws_.editMode)
            undoDelete();
    });
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(ui->SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(ui->SearchEdit, &QLineEdit::textChanged, this, &TForm1::SearchEditChange);
    ui->SearchEdit->installEventFilter(this);

    for (int n = 1; n <= 4; ++n) {
        QComboBox* c = relayCombo(n);
        connect(c, &QComboBox::activated, this, [this, c] { RelayComboBox1Change(c); });
    }
    connect(ui->PageControl2, &QTabWidget::currentChanged, this, &TForm1::PageControl2Change);
    connect(ui->VersionCombo, &QComboBox::activated, this, &TForm1::VersionComboChange);
    for (int n = 1; n <= 8; ++n) {
        QComboBox* z = zone(n);
        connect(z, &QComboBox::activated, this, [this, z] { Cord1Change(z); });
        QComboBox* p = zonePart(n);
        if (n == 1)
            connect(p, &QComboBox::activated, this, &TForm1::Cord1PartChange);
        else
            connect(p, &QComboBox::activated, this, [this, p] { Cord2PartChange(p); });
        QComboBox* x = extZone(n);
        connect(x, &QComboBox::activated, this, [this, x] { Cord1ExtChange(x); });
    }
    connect(ui->partSupportCheck, &QCheckBox::clicked, this, &TForm1::partSupportCheckClick);
    for (QCheckBox* c : {ui->sendSMS1Check, ui->sendSMS2Check, ui->saveSMSCheck})
        connect(c, &QCheckBox::clicked, this, &TForm1::sendSMS1CheckClick);
    connect(ui->allowUpdateCheck, &QCheckBox::clicked, this, &TForm1::allowUpdateCheckClick);
    connect(ui->defaultUpdSettings, &QPushButton::clicked, this, &TForm1::defaultUpdSettingsClick);
    connect(ui->ctrlWinBtn, &QPushButton::clicked, this, &TForm1::ctrlWinBtnClick);
    connect(ui->radioBtn, &QPushButton::clicked, this, &TForm1::radioBtnClick);
    connect(ui->ExtOutsBtn, &QPushButton::clicked, this, &TForm1::ExtOutsBtnClick);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(ui->ProgBtn, &QPushButton::clicked, this, &TForm1::ProgBtnClick);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
}

QComboBox* TForm1::zone(int n) const { return findChild<QComboBox*>(QStringLiteral("Cord%1").arg(n)); }
QComboBox* TForm1::zonePart(int n) const { return findChild<QComboBox*>(QStringLiteral("Cord%1Part").arg(n)); }
QComboBox* TForm1::extZone(int n) const { return findChild<QComboBox*>(QStringLiteral("Cord%1Ext").arg(n)); }
QComboBox* TForm1::extZonePart(int n) const {
    return findChild<QComboBox*>(QStringLiteral("Cord%1ExtPart").arg(n));
}
QComboBox* TForm1::relayCombo(int n) const {
    QWidget* page = ui->PageControl2->widget(n - 1);
    return page ? page->findChild<QComboBox*>(QStringLiteral("RelayComboBox%1").arg(n)) : nullptr;
}

QList<QWidget*> TForm1::editPages() const {
    return {ui->MainGSM_Sheet, ui->Add_GSM_Sheet, ui->SMS_Sheet,      ui->UpdateSheet,
            ui->MainCordsSheet, ui->ExtCordsSheet, ui->Res_Pcn_Sheet};
}

void TForm1::saveDatabase() {
    if (saveDatabaseReporting(ws_, clock_.now(), prompt_))
        forgetUndo(); // a deletion is undone only right after it
}

// ---------------------------------------------------------------------------------------------------
// Record and grid

void TForm1::SetsGridClick() {
    const QModelIndex idx = ui->SetsGrid->currentIndex();
    if (!idx.isValid())
        return;
    const int row = idx.row() + 1;
    ws_.searchPosition = row;
    if (row != ws_.currentSlot + 1) {
        ws_.currentSlot = row - 1;
        ShowRecord();
        followCurrentRowInJournal();
    }
}

void TForm1::ShowRecord() {
    const ObjectRecord* rec = ws_.current();
    if (!rec)
        return;
    // An empty slot shows the common settings of the record saved last, for the newest devices, with
    // every option off.
    ObjectRecord display = ws_.db.templ();
    display.setLayout(1);
    display.setOptions(0);
    const bool used = rec->isUsed();
    binding_->show(used ? *rec : display, used);

    if (ui->ipUpdateEdit->text().isEmpty() || ui->portUpdateEdit->text().isEmpty() ||
        ui->portParamsEdit->text().isEmpty())
        defaultUpdSettingsClick();
    if (ui->PageControl2->isVisibleTo(this))
        PageControl2Change();
    Cord1Change(nullptr);
    sendSMS1CheckClick();
    allowUpdateCheckClick();
    partSupportCheckClick();
    VersionComboChange();
    RefreshGridRow();
}

void TForm1::StoreRecord() {
    ObjectRecord* slot = ws_.current();
    if (!slot)
        return;
    // What the other windows edit in place, and the programming history, survive a store.
    const ObjectRecord kept = *slot;
    slot->clear();
    slot->setProgrammedAt(kept.programmedAt());
    slot->setPrevProgId(kept.prevProgId());
    for (Field f : {fld::Keys, fld::ExtOutputs})
        std::copy_n(kept.bytes.begin() + f.offset, f.width, slot->bytes.begin() + f.offset);

    binding_->store(*slot);
    ws_.db.templ() = templateFrom(*slot);
    slot->setChangedAt(toDayCount(clock_.now()));
    RefreshGridRow();
}

void TForm1::readableRecord(bool on) {
    // Outside edit mode the record is read, not edited: its values keep the normal text colour.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->GroupBox1, ui->GroupBox5, ui->GroupBox7, ui->PageControl3})
        keepReadableWhenDisabled(w, on);
}

void TForm1::showEmptyRowLook() {
    const ObjectRecord* rec = ws_.current();
    const bool empty = !ws_.editMode && rec && !rec->isUsed();
    ui->EmptyRowNotice->setVisible(empty);
    if (ws_.editMode)
        return;
    // "Программировать" would say the record holds no data: the form must not look like a stored one.
    readableRecord(true);
    if (empty)
        for (QWidget* w : std::initializer_list<QWidget*>{ui->GroupBox1, ui->GroupBox5, ui->GroupBox7, ui->PageControl3})
            showLighterWhenDisabled(w);
}

void TForm1::RefreshGridRow() {
    const ObjectRecord* rec = ws_.current();
    if (!rec)
        return;
    model_->refreshSlot(ws_.currentSlot);
    ui->ProgID1->setText(idText(rec->progId()));
    ui->ProgID2->setText(idText(rec->prevProgId()));
    const bool used = rec->isUsed();
    ui->radioBtn->setEnabled(used && rec->radioSupport() != 0);
    ui->ctrlWinBtn->setEnabled(used && rec->option(opt::Partitions));
    ui->ExtOutsBtn->setEnabled(used && rec->option(opt::Extender));
    showEmptyRowLook();
    keepReadOnly();
}

// ---------------------------------------------------------------------------------------------------
// Window

void TForm1::ExitBtnClick() { close(); }

bool TForm1::FormCloseQuery() {
    if (!ws_.editMode)
        return true;
    return prompt_.ask(QStringLiteral("Включен режим редактирования. Хотите выйти из программы без сохранения "
                                      "текущей записи?"),
                       kQuestion, Prompt::Default::No);
}

void TForm1::FormClose() {
    if (ws_.modified)
        saveDatabase();
}

void TForm1::keyPressEvent(QKeyEvent* e) {
    // Esc that no control took for itself (an open list closes on it and keeps it) cancels editing.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && ws_.editMode && ui->BitBtn1->isEnabled()) {
        BitBtn1Click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

void TForm1::Timer1Timer() {
    const int next = ui->Progress->value() + 1;
    ui->Progress->setValue(next > 9 ? 0 : next);
}
