/*
 * Shows the operations journal as a table, filtered by the current object, the operation and a
 * start date. setEntries keeps the full list and applyFilter copies the matching entries, newest
 * first, into JournalModel. The view then reads each cell from the model's lines. setCurrentRow
 * filters again only while the current-object box is ticked. A double click emits objectChosen for
 * an entry that has a row. Refresh only emits refreshRequested, which leaves the reload to
 * whatever is connected to it.
 */
#include "journal_form.h"

#include "ui_journal_form.h"

#include <QAbstractTableModel>
#include <QHeaderView>

using namespace uoo7;

// The lines shown, read as they are painted: a journal of tens of thousands of lines costs no items.
class JournalModel final : public QAbstractTableModel {
public:
    // Who did it (user, computer, program) in one column after the message, so the message has room.
    enum Column { Time, Operation, Row, Code, Card, Cable, Firmware, Result, Message, Who, Count };

    // The filtered entries in display order: view row i is lines[i].
    std::vector<JournalEntry> lines;

    // Swapping the lines between the begin and end calls makes attached views drop their old rows
    // and indexes.
    void reset(std::vector<JournalEntry> l) {
        beginResetModel();
        lines = std::move(l);
        endResetModel();
    }
    // A flat table: a valid parent has no rows or columns below it.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(lines.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Count; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        // The titles follow the Column order, so a new column needs its title here and its place
        // in the enum, before Count.
        static const char* const titles[Count] = {"Время",    "Операция",  "Строка",  "Код УО",    "Карточка",
                                                  "Кабель",   "Версия УО", "Результат", "Сообщение", "Кто"};
        if (role != Qt::DisplayRole || o != Qt::Horizontal || section < 0 || section >= Count)
            return {};
        return QString::fromUtf8(titles[section]);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || std::size_t(index.row()) >= lines.size())
            return {};
        const JournalEntry& e = lines[std::size_t(index.row())];
        // The tooltip carries the message as stored, while the cell shows it simplified.
        if (role == Qt::ToolTipRole && index.column() == Message)
            return e.message;
        // Only the Result cell of a failed entry is coloured.
        if (role == Qt::ForegroundRole && index.column() == Result && e.result == kJournalFailed)
            return QColor(0xb0, 0x00, 0x20);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case Time:
            return e.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        case Operation:
            return operationTitle(e.operation);
        case Row:
            // A row of 0 or less, or a negative device code, means none, and the cell stays empty.
            return e.row > 0 ? QString::number(e.row) : QString();
        case Code:
            return e.deviceCode >= 0 ? QString::number(e.deviceCode) : QString();
        case Card:
            return e.cardName;
        case Cable:
            return e.cable;
        case Firmware:
            return e.firmware;
        case Result:
            // Any result other than done or stopped reads as an error.
            return e.result == kJournalDone     ? QStringLiteral("выполнено")
                   : e.result == kJournalStopped ? QStringLiteral("остановлено")
                                                 : QStringLiteral("ошибка");
        case Message:
            return e.message.simplified();
        case Who:
            // For example, user "op" on host "pc1" with program "cfg" shows as "op@pc1 (cfg)".
            return QStringLiteral("%1@%2 (%3)").arg(e.user, e.host, e.program);
        default:
            return {};
        }
    }
};

TJournalForm::TJournalForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TJournalForm>()), model_(std::make_unique<JournalModel>()) {
    ui->setupUi(this);
    ui->JournalTable->setModel(model_.get());
    ui->JournalTable->verticalHeader()->hide();
    ui->JournalTable->horizontalHeader()->setStretchLastSection(true);
    ui->JournalTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // "Все" has no data, so currentData gives an empty string and applyFilter skips the operation
    // test. The other items show a title but carry the raw operation key.
    ui->OperationCombo->addItem(QStringLiteral("Все"));
    for (const QString& o : journalOperations())
        ui->OperationCombo->addItem(operationTitle(o), o);
    // Used only while SinceCheck is ticked.
    ui->SinceDate->setDate(QDate::currentDate().addMonths(-1));
    ui->SinceDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    connect(ui->CurrentObjectCheck, &QCheckBox::toggled, this, &TJournalForm::applyFilter);
    connect(ui->OperationCombo, &QComboBox::currentIndexChanged, this, &TJournalForm::applyFilter);
    connect(ui->SinceCheck, &QCheckBox::toggled, this, [this](bool on) {
        ui->SinceDate->setEnabled(on);
        applyFilter();
    });
    connect(ui->SinceDate, &QDateEdit::dateChanged, this, &TJournalForm::applyFilter);
    connect(ui->RefreshBtn, &QPushButton::clicked, this, &TJournalForm::refreshRequested);
    connect(ui->CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->JournalTable, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // The view row indexes the model's lines directly, because the model is flat.
        const int row = model_->lines[std::size_t(i.row())].row;
        if (row > 0)
            emit objectChosen(row);
    });
}

TJournalForm::~TJournalForm() = default;

void TJournalForm::setEntries(std::vector<JournalEntry> entries) {
    all_ = std::move(entries);
    applyFilter();
}

void TJournalForm::setCurrentRow(int row) {
    currentRow_ = row;
    ui->CurrentObjectCheck->setText(row > 0 ? QStringLiteral("Только текущий объект (строка %1)").arg(row)
                                            : QStringLiteral("Только текущий объект"));
    // With the box unticked, the new row changes nothing shown, so no filtering is done.
    if (ui->CurrentObjectCheck->isChecked())
        applyFilter();
}

const std::vector<JournalEntry>& TJournalForm::shown() const { return model_->lines; }

void TJournalForm::applyFilter() {
    const bool onlyCurrent = ui->CurrentObjectCheck->isChecked();
    const QString operation = ui->OperationCombo->currentData().toString();
    const bool bySince = ui->SinceCheck->isChecked();
    const QDate since = ui->SinceDate->date();
    std::vector<JournalEntry> lines;
    for (auto it = all_.rbegin(); it != all_.rend(); ++it) { // newest first
        if (onlyCurrent && it->row != currentRow_)
            continue;
        if (!operation.isEmpty() && it->operation != operation)
            continue;
        // Entries from the since date itself are kept, because the comparison is by local date.
        if (bySince && it->time.toLocalTime().date() < since)
            continue;
        lines.push_back(*it);
    }
    model_->reset(std::move(lines));
    // Every filtering sizes the columns to what they now hold. The message column is then capped
    // at 420 pixels.
    for (int c = 0; c < JournalModel::Count; ++c)
        ui->JournalTable->resizeColumnToContents(c);
    // A long message (a failure's reason) shows whole in its tooltip.
    ui->JournalTable->setColumnWidth(JournalModel::Message,
                                     std::min(ui->JournalTable->columnWidth(JournalModel::Message), 420));
    // For example, 12 entries left of 340 reads "Записей: 12 из 340".
    ui->CountLabel->setText(QStringLiteral("Записей: %1 из %2").arg(model_->lines.size()).arg(all_.size()));
}
