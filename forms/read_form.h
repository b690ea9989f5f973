#pragma once
// The read-data viewer: a configuration read from a device, shown read-only and grouped like the main
// window's editing controls.
#include <QDialog>

#include <cstdint>
#include <memory>

namespace uoo7 {
struct ImageComparison;
}

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Shows a 682-byte image in the extended layout; a short-layout image arrives with its backup-station
    // fields already zeroed, so the layout flag changes nothing here.
    void FillFromImage(const std::uint8_t* image, int layout);
    void setVersionText(const QString& version);
    // Fills the page "Отличия от базы": what the device holds that the record `row` (1..9000) would not
    // program, after `why` that record was taken. Without a record (`comparison` null) only `why` shows.
    void showComparison(const uoo7::ImageComparison* comparison, int row, const QString& why);

    Ui::TForm2* form() { return ui.get(); }

private:
    std::unique_ptr<Ui::TForm2> ui;
};
