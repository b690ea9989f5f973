#pragma once
// The journal of device operations, newest first: filtered by the current object, by operation and by
// date; a double click on a line selects its object in the main list.
#include "journal.h"

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class TJournalForm;
}

class JournalModel;

class TJournalForm : public QDialog {
    Q_OBJECT
public:
    explicit TJournalForm(QWidget* parent = nullptr);
    ~TJournalForm() override;

    // The lines to show (oldest first, as the journal holds them) and the current object's row (1..9000;
    // 0 for none).
    void setEntries(std::vector<uoo7::JournalEntry> entries);
    void setCurrentRow(int row);
    // The lines shown, newest first.
    const std::vector<uoo7::JournalEntry>& shown() const;
    Ui::TJournalForm* form() { return ui.get(); }

signals:
    // The operator asked to see the object of a line (its row, 1..9000).
    void objectChosen(int row);
    // "Обновить": the journal should be read again.
    void refreshRequested();

private:
    void applyFilter();
    std::unique_ptr<Ui::TJournalForm> ui;
    std::unique_ptr<JournalModel> model_;
    std::vector<uoo7::JournalEntry> all_;
    int currentRow_ = 0;
};
