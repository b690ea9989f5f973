#pragma once
// The export dialog: the file (its extension picks JSON or CSV), the objects, and a passphrase that
// seals the file.
#include <QDialog>

#include <memory>

namespace Ui {
class TExportDialog;
}
namespace uoo7 {
class Prompt;
}

class TExportDialog : public QDialog {
    Q_OBJECT
public:
    TExportDialog(uoo7::Prompt& prompt, int selected, int all, QWidget* parent = nullptr);
    ~TExportDialog() override;

    QString fileName() const;
    void setFileName(const QString& name);
    bool selectedOnly() const;
    QString passphrase() const;
    Ui::TExportDialog* form() { return ui.get(); }

    void accept() override;

private:
    std::unique_ptr<Ui::TExportDialog> ui;
    uoo7::Prompt& prompt_;
    QString confirmed_; // a file the file dialog was told to replace
};
