#pragma once
// The main list: one row per database slot, read from the database as it is painted, so no cell text
// is kept and a full database costs nothing to list. Used slots show code, card name, object name and
// the two dates; empty slots show empty cells. The vertical header is the row-number column.
#include "dates.h"
#include "journal.h"
#include "object_database.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

namespace uoo7 {

class ObjectGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Code, Card, Object, Changed, Programmed, ColumnCount };

    explicit ObjectGridModel(const ObjectDatabase& db, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text a cell shows; `column` is one of Column.
    QString cellText(int slot, int column) const;
    // Tells the view that a slot's row changed.
    void refreshSlot(int slot);
    // Tells the view that every row may have changed (after a load).
    void refreshAll();

    // The first row (1-based grid row) from `from` to `to` whose lower-cased cell texts contain
    // `lowerNeedle`, or -1. Lower-cased row texts are kept between searches, since every keystroke in the
    // search field searches again; a refresh drops a row's text.
    // While only the objects needing programming are shown, the others are skipped.
    int findRow(int from, int to, const QString& lowerNeedle) const;

    // The journal's changes per slot, for the mark on objects whose device is behind their record.
    void setJournalChanges(const std::map<int, JournalChanges>* changes) { changes_ = changes; }
    ProgrammingNeed need(int slot) const;
    // Only the objects that need programming are shown (the view hides the other rows).
    void setOnlyNeedingProgramming(bool on) { onlyNeeding_ = on; }
    bool onlyNeedingProgramming() const { return onlyNeeding_; }
    bool rowShown(int slot) const { return !onlyNeeding_ || need(slot).needed(); }

private:
    const QString& searchText(int slot) const;
    // The dates as the operator's locale writes them, its format read once per load.
    const DayCountFormatter& dates() const;
    mutable std::optional<DayCountFormatter> dates_;
    mutable QString scratch_;

    const ObjectDatabase& db_;
    const std::map<int, JournalChanges>* changes_ = nullptr;
    bool onlyNeeding_ = false;
    mutable std::vector<QString> searchText_;
    mutable std::vector<bool> searchTextValid_;
};

} // namespace uoo7
