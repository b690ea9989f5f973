#include "main_form.h"

#include "dates.h"
#include "ftdi_dialog.h"
#include "keys_form.h"
#include "object_grid_model.h"
#include "outs_settings_form.h"
#include "output_profiles.h"
#include "radio_form.h"
#include "read_form.h"
#include "record_binding.h"
#include "text1251.h"
#include "ui_main_form.h"
#include "workers.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include <array>
#include <string_view>

#ifndef UOO7_DEFAULT_UPDATE_HOST
#define UOO7_DEFAULT_UPDATE_HOST "upd.uoo7.example"
#endif

using namespace uoo7;

namespace {
const QString kAttention = QStringLiteral("Внимание!");
const QString kQuestion = QStringLiteral("Внимание");

constexpr int kZoneEntry = 4;
constexpr int kZonePassThrough = 5;
constexpr int kZoneControl = 6;
constexpr int kZoneMains = 7;

} // namespace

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
    QTableView* grid = ui->SetsGrid;
    grid->setModel(model_.get());
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->verticalHeader()->setFixedWidth(64);
    grid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setHighlightSections(false);
    const std::array<int, ObjectGridModel::ColumnCount> widths = {59, 101, 435, 144, 131};
    for (int c = 0; c < ObjectGridModel::ColumnCount; ++c)
        grid->setColumnWidth(c, widths[std::size_t(c)]);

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

    // 4: the device codes of the partition protocol, every multiple of 32 from 32000 below 65535.
    QStringList codes;
    for (int c = 32000; c < 65535; c += 32)
        codes << QString::number(c);
    ui->CodeUoo->addItems(codes);
    ui->CodeUoo->setInsertPolicy(QComboBox::NoInsert); // Enter must not add a typed code to the list
    ui->CodeUoo->setEditText(QString());

    binding_ = std::make_unique<RecordBinding>(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    wireHandlers();

    // 5-8: load the database and list it.
    ws_.currentSlot = -1;
    loadWorkspaceDatabase(ws_);
    model_->refreshAll();
    warmSearch();

    // 9: show the grid's current row as if it had been clicked.
    grid->setCurrentIndex(model_->index(0, 0));
    SetsGridClick();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::wireHandlers() {
    connect(ui->SetsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { SetsGridClick(); });
    // A click on the row that is already current changes no row, but still moves the search position.
    connect(ui->SetsGrid, &QTableView::clicked, this, [this] { SetsGridClick(); });
    connect(ui->ExitBtn, &QPushButton::clicked, this, &TForm1::ExitBtnClick);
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

void TForm1::warmSearch() {
    // A slice at a time while the event loop is idle, so the window stays responsive.
    QTimer::singleShot(0, this, [this] {
        if (model_->warmSearchTexts(500))
            warmSearch();
    });
}

void TForm1::saveDatabase() { saveDatabaseReporting(ws_, clock_.now(), prompt_); }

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
}

// ---------------------------------------------------------------------------------------------------
// Window

void TForm1::ExitBtnClick() { close(); }

bool TForm1::FormCloseQuery() {
    if (!ws_.editMode)
        return true;
    return prompt_.ask(QStringLiteral("Включен режим редактирования. Хотите выйти из программы без сохранения "
                                      "текущей записи?"),
                       kQuestion);
}

void TForm1::FormClose() {
    if (ws_.modified)
        saveDatabase();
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

// ---------------------------------------------------------------------------------------------------
// Edit workflow

void TForm1::SetEditMode() {
    const bool on = ws_.editMode;
    ui->GroupBox1->setEnabled(on);
    for (QWidget* page : editPages())
        page->setEnabled(on);
    for (int i = 0; i < ui->PageControl2->count(); ++i)
        ui->PageControl2->widget(i)->setEnabled(on);
    for (QWidget* w : {static_cast<QWidget*>(ui->SetsGrid), static_cast<QWidget*>(ui->SearchEdit),
                       static_cast<QWidget*>(ui->SpeedButton3)})
        w->setEnabled(!on);
    // The device buttons also wait for a stopped worker to end: the cable is not free before.
    ui->ProgBtn->setEnabled(!on && !workerAlive());
    ui->SpeedButton1->setEnabled(!on && !workerAlive());
    ui->BitBtn2->setEnabled(on);
    ui->BitBtn3->setEnabled(on);
    const ObjectRecord* rec = ws_.current();
    const bool used = rec && rec->isUsed();
    ui->ctrlWinBtn->setEnabled(!on && used && rec->option(opt::Partitions));
    ui->ExtOutsBtn->setEnabled(!on && used && rec->option(opt::Extender));
    ui->BitBtn1->setText(on ? QStringLiteral("Отменить редактирование") : QStringLiteral("Включить редактирование"));
}

void TForm1::BitBtn1Click() {
    if (!ws_.editMode) {
        ws_.editMode = true;
        SetEditMode();
        return;
    }
    if (!prompt_.ask(QStringLiteral("Все изменения будут утеряны. Отменить редактирование?"), kQuestion))
        return;
    ws_.editMode = false;
    ShowRecord();
    SetEditMode();
}

void TForm1::BitBtn3Click() {
    if (!prompt_.ask(QStringLiteral("Вы точно хотите удалить запись безвозвратно?"), kQuestion))
        return;
    ObjectRecord* rec = ws_.current();
    if (!rec)
        return;
    rec->clear();
    ShowRecord();
    ws_.editMode = false;
    SetEditMode();
    saveDatabase();
}

void TForm1::BitBtn2Click() {
    const QString refusal = firstFailingCheck();
    if (!refusal.isEmpty()) {
        prompt_.message(refusal, kAttention);
        return;
    }
    StoreRecord();
    ws_.editMode = false;
    SetEditMode();
    ws_.modified = true;
    saveDatabase();
}

QString TForm1::firstFailingCheck() const {
    const QString lf = QStringLiteral("\n");
    const QString dataErrors = QStringLiteral("Ошибочные данные в полях:\n\n");

    // 1. Required fields. Logins and passwords of the access points may stay empty.
    QString missing;
    if (ui->NCardEdit->text().isEmpty())
        missing += ui->NCardEdit->toolTip() + lf;
    if (ui->CodeUoo->currentText().isEmpty())
        missing += ui->CodeUoo->toolTip() + lf;
    for (QLineEdit* e : {ui->Pin1Edit, ui->Ip1GsmEdit, ui->Port1GsmEdit, ui->APN1Edit, ui->Pin2Edit, ui->Ip2GsmEdit,
                         ui->APN2Edit, ui->Port2GsmEdit})
        if (e->isEnabledTo(ui->MainGSM_Sheet) && e->text().isEmpty() && !missing.contains(e->toolTip()))
            missing += e->toolTip() + lf;
    if (!missing.isEmpty())
        return QStringLiteral("Заполните ВСЕ необходимые поля перед сохранением!\nПропущенные поля:\n\n") + missing;

    // 2-3. Zones: one control zone per partition, one mains zone, pass-through zones behind an entry zone.
    const QString oneControlZone = QStringLiteral(
        "Разрешается использовать только один управляющий шлейф на раздел! Проверьте конфигурацию и убедитесь, "
        "что в каждом разделе только один управляющий шлейф");
    auto controlZonesClash = [](auto typeOf, auto partOf) {
        std::array<int, 8> perPartition{};
        for (int n = 1; n <= 8; ++n) {
            const int p = partOf(n);
            if (typeOf(n) == kZoneControl && p >= 0 && p < 8 && ++perPartition[std::size_t(p)] > 1)
                return true;
        }
        return false;
    };
    if (controlZonesClash([this](int n) { return zone(n)->currentIndex(); },
                          [this](int n) { return zonePart(n)->currentIndex(); }))
        return oneControlZone;
    int mains = 0;
    int passThrough = 0;
    for (int n = 1; n <= 8; ++n) {
        const int t = zone(n)->currentIndex();
        mains += t == kZoneMains;
        passThrough += n >= 2 && t == kZonePassThrough;
    }
    if (mains > 1)
        return QStringLiteral("Разрешается использовать только один шлейф Контроль 220В! Проверьте конфигурацию.");
    if (passThrough > 0 && zone(1)->currentIndex() != kZoneEntry)
        return QStringLiteral(
            "Использование проходных шлейфов допускается ТОЛЬКО если первый шлейф настроен как ВХОДНОЙ.");
    if (ui->cordExtCheck->isChecked() &&
        controlZonesClash([this](int n) { return extZone(n)->currentIndex(); },
                          [this](int n) { return extZonePart(n)->currentIndex(); }))
        return oneControlZone;

    // 4. PIN codes of four digits, server ports 5000..65535.
    QString wrong;
    for (QLineEdit* e : {ui->Pin1Edit, ui->Port1GsmEdit, ui->Pin2Edit, ui->Port2GsmEdit}) {
        if (!e->isEnabledTo(ui->MainGSM_Sheet))
            continue;
        const int v = intOr(e->text(), -1);
        const bool isPort = e->objectName().contains(QLatin1String("Port"));
        const bool bad = e->text().size() < 4 || v < 0 || v > 65535 || (isPort && v < 5000);
        if (bad && !wrong.contains(e->toolTip()))
            wrong += e->toolTip() + lf;
    }
    if (!wrong.isEmpty())
        return dataErrors + wrong +
               QStringLiteral("\n\n*Номера портов должны быть от 5000 до 65535\n*PIN-коды должны быть 4х-значные");

    // 5. Device code range: 0..31999 for the plain protocol; with partitions (the КО protocol) a multiple
    // of 32 from 32000 to 64000, the range the operator is told.
    const int code = intOr(ui->CodeUoo->currentText(), -1, true);
    const bool partitions = ui->partSupportCheck->isChecked();
    const bool codeOk = partitions ? (code >= 32000 && code <= 64000 && code % 32 == 0) : (code >= 0 && code <= 31999);
    if (!codeOk)
        return dataErrors + ui->CodeUoo->toolTip() + lf +
               (partitions ? QStringLiteral("\n\nКод УОО должен быть в диапазоне 32000 - 64000 и быть кратным 32 "
                                            "(Включена поддержка разделов)")
                           : QStringLiteral("\n\nКод УОО должен быть в диапазоне 0 - 31999"));

    // 6. The device code is unique in the database.
    if (ws_.db.codeInUse(code, ws_.currentSlot))
        return QStringLiteral("Такой код УО уже есть в базе");

    // 7. SMS numbers: eleven digits, the first an 8.
    QString badNumbers;
    const std::pair<QCheckBox*, QLineEdit*> recipients[] = {{ui->sendSMS1Check, ui->smsNumber1Edit},
                                                            {ui->sendSMS2Check, ui->smsNumber2Edit}};
    for (const auto& [check, number] : recipients) {
        if (!check->isChecked())
            continue;
        const QString t = number->text();
        const bool digits = std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (t.size() != 11 || t.at(0) != u'8' || !digits)
            badNumbers += number->toolTip() + lf;
    }
    if (!badNumbers.isEmpty())
        return QStringLiteral("Неверные данные в полях:\n\n") + badNumbers + lf +
               QStringLiteral("Все используемые номера телефонов должны содержать 11 цифр и начинаться с 8");

    // 8. Entry delay, when zone 1 is an entry zone.
    if (ui->timePassEdit->isEnabledTo(ui->MainCordsSheet)) {
        const int delay = intOr(ui->timePassEdit->text(), -1);
        if (delay < 0 || delay > 120)
            return QStringLiteral("Задержка входного шлейфа должна бьть в интервале 0-120 сек.");
    }

    // 9. Update server, when automatic updates are on.
    if (ui->allowUpdateCheck->isChecked() &&
        (ui->ipUpdateEdit->text().isEmpty() || intOr(ui->portUpdateEdit->text(), 999) < 1000))
        return QStringLiteral("Неверные значения IP или порта сервера обновлений.");

    // 10. Parameters server port, checked even while the field is hidden: the device gets it anyway.
    if (intOr(ui->portParamsEdit->text(), 999) <= 999)
        return QStringLiteral("Неверные значения порта сервера параметров.");

    // 11. Backup station: both addresses and ports.
    if (ui->resPcnCheck->isChecked() &&
        (ui->Ip1ResEdit->text().isEmpty() || ui->Ip2ResEdit->text().isEmpty() || ui->Port1ResEdit->text().isEmpty() ||
         ui->Port2ResEdit->text().isEmpty()))
        return QStringLiteral("Для работы дублирования на резервный ПЦН необходимо заполнить ВСЕ поля (IP адрес и "
                              "порт для каждой из SIM карт)");
    return {};
}

// ---------------------------------------------------------------------------------------------------
// Search

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui->SearchEdit) {
        switch (e->type()) {
        case QEvent::KeyPress:
            SearchEditKeyDown(static_cast<QKeyEvent*>(e)->key());
            break;
        case QEvent::MouseButtonRelease:
            SearchEditClick();
            break;
        case QEvent::FocusOut:
            SearchEditExit();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TForm1::SearchEditClick() { ui->SearchEdit->selectAll(); }

void TForm1::SearchEditChange() {
    ws_.searchPosition = 0;
    search();
}

void TForm1::SearchEditKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        search();
}

void TForm1::SpeedButton3Click() { search(); }

void TForm1::SearchEditExit() {
    if (ui->SearchEdit->text().isEmpty())
        ui->SearchEdit->setText(QStringLiteral("(Поиск...)"));
}

void TForm1::search() {
    const int p = ws_.searchPosition;
    if (ui->SearchEdit->text().isEmpty())
        return;
    const int last = ObjectDatabase::SlotCount;
    if (searchRows(p + 1, last, true) || searchRows(p + 1, last, false))
        return;
    if (p > 1 && !searchRows(1, p - 1, true))
        searchRows(1, p - 1, false);
}

bool TForm1::searchRows(int from, int to, bool gridPass) {
    const QString text = ui->SearchEdit->text();
    int hit = -1;
    if (gridPass) {
        hit = model_->findRow(from, to, text.toLower());
    } else {
        // The SIM fields are compared byte for byte as stored, so case counts; a character Windows-1251
        // cannot hold is in no field.
        const QByteArray needle = toCp1251(text);
        if (needle.contains('?') && !text.contains(QLatin1Char('?')))
            return false;
        const std::string_view n(needle.constData(), std::size_t(needle.size()));
        static constexpr Field kSimFields[] = {fld::SimId1,     fld::SimId2,     fld::Puk1,
                                               fld::Puk2,       fld::SimNumber1, fld::SimNumber2};
        for (int row = from; row <= to && hit < 0; ++row) {
            const ObjectRecord& r = ws_.db.slot(row - 1);
            for (Field f : kSimFields) {
                const auto* p = reinterpret_cast<const char*>(r.bytes.data() + f.offset);
                const std::string_view field(p, strnlen(p, std::size_t(f.width)));
                if (field.find(n) != std::string_view::npos) {
                    hit = row;
                    break;
                }
            }
        }
    }
    if (hit < 0)
        return false;
    ws_.searchPosition = hit;
    ui->SetsGrid->setCurrentIndex(model_->index(hit - 1, 0));
    SetsGridClick();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Dependent controls

void TForm1::RelayComboBox1Change(QComboBox* sender) {
    if (!sender)
        return;
    const int code = sender->currentIndex();
    ui->Label40->setText(sender == relayCombo(4) ? buzzerProfileDescription(code) : outputProfileDescription(code));
}

void TForm1::PageControl2Change() {
    const int page = ui->PageControl2->currentIndex();
    if (QComboBox* c = relayCombo(page + 1))
        RelayComboBox1Change(c);
}

void TForm1::VersionComboChange() {
    const bool extended = ui->VersionCombo->currentIndex() > 0;
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->Res_Pcn_Sheet), extended);
    ui->allowParamsUpdate->setVisible(extended);
    ui->portParamsEdit->setVisible(extended);
    ui->Label76->setVisible(extended);
}

void TForm1::Cord1Change(QComboBox* sender) {
    QComboBox* first = zone(1);
    ui->timePassEdit->setEnabled(first->currentIndex() == kZoneEntry);
    if (first->currentIndex() == kZonePassThrough) // the dashed placeholder of zone 1
        first->setCurrentIndex(0);
    const bool entry = first->currentIndex() == kZoneEntry;
    if (entry && zonePart(1)->currentIndex() != 0)
        zonePart(1)->setCurrentIndex(0);
    for (int n = 2; n <= 8; ++n) {
        const int t = zone(n)->currentIndex();
        if (t != kZoneEntry && t != kZonePassThrough)
            continue;
        // Pass-through zones (and the placeholder) need an entry zone 1, and then belong to partition 0.
        if (!entry)
            zone(n)->setCurrentIndex(0);
        else if (zonePart(n)->currentIndex() != 0)
            zonePart(n)->setCurrentIndex(0);
    }
    if (sender && sender->currentIndex() == kZoneMains) {
        const int n = sender->objectName().mid(4).toInt();
        if (QComboBox* p = zonePart(n); p && p->currentIndex() != 0)
            p->setCurrentIndex(0);
    }
}

void TForm1::Cord1PartChange() {
    const int t = zone(1)->currentIndex();
    if (t == kZoneEntry || t == kZoneMains)
        zonePart(1)->setCurrentIndex(0);
}

void TForm1::Cord2PartChange(QComboBox* sender) {
    if (!sender || sender->currentIndex() == 0)
        return;
    const int n = sender->objectName().mid(4, 1).toInt();
    const int t = zone(n)->currentIndex();
    if (t == kZonePassThrough || t == kZoneMains)
        sender->setCurrentIndex(0);
}

void TForm1::Cord1ExtChange(QComboBox* sender) {
    if (sender && (sender->currentIndex() == 4 || sender->currentIndex() == 5))
        sender->setCurrentIndex(0);
}

void TForm1::partSupportCheckClick() {
    const bool on = ui->partSupportCheck->isChecked();
    ui->Label44->setEnabled(on);
    for (int n = 1; n <= 8; ++n)
        for (QComboBox* p : {zonePart(n), extZonePart(n)}) {
            p->setEnabled(on);
            if (!on)
                p->setCurrentIndex(0);
        }
}

void TForm1::sendSMS1CheckClick() {
    const bool one = ui->sendSMS1Check->isChecked();
    const bool two = ui->sendSMS2Check->isChecked();
    ui->smsNumber1Edit->setEnabled(one);
    ui->smsNumber2Edit->setEnabled(two);
    for (QCheckBox* c : {ui->smsGuardModeCheck, ui->smsAlarmCheck, ui->smsFireCheck, ui->smsKtcCheck})
        c->setEnabled(one || two);
}

void TForm1::allowUpdateCheckClick() {
    const bool on = ui->allowUpdateCheck->isChecked();
    ui->ipUpdateEdit->setEnabled(on);
    ui->portUpdateEdit->setEnabled(on);
}

void TForm1::defaultUpdSettingsClick() {
    ui->ipUpdateEdit->setText(QStringLiteral(UOO7_DEFAULT_UPDATE_HOST));
    ui->portUpdateEdit->setText(QStringLiteral("25001"));
    ui->portParamsEdit->setText(QStringLiteral("25002"));
}

void TForm1::ctrlWinBtnClick() {
    if (windows_.keys)
        windows_.keys->exec();
}

void TForm1::radioBtnClick() {
    if (ws_.editMode) {
        prompt_.message(
            QStringLiteral("Перед настройкой радио-устройств нужно закончиьт редактирование текущей записи!"),
            kAttention);
        return;
    }
    if (windows_.radio)
        windows_.radio->exec();
}

void TForm1::ExtOutsBtnClick() {
    if (windows_.outs)
        windows_.outs->exec();
}

// ---------------------------------------------------------------------------------------------------
// Device link

void TForm1::setListLocked(bool locked) {
    for (QWidget* w : {static_cast<QWidget*>(ui->BitBtn1), static_cast<QWidget*>(ui->SetsGrid),
                       static_cast<QWidget*>(ui->SearchEdit), static_cast<QWidget*>(ui->SpeedButton3)})
        w->setEnabled(!locked);
}

void TForm1::ChooseFtdiCable() {
    std::uint32_t count = 0;
    if (driver_.countDevices(&count) != kFtOk || count == 0)
        return; // the exchange that follows reports the missing cable
    if (!ws_.cableSerial.isEmpty())
        return; // the choice stands for the whole run
    std::uint8_t list[kFtListEntries * kFtListEntrySize] = {};
    std::uint32_t listed = kFtListEntries;
    if (driver_.listDevices(list, &listed) != kFtOk || listed == 0)
        return;
    if (listed == 1 || !windows_.ftdiDialog) {
        ws_.cableSerial = ftdiListSerial(list, 0);
        return;
    }
    QComboBox* combo = windows_.ftdiDialog->devCombo();
    combo->clear();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(listed, kFtListEntries); ++i)
        combo->addItem(ftdiListSerial(list, int(i)));
    combo->setCurrentIndex(0);
    windows_.ftdiDialog->exec();
    ws_.cableSerial = combo->currentText();
}

