#pragma once
// The backups of the database: when each was made, how many objects it holds and how the database
// differs from it now; "Восстановить" puts the chosen pair back after a question.
#include "backups.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TBackupsForm;
}
namespace uoo7 {
class Prompt;
}

class TBackupsForm : public QDialog {
    Q_OBJECT
public:
    // `restore` puts a backup back and answers whether it did; the list is read again after it.
    using Restore = std::function<bool(const uoo7::BackupInfo&)>;
    TBackupsForm(const QString& databasePath, const uoo7::ObjectDatabase& current, uoo7::Prompt& prompt, Restore restore,
                 bool canRestore, QWidget* parent = nullptr);
    ~TBackupsForm() override;

    void reload();
    void restoreClick();
    const QList<uoo7::BackupInfo>& backups() const { return backups_; }
    Ui::TBackupsForm* form() { return ui.get(); }

private:
    std::unique_ptr<Ui::TBackupsForm> ui;
    QString databasePath_;
    const uoo7::ObjectDatabase& current_;
    uoo7::Prompt& prompt_;
    Restore restore_;
    bool canRestore_;
    QList<uoo7::BackupInfo> backups_;
};
