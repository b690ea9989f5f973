#include "object_grid_model.h"

#include "dates.h"

namespace uoo7 {

ObjectGridModel::ObjectGridModel(const ObjectDatabase& db, QObject* parent)
    : QAbstractTableModel(parent), db_(db), searchText_(ObjectDatabase::SlotCount),
      searchTextValid_(ObjectDatabase::SlotCount, false) {}

int ObjectGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ObjectDatabase::SlotCount;
}

int ObjectGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString ObjectGridModel::cellText(int slot, int column) const {
    const ObjectRecord& r = db_.slot(slot);
    if (!r.isUsed())
        return {};
    switch (column) {
    case Code:
        return QString::number(r.deviceCode());
    case Card:
        return r.text(fld::CardName);
    case Object:
        return r.text(fld::ObjectName);
    case Changed:
        return formatDayCount(r.changedAt());
    case Programmed:
        return r.isProgrammed() ? formatDayCount(r.programmedAt()) : QString();
    default:
        return {};
    }
}

QVariant ObjectGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return cellText(index.row(), index.column());
}

QVariant ObjectGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    static const char* const titles[ColumnCount] = {"Код УО", "№ карточки", "Объект", "Дата изменений",
                                                    "Дата программирования"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

void ObjectGridModel::refreshSlot(int slot) {
    if (!ObjectDatabase::isValidSlot(slot))
        return;
    searchTextValid_[std::size_t(slot)] = false;
    emit dataChanged(index(slot, 0), index(slot, ColumnCount - 1), {Qt::DisplayRole});
}

void ObjectGridModel::refreshAll() {
    beginResetModel();
    std::fill(searchTextValid_.begin(), searchTextValid_.end(), false);
    warmCursor_ = 0;
    endResetModel();
}

bool ObjectGridModel::warmSearchTexts(int rows) {
    for (; rows > 0 && warmCursor_ < ObjectDatabase::SlotCount; --rows)
        searchText(warmCursor_++);
    return warmCursor_ < ObjectDatabase::SlotCount;
}

const QString& ObjectGridModel::searchText(int slot) const {
    const auto i = std::size_t(slot);
    if (!searchTextValid_[i]) {
        QString& t = searchText_[i];
        t.clear();
        if (db_.slot(slot).isUsed()) {
            // Cells joined by a line feed, which the one-line search field cannot hold, so a match never
            // spans two cells.
            for (int c = 0; c < ColumnCount; ++c) {
                if (c)
                    t += QLatin1Char('\n');
                t += cellText(slot, c).toLower();
            }
        }
        searchTextValid_[i] = true;
    }
    return searchText_[i];
}

int ObjectGridModel::findRow(int from, int to, const QString& lowerNeedle) const {
    if (lowerNeedle.isEmpty())
        return -1;
    for (int row = std::max(from, 1); row <= std::min(to, int(ObjectDatabase::SlotCount)); ++row)
        if (searchText(row - 1).contains(lowerNeedle))
            return row;
    return -1;
}

} // namespace uoo7