void TForm1::ProgBtnClick() {
    const std::uint32_t seed = clock_.tick() ^ std::uint32_t(clock_.now().toMSecsSinceEpoch());
    const ObjectRecord* rec = ws_.current();
    if (!rec || !rec->isUsed()) {
        prompt_.message(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"),
                        kQuestion);
        return;
    }
    progActive_ = !progActive_;
    if (progActive_) {
        ui->ProgBtn->setText(QStringLiteral("Остановить"));
        ui->SpeedButton1->setEnabled(false);
        setListLocked(true);
        Timer1->start();
        ui->Progress->setVisible(true);
        ChooseFtdiCable();
        auto* worker = new TProgThread(*this, driver_, clock_, *rec, ws_.currentSlot, ws_.cableSerial, seed);
        connect(worker, &QThread::finished, this, &TForm1::workerEnded);
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        progWorker_ = worker;
        ++liveWorkers_;
        worker->start();
        return;
    }
    ui->ProgBtn->setText(QStringLiteral("Программировать"));
    ui->Progress->setValue(0);
    setListLocked(false);
    Timer1->stop();
    ui->Progress->setVisible(false);
    // Neither exchange may start again before the stopped worker has ended and closed the cable.
    holdStartButtons();
    if (progWorker_) {
        progWorker_->controller().Stop();
        progWorker_->requestInterruption();
    }
    prompt_.systemMessage(
        QStringLiteral("Программирование ОСТАНОВЛЕНО! УОО V7 остался не запрограммированным.\n\nПроверьте, что "
                       "перемычка программирования установлена,а 1-й вывод кабеля FTDI соответствует 1-му контакту на "
                       "плате УОО V7. Передерните питание УОО и повторите попытку программирования."),
        QStringLiteral("Операция не завершена"));
}

