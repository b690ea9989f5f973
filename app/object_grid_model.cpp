#include "object_grid_model.h"

#include "dates.h"
#include "text1251.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStringMatcher>
#include <charconv>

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
    case Programmed: {
        QString t;
        if (column == Changed || r.isProgrammed())
            dates().append(t, column == Changed ? r.changedAt() : r.programmedAt());
        return t;
    }
    default:
        return {};
    }
}

ProgrammingNeed ObjectGridModel::need(int slot) const {
    const JournalChanges* c = nullptr;
    if (changes_)
        if (const auto it = changes_->find(slot); it != changes_->end())
            c = &it->second;
    return programmingNeed(db_.slot(slot), c);
}

namespace {
// The mark of an object whose device is behind its record: an amber dot beside its row number, so the
// cells keep their widths and texts.
const QIcon& needMark() {
    static const QIcon icon = [] {
        QPixmap p(12, 12);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x9a, 0x5b, 0x00));
        painter.setBrush(QColor(0xf5, 0xa6, 0x23));
        painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        return QIcon(p);
    }();
    return icon;
}
} // namespace

QVariant ObjectGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole: {
        const QString t = programmingNeedText(need(index.row()));
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    default:
        return {};
    }
}

QVariant ObjectGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && ObjectDatabase::isValidSlot(section) &&
        (role == Qt::DecorationRole || role == Qt::ToolTipRole)) {
        const ProgrammingNeed n = need(section);
        if (!n.needed())
            return {};
        return role == Qt::DecorationRole ? QVariant(needMark()) : QVariant(programmingNeedText(n));
    }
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
    emit dataChanged(index(slot, 0), index(slot, ColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
    emit headerDataChanged(Qt::Vertical, slot, slot); // the mark beside the row number
}

void ObjectGridModel::refreshAll() {
    beginResetModel();
    std::fill(searchTextValid_.begin(), searchTextValid_.end(), false);
    dates_.reset(); // the operator's date format is read again
    endResetModel();
}

namespace {
// Lower-cases what was appended from `from` on. Dates are digits and separators; only an AM/PM text
// or a locale's separator letter has a case, and only then does the text go through toLower.
void lowerFrom(QString& t, qsizetype from) {
    const QChar* p = t.constData();
    for (qsizetype i = from; i < t.size(); ++i)
        if (p[i].unicode() >= 0x80 || (p[i] >= QLatin1Char('A') && p[i] <= QLatin1Char('Z'))) {
            const QString lower = QStringView(t).mid(from).toString().toLower();
            t.truncate(from);
            t += lower;
            return;
        }
}
} // namespace

const DayCountFormatter& ObjectGridModel::dates() const {
    if (!dates_)
        dates_.emplace();
    return *dates_;
}

const QString& ObjectGridModel::searchText(int slot) const {
    const auto i = std::size_t(slot);
    if (!searchTextValid_[i]) {
        QString& t = scratch_; // keeps its room from row to row
        t.truncate(0);
        const ObjectRecord& r = db_.slot(slot);
        if (r.isUsed()) {
            // The texts of the cells, lower-cased, joined by a line feed, which the one-line search field
            // cannot hold, so a match never spans two cells. Written straight from the record: the
            // first search after a load builds every row's text.
            char code[12];
            const auto written = std::to_chars(code, code + sizeof code, r.deviceCode());
            t += QLatin1StringView(code, written.ptr - code);
            t += QLatin1Char('\n');
            appendLower1251(t, r.bytes.data() + fld::CardName.offset, fld::CardName.width);
            t += QLatin1Char('\n');
            appendLower1251(t, r.bytes.data() + fld::ObjectName.offset, fld::ObjectName.width);
            t += QLatin1Char('\n');
            const auto date = [&](double days) {
                const qsizetype from = t.size();
                dates().append(t, days);
                lowerFrom(t, from);
            };
            date(r.changedAt());
            t += QLatin1Char('\n');
            if (r.isProgrammed())
                date(r.programmedAt());
        }
        searchText_[i] = QString(t.constData(), t.size()); // just its own length
        searchTextValid_[i] = true;
    }
    return searchText_[i];
}

int ObjectGridModel::findRow(int from, int to, const QString& lowerNeedle) const {
    if (lowerNeedle.isEmpty())
        return -1;
    const QStringMatcher matcher(lowerNeedle); // its skip table made once for all rows
    for (int row = std::max(from, 1); row <= std::min(to, int(ObjectDatabase::SlotCount)); ++row)
        if (rowShown(row - 1) && matcher.indexIn(searchText(row - 1)) >= 0)
            return row;
    return -1;
}

} // namespace uoo7
