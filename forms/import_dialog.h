#pragma once
// Before an import writes anything: how many objects it would add, replace, leave unchanged, skip and
// refuse, and why, under the options the operator picks; "Импортировать" takes that plan.
#include "object_transfer.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TImportDialog;
}

class TImportDialog : public QDialog {
    Q_OBJECT
public:
    using Planner = std::function<uoo7::ImportPlan(uoo7::OnConflict, bool checks)>;
    TImportDialog(const QString& fileName, Planner planner, QWidget* parent = nullptr);
    ~TImportDialog() override;

    // The plan shown, as it stands with the options chosen.
    const uoo7::ImportPlan& plan() const { return plan_; }
    Ui::TImportDialog* form() { return ui.get(); }

private:
    void replan();

    std::unique_ptr<Ui::TImportDialog> ui;
    Planner planner_;
    uoo7::ImportPlan plan_;
};