void TForm1::progCallback(TProgThread* worker) {
    Timer1->stop();
    ui->Progress->setValue(0);
    if (worker->success) {
        ObjectRecord& rec = ws_.db.slot(worker->slot());
        rec.setProgrammedAt(toDayCount(clock_.now()));
        rec.setPrevProgId(rec.progId());
        rec.setProgId(worker->crc);
        RefreshGridRow();
        if (!destroying_)
            prompt_.message(QStringLiteral("Программирование произведено успешно!\n\nВыключите УОО и снимите перемычку "
                                           "программирования.\nНа ПЦН удалите и снова поставьте УОО на обслуживание!"),
                            QStringLiteral("Операция завершена"));
        saveDatabase();
    } else if (worker->failure && !destroying_) {
        prompt_.message(QStringLiteral("Программирование НЕ проведено!\n\nПричина:\n") + worker->reason +
                            QStringLiteral("\n\n"),
                        kQuestion);
    }
    // The operator may have started editing after stopping this worker: the list stays locked then.
    if (ws_.editMode)
        SetEditMode();
    else
        setListLocked(false);
    ui->ProgBtn->setText(QStringLiteral("Программировать"));
    ui->Progress->setVisible(false);
    progActive_ = false;
    if (progWorker_ == worker)
        progWorker_ = nullptr;
    holdStartButtons(); // until the worker has closed the cable and ended
}

void TForm1::SpeedButton1Click() {
    readActive_ = !readActive_;
    ui->ProgBtn->setEnabled(!readActive_);
    ui->BitBtn1->setEnabled(!readActive_);
    ui->SetsGrid->setEnabled(!readActive_);
    ui->Progress->setVisible(readActive_);
    if (readActive_) {
        ui->SpeedButton1->setText(QStringLiteral("Остановить"));
    } else {
        ui->SpeedButton1->setText(QStringLiteral("Считать"));
        ui->Progress->setValue(0);
        if (readWorker_) {
            readWorker_->controller().Stop();
            readWorker_->requestInterruption();
        }
    }
    if (readActive_)
        Timer1->start();
    else
        Timer1->stop();
    if (!readActive_) {
        // As after a stopped programming: no new exchange until this worker has ended.
        holdStartButtons();
        prompt_.systemMessage(QStringLiteral("Считывание ОСТАНОВЛЕНО!"), kAttention);
        return;
    }
    ChooseFtdiCable();
    auto* worker = new TReadThread(*this, driver_, clock_, ws_.cableSerial);
    connect(worker, &QThread::finished, this, &TForm1::workerEnded);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    readWorker_ = worker;
    ++liveWorkers_;
    worker->start();
}

void TForm1::readCallback(TReadThread* worker) {
    Timer1->stop();
    ui->Progress->setValue(0);
    if (!destroying_) {
        if (worker->success && windows_.viewer) {
            windows_.viewer->FillFromImage(worker->image.data(), worker->layout);
            windows_.viewer->setVersionText(worker->version);
            windows_.viewer->exec();
        } else if (worker->failure) {
            prompt_.message(QStringLiteral("СЧИТЫВАНИЕ НЕ ПРОИЗВЕДЕНО\n\nПричина:\n") + worker->reason +
                                QStringLiteral("\n\n"),
                            kQuestion);
        }
    }
    ui->BitBtn1->setEnabled(true);
    ui->SpeedButton1->setText(QStringLiteral("Считать"));
    ui->Progress->setVisible(false);
    // Edit mode cannot be on while a read runs; it is on here only when the operator stopped this read
    // and began editing, and a stopped worker must not throw away those edits.
    SetEditMode();
    readActive_ = false;
    if (readWorker_ == worker)
        readWorker_ = nullptr;
    holdStartButtons();
}

void TForm1::holdStartButtons() {
    ui->ProgBtn->setEnabled(false);
    ui->SpeedButton1->setEnabled(false);
}

void TForm1::workerEnded() {
    // Only now is the cable free for the next exchange.
    --liveWorkers_;
    ui->ProgBtn->setEnabled(!ws_.editMode && !workerAlive());
    ui->SpeedButton1->setEnabled(!ws_.editMode && !workerAlive());
    emit exchangeFinished();
}

template <typename Worker> void TForm1::stopAndWait(QPointer<Worker>& worker) {
    if (!worker)
        return;
    worker->controller().Stop();
    worker->requestInterruption();
    // The worker's last act is a call into this window: keep handling events while waiting for it.
    QPointer<Worker> w = worker;
    QEventLoop loop;
    connect(w, &QThread::finished, &loop, &QEventLoop::quit);
    if (!w->isFinished())
        loop.exec();
    delete w.data();
}

void TForm1::FormDestroy() {
    // No worker outlives the window: the read worker first, then the programming worker, each stopped
    // and waited for.
    destroying_ = true;
    stopAndWait(readWorker_);
    stopAndWait(progWorker_);
}

bool TForm1::workerAlive() const { return liveWorkers_ > 0; }
